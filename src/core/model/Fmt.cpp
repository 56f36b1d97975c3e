/*
 * Turns sizes, counts, dates, paths and names into display text with English words and the user's
 * regional number and date conventions. The overloads without a locale, home folder or current
 * time look that value up and pass it to the one that does the work. Both size styles share one
 * routine, and the date functions give the placeholder for an absent, invalid or distant-past
 * date. The last part makes control characters visible, for terminal lines and for drawn names.
 */
#include "Fmt.h"

#include "core/hooks/CoreHooks.h"
#include "core/model/FileItem.h"

#include <QDir>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace Fmt {

QLocale localeFor(const QLocale& system)
{
    const QLocale::Territory t = system.territory();
    // A system locale without a territory has no region to carry over, so plain English is used.
    if (t == QLocale::AnyTerritory)
        return QLocale(QLocale::English);
    return QLocale(QLocale::English, t);
}

QLocale locale() { return localeFor(QLocale::system()); }

namespace {

enum class Fraction { always, unlessWhole };

// Sizes below 1000 in magnitude print exactly; larger ones are divided by 1000 until the rounded
// value fits its unit. For 1,500,000 that is 1500.0 kB, then 1.5 MB.
QString byteCount(qint64 count, const QLocale& loc, Fraction fraction)
{
    // Whole bytes below 1000, then decimal units with one fraction digit.
    const bool negative = count < 0;
    const QString sign = negative ? QStringLiteral("-") : QString();
    const double magnitude = std::fabs(double(count));
    if (magnitude < 1000) {
        // Negating here cannot overflow, since the magnitude is already known to be below 1000.
        const qint64 n = negative ? -count : count;
        return sign + loc.toString(n) + (n == 1 ? QStringLiteral(" byte") : QStringLiteral(" bytes"));
    }
    static const char* const units[] = {"kB", "MB", "GB", "TB", "PB", "EB"};
    double value = magnitude / 1000.0;
    int unit = 0;
    // 999,950 bytes round to 1,000.0 kB, which reads as 1.0 MB.
    while (unit < 5 && std::round(value * 10.0) / 10.0 >= 1000.0) {
        value /= 1000.0;
        ++unit;
    }
    QString text = loc.toString(value, 'f', 1);
    // Built from the locale's own decimal point and zero digit, so the suffix also matches in a
    // region that writes "1,0". With unlessWhole, "1.0 MB" becomes "1 MB" while "1.5 MB" stays.
    const QString zero = loc.decimalPoint() + loc.zeroDigit();
    if (fraction == Fraction::unlessWhole && text.endsWith(zero))
        text.chop(zero.size());
    return sign + text + ' ' + QLatin1String(units[unit]);
}

} // namespace

QString bytes(qint64 count) { return bytes(count, locale()); }

QString bytes(qint64 count, const QLocale& loc) { return byteCount(count, loc, Fraction::always); }

QString byteBound(qint64 count) { return byteBound(count, locale()); }

QString byteBound(qint64 count, const QLocale& loc) { return byteCount(count, loc, Fraction::unlessWhole); }

QString itemSize(const FileItem& item) { return item.isFolder() ? QString() : bytes(item.size); }

QString day(const std::optional<QDateTime>& d)
{
    if (!d || !d->isValid() || *d == FileItem::distantPast())
        return placeholder;
    const QLocale loc = locale();
    // Abbreviated date in the region's order: "Dec 14, 2026" or "14 Dec 2026".
    const QString shortFormat = loc.dateFormat(QLocale::ShortFormat);
    // The order of the letters in the short format tells the region's order: in "M/d/yy" the month
    // is at 0 and the day at 2, so the month comes first.
    const bool monthFirst = shortFormat.indexOf('M') >= 0 && shortFormat.indexOf('M') < shortFormat.indexOf('d');
    const bool yearFirst = shortFormat.indexOf('y') >= 0 && shortFormat.indexOf('y') < shortFormat.indexOf('d')
        && shortFormat.indexOf('y') < shortFormat.indexOf('M');
    // Year first is tested before month first, because "yyyy-MM-dd" also has its month before its
    // day.
    QString datePattern = yearFirst ? QStringLiteral("yyyy MMM d")
        : monthFirst                ? QStringLiteral("MMM d, yyyy")
                                    : QStringLiteral("d MMM yyyy");
    // Converted to local time before the date is taken, since an instant late in the UTC evening
    // can fall on the next local day.
    return loc.toString(d->toLocalTime().date(), datePattern);
}

QString date(const std::optional<QDateTime>& d)
{
    // Checked here as well as in day(), or a missing date would read as the placeholder followed
    // by " at " and a time.
    if (!d || !d->isValid() || *d == FileItem::distantPast())
        return placeholder;
    const QLocale loc = locale();
    return day(d) + QStringLiteral(" at ")
        + loc.toString(d->toLocalTime().time(), loc.timeFormat(QLocale::ShortFormat));
}

QString number(qint64 n) { return locale().toString(n); }

QString items(qint64 n) { return number(n) + (n == 1 ? QStringLiteral(" item") : QStringLiteral(" items")); }

QString countAndSize(qint64 n, const QString& singular, qint64 bytes)
{
    // The plural is the singular plus "s", so callers must pass a noun that forms it that way.
    // Zero takes the plural too: "No files".
    const QString noun = n == 1 ? singular : singular + u's';
    if (n == 0)
        return QStringLiteral("No ") + noun;
    return number(n) + u' ' + noun + QStringLiteral(" \u00b7 ") + Fmt::bytes(bytes);
}

QString homeAbbreviated(const QString& path) { return homeAbbreviated(path, QDir::homePath()); }

QString homeAbbreviated(const QString& path, const QString& home)
{
    // Trailing slashes are dropped so that "/home/al/" and "/home/al" act alike; the size check
    // keeps a lone "/" for the root test below.
    QStringView h(home);
    while (h.size() > 1 && h.endsWith(u'/'))
        h.chop(1);
    // No home, or the root as home, would turn every path into "~…".
    if (h.isEmpty() || h == u"/" || !path.startsWith(h))
        return path;
    if (path.size() == h.size())
        return QStringLiteral("~");
    // The path is longer than the home folder here, so the index is in range. For home "/home/al",
    // "/home/alice" has "i" at this position and is left alone.
    if (path[h.size()] != u'/')
        return path;
    return QLatin1Char('~') + path.mid(h.size());
}

QString relativeDate(const std::optional<QDateTime>& d) { return relativeDate(d, CoreHooks::current()->now()); }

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
    // Ordered from largest to smallest, as the loop takes the first unit that fits. Years count as
    // 365 days and months as 30.
    static const Unit units[] = {
        {365 * 86400, "yr.", "yr."}, {30 * 86400, "mo.", "mo."}, {7 * 86400, "wk.", "wk."}, {86400, "day", "days"},
        {3600, "hr.", "hr."},        {60, "min.", "min."},       {1, "sec.", "sec."},
    };
    for (const Unit& u : units) {
        if (a >= u.seconds || u.seconds == 1) {
            // Whole units only, rounded down: 10 days give "1 wk. ago". The one-second row accepts
            // what is left, so equal times read "0 sec. ago".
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
    // Clamping keeps the index inside the table: 0 gives January and 13 gives December.
    const int i = std::clamp(month, 1, 12) - 1;
    return QString::fromLatin1(names[i]);
}

namespace {

bool isBidiControl(char16_t c)
{
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x200E || c == 0x200F || c == 0x061C;
}

// Covers the C0 and C1 controls, delete, the line and paragraph separators, and the bidirectional
// controls.
bool isLineControl(char16_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 || isBidiControl(c);
}

} // namespace

QString escapedControls(const QString& text)
{
    // Quotes and backslashes alone do not trigger quoting; they are escaped only once a control
    // character has forced the quoted form.
    if (std::none_of(text.cbegin(), text.cend(), [](QChar c) { return isLineControl(c.unicode()); }))
        return text;
    QString out;
    out.reserve(text.size() + 8);
    out += u'"';
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // Without this, a backslash followed by "n" in the text would look the same as an escaped
        // line feed.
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
    // The first pass only looks, so that an ordinary name is returned without being rebuilt.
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
    // The isolate is opened and closed around the whole name. Any isolate control inside the name
    // is replaced by its visible mark below, so the name cannot end this one early.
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
