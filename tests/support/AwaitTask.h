#pragma once

#include <QCoroTask>
#include <QEventLoop>

#include <exception>
#include <optional>
#include <type_traits>

namespace AwaitTaskDetail {

template <typename T>
QCoro::Task<> settle(QCoro::Task<T>& task, std::optional<std::conditional_t<std::is_void_v<T>, bool, T>>& result,
                     std::exception_ptr& failure, QEventLoop& loop) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await task;
            result = true;
        } else {
            result = co_await task;
        }
    } catch (...) {
        failure = std::current_exception();
        result.reset();
    }
    loop.quit();
}

} // namespace AwaitTaskDetail

// Runs the task to its end in a nested event loop and hands back its result, rethrowing what it threw.
template <typename T> T awaitTask(QCoro::Task<T> task) {
    QEventLoop loop;
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> result;
    std::exception_ptr failure;
    QCoro::Task<> settling = AwaitTaskDetail::settle(task, result, failure, loop);
    if (!result && !failure)
        loop.exec();
    if (failure)
        std::rethrow_exception(failure);
    if constexpr (!std::is_void_v<T>)
        return std::move(*result);
}
