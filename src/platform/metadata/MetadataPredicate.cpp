/*
 * Builds query predicates as trees of plain values and writes them out as text. The factory
 * functions fill in either a single comparison or a compound that holds its children by value.
 * format() walks the tree from the top, turns comparisons into text through the two helpers and
 * joins children with AND or OR.
 */
#include "MetadataPredicate.h"

#include <QDateTime>

MetadataPredicate MetadataPredicate::comparison(const QString& attribute, Operator op, const QVariant& value,
                                                int options)
{
    MetadataPredicate p;
    p.m_kind = Kind::comparison;
    p.m_attribute = attribute;
    p.m_op = op;
    p.m_value = value;
    p.m_options = options;
    return p;
}

MetadataPredicate MetadataPredicate::equal(const QString& attribute, const QVariant& value)
{
    return comparison(attribute, Operator::equal, value);
}

MetadataPredicate MetadataPredicate::like(const QString& attribute, const QString& pattern, int options)
{
    return comparison(attribute, Operator::like, QVariant(pattern), options);
}

MetadataPredicate MetadataPredicate::andOf(const QList<MetadataPredicate>& subpredicates)
{
    MetadataPredicate p;
    p.m_kind = Kind::andCompound;
    p.m_sub = subpredicates;
    return p;
}

MetadataPredicate MetadataPredicate::orOf(const QList<MetadataPredicate>& subpredicates)
{
    MetadataPredicate p;
    p.m_kind = Kind::orCompound;
    p.m_sub = subpredicates;
    return p;
}

namespace {
QString valueText(const QVariant& v)
{
    switch (v.metaType().id()) {
    case QMetaType::QString: {
        QString s = v.toString();
        // Backslashes are doubled first; the other way round, those put before the quotes would be
        // doubled too. The text a"b comes out as "a\"b".
        s.replace('\\', "\\\\").replace('"', "\\\"");
        return '"' + s + '"';
    }
    case QMetaType::QDateTime:
        // Seconds since the Unix epoch with three decimals, so milliseconds survive: 1500 ms is
        // written as 1.500.
        return "CAST(" + QString::number(v.toDateTime().toMSecsSinceEpoch() / 1000.0, 'f', 3) + ", \"NSDate\")";
    case QMetaType::Bool: return v.toBool() ? "1" : "0";
    default: return v.toString();
    }
}

const char* opText(MetadataPredicate::Operator op)
{
    switch (op) {
    case MetadataPredicate::Operator::equal: return "==";
    case MetadataPredicate::Operator::greaterOrEqual: return ">=";
    case MetadataPredicate::Operator::less: return "<";
    case MetadataPredicate::Operator::greater: return ">";
    case MetadataPredicate::Operator::lessOrEqual: return "<=";
    case MetadataPredicate::Operator::like: return "LIKE";
    }
    return "==";
}
} // namespace

QString MetadataPredicate::format() const
{
    if (m_kind == Kind::comparison) {
        QString op = QString::fromLatin1(opText(m_op));
        if (m_options & (caseInsensitive | diacriticInsensitive)) {
            op += '[';
            if (m_options & caseInsensitive)
                op += 'c';
            if (m_options & diacriticInsensitive)
                op += 'd';
            op += ']';
        }
        return m_attribute + ' ' + op + ' ' + valueText(m_value);
    }
    // Joining no parts would give an empty text, so an empty compound is written as a constant.
    if (m_sub.isEmpty())
        return m_kind == Kind::andCompound ? QStringLiteral("TRUEPREDICATE") : QStringLiteral("FALSEPREDICATE");
    QStringList parts;
    for (const MetadataPredicate& s : m_sub) {
        const QString f = s.format();
        // Nested compounds get parentheses so that AND and OR keep their grouping. One with a
        // single child gets them too: an AND holding an OR of just A gives (A).
        parts << ((s.m_kind == Kind::comparison || s.m_sub.isEmpty()) ? f : '(' + f + ')');
    }
    return parts.join(m_kind == Kind::andCompound ? QStringLiteral(" AND ") : QStringLiteral(" OR "));
}

bool MetadataPredicate::operator==(const MetadataPredicate& o) const
{
    // Equality is of structure: children are compared in order, so A AND B differs from B AND A.
    return m_kind == o.m_kind && m_attribute == o.m_attribute && m_op == o.m_op && m_value == o.m_value
        && m_options == o.m_options && m_sub == o.m_sub;
}
