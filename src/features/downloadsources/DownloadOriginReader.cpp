/*
 * Reads where a file came from out of its extended attributes and decides which source that stands
 * for. read() gathers URLs, agent and date into a DownloadOrigin, leaving the quarantine text to
 * parseQuarantine(). resolve() works on that value alone, without the disk, and asks SourceCatalog
 * about hosts first and the agent second. Input that cannot be parsed leaves its field empty
 * instead of raising an error.
 */
#include "DownloadOriginReader.h"

#include "features/downloadsources/SourceCatalog.h"
#include "platform/xattr/ExtendedAttributes.h"

#include <QFile>
#include <QUrl>

namespace {

// Control and format characters (line breaks, tabs, NUL, ...).
bool isControl(QChar c)
{
    const QChar::Category cat = c.category();
    return cat == QChar::Other_Control || cat == QChar::Other_Format;
}

// White space other than line breaks.
bool isBlank(QChar c)
{
    if (c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f' || c == QChar(0x85) || c == QChar(0x2028)
        || c == QChar(0x2029))
        return false;
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

// Returns a view into the given text, which must outlive it. Text made up wholly of matching
// characters gives an empty view.
template <typename Pred>
QStringView trimmedBy(QStringView s, Pred pred)
{
    while (!s.isEmpty() && pred(s.front()))
        s = s.mid(1);
    while (!s.isEmpty() && pred(s.back()))
        s.chop(1);
    return s;
}

// Accepts one leading plus sign and digits in either case. An empty field, a foreign character or
// a value beyond 64 bits gives nothing.
std::optional<quint64> hexSeconds(QStringView field)
{
    if (field.startsWith(u'+'))
        field = field.mid(1);
    if (field.isEmpty())
        return std::nullopt;
    quint64 v = 0;
    for (QChar c : field) {
        int digit = -1;
        const char16_t u = c.unicode();
        if (u >= u'0' && u <= u'9')
            digit = u - u'0';
        else if (u >= u'a' && u <= u'f')
            digit = u - u'a' + 10;
        else if (u >= u'A' && u <= u'F')
            digit = u - u'A' + 10;
        // Shifting by four bits would lose the top digit once the value exceeds 60 bits. Sixteen
        // times "f" still passes; a seventeenth is refused.
        if (digit < 0 || v > (~quint64(0) >> 4))
            return std::nullopt;
        v = (v << 4) | quint64(digit);
    }
    return v;
}

DownloadSource fromKnown(const KnownSource& k) { return DownloadSource{k.id, k.name, k.symbol}; }

} // namespace

DownloadOriginReader::Quarantine DownloadOriginReader::parseQuarantine(const QString& text)
{
    Quarantine out;
    const QStringView trimmed = trimmedBy(QStringView(text), isControl);
    // For example "0083;5f000000;Safari;X" gives the agent "Safari" and 0x5f000000 = 1593835520
    // seconds, which is 4 July 2020, 04:05:20 UTC.
    const QList<QStringView> fields = trimmed.split(u';');
    if (fields.size() < 2)
        return out;
    if (const std::optional<quint64> secs = hexSeconds(fields[1])) {
        // Seconds as a double, as the record's reader on the other system does.
        const double s = double(*secs);
        // Keeps the product below 9.2e18, which fits a signed 64-bit count of milliseconds. A
        // larger value costs the date but not the agent, which is still read below.
        if (s < 9.2e15) // within what a date can hold
            out.date = QDateTime::fromMSecsSinceEpoch(qint64(s * 1000.0), Qt::UTC);
    }
    if (fields.size() >= 3) {
        const QStringView agent = trimmedBy(fields[2], isBlank);
        if (!agent.isEmpty())
            out.agent = agent.toString();
    }
    return out;
}

DownloadOrigin DownloadOriginReader::read(const QString& path, const QStringList& spotlightWhereFroms)
{
    DownloadOrigin origin;
    const QByteArray encoded = QFile::encodeName(path);
    QStringList candidates;
    if (std::optional<QStringList> recorded = ExtendedAttributes::recordedWhereFroms(encoded))
        candidates = std::move(*recorded);
    if (candidates.isEmpty())
        candidates = ExtendedAttributes::xdgWhereFroms(encoded);
    // A recorded list of only empty entries still stops the fallback.
    if (candidates.isEmpty())
        candidates = spotlightWhereFroms;
    // Empty entries are dropped after the list has been chosen, so they count in that choice but
    // do not reach the caller.
    for (const QString& url : std::as_const(candidates))
        if (!url.isEmpty())
            origin.whereFroms << url;

    if (const std::optional<QByteArray> q =
            ExtendedAttributes::readEncoded(encoded, ExtendedAttributes::macQuarantine)) {
        // Decoding replaces malformed bytes with a substitute character, so encoding the text
        // again would no longer give the same bytes.
        const QString text = QString::fromUtf8(*q);
        // Text that is not UTF-8 is no record.
        if (text.toUtf8() == *q) {
            const Quarantine parsed = parseQuarantine(text);
            origin.agent = parsed.agent;
            origin.quarantineDate = parsed.date;
            // A readable quarantine record settles the matter even when it yields neither agent
            // nor date; the publisher attribute is not consulted then.
            return origin;
        }
    }
    if (const std::optional<QByteArray> p = ExtendedAttributes::readEncoded(encoded, ExtendedAttributes::publisher)) {
        QByteArray bytes = *p;
        // Trailing NUL bytes go first, so that the comparison with the encoded text below is made
        // on the same bytes. This path sets no date.
        while (bytes.endsWith('\0'))
            bytes.chop(1);
        const QString text = QString::fromUtf8(bytes);
        const QStringView agent = trimmedBy(QStringView(text), [](QChar c) { return isBlank(c) || isControl(c); });
        if (!agent.isEmpty() && text.toUtf8() == bytes)
            origin.agent = agent.toString();
    }
    return origin;
}

std::optional<DownloadSource> DownloadOriginReader::resolve(const DownloadOrigin& origin)
{
    QStringList hosts;
    for (const QString& entry : origin.whereFroms) {
        QStringView rest(entry);
        if (rest.startsWith(u"blob:"))
            rest = rest.mid(5);
        const QUrl url(rest.toString(), QUrl::StrictMode);
        if (!url.isValid())
            continue;
        const QString host = url.host().toLower();
        if (!host.isEmpty())
            hosts << host;
    }
    // Every host is tried before the agent, so a known site wins over a known application, and the
    // earliest recorded known host wins among several.
    for (const QString& host : std::as_const(hosts))
        if (const std::optional<KnownSource> k = SourceCatalog::matchHost(host))
            return fromKnown(*k);
    if (origin.agent)
        if (const std::optional<KnownSource> k = SourceCatalog::matchAgent(*origin.agent))
            return fromKnown(*k);
    if (!hosts.isEmpty()) {
        const QString domain = SourceCatalog::registrableDomain(hosts.size() >= 2 ? hosts[1] : hosts[0]);
        return DownloadSource{domain, domain, QStringLiteral("globe")};
    }
    if (origin.agent)
        return fromKnown(SourceCatalog::other());
    return std::nullopt;
}
