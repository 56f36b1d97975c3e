#pragma once

#include <QCoro/QCoroTask>

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>

class LibraryStore;

// The process-wide hooks of the core layer, in one value.
//
// The hooks are set once, as a whole, by whoever installs them: the features
// layer when it lists the application's features, or a test. A default-made
// value holds the core's own behaviour (no text index, the thumbnail cache and
// the store for the trash step, standard output and a quick exit for the
// self-check), which a core-only program runs on.
//
// The installed value is an immutable snapshot, swapped atomically:
// `current()` gives a shared pointer to it that stays valid and unchanged
// whatever is installed meanwhile. Code off the GUI thread takes that copy
// once and reads it for the length of its work.
//
// Tests change hooks for a scope with `CoreHooks::Override`:
//
//     CoreHooks::Override hooks([&](CoreHooks& h) { h.printLine = [&](const QString& l) { lines << l; }; });
//     ...  // the previous hooks come back when `hooks` ends
struct CoreHooks {
    // Search: at most `limit` files whose recognised text holds every word of
    // the query, as URLs; none when there is no text index. Never fails.
    std::function<QCoro::Task<QList<QUrl>>(QString query, int limit)> textSearch;

    // Trash: drops the cached thumbnails of a trashed file (every size) ...
    std::function<void(const QUrl& url)> thumbnailsInvalidator;
    // ... and tells a library store which files were moved to the Trash, and
    // where each landed (the same order).
    std::function<void(LibraryStore* store, const QList<QUrl>& trashed, const QStringList& landed)>
        storeRemovalNotifier;

    // The clock: the moment now, which times shown relative to now count from.
    std::function<QDateTime()> now;

    // Self-check: where its lines go, and how the run ends the process.
    std::function<void(const QString& line)> printLine;
    std::function<void(int status)> terminate;

    // The core's own hooks.
    CoreHooks();

    // The installed hooks (the defaults until something is installed).
    static std::shared_ptr<const CoreHooks> current();
    // Replaces the installed hooks as a whole; gives the previous ones.
    static std::shared_ptr<const CoreHooks> install(CoreHooks hooks);

    class Override;
};

// Installs the current hooks with a change for as long as it lives, then puts
// back the hooks that were installed before (tests).
class CoreHooks::Override {
public:
    explicit Override(const std::function<void(CoreHooks& hooks)>& change);
    ~Override();
    Override(const Override&) = delete;
    Override& operator=(const Override&) = delete;

private:
    std::shared_ptr<const CoreHooks> m_previous;
};
