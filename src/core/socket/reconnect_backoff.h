#pragma once

#include <chrono>
#include <functional>

// The delays between reconnection attempts: the first delay doubled per failed attempt up to the
// largest, each moved at random by up to `randomization` of itself either way (the rule of the
// Socket.IO clients, so a restarted server is not met by every till at the same instant).
struct BackoffSettings {
    std::chrono::milliseconds first{500};
    std::chrono::milliseconds max{8000};
    double randomization = 0.5;
};

class ReconnectBackoff {
public:
    using Settings = BackoffSettings;

    // `random` gives numbers in [0, 1); by default the system's generator.
    explicit ReconnectBackoff(Settings settings = {}, std::function<double()> random = {});

    // The delay before the next attempt; counts the attempt.
    std::chrono::milliseconds next();
    // After a successful connection the next drop starts again at the first delay.
    void reset() { m_attempts = 0; }
    int attempts() const { return m_attempts; }

    // The delay for a given attempt (0 = the first) and random draw.
    static std::chrono::milliseconds delayFor(const Settings& settings, int attempt, double random);

private:
    Settings m_settings;
    std::function<double()> m_random;
    int m_attempts = 0;
};
