#include "SortKey.h"

#include <QCollator>
#include <QLocale>

#include <algorithm>
#include <limits>
#include <numeric>
#include <optional>

namespace {

// Text compared by Unicode scalar values after canonical composition.
QList<uint> scalars(const QString& s) { return s.normalized(QString::NormalizationForm_C).toUcs4(); }

// The name order: the locale's collation, case-insensitive, digit runs
// by value. The C locale collates by code unit and ignores numeric mode, so a
// user without a locale gets English collation instead.
QCollator nameCollator()
{
    const QLocale locale = QLocale().language() == QLocale::C ? QLocale(QLocale::English) : QLocale();
    QCollator collator{locale};
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    collator.setNumericMode(true);
    return collator;
}

// The minute a date falls in (minutes since the epoch, rounded down).
qint64 minute(const QDateTime& date)
{
    const qint64 ms = date.toMSecsSinceEpoch();
    return ms / 60000 - (ms % 60000 < 0 ? 1 : 0);
}

// Sorts `order` by `before` (the key's natural order; turned round when
// `flip`), then puts each run of items the key holds equal in name order
// (A to Z in either direction), then path order: a list shows, and plays, in
// the same order however its files came in (an album's tracks, all of one
// date, follow their numbered names).
template <typename Before>
void sortAndBreakTies(const QList<FileItem>& items, std::vector<qsizetype>& order, bool flip, Before before)
{
    std::stable_sort(order.begin(), order.end(),
                     [&](qsizetype a, qsizetype b) { return flip ? before(b, a) : before(a, b); });
    std::optional<QCollator> collator;
    for (auto run = order.begin(); run != order.end();) {
        auto end = std::next(run);
        while (end != order.end() && !before(*run, *end) && !before(*end, *run))
            ++end;
        if (std::distance(run, end) > 1) {
            if (!collator)
                collator = nameCollator();
            struct Tie {
                QCollatorSortKey name;
                QList<uint> path;
                qsizetype index;
            };
            std::vector<Tie> ties;
            for (auto i = run; i != end; ++i)
                ties.push_back({collator->sortKey(items[*i].name), scalars(items[*i].path), *i});
            std::sort(ties.begin(), ties.end(), [](const Tie& a, const Tie& b) {
                const int byName = a.name.compare(b.name);
                return byName != 0 ? byName < 0 : a.path < b.path;
            });
            for (const Tie& t : ties)
                *run++ = t.index;
        }
        run = end;
    }
}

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
    // Dates and size run newest/largest first; name and kind run A to Z.
    const bool naturalIsDescending = m_value == date || m_value == modified || m_value == size;
    const bool flip = naturalIsDescending == ascending;

    switch (m_value) {
    case date:
    case modified: {
        std::vector<qint64> when(static_cast<size_t>(n));
        for (qsizetype i = 0; i < n; ++i) {
            const FileItem& item = items[i];
            // To the minute the date is shown at: files of one minute (an
            // album copied in a few seconds) are equal here and follow their names.
            when[size_t(i)] = m_value == date               ? minute(item.effectiveDate())
                : item.modified && item.modified->isValid() ? minute(*item.modified)
                                                            : std::numeric_limits<qint64>::min();
        }
        sortAndBreakTies(items, order, flip,
                         [&](qsizetype a, qsizetype b) { return when[size_t(a)] > when[size_t(b)]; });
        break;
    }
    case size:
        sortAndBreakTies(items, order, flip, [&](qsizetype a, qsizetype b) { return items[a].size > items[b].size; });
        break;
    case name: {
        // One collation key per name, compared many times.
        const QCollator collator = nameCollator();
        std::vector<QCollatorSortKey> keys;
        keys.reserve(size_t(n));
        for (qsizetype i = 0; i < n; ++i)
            keys.push_back(collator.sortKey(items[i].name));
        sortAndBreakTies(items, order, flip,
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
        sortAndBreakTies(items, order, flip, [&](qsizetype a, qsizetype b) {
            const Key& ka = keys[size_t(a)];
            const Key& kb = keys[size_t(b)];
            if (ka.ext != kb.ext)
                return ka.ext < kb.ext;
            return ka.name < kb.name;
        });
        break;
    }
    }
    return order;
}
