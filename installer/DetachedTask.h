#pragma once

#include <QCoroFuture>
#include <QCoroTask>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

// Runs blocking work on the thread pool and resumes the awaiting coroutine on its own thread with the
// work's result, or rethrows the work's own exception there (QFuture would wrap it otherwise).
// GCC 12 destroys class-type temporaries made inside a co_await expression twice: name the work (and any
// other argument) in a statement of its own, `auto work = [...] {...}; co_await runDetached(std::move(work));`.
template <typename Function>
QCoro::Task<std::invoke_result_t<std::decay_t<Function>>> runDetached(Function&& function) {
    using Result = std::invoke_result_t<std::decay_t<Function>>;
    if constexpr (std::is_void_v<Result>) {
        QFuture<std::exception_ptr> future = QtConcurrent::run([work = std::forward<Function>(function)]() mutable {
            try {
                work();
                return std::exception_ptr();
            } catch (...) {
                return std::current_exception();
            }
        });
        const std::exception_ptr error = co_await future;
        if (error)
            std::rethrow_exception(error);
    } else {
        struct Outcome {
            std::optional<Result> value;
            std::exception_ptr error;
        };
        QFuture<Outcome> future = QtConcurrent::run([work = std::forward<Function>(function)]() mutable {
            try {
                return Outcome{work(), nullptr};
            } catch (...) {
                return Outcome{std::nullopt, std::current_exception()};
            }
        });
        Outcome outcome = co_await future;
        if (outcome.error)
            std::rethrow_exception(outcome.error);
        co_return std::move(*outcome.value);
    }
}
