#pragma once

#include "core/model/FileItem.h"

#include <QHash>
#include <QList>
#include <QMetaType>
#include <QObject>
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
// change (one comparison per burst); they are only looked for while somebody
// listens, so the first comparison after the first listener connects reports
// every listed file as added. A file that merely dropped out of a list (a
// newer file took its place in a capped collection) is not removed.
class LibraryEvents : public QObject {
    Q_OBJECT
public:
    struct Trashed {
        QUrl url;            // where the file was
        QString trashedPath; // where it is in the Trash now (empty when unknown)
        bool operator==(const Trashed& o) const { return url == o.url && trashedPath == o.trashedPath; }
    };

    // Calls its argument with every file the library lists now (a file may
    // come more than once: the first counts). The lists are walked where they
    // are, not copied: the library's lists hold tens of thousands of records.
    using Visitor = std::function<void(const FileItem&)>;
    using Listing = std::function<void(const Visitor& visit)>;

    explicit LibraryEvents(Listing listed, QObject* parent = nullptr);

    // The library's lists changed: compare them on the next turn of the event
    // loop (once for a burst of changes).
    void listsChanged();
    // Files moved to the Trash by this program, and files known to be gone.
    void didTrash(const QList<Trashed>& files);
    void didRemove(const QList<QUrl>& urls);

    // Whether anybody listens for additions or changes.
    bool isFollowed() const;

signals:
    void filesAdded(const QList<FileItem>& items);
    void filesChanged(const QList<FileItem>& items);
    void filesRemoved(const QList<QUrl>& urls);
    void filesTrashed(const QList<LibraryEvents::Trashed>& files);

private:
    void compare();

    Listing m_listed;
    // Every listed file by path, with the version last seen: only what the
    // comparison needs, as it is kept for the whole library.
    QHash<QString, FileItem::Version> m_known;
    QTimer* m_compare = nullptr;
};

Q_DECLARE_METATYPE(LibraryEvents::Trashed)
