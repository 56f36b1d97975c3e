#pragma once

#include "features/textindex/TextIndexDatabase.h"

#include <QFuture>
#include <QObject>
#include <QPromise>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>
#include <type_traits>

// The text index database on a thread of its own (its serial queue): the one
// connection is made, used and closed there, and callers on the GUI thread
// hand it work one call at a time and await the answer. Calls run in the
// order they are made. The thread waits without waking while there is no
// work, and ends with this object or with `close()`.
class TextIndexStore {
public:
    explicit TextIndexStore(QString directory, bool allowFTS5 = true);
    // Finishes the calls already made, closes the connection and ends the thread.
    ~TextIndexStore();
    TextIndexStore(const TextIndexStore&) = delete;
    TextIndexStore& operator=(const TextIndexStore&) = delete;

    const QString& directory() const { return m_directory; }

    // Runs the calls already made, closes the connection and ends the thread
    // (when the application ends). Later calls give the empty value at once.
    void close();

    // Runs `work(database)` on the database's thread.
    template <typename Work>
    auto call(Work&& work) -> QFuture<std::invoke_result_t<Work&, TextIndexDatabase&>>
    {
        using R = std::invoke_result_t<Work&, TextIndexDatabase&>;
        static_assert(std::is_void_v<R> || std::is_default_constructible_v<R>,
                      "a closed store gives a default-made value");
        auto promise = std::make_shared<QPromise<R>>();
        QFuture<R> future = promise->future();
        promise->start();
        const bool posted = post([db = m_database.get(), promise, work = std::forward<Work>(work)]() mutable {
            if constexpr (std::is_void_v<R>) {
                work(*db);
            } else {
                promise->addResult(work(*db));
            }
            promise->finish();
        });
        if (!posted) {
            if constexpr (!std::is_void_v<R>)
                promise->addResult(R());
            promise->finish();
        }
        return future;
    }

private:
    bool post(std::function<void()> task);

    QString m_directory;
    std::unique_ptr<TextIndexDatabase> m_database;
    QThread m_thread;
    QObject* m_context = nullptr;
    bool m_closed = false;
};
