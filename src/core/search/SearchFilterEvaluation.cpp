// Running a search filter: the metadata predicate, the in-memory test of one
// record and the date interval of a date condition.

#include "SearchFilter.h"

#include <QDate>
#include <QTimeZone>

#include <algorithm>
#include <chrono>
#include <limits>

namespace {

const QString kName = QStringLiteral("kMDItemFSName");
const QString kContentTypeTree = QStringLiteral("kMDItemContentTypeTree");
const QString kContentChangeDate = QStringLiteral("kMDItemFSContentChangeDate");
const QString kSize = QStringLiteral("kMDItemFSSize");
const QString kWhereFroms = QStringLiteral("kMDItemWhereFroms");
const QString kTextContent = QStringLiteral("kMDItemTextContent");

constexpr int kCaseInsensitive = MetadataPredicate::caseInsensitive;
constexpr int kCaseDiacriticInsensitive = MetadataPredicate::caseInsensitive | MetadataPredicate::diacriticInsensitive;

// Day counts further than this (about 270,000 years) are held at it: every
// file date lies well inside, so "the past N days" still covers everything
// and "older than N days" still covers nothing, and the dates stay representable.
constexpr qint64 kMaxDayOffset = 100'000'000;

// Words of the search text: the pieces between U+0020 characters, empty ones dropped.
QStringList textWords(const QString& text) { return text.split(QLatin1Char(' '), Qt::SkipEmptyParts); }

std::optional<QDateTime> startOf(const QDate& day, const QTimeZone& zone)
{
    if (!day.isValid())
        return std::nullopt;
    const QDateTime t = day.startOfDay(zone);
    if (!t.isValid())
        return std::nullopt;
    // Bounds are instants; UTC keeps the per-record comparisons cheap.
    return t.toUTC();
}

DateFilter::Range computeRange(const DateFilter& filter, const QDateTime& now, const SearchCalendar& calendar)
{
    using Kind = DateFilter::Kind;
    if (!now.isValid() || !calendar.timeZone.isValid())
        return {};
    const QTimeZone& zone = calendar.timeZone;
    const QDate today = now.toTimeZone(zone).date();
    if (!today.isValid())
        return {};

    // A bounded period [from, to); either day missing means no interval at all.
    auto period = [&zone](const QDate& from, const QDate& to) -> DateFilter::Range {
        const auto s = startOf(from, zone);
        const auto e = startOf(to, zone);
        if (!s || !e)
            return {};
        return {s, e};
    };
    auto openFrom = [&zone](const QDate& from) -> DateFilter::Range {
        const auto s = startOf(from, zone);
        if (!s)
            return {};
        return {s, std::nullopt};
    };

    const int weekOffset = (today.dayOfWeek() - int(calendar.firstDayOfWeek) + 7) % 7;
    const QDate weekStart = today.addDays(-weekOffset);
    const QDate monthStart(today.year(), today.month(), 1);
    const QDate yearStart(today.year(), 1, 1);

    switch (filter.kind()) {
    case Kind::today: return openFrom(today);
    case Kind::yesterday: return period(today.addDays(-1), today);
    case Kind::thisWeek: return openFrom(weekStart);
    case Kind::lastWeek: return period(weekStart.addDays(-7), weekStart);
    case Kind::thisMonth: return openFrom(monthStart);
    case Kind::lastMonth: return period(monthStart.addMonths(-1), monthStart);
    case Kind::thisYear: return openFrom(yearStart);
    case Kind::lastYear: return period(yearStart.addYears(-1), yearStart);
    case Kind::lastDays: {
        // -N must not overflow for the most negative count; clamping first avoids it.
        const qint64 n = std::clamp(filter.value(), -kMaxDayOffset, kMaxDayOffset);
        return openFrom(today.addDays(-n));
    }
    case Kind::olderThanDays: {
        const qint64 n = std::clamp(filter.value(), -kMaxDayOffset, kMaxDayOffset);
        const auto e = startOf(today.addDays(-n), zone);
        if (!e)
            return {};
        return {std::nullopt, e};
    }
    case Kind::month: {
        // Year Y, month M, day 1: this year's month up to the current one, last
        // year's after it. A month outside 1...12 rolls into neighbouring years,
        // as the calendar normalises the components.
        const qint64 m = filter.value();
        const qint64 year = today.year() - (m > today.month() ? 1 : 0);
        if (m < -12 * 100'000 || m > 12 * 100'000)
            return {};
        const qint64 zeroBased = m - 1;
        const qint64 yearShift = zeroBased >= 0 ? zeroBased / 12 : -((-zeroBased + 11) / 12);
        const int monthOfYear = int(zeroBased - yearShift * 12) + 1;
        const QDate first(int(year + yearShift), monthOfYear, 1);
        if (!first.isValid())
            return {};
        return period(first, first.addMonths(1));
    }
    }
    return {};
}

// The folder a scope stands for, as a path prefix ending in "/". Reading the
// XDG user folders touches the disk, and the in-memory test runs once per
// record, so the prefixes are kept for a moment.
QString folderPrefix(FolderScope scope)
{
    struct Cache {
        QString prefix[6];
        std::chrono::steady_clock::time_point at[6];
        bool filled[6] = {};
    };
    thread_local Cache cache;
    const int i = int(scope);
    const auto now = std::chrono::steady_clock::now();
    if (!cache.filled[i] || now - cache.at[i] > std::chrono::seconds(2)) {
        cache.prefix[i] = scope.path() + QLatin1Char('/');
        cache.at[i] = now;
        cache.filled[i] = true;
    }
    return cache.prefix[i];
}

// The date interval of the last filter asked for: the in-memory test asks the
// same question once per record.
DateFilter::Range cachedRange(const DateFilter& filter, const QDateTime& now, const SearchCalendar& calendar)
{
    struct Cache {
        std::optional<DateFilter> filter;
        QDateTime now;
        QTimeZone zone;
        Qt::DayOfWeek firstDay = Qt::Monday;
        DateFilter::Range range;
    };
    thread_local Cache cache;
    if (!cache.filter || !(*cache.filter == filter) || cache.firstDay != calendar.firstDayOfWeek || cache.now != now
        || cache.zone != calendar.timeZone) {
        cache.range = computeRange(filter, now, calendar);
        cache.filter = filter;
        cache.now = now;
        cache.zone = calendar.timeZone;
        cache.firstDay = calendar.firstDayOfWeek;
    }
    return cache.range;
}

} // namespace

DateFilter::Range DateFilter::range(const QDateTime& now, const SearchCalendar& calendar) const
{
    return computeRange(*this, now, calendar);
}

MetadataPredicate SearchFilter::spotlightPredicate(const QDateTime& now, const SearchCalendar& calendar) const
{
    QList<MetadataPredicate> parts;

    if (category)
        parts << category->spotlightPredicate();

    if (!extensions.isEmpty()) {
        QList<MetadataPredicate> any;
        for (const QString& ext : extensions)
            any << MetadataPredicate::like(kName, QStringLiteral("*.") + ext, kCaseInsensitive);
        parts << (any.size() == 1 ? any.first() : MetadataPredicate::orOf(any));
    }

    if (date) {
        const DateFilter::Range r = date->range(now, calendar);
        if (r.start)
            parts << MetadataPredicate::comparison(kContentChangeDate, MetadataPredicate::Operator::greaterOrEqual,
                                                   *r.start);
        if (r.end)
            parts << MetadataPredicate::comparison(kContentChangeDate, MetadataPredicate::Operator::less, *r.end);
    }

    if (size) {
        using Op = MetadataPredicate::Operator;
        switch (size->kind()) {
        case SizeFilter::Kind::over: parts << MetadataPredicate::comparison(kSize, Op::greater, size->value()); break;
        case SizeFilter::Kind::under: parts << MetadataPredicate::comparison(kSize, Op::less, size->value()); break;
        case SizeFilter::Kind::between:
            parts << MetadataPredicate::andOf({MetadataPredicate::comparison(kSize, Op::greaterOrEqual, size->low()),
                                               MetadataPredicate::comparison(kSize, Op::lessOrEqual, size->high())});
            break;
        }
    }

    if (source && !source->isEmpty()) {
        QList<MetadataPredicate> any;
        for (const QString& pattern : SearchFilter::sourcePatterns(*source))
            any << MetadataPredicate::like(kWhereFroms, QLatin1Char('*') + pattern + QLatin1Char('*'),
                                           kCaseDiacriticInsensitive);
        // An OR of nothing matches nothing: a source without patterns finds no file.
        parts << (any.size() == 1 ? any.first() : MetadataPredicate::orOf(any));
    }

    for (const QString& word : textWords(text)) {
        const QString pattern = QLatin1Char('*') + word + QLatin1Char('*');
        parts << MetadataPredicate::orOf({MetadataPredicate::like(kName, pattern, kCaseDiacriticInsensitive),
                                          MetadataPredicate::like(kTextContent, pattern, kCaseDiacriticInsensitive)});
    }

    // Nothing that reaches the query (a folder alone, say): every data file in scope.
    if (parts.isEmpty())
        parts << MetadataPredicate::equal(kContentTypeTree, QStringLiteral("public.data"));

    return parts.size() == 1 ? parts.first() : MetadataPredicate::andOf(parts);
}

bool SearchFilter::matches(const FileItem& item, bool ignoringText, const QDateTime& now,
                           const SearchCalendar& calendar) const
{
    if (category && !item.categories.contains(*category))
        return false;

    if (!extensions.isEmpty() && !extensions.contains(item.pathExtension().toLower()))
        return false;

    if (date) {
        const DateFilter::Range r = cachedRange(*date, now, calendar);
        const QDateTime d = item.modified ? *item.modified : item.effectiveDate();
        if (r.start && d < *r.start)
            return false;
        if (r.end && d >= *r.end)
            return false;
    }

    if (size) {
        const qint64 s = item.size;
        switch (size->kind()) {
        case SizeFilter::Kind::over:
            if (!(s > size->value()))
                return false;
            break;
        case SizeFilter::Kind::under:
            if (!(s < size->value()))
                return false;
            break;
        case SizeFilter::Kind::between:
            if (!(size->low() <= s && s <= size->high()))
                return false;
            break;
        }
    }

    if (source && !source->isEmpty()) {
        // A record without download origins cannot pass; no need to ask the hook.
        if (item.whereFroms.isEmpty())
            return false;
        const QStringList patterns = SearchFilter::sourcePatterns(*source);
        bool found = false;
        for (const QString& from : item.whereFroms) {
            for (const QString& pattern : patterns) {
                if (from.contains(pattern, Qt::CaseInsensitive)) {
                    found = true;
                    break;
                }
            }
            if (found)
                break;
        }
        if (!found)
            return false;
    }

    if (folder && !item.path.startsWith(folderPrefix(*folder)))
        return false;

    if (ignoringText)
        return true;

    for (const QString& word : textWords(text)) {
        if (!item.name.contains(word, Qt::CaseInsensitive))
            return false;
    }
    return true;
}
