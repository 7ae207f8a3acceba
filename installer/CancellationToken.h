#pragma once

#include "PlatformError.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

// A cancellation flag shared by every copy: whoever holds one may cancel, and the work checks it at its own
// cancellation points. A default-made token is never cancelled unless someone cancels it.
class CancellationToken final {
    struct State {
        std::atomic_bool flag = false;
        std::mutex lock; // guards `handlers` and `next`; held while handlers run
        std::map<std::uint64_t, std::function<void()>> handlers;
        std::uint64_t next = 0;
    };

public:
    // Keeps a handler registered while it lives. Ending it waits for the handler if that is running.
    class Registration final {
    public:
        Registration() = default;
        Registration(Registration&& other) noexcept : state(std::move(other.state)), id(other.id) {}
        Registration& operator=(Registration&&) = delete;
        ~Registration() {
            if (!state)
                return;
            std::lock_guard locker(state->lock);
            state->handlers.erase(id);
        }

    private:
        friend class CancellationToken;
        Registration(std::shared_ptr<State> state, std::uint64_t id) : state(std::move(state)), id(id) {}
        std::shared_ptr<State> state;
        std::uint64_t id = 0;
    };

    // Sets the flag and runs the registered handlers once, on the cancelling thread.
    void cancel() const {
        if (state->flag.exchange(true))
            return;
        std::lock_guard locker(state->lock);
        for (auto& [id, handler] : state->handlers)
            handler();
        state->handlers.clear();
    }
    bool isCancelled() const noexcept { return state->flag.load(); }

    // Throws the platform's cancellation error once cancelled.
    void throwIfCancelled() const {
        if (isCancelled())
            throw PlatformError::cancelled();
    }

    // Runs `handler` when the token is cancelled, at once when it already is. The handler must not register
    // another one.
    [[nodiscard]] Registration onCancel(std::function<void()> handler) const {
        std::lock_guard locker(state->lock);
        if (state->flag.load()) {
            handler();
            return {};
        }
        const std::uint64_t id = state->next++;
        state->handlers.emplace(id, std::move(handler));
        return Registration(state, id);
    }

private:
    std::shared_ptr<State> state = std::make_shared<State>();
};
