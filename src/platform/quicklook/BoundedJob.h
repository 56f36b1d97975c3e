#pragma once

#include "platform/concurrency/BackgroundWork.h"

#include <QCoroSignal>
#include <QCoroTask>
#include <QDeadlineTimer>
#include <QFutureWatcher>
#include <QMutex>
#include <QThreadPool>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

// Runs one piece of blocking work (a decoder, a renderer) on a named pool, as
// work of its owner's group, and awaits it from the GUI thread for a bounded
// time.
//
// The run-time limit counts from the moment the work starts on a pool thread,
// so a burst of requests queued behind each other does not time out while
// waiting; the queue wait has its own, longer bound, after which the work is
// skipped when it comes up. Work that overruns is abandoned: its result is
// dropped when it finally ends, and the pool gets one extra thread meanwhile
// so that a stuck decoder does not hold up the others. Work skipped because
// the owner's group stopped gives nothing.
template <typename T>
class BoundedJob {
public:
    static QCoro::Task<std::optional<T>> run(Background::WorkGroup& owner, Background::Pool pool,
                                             std::function<T()> work, std::chrono::milliseconds runLimit,
                                             std::chrono::milliseconds queueLimit)
    {
        auto state = std::make_shared<State>();
        state->runLimit = runLimit;
        QFuture<void> future = owner.run(pool, [state, pool, work = std::move(work)] {
            {
                QMutexLocker lock(&state->mutex);
                if (state->skipped)
                    return; // waited in the queue past its bound
                state->started = QDeadlineTimer(state->runLimit);
            }
            T value = work();
            QMutexLocker lock(&state->mutex);
            state->result = std::move(value);
            state->done = true;
            if (state->abandoned)
                Background::pool(pool).setMaxThreadCount(Background::pool(pool).maxThreadCount() - 1);
        });

        QFutureWatcher<void> watcher;
        watcher.setFuture(future);
        const QDeadlineTimer queueDeadline(queueLimit);
        for (;;) {
            std::chrono::milliseconds wait{0};
            {
                QMutexLocker lock(&state->mutex);
                if (state->done)
                    co_return std::move(state->result);
                if (state->started) {
                    if (state->started->hasExpired()) {
                        state->abandoned = true;
                        Background::pool(pool).setMaxThreadCount(Background::pool(pool).maxThreadCount() + 1);
                        co_return std::nullopt;
                    }
                    wait = std::chrono::milliseconds(state->started->remainingTime());
                } else {
                    if (queueDeadline.hasExpired()) {
                        // Not started yet: it does nothing when it comes up.
                        state->skipped = true;
                        co_return std::nullopt;
                    }
                    // Look again now and then: the start itself sends no signal.
                    wait = std::min(std::chrono::milliseconds(queueDeadline.remainingTime()),
                                    std::chrono::milliseconds(100));
                }
            }
            if (future.isFinished()) {
                QMutexLocker lock(&state->mutex);
                if (state->done)
                    co_return std::move(state->result);
                co_return std::nullopt;
            }
            auto finished =
                qCoro(&watcher, &QFutureWatcher<void>::finished, std::max(wait, std::chrono::milliseconds(1)));
            co_await std::move(finished);
        }
    }

private:
    struct State {
        QMutex mutex;
        std::chrono::milliseconds runLimit{0};
        std::optional<QDeadlineTimer> started;
        bool done = false;
        bool abandoned = false;
        bool skipped = false;
        std::optional<T> result;
    };
};
