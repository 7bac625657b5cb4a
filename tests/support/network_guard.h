#pragma once

#include <QByteArray>

#include <string>
#include <vector>

// Tests touch loopback only. Every test executable resolves and dials through the guard: a name
// lookup of anything but a loopback name, a reverse lookup of anything but a loopback address, and a
// connection or a datagram to anything but a loopback address, is refused (the caller sees a failed
// lookup or an unreachable network), said on stderr and counted, and the test run fails at its end.
// Loopback is answered here without a name server; a socket that got past the guard to an address
// outside loopback is caught while it is open, whenever the refusals are asked for.
namespace kelvane_test {

// Sets the built-in server hosts to a name that is not real wherever the environment gives none, so
// that a test that forgot its loopback host is caught by the guard, and arms the guard.
void guardNetwork();

// For a test that talks to no server: for its lifetime the till's servers are a loopback port where
// nothing listens, so every request fails at once as unreachable and nothing leaves the machine.
class NoServerHosts {
public:
    NoServerHosts();
    ~NoServerHosts();
    NoServerHosts(const NoServerHosts&) = delete;
    NoServerHosts& operator=(const NoServerHosts&) = delete;

    static constexpr const char* kHost = "127.0.0.1:1";

private:
    QByteArray m_api;
    QByteArray m_update;
};

// What the guard refused so far, e.g. "a name lookup of api.example".
std::vector<std::string> refusedNetworkUse();
// The same, forgotten afterwards: for the guard's own test, which tries on purpose.
std::vector<std::string> takeRefusedNetworkUse();

} // namespace kelvane_test
