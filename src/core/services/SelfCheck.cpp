/*
 * Runs the self-check and turns what it finds into printed lines and a process status. `run`
 * starts a private library store and hands it to `runChecks`, which waits for loading and then
 * goes through the library, search, thumbnail and registered feature probes in turn. Counted
 * findings go through `record` into one list, which `summaryLines` and `exitStatus` read once it
 * is complete. The store may be destroyed while the run is suspended, so `runChecks` tests its
 * pointer again after waiting.
 */
#include "SelfCheck.h"

#include "core/hooks/CoreHooks.h"
#include "core/library/LibraryStore.h"
#include "core/model/Fmt.h"
#include "core/search/NaturalQueryParser.h"
#include "core/services/ThumbnailService.h"

#include <QCoro/QCoroTimer>
#include <QDateTime>
#include <QFileInfo>
#include <QPointer>

#include <algorithm>
#include <chrono>

namespace {

QList<SelfCheck::Result>& results()
{
    static QList<SelfCheck::Result> r;
    return r;
}

QList<SelfCheck::FeatureCheck>& registeredChecks()
{
    // Built on the first call, so a check can be registered during static initialisation whatever
    // the order in which source files are initialised.
    static QList<SelfCheck::FeatureCheck> c;
    return c;
}

void record(QList<SelfCheck::Result>& list, const QString& name, bool ok, const QString& note, bool skipped = false)
{
    SelfCheck::Result r{name, ok, note, skipped};
    list.append(r);
    // Printed as soon as it is recorded, so the results so far are already out while a later check
    // is still running.
    SelfCheck::print(SelfCheck::resultLine(r));
}

QString healthName(SpotlightHealth h)
{
    switch (h) {
    case SpotlightHealth::unknown: return QStringLiteral("unknown");
    case SpotlightHealth::healthy: return QStringLiteral("healthy");
    case SpotlightHealth::disabled: return QStringLiteral("disabled");
    case SpotlightHealth::empty: return QStringLiteral("empty");
    case SpotlightHealth::limited: return QStringLiteral("limited");
    }
    return QStringLiteral("unknown");
}

bool allLoaded(const LibraryStore& store)
{
    for (FileCategory c : FileCategory::allCases()) {
        const auto it = store.collections().constFind(c);
        // A category without an entry counts as not loaded, just like one whose entry is
        // unfinished.
        if (it == store.collections().cend() || !it->isLoaded)
            return false;
    }
    return true;
}

QString quoted(const QString& label)
{
    QString s = label;
    // Backslashes are doubled before quotes are escaped; the other way round, the backslash put
    // before a quote would be doubled too. The label a"b\c becomes "a\"b\\c".
    s.replace('\\', QStringLiteral("\\\\")).replace('"', QStringLiteral("\\\""));
    return '"' + s + '"';
}

} // namespace

// Names in a line are escaped where they are put in; a line that still holds
// a control character (a line feed would split it) is printed escaped whole.
void SelfCheck::print(const QString& line) { CoreHooks::current()->printLine(Fmt::escapedControls(line)); }

void SelfCheck::addFeatureCheck(FeatureCheck check)
{
    auto& list = registeredChecks();
    list.append(std::move(check));
    // Sorting on each registration keeps the list in running order, and the stable sort leaves
    // checks of equal `order` as they were registered.
    std::stable_sort(list.begin(), list.end(),
                     [](const FeatureCheck& a, const FeatureCheck& b) { return a.order < b.order; });
}

// Returns a copy, so the loop in `runChecks` can suspend between checks without a later
// registration disturbing its iteration.
QList<SelfCheck::FeatureCheck> SelfCheck::featureChecks() { return registeredChecks(); }

QCoro::Task<SelfCheck::Outcome> SelfCheck::checked(QCoro::Task<bool> check)
{
    // The bool becomes an Outcome with an empty `skipped` text, so such a check is recorded as
    // passed or failed, not as skipped.
    const bool ok = co_await std::move(check);
    co_return Outcome(ok);
}

QString SelfCheck::resultLine(const Result& r)
{
    // `skipped` is looked at first because a skipped result also has `ok` set and would otherwise
    // read PASS.
    const QString verdict =
        r.skipped ? QStringLiteral("SKIP") : (r.ok ? QStringLiteral("PASS") : QStringLiteral("FAIL"));
    QString line = QStringLiteral("  [") + verdict + QStringLiteral("] ") + r.name;
    if (!r.note.isEmpty())
        line += QStringLiteral(" \u2014 ") + r.note;
    return line;
}

QStringList SelfCheck::summaryLines(const QList<Result>& list)
{
    QStringList failed;
    QStringList skipped;
    for (const Result& r : list) {
        // A failure takes precedence over a skip, so a result lands in at most one list and the
        // subtraction below counts it once.
        if (!r.ok)
            failed << r.name;
        else if (r.skipped)
            skipped << r.name;
    }
    const qsizetype total = list.size();
    QStringList lines;
    // The total includes skipped checks: ten results with one failed and two skipped give "7/10
    // passed, 2 skipped".
    QString counts =
        QStringLiteral("[self-check] summary: %1/%2 passed").arg(total - failed.size() - skipped.size()).arg(total);
    if (!skipped.isEmpty())
        counts += QStringLiteral(", %1 skipped").arg(skipped.size());
    lines << counts;
    if (!skipped.isEmpty())
        lines << QStringLiteral("  SKIPPED (nothing to check): ") + skipped.join(QStringLiteral("; "));
    if (failed.isEmpty())
        lines << QStringLiteral("  OK");
    else
        lines << QStringLiteral("  FAILED: ") + failed.join(QStringLiteral("; "));
    return lines;
}

int SelfCheck::exitStatus(const QList<Result>& list)
{
    // Skipped results have `ok` set and do not raise the status; an empty list gives 0.
    return std::any_of(list.begin(), list.end(), [](const Result& r) { return !r.ok; }) ? 1 : 0;
}

QCoro::Task<QList<SelfCheck::Result>> SelfCheck::runChecks(LibraryStore* storePtr)
{
    QList<Result> out;
    // Becomes null if the store is destroyed during a suspension, where a raw pointer would
    // dangle.
    QPointer<LibraryStore> store(storePtr);
    using namespace std::chrono_literals;

    // Library load probe: the categories and the Downloads listing, which
    // the later records read (the listing is a task of its own).
    const QDateTime start = QDateTime::currentDateTimeUtc();
    const QDateTime deadline = start.addSecs(120);
    const auto categoriesAndDownloads = [](const LibraryStore& s) {
        return allLoaded(s) && !s.isLoading() && s.downloadsListed();
    };
    // Polls until loading is done, the store is gone or 120 seconds have passed. Running out of
    // time is no early exit: categories still missing are reported in the library record below.
    while (store && !categoriesAndDownloads(*store) && QDateTime::currentDateTimeUtc() < deadline) {
        auto wait = QCoro::sleepFor(200ms);
        co_await std::move(wait);
    }
    // The recents come from a query of their own: wait for its answer, which
    // may be empty (a library of files no category takes has no recents).
    const QDateTime recentsDeadline = QDateTime::currentDateTimeUtc().addSecs(15);
    // This limit starts after the first wait, so the two together can take about 135 seconds.
    // Reaching it records no failure.
    while (store && !store->hasLoaded() && QDateTime::currentDateTimeUtc() < recentsDeadline) {
        auto wait = QCoro::sleepFor(200ms);
        co_await std::move(wait);
    }
    if (!store) {
        // Recording a failure here keeps a vanished store from ending as an empty list, which
        // `exitStatus` would count as success.
        record(out, QStringLiteral("library: all categories loaded"), false, QStringLiteral("the library went away"));
        co_return out;
    }

    QStringList loaded;
    QStringList missing;
    for (FileCategory c : FileCategory::allCases()) {
        const auto it = store->collections().constFind(c);
        if (it != store->collections().cend() && it->isLoaded)
            loaded << c.title();
        else
            missing << c.title();
    }
    // Measured from before the first wait, so it includes the time spent waiting for the recents.
    const double seconds = start.msecsTo(QDateTime::currentDateTimeUtc()) / 1000.0;
    print(QString::asprintf("[self-check] load finished in %.1fs (isLoading=%s)", seconds,
                            store->isLoading() ? "true" : "false"));
    print(QStringLiteral("[Selvane self-check] source=")
          + (store->dataSource() == LibraryStore::DataSource::spotlight ? QStringLiteral("metadataIndex")
                                                                        : QStringLiteral("directoryScan"))
          + QStringLiteral(" health=") + healthName(store->health()));
    QStringList scopeNames;
    for (const QUrl& u : store->scopes().urls)
        scopeNames << QFileInfo(u.toLocalFile()).fileName();
    print(QStringLiteral("  scopes: ") + scopeNames.join(QStringLiteral(", ")));
    for (FileCategory c : FileCategory::allCases()) {
        const auto it = store->collections().constFind(c);
        const bool has = it != store->collections().cend();
        // A category without an entry still gets its line, with zero files and the "not loaded"
        // mark.
        const int count = has ? it->totalCount : 0;
        const qint64 bytes = has ? it->totalBytes : 0;
        // Titles are padded to 12 characters to line up the counts; a longer title is not cut.
        QString line = QStringLiteral("  ") + c.title().leftJustified(12, ' ') + ' ' + QString::number(count)
            + QStringLiteral(" files, ") + Fmt::bytes(bytes);
        if (!has || !it->isLoaded)
            line += QStringLiteral(" (not loaded)");
        print(line);
    }
    print(QStringLiteral("  recents=%1 downloads=%2").arg(store->recents().size()).arg(store->downloads().size()));
    const int categoryCount = int(FileCategory::allCases().size());
    record(out, QStringLiteral("library: all categories loaded"), missing.isEmpty(),
           missing.isEmpty() ? QStringLiteral("%1/%2").arg(loaded.size()).arg(categoryCount)
                             : QStringLiteral("not loaded: ") + missing.join(QStringLiteral(", ")));

    // Search probe.
    const QString phrase = QStringLiteral("installers older than 1 day");
    const SearchFilter filter = NaturalQueryParser::parse(phrase);
    // (Tasks are made first and awaited after: GCC 12 mishandles temporaries
    // inside a co_await expression.)
    auto searchTask = store->performSearch(filter, 20);
    const QList<FileItem> hits = co_await std::move(searchTask);
    if (!store)
        co_return out;
    QStringList labels;
    const QList<FilterChip> chips = filter.chips();
    for (const FilterChip& chip : chips)
        labels << quoted(chip.label);
    print(QStringLiteral("  search '") + phrase + QStringLiteral("' \u2192 ") + QString::number(hits.size())
          + QStringLiteral(" hits; chips=[") + labels.join(QStringLiteral(", ")) + ']');
    // Only the parse decides the result: the phrase must give exactly two chips. The number of
    // hits depends on the files present, so it is printed above but not judged.
    record(out, QStringLiteral("search: parse + performSearch"), chips.size() == 2, QString());

    // Thumbnail probe: printed, never counted.
    std::optional<FileItem> sample;
    // Takes the first recent file, else the first download; with neither, the thumbnail probe is
    // left out.
    if (!store->recents().isEmpty())
        sample = store->recents().first();
    else if (!store->downloads().isEmpty())
        sample = store->downloads().first();
    if (sample) {
        auto thumbTask = ThumbnailService::shared().thumbnail(sample->url(), QSizeF(128, 128));
        const std::optional<QImage> image = co_await std::move(thumbTask);
        if (!store)
            co_return out;
        // The size is in device-independent units: an image 256 pixels wide with a pixel ratio of
        // 2 prints as 128.
        print(QStringLiteral("  thumbnail for ") + sample->name + QStringLiteral(": ")
              + (!image || image->isNull() ? QStringLiteral("nil")
                                           : QStringLiteral("%1x%2")
                                                 .arg(int(image->deviceIndependentSize().width()))
                                                 .arg(int(image->deviceIndependentSize().height()))));
    }

    // The features' own checks, in their fixed order.
    for (const FeatureCheck& check : featureChecks()) {
        // The store is known to exist here, having been tested after the previous wait, and the
        // check gets it by reference.
        auto checkTask = check.run(*store);
        const Outcome outcome = co_await std::move(checkTask);
        if (!store)
            co_return out;
        // A skip counts only together with `ok`; a failed outcome that also carries a `skipped`
        // text is recorded as a plain failure with no note.
        const bool skipped = outcome.ok && !outcome.skipped.isEmpty();
        record(out, check.name, outcome.ok, skipped ? outcome.skipped : QString(), skipped);
    }
    co_return out;
}

void SelfCheck::run()
{
    // Output to a pipe or file is normally held in blocks; line buffering lets lines appear as
    // they are printed. It has to be set before anything is written to the stream.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    print(QStringLiteral("[self-check] starting"));
    auto* store = new LibraryStore();
    store->start();
    // The run task keeps the private store for its whole life and ends the process.
    [](LibraryStore* s) -> QCoro::Task<> {
        // The store comes in as a parameter, which the coroutine keeps in its own frame. A capture
        // would belong to the temporary lambda, which is gone once `run` returns while the checks
        // are still suspended.
        auto checks = runChecks(s);
        const QList<Result> list = co_await std::move(checks);
        results() = list;
        for (const QString& line : summaryLines(list))
            print(line);
        // Comes last, after the summary has been printed, since it ends the process.
        CoreHooks::current()->terminate(exitStatus(list));
    }(store);
}
