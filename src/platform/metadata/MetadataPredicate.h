#pragma once

#include <QList>
#include <QString>
#include <QVariant>

// A metadata query predicate over named item attributes ("kMDItemFSName", ...):
// comparisons (==, >=, <, >, <=, LIKE with [c] / [cd]) and AND / OR compounds.
// It is a plain value; the metadata index compiles it when a query runs.
class MetadataPredicate {
public:
    enum class Kind { comparison, andCompound, orCompound };
    enum class Operator { equal, greaterOrEqual, less, greater, lessOrEqual, like };
    enum Option { none = 0, caseInsensitive = 1, diacriticInsensitive = 2 };

    MetadataPredicate() = default; // an AND of nothing: matches everything

    // "%K <op> value". The value is a QString, a qint64 / int, a double, a
    // Boolean or a QDateTime.
    static MetadataPredicate comparison(const QString& attribute, Operator op, const QVariant& value,
                                        int options = none);
    static MetadataPredicate equal(const QString& attribute, const QVariant& value);
    // "%K LIKE[c] pattern" (options caseInsensitive) or LIKE[cd].
    static MetadataPredicate like(const QString& attribute, const QString& pattern, int options);
    static MetadataPredicate andOf(const QList<MetadataPredicate>& subpredicates);
    // An OR of nothing matches nothing.
    static MetadataPredicate orOf(const QList<MetadataPredicate>& subpredicates);

    Kind kind() const { return m_kind; }
    const QString& attribute() const { return m_attribute; }
    Operator op() const { return m_op; }
    const QVariant& value() const { return m_value; }
    int options() const { return m_options; }
    const QList<MetadataPredicate>& subpredicates() const { return m_sub; }

    // The predicate in the usual textual form, e.g.
    // kMDItemFSSize > 1000 AND (kMDItemFSName LIKE[c] "*.pdf" OR ...)
    QString format() const;

    bool operator==(const MetadataPredicate& o) const;

private:
    Kind m_kind = Kind::andCompound;
    QString m_attribute;
    Operator m_op = Operator::equal;
    QVariant m_value;
    int m_options = none;
    QList<MetadataPredicate> m_sub;
};
