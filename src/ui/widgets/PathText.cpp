#include "PathText.h"

#include <QFontMetricsF>
#include <QStringList>

namespace PathText {

QString elided(const QString& path, const QFontMetricsF& metrics, qreal width)
{
    auto fits = [&](const QString& text) { return metrics.horizontalAdvance(text) <= width; };
    if (fits(path))
        return path;
    const QString ellipsis(QChar(0x2026));
    const QChar slash(u'/');
    // The start: "~", "/srv" or "docs", whatever comes before the second separator.
    const QStringList parts = path.split(slash);
    int first = 0;
    while (first < parts.size() && parts[first].isEmpty())
        ++first;
    const QString head = parts.mid(0, first + 1).join(slash);
    // The folders after the start, the nearest last.
    const QStringList rest = parts.mid(first + 1);
    for (qsizetype kept = rest.size() - 1; kept >= 1; --kept) {
        const QString tail = rest.mid(rest.size() - kept).join(slash);
        if (const QString shown = head + slash + ellipsis + slash + tail; fits(shown))
            return shown;
    }
    if (const QString shown = ellipsis + slash + parts.constLast();
        rest.size() >= 1 && !parts.constLast().isEmpty() && fits(shown))
        return shown;
    // Narrower still: one cut, at the head, so that the path keeps its end
    // (the last folder's name whole while it fits) and never loses a second
    // piece from inside a name.
    return metrics.elidedText(path, Qt::ElideLeft, width);
}

} // namespace PathText
