#include "Fmt.h"

#include "core/model/FileItem.h"

#include <QDir>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace Fmt {

QLocale localeFor(const QLocale& system)
{
    const QLocale::Territory t = system.territory();
    if (t == QLocale::AnyTerritory)
        return QLocale(QLocale::English);
    return QLocale(QLocale::English, t);
}

QLocale locale() { return localeFor(QLocale::system()); }

QString bytes(qint64 count) { return bytes(count, locale()); }

QString bytes(qint64 count, const QLocale& loc)
{
    if (count == 0)
        return QStringLiteral("Zero KB");
    const bool negative = count < 0;
    const double magnitude = std::fabs(double(count));
    const QString sign = negative ? QStringLiteral("-") : QString();
    if (magnitude < 1000) {
        const qint64 n = negative ? -count : count;
        return sign + loc.toString(n) + (n == 1 ? QStringLiteral(" byte") : QStringLiteral(" bytes"));
    }
    static const char* const units[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
    // Fraction digits by unit: none for KB, one for MB, two above.
    static const int digits[] = {0, 1, 2, 2, 2, 2};
    double value = magnitude / 1000.0;
    int unit = 0;
    while (unit < 5) {
        const double scale = std::pow(10.0, digits[unit]);
        if (std::round(value * scale) / scale < 1000.0)
            break;
        value /= 1000.0;
        ++unit;
    }
    QString text = loc.toString(value, 'f', digits[unit]);
    if (digits[unit] > 0) {
        const QString dp = loc.decimalPoint();
        if (text.contains(dp)) {
            while (text.endsWith('0'))
                text.chop(1);
            if (text.endsWith(dp))
                text.chop(dp.size());
        }
    }
    return sign + text + ' ' + QLatin1String(units[unit]);
}

QString itemSize(const FileItem& item) { return item.isFolder() ? QString() : bytes(item.size); }

QString day(const std::optional<QDateTime>& d)
{
    if (!d || !d->isValid() || *d == FileItem::distantPast())
        return placeholder;
    const QLocale loc = locale();
    // Abbreviated date in the region's order: "Dec 14, 2026" or "14 Dec 2026".
    const QString shortFormat = loc.dateFormat(QLocale::ShortFormat);
    const bool monthFirst = shortFormat.indexOf('M') >= 0 && shortFormat.indexOf('M') < shortFormat.indexOf('d');
    const bool yearFirst = shortFormat.indexOf('y') >= 0 && shortFormat.indexOf('y') < shortFormat.indexOf('d')
        && shortFormat.indexOf('y') < shortFormat.indexOf('M');
    QString datePattern = yearFirst ? QStringLiteral("yyyy MMM d")
        : monthFirst                ? QStringLiteral("MMM d, yyyy")
                                    : QStringLiteral("d MMM yyyy");
    return loc.toString(d->toLocalTime().date(), datePattern);
}

QString date(const std::optional<QDateTime>& d)
{
    if (!d || !d->isValid() || *d == FileItem::distantPast())
        return placeholder;
    const QLocale loc = locale();
    return day(d) + QStringLiteral(" at ")
        + loc.toString(d->toLocalTime().time(), loc.timeFormat(QLocale::ShortFormat));
}

QString number(qint64 n) { return locale().toString(n); }

QString items(qint64 n) { return number(n) + (n == 1 ? QStringLiteral(" item") : QStringLiteral(" items")); }

QString homeAbbreviated(const QString& path) { return homeAbbreviated(path, QDir::homePath()); }

QString homeAbbreviated(const QString& path, const QString& home)
{
    QStringView h(home);
    while (h.size() > 1 && h.endsWith(u'/'))
        h.chop(1);
    // No home, or the root as home, would turn every path into "~…".
    if (h.isEmpty() || h == u"/" || !path.startsWith(h))
        return path;
    if (path.size() == h.size())
        return QStringLiteral("~");
    if (path[h.size()] != u'/')
        return path;
    return QLatin1Char('~') + path.mid(h.size());
}

QString relativeDate(const std::optional<QDateTime>& d) { return relativeDate(d, QDateTime::currentDateTimeUtc()); }

QString relativeDate(const std::optional<QDateTime>& d, const QDateTime& now)
{
    if (!d || !d->isValid() || *d == FileItem::distantPast())
        return placeholder;
    static const QLocale loc = locale(); // made once, like the shared formatter
    const qint64 secs = now.secsTo(*d);
    const bool future = secs > 0;
    const qint64 a = std::llabs(secs);
    struct Unit {
        qint64 seconds;
        const char* one;
        const char* many;
    };
    static const Unit units[] = {
        {365 * 86400, "yr.", "yr."}, {30 * 86400, "mo.", "mo."}, {7 * 86400, "wk.", "wk."}, {86400, "day", "days"},
        {3600, "hr.", "hr."},        {60, "min.", "min."},       {1, "sec.", "sec."},
    };
    for (const Unit& u : units) {
        if (a >= u.seconds || u.seconds == 1) {
            const qint64 n = a / u.seconds;
            const QString text = loc.toString(n) + ' ' + QLatin1String(n == 1 ? u.one : u.many);
            return future ? QStringLiteral("in ") + text : text + QStringLiteral(" ago");
        }
    }
    return placeholder;
}

QString monthName(int month)
{
    static const char* const names[] = {"January", "February", "March",     "April",   "May",      "June",
                                        "July",    "August",   "September", "October", "November", "December"};
    const int i = std::clamp(month, 1, 12) - 1;
    return QString::fromLatin1(names[i]);
}

namespace {

bool isBidiControl(char16_t c)
{
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x200E || c == 0x200F || c == 0x061C;
}

bool isLineControl(char16_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 || isBidiControl(c);
}

} // namespace

QString escapedControls(const QString& text)
{
    if (std::none_of(text.cbegin(), text.cend(), [](QChar c) { return isLineControl(c.unicode()); }))
        return text;
    QString out;
    out.reserve(text.size() + 8);
    out += u'"';
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u'\\' || u == u'"') {
            out += u'\\';
            out += c;
        } else if (u == u'\n') {
            out += QStringLiteral("\\n");
        } else if (u == u'\t') {
            out += QStringLiteral("\\t");
        } else if (u == u'\r') {
            out += QStringLiteral("\\r");
        } else if (isLineControl(u)) {
            out += u <= 0xFF ? QStringLiteral("\\x") + QString::number(u, 16).toUpper().rightJustified(2, u'0')
                             : QStringLiteral("\\u") + QString::number(u, 16).toUpper().rightJustified(4, u'0');
        } else {
            out += c;
        }
    }
    out += u'"';
    return out;
}

QString shownName(const QString& name)
{
    bool controls = false;
    bool rightToLeft = false;
    for (const QChar c : name) {
        if (isBidiControl(c.unicode())) {
            controls = true;
        } else {
            const QChar::Direction d = c.direction();
            rightToLeft = rightToLeft || d == QChar::DirR || d == QChar::DirAL;
        }
    }
    if (!controls && !rightToLeft)
        return name;
    QString out;
    out.reserve(name.size() + 2);
    if (rightToLeft)
        out += QChar(0x2068);
    for (const QChar c : name) {
        if (isBidiControl(c.unicode()))
            out += QStringLiteral("[U+") + QString::number(c.unicode(), 16).toUpper().rightJustified(4, u'0') + u']';
        else
            out += c;
    }
    if (rightToLeft)
        out += QChar(0x2069);
    return out;
}

} // namespace Fmt
