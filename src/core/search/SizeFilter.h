#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// A size condition of a search, in decimal bytes.
class SizeFilter {
public:
    enum class Kind { over, under, between };

    static SizeFilter over(qint64 n) { return SizeFilter(Kind::over, n, 0); }
    static SizeFilter under(qint64 n) { return SizeFilter(Kind::under, n, 0); }
    static SizeFilter between(qint64 low, qint64 high) { return SizeFilter(Kind::between, low, high); }

    Kind kind() const { return m_kind; }
    // The byte count of over/under, or the low bound of between.
    qint64 value() const { return m_low; }
    qint64 low() const { return m_low; }
    qint64 high() const { return m_high; }

    QString label() const;
    // Phrase for sentences ("over 10 MB").
    QString phrase() const;
    QString caseName() const;
    static const QList<SizeFilter>& presets();

    QJsonObject toJson() const;
    static std::optional<SizeFilter> fromJson(const QJsonValue& value, QString* error = nullptr);

    bool operator==(const SizeFilter& o) const { return m_kind == o.m_kind && m_low == o.m_low && m_high == o.m_high; }

private:
    SizeFilter(Kind k, qint64 low, qint64 high) : m_kind(k), m_low(low), m_high(high) {}
    Kind m_kind;
    qint64 m_low;
    qint64 m_high;
};

size_t qHash(const SizeFilter& s, size_t seed = 0);
