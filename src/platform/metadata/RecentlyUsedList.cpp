#include "RecentlyUsedList.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QUrl>
#include <QXmlStreamReader>

#include <algorithm>

namespace {
qint64 stamp(QStringView text)
{
    if (text.isEmpty())
        return 0;
    const QDateTime d = QDateTime::fromString(text.toString(), Qt::ISODateWithMs);
    return d.isValid() ? d.toMSecsSinceEpoch() : 0;
}
} // namespace

QString RecentlyUsedList::defaultPath()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        .filePath(QStringLiteral("recently-used.xbel"));
}

QHash<QByteArray, qint64> RecentlyUsedList::read(const QString& path, int maxEntries)
{
    QHash<QByteArray, qint64> out;
    QFile file(path);
    // The list is small in practice; a huge file is not a bookmark list.
    if (!file.open(QIODevice::ReadOnly) || file.size() > 64 * 1024 * 1024)
        return out;
    QXmlStreamReader xml(&file);
    while (!xml.atEnd() && out.size() < maxEntries) {
        if (xml.readNext() != QXmlStreamReader::StartElement || xml.name() != u"bookmark")
            continue;
        const QXmlStreamAttributes a = xml.attributes();
        const QUrl url(a.value(QStringLiteral("href")).toString());
        if (!url.isValid() || !url.isLocalFile())
            continue;
        const QString local = QDir::cleanPath(url.toLocalFile());
        if (local.isEmpty())
            continue;
        const qint64 when = std::max({stamp(a.value(QStringLiteral("added"))), stamp(a.value(QStringLiteral("modified"))), stamp(a.value(QStringLiteral("visited")))});
        if (when <= 0)
            continue;
        qint64& slot = out[QFile::encodeName(local)];
        slot = std::max(slot, when);
    }
    return out;
}
