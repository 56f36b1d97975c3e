/*
 * Gives the search filter and its date, size and folder conditions their labels, presets, JSON
 * form and hashes. A date or size condition is written as an object with one key, the case name,
 * whose value is an object holding the payload as "_0" and "_1"; SearchFilter nests these objects
 * among its own fields. Decoding runs the other way through singleCaseKey and payload, stops at
 * the first problem, and reports it as nullopt plus a message if the caller passed an error
 * string. The name tables are indexed by enum value, so their order must follow the enums.
 */
#include "SearchFilter.h"

#include "core/model/Fmt.h"
#include "platform/files/UserFolders.h"

#include <QDir>
#include <QJsonArray>

namespace {

// Position is meaning here: caseName indexes the table by Kind, and fromJson casts the index found
// back to Kind. The strings are also the JSON keys, so renaming one makes JSON written earlier
// undecodable.
const char* const kDateCases[] = {"today",    "yesterday", "thisWeek", "lastWeek",      "thisMonth", "lastMonth",
                                  "thisYear", "lastYear",  "lastDays", "olderThanDays", "month"};
// Bound to the order of SizeFilter::Kind in the same way.
const char* const kSizeCases[] = {"over", "under", "between"};
const QString kKeyCountError = QStringLiteral("Invalid number of keys found, expected one.");

// The one case key of an enum object, or an error.
template <size_t N>
std::optional<int> singleCaseKey(const QJsonValue& value, const char* const (&cases)[N], QString* error, QString* key)
{
    if (!value.isObject()) {
        if (error)
            *error = QStringLiteral("Expected to decode a dictionary but found something else.");
        return std::nullopt;
    }
    const QJsonObject o = value.toObject();
    int found = -1;
    int count = 0;
    // Only known case names are counted. {"today":{},"lastWeek":{}} counts two and {"other":{}}
    // none, and both fail; an unknown key beside a known one is ignored.
    for (size_t i = 0; i < N; ++i) {
        if (o.contains(QLatin1String(cases[i]))) {
            ++count;
            found = int(i);
        }
    }
    if (count != 1) {
        if (error)
            *error = kKeyCountError;
        return std::nullopt;
    }
    *key = QLatin1String(cases[found]);
    // Even a case without a payload needs an object, so {"today":{}} passes and {"today":true}
    // does not. Callers can therefore read the inner object without checking it again.
    if (!o.value(*key).isObject()) {
        if (error)
            *error = QStringLiteral("Expected to decode a dictionary for \"%1\".").arg(*key);
        return std::nullopt;
    }
    return found;
}

std::optional<qint64> payload(const QJsonObject& o, const char* key, QString* error)
{
    const QJsonValue v = o.value(QLatin1String(key));
    // An integer payload must be a whole number within 64 bits. Integers read
    // from JSON text keep all their digits (a double would round the largest
    // ones out of range), so ask for the integer itself; two different
    // defaults tell a real value from "not an integer".
    if (v.isDouble()) {
        // A stored 7 gives 7 both times and is accepted; 2.5 gives 0 and then 1, so it falls
        // through to the error.
        const qint64 a = v.toInteger(0);
        if (a == v.toInteger(1))
            return a;
    }
    if (error)
        *error = QStringLiteral("Expected an integer for \"%1\".").arg(QLatin1String(key));
    return std::nullopt;
}

QString countLabel(const char* prefix, qint64 n)
{
    const QString p = QLatin1String(prefix);
    // Only whole multiples of 30 days turn into months: 30 gives "1 month", 180 gives "6 months",
    // while 45 stays "45 days". Zero and negative counts also stay in days.
    if (n >= 30 && n % 30 == 0) {
        if (n == 30)
            return p + QStringLiteral("1 month");
        return p + Fmt::number(n / 30) + QStringLiteral(" months");
    }
    if (n == 1)
        return p + QStringLiteral("1 day");
    return p + Fmt::number(n) + QStringLiteral(" days");
}

// The space separator category takes in the no-break space as well as U+0020. Line feeds are
// control characters and fall outside it.
bool isPlatformWhitespace(QChar c) { return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space; }

} // namespace

// MARK: DateFilter

QString DateFilter::caseName() const { return QLatin1String(kDateCases[int(m_kind)]); }

QString DateFilter::label() const
{
    switch (m_kind) {
    case Kind::today: return QStringLiteral("Today");
    case Kind::yesterday: return QStringLiteral("Yesterday");
    case Kind::thisWeek: return QStringLiteral("This week");
    case Kind::lastWeek: return QStringLiteral("Last week");
    case Kind::thisMonth: return QStringLiteral("This month");
    case Kind::lastMonth: return QStringLiteral("Last month");
    case Kind::thisYear: return QStringLiteral("This year");
    case Kind::lastYear: return QStringLiteral("Last year");
    case Kind::lastDays: return countLabel("Past ", m_value);
    case Kind::olderThanDays: return countLabel("Older than ", m_value);
    // Clamped before narrowing to int, so that a huge value stays out of range: 4294967297 would
    // otherwise wrap to 1 and read as January, but becomes 13.
    case Kind::month: return Fmt::monthName(int(std::clamp<qint64>(m_value, -1, 13)));
    }
    return {};
}

const QList<DateFilter>& DateFilter::presets()
{
    // Built on the first call and shared from then on. Through countLabel the entries of 30 and
    // 180 days read "Past 1 month" and "Older than 6 months".
    static const QList<DateFilter> p{today(),     yesterday(), lastDays(7),  thisWeek(), lastWeek(),
                                     thisMonth(), lastMonth(), lastDays(30), thisYear(), olderThanDays(180)};
    return p;
}

QJsonObject DateFilter::toJson() const
{
    // The inner object is written even when it stays empty, because singleCaseKey insists on one:
    // lastDays(7) becomes {"lastDays":{"_0":7}}.
    QJsonObject inner;
    if (hasPayload())
        inner.insert(QStringLiteral("_0"), m_value);
    QJsonObject o;
    o.insert(caseName(), inner);
    return o;
}

std::optional<DateFilter> DateFilter::fromJson(const QJsonValue& value, QString* error)
{
    QString key;
    const auto idx = singleCaseKey(value, kDateCases, error, &key);
    if (!idx)
        return std::nullopt;
    const Kind k = Kind(*idx);
    DateFilter d(k);
    // Any 64-bit integer is accepted as the payload. Limits are applied on use instead:
    // computeRange clamps day counts, and label clamps the month.
    if (d.hasPayload()) {
        const auto n = payload(value.toObject().value(key).toObject(), "_0", error);
        if (!n)
            return std::nullopt;
        d.m_value = *n;
    }
    return d;
}

size_t qHash(const DateFilter& d, size_t seed)
{
    seed = qHashMulti(seed, int(d.kind()));
    // The value is mixed in only for kinds that carry one, so a leftover value in another kind
    // cannot change its hash.
    if (d.hasPayload())
        seed = qHashMulti(seed, d.value());
    return seed;
}

// MARK: SizeFilter

QString SizeFilter::caseName() const { return QLatin1String(kSizeCases[int(m_kind)]); }

QString SizeFilter::label() const
{
    switch (m_kind) {
    // A one-sided condition keeps its bound in m_low; m_high has a meaning for between alone.
    case Kind::over: return QStringLiteral("Over ") + Fmt::byteBound(m_low);
    case Kind::under: return QStringLiteral("Under ") + Fmt::byteBound(m_low);
    case Kind::between: return Fmt::byteBound(m_low) + QStringLiteral(" \u2013 ") + Fmt::byteBound(m_high);
    }
    return {};
}

const QList<SizeFilter>& SizeFilter::presets()
{
    // The bounds are bytes in decimal steps, so 1000000 is one megabyte rather than 1048576 bytes.
    static const QList<SizeFilter> p{under(1000000), over(10000000), over(100000000), over(1000000000)};
    return p;
}

QJsonObject SizeFilter::toJson() const
{
    QJsonObject inner;
    inner.insert(QStringLiteral("_0"), m_low);
    // between(1000, 5000) becomes {"between":{"_0":1000,"_1":5000}}; the other kinds write "_0"
    // only.
    if (m_kind == Kind::between)
        inner.insert(QStringLiteral("_1"), m_high);
    QJsonObject o;
    o.insert(caseName(), inner);
    return o;
}

std::optional<SizeFilter> SizeFilter::fromJson(const QJsonValue& value, QString* error)
{
    QString key;
    const auto idx = singleCaseKey(value, kSizeCases, error, &key);
    if (!idx)
        return std::nullopt;
    const QJsonObject inner = value.toObject().value(key).toObject();
    const auto low = payload(inner, "_0", error);
    if (!low)
        return std::nullopt;
    const Kind k = Kind(*idx);
    // Only between needs "_1", and fails without it; for over and under an extra "_1" is ignored.
    if (k == Kind::between) {
        const auto high = payload(inner, "_1", error);
        if (!high)
            return std::nullopt;
        return between(*low, *high);
    }
    return k == Kind::over ? over(*low) : under(*low);
}

size_t qHash(const SizeFilter& s, size_t seed)
{
    seed = qHashMulti(seed, int(s.kind()), s.low());
    // As in toJson, the high bound counts only for between.
    if (s.kind() == SizeFilter::Kind::between)
        seed = qHashMulti(seed, s.high());
    return seed;
}

// MARK: FolderScope

const QList<FolderScope>& FolderScope::allCases()
{
    // fromRawValue searches this list, so a scope left out of it cannot be decoded from JSON.
    static const QList<FolderScope> all{desktop, downloads, documents, pictures, movies, music};
    return all;
}

QString FolderScope::rawValue() const
{
    // Indexed by m_value, as is the folder table in path(), so both must keep the same order. A
    // further scope needs an entry in each, and larger arrays in folderPrefix's cache.
    static const char* const raw[] = {"desktop", "downloads", "documents", "pictures", "movies", "music"};
    return QLatin1String(raw[m_value]);
}

std::optional<FolderScope> FolderScope::fromRawValue(QStringView raw)
{
    // The comparison is exact and case-sensitive: "downloads" is found, "Downloads" is not.
    for (FolderScope f : allCases())
        if (raw == f.rawValue())
            return f;
    return std::nullopt;
}

QString FolderScope::label() const
{
    QString r = rawValue();
    // Relies on the raw value having at least one character, which holds for each entry of the
    // table.
    r[0] = r[0].toUpper();
    return r;
}

QString FolderScope::path() const
{
    // The XDG user folders; Movies is the Videos folder.
    using UserFolders::Folder;
    static constexpr Folder folders[] = {Folder::desktop,  Folder::downloads, Folder::documents,
                                         Folder::pictures, Folder::videos,    Folder::music};
    // cleanPath drops a trailing slash. folderPrefix appends its own, and a doubled one would keep
    // matches() from recognising any path in the folder.
    return QDir::cleanPath(UserFolders::path(folders[m_value]));
}

QUrl FolderScope::url() const { return QUrl::fromLocalFile(path()); }

// MARK: SearchFilter

QString SearchFilter::trimmedText(const QString& text)
{
    qsizetype b = 0;
    qsizetype e = text.size();
    while (b < e && isPlatformWhitespace(text.at(b)))
        ++b;
    // The bound e > b stops this loop where the first one ended, so all-blank text gives an empty
    // string. Trimming ends at the first other character: " pdf \n" becomes "pdf \n", as the line
    // feed shields the space before it.
    while (e > b && isPlatformWhitespace(text.at(e - 1)))
        --e;
    return text.mid(b, e - b);
}

// Until the download-source catalogue is installed a key stands for itself.
StaticHook<SearchFilter::SourcePatterns> SearchFilter::sourcePatterns{
    []() -> SourcePatterns { return [](const QString& key) { return QStringList{key}; }; }};
StaticHook<SearchFilter::SourceDisplayName> SearchFilter::sourceDisplayName{
    []() -> SourceDisplayName { return [](const QString& key) { return key; }; }};

bool SearchFilter::isEmpty() const
{
    // kindLabel is left out because neither spotlightPredicate nor matches reads it.
    return trimmedText(text).isEmpty() && !category && extensions.isEmpty() && !date && !size && !source && !folder;
}

QJsonObject SearchFilter::toJson() const
{
    QJsonObject o;
    // text and extensions are written even when empty, since fromJson requires both; unset
    // optional fields are omitted. An empty filter gives {"text":"","extensions":[]}.
    o.insert(QStringLiteral("text"), text);
    if (category)
        o.insert(QStringLiteral("category"), category->rawValue());
    o.insert(QStringLiteral("extensions"), QJsonArray::fromStringList(extensions));
    if (kindLabel)
        o.insert(QStringLiteral("kindLabel"), *kindLabel);
    if (date)
        o.insert(QStringLiteral("date"), date->toJson());
    if (size)
        o.insert(QStringLiteral("size"), size->toJson());
    if (source)
        o.insert(QStringLiteral("source"), *source);
    if (folder)
        o.insert(QStringLiteral("folder"), folder->rawValue());
    return o;
}

std::optional<SearchFilter> SearchFilter::fromJson(const QJsonValue& value, QString* error)
{
    auto fail = [error](const QString& why) -> std::optional<SearchFilter> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    if (!value.isObject())
        return fail(QStringLiteral("Expected to decode a dictionary but found something else."));
    const QJsonObject o = value.toObject();
    SearchFilter f;

    const QJsonValue text = o.value(QStringLiteral("text"));
    if (!text.isString())
        return fail(QStringLiteral("\"text\" is missing or not a string."));
    f.text = text.toString();

    const QJsonValue exts = o.value(QStringLiteral("extensions"));
    if (!exts.isArray())
        return fail(QStringLiteral("\"extensions\" is missing or not an array."));
    for (const QJsonValue& e : exts.toArray()) {
        if (!e.isString())
            return fail(QStringLiteral("\"extensions\" holds a value that is not a string."));
        // Kept as written. matches() looks up a lower-cased extension in this list, so the JSON
        // must already hold lower-case entries without the dot.
        f.extensions << e.toString();
    }

    // For the optional fields an explicit null means the same as a missing key. The two required
    // fields above reject null.
    auto present = [&o](const char* key) {
        const QJsonValue v = o.value(QLatin1String(key));
        return !(v.isUndefined() || v.isNull());
    };

    if (present("category")) {
        const QJsonValue v = o.value(QStringLiteral("category"));
        // A value of the wrong type and an unknown name both end as nullopt here and share one
        // message.
        const auto c = v.isString() ? FileCategory::fromRawValue(v.toString()) : std::nullopt;
        if (!c)
            return fail(QStringLiteral("\"category\" is not a category."));
        f.category = c;
    }
    if (present("kindLabel")) {
        const QJsonValue v = o.value(QStringLiteral("kindLabel"));
        if (!v.isString())
            return fail(QStringLiteral("\"kindLabel\" is not a string."));
        f.kindLabel = v.toString();
    }
    if (present("date")) {
        const auto d = DateFilter::fromJson(o.value(QStringLiteral("date")), error);
        // Returned without fail(), which would replace the more precise message that the nested
        // decoder has already stored.
        if (!d)
            return std::nullopt;
        f.date = d;
    }
    if (present("size")) {
        const auto s = SizeFilter::fromJson(o.value(QStringLiteral("size")), error);
        if (!s)
            return std::nullopt;
        f.size = s;
    }
    if (present("source")) {
        const QJsonValue v = o.value(QStringLiteral("source"));
        if (!v.isString())
            return fail(QStringLiteral("\"source\" is not a string."));
        // Any string is taken; the key is not compared with the known sources.
        f.source = v.toString();
    }
    if (present("folder")) {
        const QJsonValue v = o.value(QStringLiteral("folder"));
        const auto s = v.isString() ? FolderScope::fromRawValue(v.toString()) : std::nullopt;
        if (!s)
            return fail(QStringLiteral("\"folder\" is not a folder."));
        f.folder = s;
    }
    return f;
}

bool SearchFilter::operator==(const SearchFilter& o) const
{
    // Stricter than what a search would find: text is compared untrimmed, the order of the
    // extensions counts, and so does kindLabel. A new field belongs here and in qHash, toJson and
    // fromJson.
    return text == o.text && category == o.category && extensions == o.extensions && kindLabel == o.kindLabel
        && date == o.date && size == o.size && source == o.source && folder == o.folder;
}

size_t qHash(const SearchFilter& f, size_t seed)
{
    seed = qHashMulti(seed, f.text);
    // Whether an optional is set is hashed before its value. Without these flags, a filter with
    // only the label "x" and one with only the source "x" would feed in the same values and
    // collide.
    seed = qHashMulti(seed, bool(f.category));
    if (f.category)
        seed = qHashMulti(seed, f.category->rawValue());
    seed = qHashMulti(seed, f.extensions);
    seed = qHashMulti(seed, bool(f.kindLabel));
    if (f.kindLabel)
        seed = qHashMulti(seed, *f.kindLabel);
    seed = qHashMulti(seed, bool(f.date));
    // The running seed is passed on, so the nested hash continues the chain instead of starting
    // afresh.
    if (f.date)
        seed = qHash(*f.date, seed);
    seed = qHashMulti(seed, bool(f.size));
    if (f.size)
        seed = qHash(*f.size, seed);
    seed = qHashMulti(seed, bool(f.source));
    if (f.source)
        seed = qHashMulti(seed, *f.source);
    seed = qHashMulti(seed, bool(f.folder));
    if (f.folder)
        seed = qHashMulti(seed, f.folder->rawValue());
    return seed;
}
