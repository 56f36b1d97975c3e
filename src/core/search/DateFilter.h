#pragma once

#include "core/search/SearchCalendar.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// A date condition of a search.
class DateFilter {
public:
    enum class Kind {
        today,
        yesterday,
        thisWeek,
        lastWeek,
        thisMonth,
        lastMonth,
        thisYear,
        lastYear,
        lastDays,
        olderThanDays,
        month
    };

    static DateFilter today() { return DateFilter(Kind::today); }
    static DateFilter yesterday() { return DateFilter(Kind::yesterday); }
    static DateFilter thisWeek() { return DateFilter(Kind::thisWeek); }
    static DateFilter lastWeek() { return DateFilter(Kind::lastWeek); }
    static DateFilter thisMonth() { return DateFilter(Kind::thisMonth); }
    static DateFilter lastMonth() { return DateFilter(Kind::lastMonth); }
    static DateFilter thisYear() { return DateFilter(Kind::thisYear); }
    static DateFilter lastYear() { return DateFilter(Kind::lastYear); }
    static DateFilter lastDays(qint64 n) { return DateFilter(Kind::lastDays, n); }
    static DateFilter olderThanDays(qint64 n) { return DateFilter(Kind::olderThanDays, n); }
    static DateFilter month(qint64 m) { return DateFilter(Kind::month, m); }

    Kind kind() const { return m_kind; }
    // The payload of lastDays, olderThanDays and month; 0 for the others.
    qint64 value() const { return m_value; }
    bool hasPayload() const
    {
        return m_kind == Kind::lastDays || m_kind == Kind::olderThanDays || m_kind == Kind::month;
    }

    QString label() const;
    // Phrase for sentences ("from last week").
    QString phrase() const;

    // The date interval: start inclusive, end exclusive; an absent end is open.
    struct Range {
        std::optional<QDateTime> start;
        std::optional<QDateTime> end;
    };
    Range range(const QDateTime& now, const SearchCalendar& calendar) const;

    // The JSON case name ("today", "lastDays", ...).
    QString caseName() const;
    static const QList<DateFilter>& presets();

    QJsonObject toJson() const;
    // Reads the one-key object form; on failure gives nothing and the reason.
    static std::optional<DateFilter> fromJson(const QJsonValue& value, QString* error = nullptr);

    bool operator==(const DateFilter& o) const { return m_kind == o.m_kind && m_value == o.m_value; }

private:
    explicit DateFilter(Kind k, qint64 v = 0) : m_kind(k), m_value(v) {}
    Kind m_kind;
    qint64 m_value;
};

size_t qHash(const DateFilter& d, size_t seed = 0);
