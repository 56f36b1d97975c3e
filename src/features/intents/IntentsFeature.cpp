#include "IntentsFeature.h"

#include "core/library/LibraryStore.h"
#include "core/model/AppState.h"
#include "core/search/NaturalQueryParser.h"
#include "core/search/SearchController.h"
#include "core/search/SearchSession.h"
#include "core/services/SelfCheck.h"
#include "core/spotlight/DirectoryScanner.h"
#include "core/spotlight/LibraryScopes.h"
#include "features/intents/FindFilesIntent.h"
#include "features/intents/IntentsCommandLine.h"
#include "features/intents/IntentsService.h"
#include "features/intents/KRunnerProvider.h"
#include "features/intents/ShellSearchProvider.h"
#include "ui/feature/FeatureContext.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QCoro/QCoroSignal>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <chrono>

namespace {
QPointer<SearchController> g_search;
// The self-check's store while its probe runs.
QPointer<LibraryStore> g_checkStore;
std::optional<QString> g_pendingSearch;
std::function<void()> g_showMainWindow;
QPointer<LibraryStore> g_fallbackStore;

// The bridge's own store for searches before registration: made on first use,
// never started (its searches only), kept for the process.
LibraryStore& fallbackStore()
{
    if (!g_fallbackStore)
        g_fallbackStore = new LibraryStore(QCoreApplication::instance());
    return *g_fallbackStore;
}

// How long one search may take before the bridge answers with what it has.
constexpr std::chrono::seconds kSearchWait{30};

QString quotedList(const QStringList& values)
{
    QStringList quoted;
    for (const QString& v : values)
        quoted.append(u'"' + v + u'"');
    return u'[' + quoted.join(QStringLiteral(", ")) + u']';
}

QString dateFacet(const std::optional<DateFilter>& date)
{
    if (!date)
        return QStringLiteral("none");
    return date->hasPayload() ? date->caseName() + u'(' + QString::number(date->value()) + u')' : date->caseName();
}
} // namespace

IntentsFeature::IntentsFeature() = default;

IntentsFeature::~IntentsFeature()
{
    delete m_service.data();
    delete m_shellSearch.data();
    delete m_krunner.data();
}

int IntentsFeature::clampedLimit(qint64 limit)
{
    return int(std::clamp<qint64>(limit, 1, kMaxLimit));
}

void IntentsFeature::register_(SearchController* search)
{
    g_search = search;
    if (g_pendingSearch && g_search) {
        const QString phrase = *g_pendingSearch;
        g_pendingSearch.reset();
        g_search->runSearch(phrase);
    }
}

void IntentsFeature::setPendingSearch(const std::optional<QString>& phrase) { g_pendingSearch = phrase; }

std::optional<QString> IntentsFeature::pendingSearch() { return g_pendingSearch; }

void IntentsFeature::runSearch(const QString& phrase)
{
    if (g_search)
        g_search->runSearch(phrase);
    else
        g_pendingSearch = phrase;
}

SearchController* IntentsFeature::search() { return g_search.data(); }

LibraryStore* IntentsFeature::library()
{
    if (g_checkStore)
        return g_checkStore.data();
    return g_search ? &g_search->store() : nullptr;
}

AppState* IntentsFeature::appState() { return g_search ? &g_search->appState() : nullptr; }

void IntentsFeature::setShowMainWindow(std::function<void()> show) { g_showMainWindow = std::move(show); }

void IntentsFeature::start(const FeatureContext& context)
{
    if (context.showMainWindow)
        g_showMainWindow = context.showMainWindow;
    register_(context.windowSearch);
    if (!context.bus)
        return;
    if (!m_service) {
        m_service = new IntentsService(QCoreApplication::instance());
        m_shellSearch = new ShellSearchProvider(QCoreApplication::instance());
        m_krunner = new KRunnerProvider(QCoreApplication::instance());
    }
    m_service->exportOn(*context.bus);
    m_shellSearch->exportOn(*context.bus);
    m_krunner->exportOn(*context.bus);
}

QList<SelfCheck::FeatureCheck> IntentsFeature::selfChecks() const
{
    return {{4, QLatin1String(selfCheckName), [](LibraryStore& store) { return selfCheck(store); }}};
}

std::optional<int> IntentsFeature::runCommand(const QStringList& arguments)
{
    return IntentsCommandLine::run(arguments);
}

QString IntentsFeature::normalizePhrase(const QString& phrase)
{
    static const QRegularExpression possessive(QStringLiteral("'s\\b"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression verb(
        QStringLiteral("^\\s*(find|show|search for|search|get|look for)( me)?( my| the| all)?\\s+"),
        QRegularExpression::CaseInsensitiveOption);
    QString text = phrase;
    text.replace(QChar(0x2019), u'\'');
    text.remove(possessive);
    text.remove(verb);
    return text.trimmed();
}

void IntentsFeature::openSearch(const std::optional<QString>& query)
{
    if (g_showMainWindow)
        g_showMainWindow();
    const QString trimmed = query.value_or(QString()).trimmed();
    if (AppState* state = appState()) {
        if (trimmed.isEmpty())
            state->setSelection(SidebarItem::search());
        else
            g_search->runSearch(normalizePhrase(trimmed));
        return;
    }
    g_pendingSearch = trimmed.isEmpty() ? std::nullopt : std::optional<QString>(normalizePhrase(trimmed));
}

QCoro::Task<IntentsFeature::Found> IntentsFeature::findFiles(QString query, int limit)
{
    limit = clampedLimit(limit);
    Found found;
    found.filter = NaturalQueryParser::parse(normalizePhrase(query));
    if (found.filter.isEmpty())
        co_return found;
    LibraryStore* store = library();
    if (!store)
        store = &fallbackStore();
    // A session of the bridge's own for each request, so that requests never
    // cancel one another or the window's search.
    auto session = std::make_unique<SearchSession>(*store);
    session->run(found.filter, limit * 3);
    if (session->isSearching())
        co_await qCoro(session.get(), &SearchSession::finished, kSearchWait);
    QList<FileItem> items = session->results();
    std::stable_sort(items.begin(), items.end(),
                     [](const FileItem& a, const FileItem& b) { return a.effectiveDate() > b.effectiveDate(); });
    if (items.size() > limit)
        items.resize(limit);
    found.items = std::move(items);
    co_return found;
}

const QStringList& IntentsFeature::inProgressExtensions()
{
    static const QStringList extensions{QStringLiteral("crdownload"), QStringLiteral("download"),
                                        QStringLiteral("part"), QStringLiteral("partial"),
                                        QStringLiteral("opdownload")};
    return extensions;
}

std::optional<FileItem> IntentsFeature::latestFinished(const QList<FileItem>& listing)
{
    QSet<QString> names;
    for (const FileItem& item : listing)
        names.insert(QFileInfo(item.path).fileName());
    for (const FileItem& item : listing) {
        if (inProgressExtensions().contains(item.pathExtension().toLower()))
            continue;
        // A browser's empty placeholder for a download still running beside it.
        const QString name = QFileInfo(item.path).fileName();
        if (item.size == 0
            && (names.contains(name + QStringLiteral(".part")) || names.contains(name + QStringLiteral(".crdownload"))))
            continue;
        return item;
    }
    return std::nullopt;
}

QCoro::Task<std::optional<FileItem>> IntentsFeature::latestDownload()
{
    // The listings of the intents' own requests: never released, so a listing
    // still running at exit is not waited for.
    static Background::WorkGroup* work = new Background::WorkGroup;
    const QList<FileItem> listing = co_await DirectoryScanner::listFolder(LibraryScopes::downloads(), *work);
    co_return latestFinished(listing);
}

QCoro::Task<bool> IntentsFeature::selfCheck(LibraryStore& store)
{
    const QPointer<LibraryStore> remembered = g_checkStore;
    g_checkStore = &store;

    bool facetsOk = true;
    for (const QString& phrase : {QStringLiteral("last week's PDFs"), QStringLiteral("screenshots today"),
                                  QStringLiteral("find images from this month")}) {
        const Found found = co_await findFiles(phrase, 10);
        QStringList labels;
        for (const FilterChip& chip : found.filter.chips())
            labels.append(chip.label);
        SelfCheck::print(QStringLiteral("  intent FindFiles '%1' → %2 files; chips=%3")
                             .arg(phrase)
                             .arg(found.items.size())
                             .arg(quotedList(labels)));
        const SearchFilter& f = found.filter;
        if (!f.category && f.extensions.isEmpty() && !f.date && !f.size && !f.source && !f.folder)
            facetsOk = false;
    }

    const QString probe = QStringLiteral("last week's PDFs");
    const SearchFilter parsed = NaturalQueryParser::parse(normalizePhrase(probe));
    const bool normalizeOk = parsed.date == DateFilter::lastWeek() && parsed.extensions == QStringList{QStringLiteral("pdf")}
                             && parsed.text.isEmpty();
    SelfCheck::print(QStringLiteral("  intent normalize \"%1\" → date=%2 ext=%3 text='%4' ok=%5")
                         .arg(probe, dateFacet(parsed.date), quotedList(parsed.extensions), parsed.text,
                              normalizeOk ? QStringLiteral("true") : QStringLiteral("false")));

    const std::optional<FileItem> latest = co_await latestDownload();
    SelfCheck::print(QStringLiteral("  intent LatestDownload → ") + (latest ? latest->name : QStringLiteral("none")));

    const QList<IntentFile> files = co_await FindFilesIntent::run(probe, 5);
    SelfCheck::print(QStringLiteral("  intent FindFilesIntent.perform pipeline → %1 IntentFile(s)").arg(files.size()));

    g_checkStore = remembered;
    co_return facetsOk && normalizeOk;
}
