#pragma once

#include <QCoroTask>

#include <exception>
#include <optional>
#include <type_traits>

// Runs a task to its end in a nested event loop and returns its value or rethrows its exception
// (QCoro::waitFor alone would wait forever for a task that throws).
template <typename T> T awaitTask(QCoro::Task<T> task) {
    std::exception_ptr error;
    if constexpr (std::is_void_v<T>) {
        QCoro::waitFor([&]() -> QCoro::Task<> {
            try {
                co_await std::move(task);
            } catch (...) {
                error = std::current_exception();
            }
        }());
        if (error)
            std::rethrow_exception(error);
    } else {
        std::optional<T> value;
        QCoro::waitFor([&]() -> QCoro::Task<> {
            try {
                value = co_await std::move(task);
            } catch (...) {
                error = std::current_exception();
            }
        }());
        if (error)
            std::rethrow_exception(error);
        return std::move(*value);
    }
}
