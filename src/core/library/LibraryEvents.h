#pragma once

#include "core/model/FileItem.h"
#include "platform/concurrency/BackgroundWork.h"

#include <QHash>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>

#include <functional>

class QTimer;

// What happened to the files of one library, for everything that keeps data
// per file (a text index, a cache of download sources, a duplicate scan).
//
// - `filesTrashed`: files this program moved to the Trash, each with the path
//   it has there now; they are then also `filesRemoved`.
// - `filesRemoved`: files that left the library and are no longer on disk
//   (moved to the Trash, deleted or moved away by another program).
// - `filesAdded` / `filesChanged`: files that came into the library's lists,
//   and files of the lists whose record changed (size, dates, name).
//
// Additions and changes are found by comparing the lists a moment after they
// change (one comparison per burst; while the library loads, the store holds
// comparisons back and asks for one when the load ends); they are only looked
// for while somebody listens, so the first comparison after the first
// listener connects reports every listed file as added. A file that merely
// dropped out of a list (a newer file took its place in a capped collection)
// is not removed.
//
// The comparison runs on the disk pool (it looks at the disk for files that
// left the lists), one at a time, on the lists as they were when it began;
// changes meanwhile are compared once it is done. Its findings are told on
// the object's thread.
class LibraryEvents : public QObject {
    Q_OBJECT
public:
    struct Trashed {
        QUrl url;            // where the file was
        QString trashedPath; // where it is in the Trash now (empty when unknown)
        bool operator==(const Trashed& o) const { return url == o.url && trashedPath == o.trashedPath; }
    };

    // `listed` gives the library's lists as they are now (shared, not
    // copied: a file may be in more than one).
    explicit LibraryEvents(std::function<QList<QList<FileItem>>()> listed, QObject* parent = nullptr);

    // The library's lists changed: compare them on the next turn of the event
    // loop (once for a burst of changes).
    void listsChanged();
    // Files moved to the Trash by this program, and files known to be gone.
    void didTrash(const QList<Trashed>& files);
    void didRemove(const QList<QUrl>& urls);

    // Whether anybody listens for additions or changes.
    bool isFollowed() const;
    // Whether a comparison is asked for or running (for tests).
    bool isComparing() const;

signals:
    void filesAdded(const QList<FileItem>& items);
    void filesChanged(const QList<FileItem>& items);
    void filesRemoved(const QList<QUrl>& urls);
    void filesTrashed(const QList<LibraryEvents::Trashed>& files);

private:
    using Known = QHash<QString, FileItem::Version>;
    struct Found {
        Known known;
        QList<FileItem> added;
        QList<FileItem> changed;
        QList<QUrl> removed;
    };
    void compare();
    static Found compareLists(const QList<QList<FileItem>>& lists, Known known);
    void applyFound(Found found);

    std::function<QList<QList<FileItem>>()> m_listed;
    // Every listed file by path, with the version last seen: only what the
    // comparison needs, as it is kept for the whole library. Handed to the
    // running comparison and back.
    Known m_known;
    QTimer* m_compare = nullptr;
    bool m_running = false;
    // Lists changed while a comparison ran: compare again after it.
    bool m_again = false;
    // Files known to be gone while a comparison ran: not to be known after it.
    QSet<QString> m_goneMeanwhile;
    // Last: the comparison still running is stopped and waited for first, a
    // bounded while (it holds copies only; one stuck on a hung mount is left
    // to end on its own).
    Background::WorkGroup m_work{Background::quitWait};
};

Q_DECLARE_METATYPE(LibraryEvents::Trashed)
