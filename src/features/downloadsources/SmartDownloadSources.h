#pragma once

#include "core/model/FileItem.h"
#include "features/downloadsources/DownloadOrigin.h"
#include "platform/concurrency/BackgroundWork.h"
#include "ui/feature/DownloadSource.h"
#include "ui/feature/DownloadSourceProviding.h"
#include "ui/feature/HookNotifier.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <optional>

class LibraryStore;

// The download-source service: which site or application each file of the
// library came from, cached per file path. Lives on the GUI thread.
//
// A file not yet in the cache is answered at once from the URLs the library
// already holds for it (a provisional answer) and queued; queued files are
// read together in the background 30 ms after the first request of a burst,
// and each batch that changes the cache raises `revision` once (and fires the
// notifier), so that whoever asked can ask again for the final answer.
class SmartDownloadSources : public QObject, public DownloadSourceProviding {
    Q_OBJECT
    Q_INTERFACES(DownloadSourceProviding)
    Q_PROPERTY(qint64 revision READ revision WRITE setRevision NOTIFY revisionChanged)
public:
    struct Group {
        DownloadSource source;
        QList<FileItem> items;
    };

    // A service at revision 0, with no focused source and nothing cached.
    SmartDownloadSources() = default;
    ~SmartDownloadSources() override;

    // The application's service: its download-source feature's, made on
    // first use.
    static SmartDownloadSources& shared();

    // Raised by one each time a batch of reads changes the cache.
    qint64 revision() const { return m_revision; }
    void setRevision(qint64 revision);

    // The source the Sources page selects the next time it is shown.
    const std::optional<QString>& focusedSourceID() const { return m_focusedSourceID; }
    void setFocusedSourceID(const std::optional<QString>& id);

    // The file's source: the cached one, else (queuing the file for reading)
    // the one its indexed URLs give, if any.
    std::optional<DownloadSource> source(const FileItem& item) override;
    // The file's origin, answered like `source`.
    std::optional<DownloadOrigin> origin(const FileItem& item);
    // The files grouped by source: each path once, files without a source left
    // out; most files first, then by display name.
    QList<Group> group(const QList<FileItem>& items);
    // Reads the origins of the files not cached yet, off the GUI thread, and
    // stores them; raises `revision` once when anything changed.
    QCoro::Task<void> prefetch(QList<FileItem> items);
    // Drops the cached answers of these files (by standardised path).
    void forget(const QList<QUrl>& urls) override;

    // Forgets the files this library reports removed or moved to the Trash
    // (replacing the library followed before; null follows none).
    void follow(LibraryStore* store);

    // Stops for good (the application quits): the queued files are dropped
    // and the batch being read stops (waited for at most
    // Background::quitWait); nothing is read after it, and answers come from
    // the cache and the indexed URLs only.
    void stop();

    // How many background batches have been read (tests, benchmarks).
    qint64 batchesRead() const { return m_batchesRead; }
    // Empties cache and queue, no focused source (tests).
    void resetForTesting();

    // Tells when a source became known or was forgotten.
    HookNotifier& notifier() { return m_notifier; }

signals:
    void revisionChanged();
    void focusedSourceIDChanged();

private:
    HookNotifier m_notifier;
    struct Entry {
        DownloadOrigin origin;
        std::optional<DownloadSource> source;
    };

    static std::optional<DownloadOrigin> provisional(const FileItem& item);
    void enqueue(const FileItem& item);
    QCoro::Task<void> drain();

    qint64 m_revision = 0;
    std::optional<QString> m_focusedSourceID;
    QHash<QString, Entry> m_cache;     // by file path
    QHash<QString, FileItem> m_queued; // waiting for the next batch
    bool m_loading = false;
    qint64 m_batchesRead = 0;
    QMetaObject::Connection m_followed;
    Background::WorkGroup m_work; // declared last: it goes first
};
