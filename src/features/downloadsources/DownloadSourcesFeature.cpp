/*
 * Connects the download-source code to the rest of the application: search vocabulary, sidebar
 * page, inspector section and a self-check. makeServices() must run before the entries are asked
 * for, since the sidebar and inspector lists stay empty without a service. start() then lets the
 * service follow the library store and stop() ends its work. The pages and sections work on the
 * one service held in m_sources.
 */
#include "DownloadSourcesFeature.h"

#include "core/library/LibraryStore.h"
#include "core/model/AppState.h"
#include "core/model/Fmt.h"
#include "core/search/FilterChip.h"
#include "core/search/NaturalQueryParser.h"
#include "core/search/SearchFilter.h"
#include "features/downloadsources/BrowserCatalog.h"
#include "features/downloadsources/DownloadSourceInspectorSection.h"
#include "features/downloadsources/SmartDownloadSources.h"
#include "features/downloadsources/SourceCatalog.h"
#include "features/downloadsources/SourcesFeatureView.h"
#include "ui/feature/FeatureContext.h"
#include "ui/feature/FeatureRegistry.h"

#include <QSet>

#include <algorithm>

namespace {

// The Sources row's colour in the sidebar.
const QColor sourcesTint = QColor::fromRgbF(0.15f, 0.65f, 0.6f);

} // namespace

// Search code knows nothing of the source catalogue; these three hooks give it the words to
// recognise, the patterns to match and the names to show. Each step is noted right after its hook
// is in place, so the notes follow the order of installation.
void DownloadSourcesFeature::lendVocabulary()
{
    NaturalQueryParser::registeredSources.install(SourceVocabulary{SourceCatalog::parserAliases()});
    FeatureRegistry::MakingSteps::note(QStringLiteral("parserAliases"));
    SearchFilter::sourcePatterns.install([](const QString& key) { return SourceCatalog::searchPatterns(key); });
    FeatureRegistry::MakingSteps::note(QStringLiteral("sourcePatterns"));
    SearchFilter::sourceDisplayName.install([](const QString& key) { return SourceCatalog::displayName(key); });
    FeatureRegistry::MakingSteps::note(QStringLiteral("sourceDisplayName"));
}

// The vocabulary is lent before the service is handed out, so whoever obtains the service this way
// finds the search hooks installed. This is the shared instance, not the one makeServices() puts
// in m_sources.
DownloadSourceProviding& DownloadSourcesFeature::makeService()
{
    lendVocabulary();
    return SmartDownloadSources::shared();
}

SidebarItem DownloadSourcesFeature::sidebarItem() { return SidebarItem::tool(QStringLiteral("sources")); }

DownloadSourcesFeature::DownloadSourcesFeature() = default;
// SmartDownloadSources is a complete type here, which deleting it through m_sources requires.
DownloadSourcesFeature::~DownloadSourcesFeature() = default;

void DownloadSourcesFeature::makeServices()
{
    // A repeated call keeps the existing service. Pages and sections hold plain pointers or
    // references to it, which a replacement would leave dangling.
    if (!m_sources)
        m_sources = std::make_unique<SmartDownloadSources>();
}

// Null until makeServices() has run.
QObject* DownloadSourcesFeature::service() const { return m_sources.get(); }

void DownloadSourcesFeature::start(const FeatureContext& context)
{
    // Kept for the inspector's click handler, which selects the Sources page through it.
    m_appState = context.windowState;
    if (m_sources)
        m_sources->follow(context.store);
}

void DownloadSourcesFeature::stop()
{
    if (m_sources)
        m_sources->stop();
}

QList<SidebarEntry> DownloadSourcesFeature::sidebarEntries() const
{
    if (!m_sources)
        return {};
    // The page maker captures the bare pointer, not the feature, so the service has to outlive the
    // entry and the pages made from it.
    SmartDownloadSources* sources = m_sources.get();
    SidebarEntry e{sidebarItem(),
                   QStringLiteral("Sources"),
                   QStringLiteral("globe"),
                   sourcesTint,
                   {},
                   [sources](const PageContext& context, QWidget* parent) -> QWidget* {
                       return new SourcesFeatureView(context, *sources, parent);
                   }};
    e.order = 30;
    return {e};
}

QList<InspectorSectionEntry> DownloadSourcesFeature::inspectorSections() const
{
    if (!m_sources)
        return {};
    SmartDownloadSources* sources = m_sources.get();
    InspectorSectionEntry e;
    e.order = 10; // before the text section
    // A guarded pointer turns null when the window's state is destroyed, so a click that comes
    // after that does nothing.
    QPointer<AppState> state = m_appState;
    e.make = [sources, state](QWidget* parent) -> InspectorSection* {
        return new DownloadSourceInspectorSection(
            *sources,
            [state] {
                if (state)
                    state->setSelection(sidebarItem());
            },
            parent);
    };
    return {e};
}

QList<SelfCheck::FeatureCheck> DownloadSourcesFeature::selfChecks() const
{
    // The check captures this feature and dereferences m_sources when it runs, so both must still
    // exist then.
    return {SelfCheck::FeatureCheck{5, QStringLiteral("download-sources"),
                                    // Run after the services were made.
                                    [this](LibraryStore& store) { return selfCheck(*m_sources, store); }}};
}

QString DownloadSourcesFeature::groupLine(const QString& name, qsizetype count, qint64 bytes)
{
    // Names are cut or padded to 22 characters so that the counts start in the same column.
    // "GitHub" gets 16 spaces of padding, and a count of 1 is followed by "file" instead of
    // "files".
    const QString padded = name.left(22).leftJustified(22, u' ');
    return QStringLiteral("    ") + padded + u' ' + Fmt::number(count)
        + (count == 1 ? QStringLiteral(" file") : QStringLiteral(" files")) + QStringLiteral(", ") + Fmt::bytes(bytes);
}

// Prints a report and judges two things: the search vocabulary and the grouping. As a coroutine it
// may be suspended while the service reads, so the service and the store, both taken by reference,
// must live until it finishes.
QCoro::Task<SelfCheck::Outcome> DownloadSourcesFeature::selfCheck(SmartDownloadSources& service, LibraryStore& store)
{
    QList<FileItem> candidates = store.downloads();
    for (const FileItem& item : store.allItems())
        if (!item.whereFroms.isEmpty())
            candidates.append(item);
    // The origins are fetched before group() and origin() are asked below, so that the report
    // rests on what was read from the files.
    co_await service.prefetch(candidates);
    const QList<SmartDownloadSources::Group> groups = service.group(candidates);
    // Every file with an origin belongs to a group ("Other" at least).
    qsizetype withOrigin = 0;
    // The same condition on URLs and agent that the inspector uses: a record with just a date does
    // not count.
    for (const FileItem& item : std::as_const(candidates))
        if (const std::optional<DownloadOrigin> origin = service.origin(item);
            origin && (!origin->whereFroms.isEmpty() || origin->agent))
            ++withOrigin;
    SelfCheck::print(
        QStringLiteral("  sources: %1 groups over %2 candidate files").arg(groups.size()).arg(candidates.size()));
    // At most twelve groups are printed, in the order group() returns them; the header line above
    // still gives the full number.
    for (qsizetype i = 0; i < qMin<qsizetype>(12, groups.size()); ++i) {
        qint64 bytes = 0;
        for (const FileItem& f : groups[i].items)
            bytes += f.size;
        SelfCheck::print(groupLine(groups[i].source.displayName, groups[i].items.size(), bytes));
    }

    // Which applications downloaded the Downloads folder's files.
    QHash<QString, int> tally;
    for (const FileItem& item : store.downloads()) {
        const std::optional<DownloadOrigin> origin = service.origin(item);
        if (!origin || !origin->agent)
            continue;
        // Counting by the catalogue's name joins variants: one file from "Google Chrome" and one
        // from "Chromium" add up to "Chrome=2".
        if (const std::optional<BrowserInfo> info = BrowserCatalog::lookup(*origin->agent))
            ++tally[info->name];
    }
    // A hash has no useful order, so the pairs are copied to a list and sorted with the largest
    // count first.
    QList<std::pair<QString, int>> counted(tally.keyValueBegin(), tally.keyValueEnd());
    std::stable_sort(counted.begin(), counted.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    QStringList entries;
    for (const auto& [name, n] : counted)
        entries << name + u'=' + QString::number(n);
    SelfCheck::print(QStringLiteral("  browsers (Downloads): ")
                     + (entries.isEmpty() ? QStringLiteral("none") : entries.join(QStringLiteral(", "))));

    // The vocabulary in place, as the registry's making lends it.
    lendVocabulary();
    const SearchFilter chatgpt = NaturalQueryParser::parse(QStringLiteral("pdfs from chatgpt"));
    const SearchFilter gmail = NaturalQueryParser::parse(QStringLiteral("from gmail"));
    const QStringList patterns = SourceCatalog::searchPatterns(gmail.source.value_or(QString()));
    SelfCheck::print(QStringLiteral("  parse 'pdfs from chatgpt' \u2192 source=")
                     + chatgpt.source.value_or(QStringLiteral("nil")) + QStringLiteral("; 'from gmail' patterns=")
                     + QString::number(patterns.size()));

    // A set, so that a key listed more than once is tested and reported once.
    QSet<QString> keys;
    for (const QString& key : NaturalQueryParser::allSources())
        keys.insert(key);
    QStringList unnamed;
    // Holding the shared pointer keeps this function alive through the loop, whatever is installed
    // meanwhile.
    const std::shared_ptr<const SearchFilter::SourceDisplayName> displayName =
        SearchFilter::sourceDisplayName.current();
    // A key that comes back unchanged has no friendly name. Without an installed function every
    // key counts as unnamed.
    for (const QString& key : std::as_const(keys))
        if (!*displayName || (*displayName)(key) == key)
            unnamed << key;
    // The set is walked in no fixed order; sorting makes the printed line repeatable.
    std::sort(unnamed.begin(), unnamed.end());
    // Stays empty when the parsed filter has no source chip, which prints as "nil" and fails the
    // comparison with "From Gmail" below.
    std::optional<QString> chip;
    for (const FilterChip& c : gmail.chips())
        if (c.kind == FilterChip::Kind::source) {
            chip = c.label;
            break;
        }
    SelfCheck::print(QStringLiteral("  source chips: 'from gmail' \u2192 ") + chip.value_or(QStringLiteral("nil"))
                     + QStringLiteral("; tokens without a friendly name: ")
                     + (unnamed.isEmpty() ? QStringLiteral("none") : unnamed.join(QStringLiteral(", "))));

    // Covers the chain from typed words to shown label: "pdfs from chatgpt" must give that source
    // and exactly the extension "pdf", the Gmail query must give its chip, and no key may lack a
    // name.
    const bool vocabulary = chatgpt.source == QStringLiteral("chatgpt")
        && chatgpt.extensions == QStringList{QStringLiteral("pdf")} && chip == QStringLiteral("From Gmail")
        && unnamed.isEmpty();
    // The grouping is checked only on files that say where they came from.
    if (vocabulary && withOrigin == 0)
        co_return SelfCheck::Outcome::nothingToCheck(QStringLiteral("no file with a download origin"));
    // With at least one origin known, an empty list of groups means that the grouping lost files,
    // so the check fails.
    co_return vocabulary && !groups.isEmpty();
}
