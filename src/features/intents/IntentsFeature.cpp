#include "IntentsFeature.h"

#include "core/library/LibraryStore.h"
#include "core/model/AppState.h"
#include "core/model/Fmt.h"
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
#include <QCoro/QCoroFuture>
#include <QCoro/QCoroSignal>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <chrono>
#include <numeric>
#include <utility>

namespace {
// How long one search may take before the bridge answers with what it has.
constexpr std::chrono::seconds kSearchWait{30};

// The listings of latest-download requests (the intent runs without a
// feature object too: the command line and the self-check), stopped at quit.
Background::WorkGroup& listingWork()
{
    static Background::WorkGroup* work = new Background::WorkGroup;
    return *work;
}
bool g_listingStopped = false;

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

IntentsFeature::IntentsFeature() : m_requests(std::make_shared<Requests>()) {}

IntentsFeature::~IntentsFeature()
{
    delete m_service.data();
    delete m_shellSearch.data();
    delete m_krunner.data();
    delete m_fallbackStore.data();
}

int IntentsFeature::clampedLimit(qint64 limit) { return int(std::clamp<qint64>(limit, 1, kMaxLimit)); }

void IntentsFeature::register_(SearchController* search)
{
    m_search = search;
    if (m_pendingSearch && m_search) {
        const QString phrase = *std::exchange(m_pendingSearch, std::nullopt);
        m_search->runSearch(phrase);
    }
}

void IntentsFeature::setPendingSearch(const std::optional<QString>& phrase) { m_pendingSearch = phrase; }

void IntentsFeature::runSearch(const QString& phrase)
{
    if (m_search)
        m_search->runSearch(phrase);
    else
        m_pendingSearch = phrase;
}

SearchController* IntentsFeature::search() const { return m_search.data(); }

LibraryStore* IntentsFeature::library() const
{
    if (m_checkStore)
        return m_checkStore.data();
    return m_search ? &m_search->store() : nullptr;
}

AppState* IntentsFeature::appState() const { return m_search ? &m_search->appState() : nullptr; }

LibraryStore& IntentsFeature::fallbackStore() const
{
    if (!m_fallbackStore)
        m_fallbackStore = new LibraryStore(QCoreApplication::instance());
    return *m_fallbackStore;
}

void IntentsFeature::setShowMainWindow(std::function<void()> show) { m_showMainWindow = std::move(show); }

void IntentsFeature::start(const FeatureContext& context)
{
    if (context.showMainWindow)
        m_showMainWindow = context.showMainWindow;
    register_(context.windowSearch);
    if (LibraryStore* store = library())
        warmUpAfterLoad(*store);
    if (!context.bus)
        return;
    if (!m_service) {
        m_service = new IntentsService(*this, QCoreApplication::instance());
        m_shellSearch = new ShellSearchProvider(*this, QCoreApplication::instance());
        m_krunner = new KRunnerProvider(*this, QCoreApplication::instance());
    }
    m_service->exportOn(*context.bus);
    m_shellSearch->exportOn(*context.bus);
    m_krunner->exportOn(*context.bus);
}

void IntentsFeature::stop()
{
    m_requests->stopped = true;
    m_requests->warmStop.request_stop();
    m_requests->work.stop(Background::quitWait);
    m_pendingSearch.reset();
    for (SearchSession* session : std::as_const(m_requests->sessions))
        session->cancel();
    g_listingStopped = true;
    listingWork().stop(Background::quitWait);
}

void IntentsFeature::warmUpAfterLoad(LibraryStore& store)
{
    if (m_requests->warming || m_requests->stopped)
        return;
    m_requests->warming = true;
    // Held weakly: the store may go first, and the feature may end first.
    const std::weak_ptr<Requests> weak = m_requests;
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = QObject::connect(&store, &LibraryStore::isLoadingChanged, &store, [weak, connection, &store] {
        if (store.isLoading())
            return;
        QObject::disconnect(*connection);
        warmUp(weak, QPointer<LibraryStore>(&store));
    });
}

QCoro::Task<> IntentsFeature::warmUp(std::weak_ptr<Requests> weak, QPointer<LibraryStore> store)
{
    // Held weakly across each suspension: a feature that ends meanwhile
    // takes its work with it (its group waits for the compiling).
    std::shared_ptr<Requests> requests = weak.lock();
    if (!requests || requests->stopped || !store)
        co_return;
    // Compiling the patterns takes tens of milliseconds: never on this thread.
    if (!NaturalQueryParser::isPrepared()) {
        auto preparing = requests->work.run(
            Background::Pool::compute, [] { NaturalQueryParser::prepare(); }, Background::Priority::low);
        requests.reset();
        co_await std::move(preparing);
        requests = weak.lock();
        if (!requests || requests->stopped || !store)
            co_return;
    }
    // This thread's first parse takes the patterns made above; the search
    // goes the way a request's does (by name, where the index can answer),
    // through what a first search sets up: the calendar, the index's names,
    // the pool's threads, the text index's query. A letter most names hold:
    // the newest of them bounds the plain-text files whose text is looked at.
    const SearchFilter filter = NaturalQueryParser::parse(QStringLiteral("e"));
    auto searching = store->performSearch(filter, 1, requests->warmStop.get_token());
    requests.reset();
    co_await std::move(searching);
    if ((requests = weak.lock()))
        requests->warm = !requests->stopped;
}

QList<SelfCheck::FeatureCheck> IntentsFeature::selfChecks() const
{
    return {{4, QLatin1String(selfCheckName),
             [this](LibraryStore& store) { return SelfCheck::checked(selfCheck(store)); }}};
}

QList<CommandLineVerb> IntentsFeature::commandLineVerbs() const
{
    // The verbs answer requests of this feature when no instance runs.
    return IntentsCommandLine::verbs(const_cast<IntentsFeature&>(*this));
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
    if (m_showMainWindow)
        m_showMainWindow();
    const QString trimmed = query.value_or(QString()).trimmed();
    if (AppState* state = appState()) {
        if (trimmed.isEmpty())
            state->setSelection(SidebarItem::search());
        else
            m_search->runSearch(normalizePhrase(trimmed));
        return;
    }
    m_pendingSearch = trimmed.isEmpty() ? std::nullopt : std::optional<QString>(normalizePhrase(trimmed));
}

QCoro::Task<IntentsFeature::Found> IntentsFeature::findFiles(QString query, int limit) const
{
    limit = clampedLimit(limit);
    Found found;
    if (m_requests->stopped)
        co_return found;
    const QPointer<LibraryStore> store = library() ? library() : &fallbackStore();
    // Nothing of the bridge is read after the first suspension but the
    // requests' shared record. The phrase is parsed on a pool thread: a
    // caller's longest query must not hold this (the GUI) thread.
    const std::shared_ptr<Requests> requests = m_requests;
    auto parsing = requests->work.run(Background::Pool::compute,
                                      [query] { return NaturalQueryParser::parse(normalizePhrase(query)); });
    found.filter = co_await std::move(parsing);
    if (found.filter.isEmpty() || requests->stopped || !store)
        co_return found;
    // A session of the bridge's own for each request, so that requests never
    // cancel one another or the window's search.
    auto session = std::make_unique<SearchSession>(*store);
    requests->sessions.insert(session.get());
    session->run(found.filter, limit * 3);
    if (session->isSearching())
        co_await qCoro(session.get(), &SearchSession::finished, kSearchWait);
    requests->sessions.remove(session.get());
    // Newest first, the first `limit`: the results' order is sorted, stable,
    // by each one's date read once, and only the ones kept are copied.
    const QList<FileItem>& results = session->results();
    std::vector<QDateTime> dates;
    dates.reserve(size_t(results.size()));
    for (const FileItem& item : results)
        dates.push_back(item.effectiveDate());
    std::vector<qsizetype> order(size_t(results.size()));
    std::iota(order.begin(), order.end(), qsizetype(0));
    std::stable_sort(order.begin(), order.end(),
                     [&](qsizetype a, qsizetype b) { return dates[size_t(a)] > dates[size_t(b)]; });
    order.resize(std::min(order.size(), size_t(limit)));
    found.items.reserve(qsizetype(order.size()));
    for (qsizetype i : order)
        found.items.append(results[i]);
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
    if (g_listingStopped)
        co_return std::nullopt;
    const QList<FileItem> listing = co_await DirectoryScanner::listFolder(LibraryScopes::downloads(), listingWork());
    co_return latestFinished(listing);
}

QCoro::Task<bool> IntentsFeature::selfCheck(LibraryStore& store) const
{
    const QPointer<LibraryStore> remembered = m_checkStore;
    m_checkStore = &store;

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
    const bool normalizeOk = parsed.date == DateFilter::lastWeek()
        && parsed.extensions == QStringList{QStringLiteral("pdf")} && parsed.text.isEmpty();
    SelfCheck::print(QStringLiteral("  intent normalize \"%1\" → date=%2 ext=%3 text='%4' ok=%5")
                         .arg(probe, dateFacet(parsed.date), quotedList(parsed.extensions), parsed.text,
                              normalizeOk ? QStringLiteral("true") : QStringLiteral("false")));

    const std::optional<FileItem> latest = co_await latestDownload();
    SelfCheck::print(QStringLiteral("  intent LatestDownload → ")
                     + (latest ? Fmt::escapedControls(latest->name) : QStringLiteral("none")));

    const QList<IntentFile> files = co_await FindFilesIntent::run(*this, probe, 5);
    SelfCheck::print(QStringLiteral("  intent FindFilesIntent.perform pipeline → %1 IntentFile(s)").arg(files.size()));

    m_checkStore = remembered;
    co_return facetsOk&& normalizeOk;
}
