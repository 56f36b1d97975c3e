/*
 * Turns a bookmark file into a hash from encoded local path to latest use. The file is read under
 * a size cap, then streamed through an XML reader that looks at bookmark start tags alone. Entries
 * without a local path or a usable date are skipped, and nothing is kept between calls.
 */
#include "RecentlyUsedList.h"

#include "platform/files/OutsideFile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QUrl>
#include <QXmlStreamReader>

#include <algorithm>

namespace {

// Some hundred bytes an entry: room for far more entries than are kept.
constexpr qint64 kMaxFileBytes = 32 * 1024 * 1024;

// Gives 0 for an empty or unparsable stamp, so the maximum over an entry's three stamps passes
// over it.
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
    // The list is small in practice; a huge file is not a bookmark list.
    const OutsideFile::Result file = OutsideFile::read(path, kMaxFileBytes);
    if (!file.ok())
        return out;
    QXmlStreamReader xml(file.bytes);
    // An XML syntax error makes atEnd() true and ends the loop with what was gathered. The limit
    // counts distinct paths, not bookmarks.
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
        const qint64 when =
            std::max({stamp(a.value(QStringLiteral("added"))), stamp(a.value(QStringLiteral("modified"))),
                      stamp(a.value(QStringLiteral("visited")))});
        if (when <= 0)
            continue;
        // A new path starts at 0; a repeated one keeps its later date, so 500 followed by 300
        // stays 500.
        qint64& slot = out[QFile::encodeName(local)];
        slot = std::max(slot, when);
    }
    return out;
}
