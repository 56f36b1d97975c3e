// SearchSuggestions: the sentence that names an empty search result, and the
// wider searches offered beside it.

#include "core/model/Fmt.h"
#include "core/search/DateFilter.h"
#include "core/search/SearchFilter.h"
#include "core/search/SizeFilter.h"

namespace {

QString curlyQuoted(const QString& text) { return QStringLiteral("\u201C") + text + QStringLiteral("\u201D"); }

// The next wider date condition, when there is one.
std::optional<DateFilter> widerDate(const DateFilter& d)
{
    using K = DateFilter::Kind;
    // An empty result means no wider step is offered; relaxations() can still offer to drop the
    // date altogether.
    switch (d.kind()) {
    case K::today:
    case K::yesterday: return DateFilter::lastDays(7);
    case K::thisWeek:
    case K::lastWeek: return DateFilter::lastDays(30);
    case K::thisMonth:
    case K::lastMonth: return DateFilter::thisYear();
    case K::lastDays:
        // Last 7 days widens to 30, and last 30 days to this year. A count outside 1 to 30, such
        // as 90, gets no wider step.
        if (d.value() >= 1 && d.value() <= 7)
            return DateFilter::lastDays(30);
        if (d.value() >= 8 && d.value() <= 30)
            return DateFilter::thisYear();
        return std::nullopt;
    case K::month: return DateFilter::thisYear();
    case K::thisYear:
    case K::lastYear:
    case K::olderThanDays: return std::nullopt;
    }
    return std::nullopt;
}

} // namespace

QString SizeFilter::phrase() const
{
    switch (m_kind) {
    case Kind::over: return QStringLiteral("over ") + Fmt::byteBound(m_low);
    // The limit of an "under" filter also sits in m_low; the factories leave m_high at 0 for both
    // one-sided kinds.
    case Kind::under: return QStringLiteral("under ") + Fmt::byteBound(m_low);
    case Kind::between:
        return QStringLiteral("between ") + Fmt::byteBound(m_low) + QStringLiteral(" and ") + Fmt::byteBound(m_high);
    }
    return {};
}

QString DateFilter::phrase() const
{
    switch (m_kind) {
    case Kind::today: return QStringLiteral("from today");
    case Kind::yesterday: return QStringLiteral("from yesterday");
    case Kind::thisWeek: return QStringLiteral("from this week");
    case Kind::lastWeek: return QStringLiteral("from last week");
    case Kind::thisMonth: return QStringLiteral("from this month");
    case Kind::lastMonth: return QStringLiteral("from last month");
    case Kind::thisYear: return QStringLiteral("from this year");
    case Kind::lastYear: return QStringLiteral("from last year");
    case Kind::lastDays: return QStringLiteral("from the ") + label().toLower();
    // Takes no "from", unlike the other date phrases, because the label itself has to read on in
    // the sentence.
    case Kind::olderThanDays: return label().toLower();
    case Kind::month: return QStringLiteral("from ") + label();
    }
    return {};
}

QString SearchFilter::emptyResultsTitle() const
{
    QString kindWord;
    // The most specific name wins: an explicit label is used as it stands, then the category title
    // in lower case, then the extensions. Extensions pdf and docx without a label or category give
    // "PDF/DOCX files".
    if (kindLabel)
        kindWord = *kindLabel;
    else if (category)
        kindWord = category->title().toLower();
    else if (!extensions.isEmpty())
        kindWord = extensions.join(QLatin1Char('/')).toUpper() + QStringLiteral(" files");
    else
        kindWord = QStringLiteral("files");

    // Each part brings its own preposition, so absent facets leave no gap when the parts are
    // joined with spaces. Extension pdf, text tax, a size over 10 MB and the date today read: No
    // PDF files matching “tax” over 10 MB from today.
    QStringList parts{QStringLiteral("No ") + kindWord};
    if (!text.isEmpty())
        parts << QStringLiteral("matching ") + curlyQuoted(text);
    if (size)
        parts << size->phrase();
    if (source)
        parts << QStringLiteral("from ") + SearchFilter::sourceDisplayName(*source);
    if (folder)
        parts << QStringLiteral("in ") + folder->label();
    if (date)
        parts << date->phrase();
    return parts.join(QLatin1Char(' '));
}

QList<SearchFilter::Relaxation> SearchFilter::relaxations() const
{
    // The order of appending is the order of the offers: the wider date first, then single facets
    // dropped, then the text dropped, and last the kind alone.
    QList<Relaxation> out;

    if (date) {
        if (const auto wider = widerDate(*date)) {
            // Works on a copy, so the other facets stay as they are and only the date changes.
            SearchFilter f = *this;
            f.date = wider;
            out.append({wider->label(), f});
        }
    }
    // Drops one facet, offered only when something is left to search for.
    auto dropping = [this, &out](const QString& label, auto clear) {
        // Each call starts again from the current filter, so the offers do not build on one
        // another: with a date and a size set, "Any time" keeps the size and "Any size" keeps the
        // date.
        SearchFilter f = *this;
        clear(f);
        if (!f.isEmpty())
            out.append({label, f});
    };
    if (date)
        dropping(QStringLiteral("Any time"), [](SearchFilter& f) { f.date.reset(); });
    if (size)
        dropping(QStringLiteral("Any size"), [](SearchFilter& f) { f.size.reset(); });
    if (source)
        dropping(QStringLiteral("Any source"), [](SearchFilter& f) { f.source.reset(); });
    if (folder)
        dropping(QStringLiteral("All folders"), [](SearchFilter& f) { f.folder.reset(); });

    // A kindLabel by itself does not count as a kind here; a category or at least one extension is
    // needed.
    const bool hasKind = category || !extensions.isEmpty();
    // Text is dropped only when another facet remains, so a search by text alone is not widened
    // into an empty one.
    if (!text.isEmpty() && (hasKind || date || size || source || folder)) {
        SearchFilter f = *this;
        f.text.clear();
        out.append({QStringLiteral("Without ") + curlyQuoted(text), f});
    }

    if (hasKind) {
        // Starts from a blank filter rather than a copy, which drops text, date, size, source and
        // folder in one step.
        SearchFilter kindOnly;
        kindOnly.category = category;
        kindOnly.extensions = extensions;
        kindOnly.kindLabel = kindLabel;
        // Dropping a single facet may already have produced this filter. For a category plus a
        // text, "Without" the text leaves just the category, and a second offer of the same search
        // would be redundant.
        const bool repeated =
            std::any_of(out.cbegin(), out.cend(), [&](const Relaxation& r) { return r.filter == kindOnly; });
        // The first test keeps a search that is already just a kind from being offered to itself.
        if (kindOnly != *this && !repeated) {
            QString label;
            if (kindLabel)
                label = QStringLiteral("All ") + *kindLabel;
            else if (category)
                label = QStringLiteral("All ") + category->title().toLower();
            else
                label = QStringLiteral("All of this kind");
            out.append({label, kindOnly});
        }
    }
    return out;
}
