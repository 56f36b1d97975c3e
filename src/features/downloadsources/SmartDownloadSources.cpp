#include "SmartDownloadSources.h"

SmartDownloadSources& SmartDownloadSources::shared()
{
    static SmartDownloadSources* instance = new SmartDownloadSources();
    return *instance;
}

void SmartDownloadSources::setRevision(qint64 revision)
{
    if (revision == m_revision)
        return;
    m_revision = revision;
    emit revisionChanged();
}

void SmartDownloadSources::setFocusedSourceID(const std::optional<QString>& id)
{
    if (id == m_focusedSourceID)
        return;
    m_focusedSourceID = id;
    emit focusedSourceIDChanged();
}

std::optional<DownloadSource> SmartDownloadSources::source(const FileItem& item)
{
    const auto it = m_cache.constFind(item.path);
    if (it != m_cache.cend())
        return it->source;
    return std::nullopt;
}

void SmartDownloadSources::forget(const QList<QUrl>& urls)
{
    for (const QUrl& url : urls)
        m_cache.remove(FileItem::standardizedPath(url.toLocalFile()));
}
