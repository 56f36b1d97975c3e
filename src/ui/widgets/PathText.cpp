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
    const QString last = parts.constLast();
    if (!last.isEmpty() && rest.size() >= 1) {
        if (const QString shown = ellipsis + slash + last; fits(shown))
            return shown;
        // The last folder cut in its middle still reads as the end of a
        // path, never as a name of its own: after its start when nothing is
        // between them ("~/Kitchen re…ation"), else after "…/".
        const QString lead = (rest.size() == 1 ? head : ellipsis) + slash;
        const QString cut = metrics.elidedText(last, Qt::ElideMiddle, width - metrics.horizontalAdvance(lead));
        if (!cut.isEmpty() && cut != ellipsis)
            return lead + cut;
        return metrics.elidedText(last, Qt::ElideMiddle, width);
    }
    return metrics.elidedText(path, Qt::ElideMiddle, width);
}

} // namespace PathText
