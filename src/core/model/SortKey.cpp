#include "SortKey.h"

#include <QCollator>
#include <QLocale>

#include <algorithm>
#include <limits>
#include <numeric>

namespace {

// Text compared by Unicode scalar values after canonical composition.
QList<uint> scalars(const QString& s) { return s.normalized(QString::NormalizationForm_C).toUcs4(); }

} // namespace

const QList<SortKey>& SortKey::allCases()
{
    static const QList<SortKey> all{date, modified, name, size, kind};
    return all;
}

std::optional<SortKey> SortKey::fromRawValue(QStringView raw)
{
    for (SortKey k : allCases())
        if (raw == k.rawValue())
            return k;
    return std::nullopt;
}

QString SortKey::rawValue() const
{
    switch (m_value) {
    case date: return QStringLiteral("date");
    case name: return QStringLiteral("name");
    case size: return QStringLiteral("size");
    case kind: return QStringLiteral("kind");
    case modified: return QStringLiteral("modified");
    }
    return QStringLiteral("date");
}

QList<FileItem> SortKey::sorted(const QList<FileItem>& items, bool ascending) const
{
    const std::vector<qsizetype> order = sortedIndices(items, ascending);
    QList<FileItem> out;
    out.reserve(items.size());
    for (qsizetype i : order)
        out.append(items[i]);
    return out;
}

std::vector<qsizetype> SortKey::sortedIndices(const QList<FileItem>& items, bool ascending) const
{
    const qsizetype n = items.size();
    std::vector<qsizetype> order(static_cast<size_t>(n));
    std::iota(order.begin(), order.end(), qsizetype(0));

    switch (m_value) {
    case date:
    case modified: {
        std::vector<qint64> when(static_cast<size_t>(n));
        for (qsizetype i = 0; i < n; ++i) {
            const FileItem& item = items[i];
            when[size_t(i)] = m_value == date               ? item.effectiveDate().toMSecsSinceEpoch()
                : item.modified && item.modified->isValid() ? item.modified->toMSecsSinceEpoch()
                                                            : std::numeric_limits<qint64>::min();
        }
        std::stable_sort(order.begin(), order.end(),
                         [&](qsizetype a, qsizetype b) { return when[size_t(a)] > when[size_t(b)]; });
        break;
    }
    case size:
        std::stable_sort(order.begin(), order.end(),
                         [&](qsizetype a, qsizetype b) { return items[a].size > items[b].size; });
        break;
    case name: {
        // The C locale collates by code unit and ignores numeric mode, so a user
        // without a locale gets English collation instead.
        const QLocale locale = QLocale().language() == QLocale::C ? QLocale(QLocale::English) : QLocale();
        QCollator collator{locale};
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        collator.setNumericMode(true);
        // One collation key per name, compared many times.
        std::vector<QCollatorSortKey> keys;
        keys.reserve(size_t(n));
        for (qsizetype i = 0; i < n; ++i)
            keys.push_back(collator.sortKey(items[i].name));
        std::stable_sort(order.begin(), order.end(),
                         [&](qsizetype a, qsizetype b) { return keys[size_t(a)].compare(keys[size_t(b)]) < 0; });
        break;
    }
    case kind: {
        struct Key {
            QList<uint> ext;
            QList<uint> name;
        };
        std::vector<Key> keys(static_cast<size_t>(n));
        for (qsizetype i = 0; i < n; ++i)
            keys[size_t(i)] = {scalars(items[i].pathExtension().toLower()), scalars(items[i].name)};
        std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
            const Key& ka = keys[size_t(a)];
            const Key& kb = keys[size_t(b)];
            if (ka.ext != kb.ext)
                return ka.ext < kb.ext;
            return ka.name < kb.name;
        });
        break;
    }
    }

    // Dates and size run newest/largest first; name and kind run A to Z.
    const bool naturalIsDescending = m_value == date || m_value == modified || m_value == size;
    if (naturalIsDescending == ascending)
        std::reverse(order.begin(), order.end());
    return order;
}
