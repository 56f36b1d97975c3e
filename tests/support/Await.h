#pragma once

#include "support/Deadline.h"

#include <QCoro/QCoroTask>
#include <QTest>

#include <chrono>
#include <memory>
#include <optional>
#include <source_location>
#include <type_traits>
#include <utility>

namespace TestSupport {

// How long await lets a task run: the tests' deadline, which only catches a hang.
inline constexpr std::chrono::milliseconds kAwaitDeadline{kDeadlineMs};

// Runs the event loop until the task finishes and gives its result. A task
// still running at the deadline fails the test at the line that awaited it
// (the result is then a default value) instead of hanging the test.
template <typename T>
T await(QCoro::Task<T> task, std::chrono::milliseconds deadline = kAwaitDeadline,
        const std::source_location& where = std::source_location::current())
{
    // Shared with the coroutine: a task that finishes after the test gave up
    // on it still has somewhere to put its result.
    struct Outcome {
        bool done = false;
        std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> value{};
    };
    auto outcome = std::make_shared<Outcome>();
    [](QCoro::Task<T> t, std::shared_ptr<Outcome> out) -> QCoro::Task<> {
        if constexpr (std::is_void_v<T>)
            co_await std::move(t);
        else
            out->value.emplace(co_await std::move(t));
        out->done = true;
    }(std::move(task), outcome);
    if (!QTest::qWaitFor([&] { return outcome->done; }, int(deadline.count())))
        QTest::qFail("The awaited task did not finish before the deadline", where.file_name(), int(where.line()));
    if constexpr (!std::is_void_v<T>)
        return outcome->value ? std::move(*outcome->value) : T{};
}

} // namespace TestSupport
