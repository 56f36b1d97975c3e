#pragma once

#include "core/model/FileItem.h"
#include "core/hooks/DownloadSource.h"
#include "core/hooks/DownloadSourceProviding.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <optional>

// The download-source service: which site or application each file of the
// library came from, cached per file path. Lives on the GUI thread.
//
// Reading a file's origin (its download URLs and quarantine record) is not
// available yet, so the cache stays empty and every file has no source.
class SmartDownloadSources : public QObject, public DownloadSourceProviding {
    Q_OBJECT
    Q_PROPERTY(qint64 revision READ revision WRITE setRevision NOTIFY revisionChanged)
public:
    // The one service, created on first use: revision 0, no focused source,
    // nothing cached.
    static SmartDownloadSources& shared();

    // Raised by one each time a batch of reads changes the cache.
    qint64 revision() const { return m_revision; }
    void setRevision(qint64 revision);

    // The source the Sources page selects the next time it is shown.
    const std::optional<QString>& focusedSourceID() const { return m_focusedSourceID; }
    void setFocusedSourceID(const std::optional<QString>& id);

    // The cached source of a file; nothing while its origin is unknown.
    std::optional<DownloadSource> source(const FileItem& item) override;
    // Drops the cached answers of these files (by standardised path).
    void forget(const QList<QUrl>& urls) override;

signals:
    void revisionChanged();
    void focusedSourceIDChanged();

private:
    SmartDownloadSources() = default;

    struct Entry {
        std::optional<DownloadSource> source;
    };

    qint64 m_revision = 0;
    std::optional<QString> m_focusedSourceID;
    QHash<QString, Entry> m_cache; // by file path
};
