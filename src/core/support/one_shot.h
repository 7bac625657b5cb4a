#pragma once

// First: moc reads this header too, and cannot get through <coroutine> before the library's settings.
#include <version>

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

// How a waiting coroutine resumes once its OneShot is settled: inside fulfil() or fail(), or on the
// next turn of the event loop (never inside the click, key or destructor that settled it).
enum class Resume { atOnce, fromLoop };

namespace one_shot_detail {

// One suspended coroutine. Cleared when it is resumed, or when its frame goes while it waits.
struct Waiting {
    std::coroutine_handle<> handle;
};

class SharedState {
public:
    explicit SharedState(Resume resume) : m_resume(resume) {}

    bool settled() const { return m_settled; }
    bool awaited() const;
    const std::exception_ptr& error() const { return m_error; }
    void add(std::shared_ptr<Waiting> waiting) { m_waiting.push_back(std::move(waiting)); }
    // Marks it settled and resumes the waiting coroutines. The caller holds a reference to the
    // state: a resumed coroutine may drop every other one.
    void settle(std::exception_ptr error);

private:
    Resume m_resume;
    bool m_settled = false;
    std::exception_ptr m_error;
    std::vector<std::shared_ptr<Waiting>> m_waiting;
};

std::exception_ptr missingError();

} // namespace one_shot_detail

// A result that comes once: coroutines await it, a callback or setter fulfils it, or fails it with an
// exception. Copies share the one result, so the setting side captures a copy while the awaiting side
// holds another; either may go first. The first fulfil() or fail() counts, later ones do nothing.
// Every waiter gets its own copy of the value, or the error rethrown.
//
//     OneShot<QString> answer;
//     ask([answer](QString text) mutable { answer.fulfil(std::move(text)); });
//     const QString text = co_await answer;
//
// A coroutine whose frame is destroyed while it waits is simply not resumed. A OneShot that is never
// settled never resumes its waiters. See COROUTINES.md.
template <typename T = void> class OneShot {
    using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

    struct State : one_shot_detail::SharedState {
        using SharedState::SharedState;
        std::optional<Stored> value;
    };

public:
    class Awaiter {
    public:
        explicit Awaiter(std::shared_ptr<State> state) : m_state(std::move(state)) {}
        ~Awaiter() {
            if (m_waiting)
                m_waiting->handle = {};
        }
        Awaiter(const Awaiter&) = delete;
        Awaiter& operator=(const Awaiter&) = delete;

        bool await_ready() const noexcept { return m_state->settled(); }
        void await_suspend(std::coroutine_handle<> handle) {
            m_waiting = std::make_shared<one_shot_detail::Waiting>(one_shot_detail::Waiting{handle});
            m_state->add(m_waiting);
        }
        T await_resume() const {
            if (m_state->error())
                std::rethrow_exception(m_state->error());
            if constexpr (!std::is_void_v<T>)
                return *m_state->value;
        }

    private:
        std::shared_ptr<State> m_state;
        std::shared_ptr<one_shot_detail::Waiting> m_waiting;
    };

    explicit OneShot(Resume resume = Resume::atOnce) : m_state(std::make_shared<State>(resume)) {}

    bool settled() const { return m_state->settled(); }
    // Whether a coroutine waits for it right now.
    bool awaited() const { return m_state->awaited(); }

    // True when this call settled it.
    bool fulfil(std::type_identity_t<Stored> value) requires(!std::is_void_v<T>) {
        const std::shared_ptr<State> state = m_state;
        if (state->settled())
            return false;
        state->value.emplace(std::move(value));
        state->settle(nullptr);
        return true;
    }
    bool fulfil() requires(std::is_void_v<T>) {
        const std::shared_ptr<State> state = m_state;
        if (state->settled())
            return false;
        state->value.emplace();
        state->settle(nullptr);
        return true;
    }
    // A null error counts as a std::logic_error: a waiter must get either a value or an exception.
    bool fail(std::exception_ptr error) {
        const std::shared_ptr<State> state = m_state;
        if (state->settled())
            return false;
        state->settle(error ? std::move(error) : one_shot_detail::missingError());
        return true;
    }

    Awaiter operator co_await() const { return Awaiter(m_state); }

private:
    std::shared_ptr<State> m_state;
};
