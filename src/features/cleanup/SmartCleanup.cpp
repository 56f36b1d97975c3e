/*
 * Works out the clean-up cards and keeps the set last published. A run gathers its inputs from the
 * library store, then passes them by value to a job on the disk pool, where compute sorts the
 * files into cards with a reason and a disk stamp for each. refresh publishes that outcome, while
 * suggestions only returns the cards. The published reasons and stamps then answer reason and
 * candidate, and didTrash takes moved files off the cards. Because the object can be destroyed
 * while a coroutine waits, run and refresh check for that before they touch members again.
 */
#include "SmartCleanup.h"

#include "core/hooks/CoreHooks.h"
#include "core/library/LibraryStore.h"
#include "core/model/Fmt.h"
#include "core/search/SearchCalendar.h"
#include "core/search/SearchFilter.h"
#include "core/spotlight/LibraryScopes.h"
#include "features/cleanup/CleanupSafety.h"
#include "platform/defaults/UserDefaults.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace {

// These ids are part of the reason keys, and the review sheet compares against "apps" by its text,
// so a change here must be made there too.
const QString kInstallers = QStringLiteral("installers");
const QString kScreenshots = QStringLiteral("screenshots");
const QString kVideos = QStringLiteral("videos");
const QString kDownloads = QStringLiteral("downloads");
const QString kApps = QStringLiteral("apps");
// In bytes, and fixed, unlike the limits that come from the settings.
constexpr qint64 kLargeDownload = 1000000000;

// The card is part of the key because one file can be on two cards with different reasons, for
// example a big video that also lies in Downloads. The ids contain no bar, so two different pairs
// cannot give the same key.
QString key(const QString& card, const QString& path) { return card + QLatin1Char('|') + path; }

template <typename Less>
void stableSort(QList<FileItem>& items, Less less)
{
    // Files that compare equal keep their input order, so repeated runs over the same input give
    // equal cards and setCards stays silent.
    std::stable_sort(items.begin(), items.end(), less);
}

bool bySizeDescending(const FileItem& a, const FileItem& b) { return a.size > b.size; }

} // namespace

SmartCleanup::SmartCleanup() = default;

LibraryStore* SmartCleanup::library() const { return m_library.data(); }

void SmartCleanup::setDefaults(UserDefaults* defaults) { m_defaults = defaults; }

// With none set, the standard settings are used; passing null to setDefaults goes back to them.
UserDefaults& SmartCleanup::defaults() const { return m_defaults ? *m_defaults : UserDefaults::standard(); }

// --- Rules ---

qint64 SmartCleanup::ageInDays(const QDateTime& from, const QDateTime& now)
{
    // An unknown date counts as age 0, which is below the smallest limit of 1 day, so such a file
    // is not proposed for its age.
    if (!from.isValid() || !now.isValid())
        return 0;
    const QDateTime a = from.toLocalTime(), b = now.toLocalTime();
    qint64 days = a.date().daysTo(b.date());
    // Counts complete days. From Monday 18:00 to Wednesday 09:00 the dates are 2 apart, but the
    // second day is not yet full, so the age is 1.
    if (b.time() < a.time())
        --days;
    // A date in the future gives 0 rather than a negative age.
    return qMax<qint64>(0, days);
}

std::optional<SmartCleanup::InstallerKind> SmartCleanup::installerKind(const FileItem& item)
{
    const QString lower = QFileInfo(item.path).fileName().toLower();
    // Tested on the whole name, because the sets below hold single extensions and cannot match an
    // ending of two parts.
    if (lower.endsWith(QLatin1String(".tar.gz")))
        return InstallerKind::archive;
    const QString ext = FileItem::extensionOf(lower);
    // An AppImage is grouped with the disk images here, but compute gives it rules of its own.
    static const QSet<QString> images = {QStringLiteral("dmg"), QStringLiteral("iso"), QStringLiteral("sparseimage"),
                                         QStringLiteral("img"), QStringLiteral("appimage")};
    static const QSet<QString> packages = {
        QStringLiteral("pkg"),     QStringLiteral("mpkg"),       QStringLiteral("deb"),  QStringLiteral("rpm"),
        QStringLiteral("flatpak"), QStringLiteral("flatpakref"), QStringLiteral("snap"), QStringLiteral("run")};
    static const QSet<QString> archives = {QStringLiteral("zip"), QStringLiteral("xip"), QStringLiteral("tgz")};
    if (images.contains(ext))
        return InstallerKind::diskImage;
    if (packages.contains(ext))
        return InstallerKind::package;
    if (archives.contains(ext))
        return InstallerKind::archive;
    return std::nullopt;
}

bool SmartCleanup::looksLikeInstallerName(const QString& name)
{
    static const QStringList words = {
        QStringLiteral("install"), QStringLiteral("setup"),  QStringLiteral("macos"),   QStringLiteral("darwin"),
        QStringLiteral("-mac"),    QStringLiteral("_mac"),   QStringLiteral("osx"),     QStringLiteral("universal"),
        QStringLiteral("arm64"),   QStringLiteral("x86_64"), QStringLiteral("aarch64"), QStringLiteral("release"),
        QStringLiteral(".app."),   QStringLiteral("linux"),  QStringLiteral("amd64"),
    };
    const QString lower = name.toLower();
    // The words match anywhere in the name: "tool-linux-amd64.zip" qualifies, "photos.zip" does
    // not. This is loose on purpose of use: compute consults it just for archives that match no
    // installed application, and still asks for the age.
    return std::any_of(words.begin(), words.end(), [&](const QString& w) { return lower.contains(w); });
}

QList<CleanupSuggestion> SmartCleanup::emptyCards(const CleanupThresholds& t)
{
    // The order is fixed: compute fills the cards by position, 0 for installers to 4 for
    // applications. The texts contain the limits, so a changed limit makes a card differ even when
    // its files are the same.
    return {
        {kInstallers,
         QStringLiteral("Old installers"),
         QStringLiteral("Disk images, packages and installer zips in Downloads older than ")
             + Fmt::number(t.installerDays) + QStringLiteral(" days, or for apps you've already installed."),
         QStringLiteral("shippingbox"),
         {}},
        {kScreenshots,
         QStringLiteral("Old screenshots"),
         QStringLiteral("Screenshots older than ") + Fmt::number(t.screenshotDays)
             + QStringLiteral(" days. Most are taken to share once and forgotten."),
         QStringLiteral("camera.viewfinder"),
         {}},
        {kVideos,
         QStringLiteral("Big videos"),
         QStringLiteral("Videos larger than ") + Fmt::byteBound(t.bigVideoBytes())
             + QStringLiteral(". Consider moving keepers to an external drive."),
         QStringLiteral("film.stack"),
         {}},
        {kDownloads,
         QStringLiteral("Large & old downloads"),
         QStringLiteral("Files over ") + Fmt::byteBound(kLargeDownload)
             + QStringLiteral(" or untouched in Downloads for ") + Fmt::number(t.oldDownloadDays)
             + QStringLiteral("+ days."),
         QStringLiteral("arrow.down.circle"),
         {}},
        {kApps,
         QStringLiteral("Unused apps"),
         QStringLiteral("Apps not opened in ") + Fmt::number(t.unusedAppDays)
             + QStringLiteral(" days (system apps are never suggested). Some apps keep data in ~/.config."),
         QStringLiteral("app.dashed"),
         {}},
    };
}

// Works from its inputs and the disk alone, without members of the object, which is what lets it
// run on a pool thread while the object is used or destroyed elsewhere.
SmartCleanup::Run SmartCleanup::compute(const Inputs& in)
{
    Run run;
    run.cards = emptyCards(in.thresholds);
    const CleanupThresholds& t = in.thresholds;
    const QString home = in.home;

    // The last test of every card: the file is there and is not a folder; what
    // the disk said is kept for the trash step's recheck.
    auto stampOk = [&](const FileItem& item) {
        const FileStamp stamp = FileStamp::of(item.path);
        if (!stamp.exists || stamp.isDirectory)
            return false;
        // Kept by path alone, so a file on two cards has one stamp, the later one.
        run.stamps.insert(item.path, stamp);
        return true;
    };
    // The costly tests come last, once a file would be proposed: the safety
    // rule (each path judged once a run, each folder resolved once), then the stamp.
    CleanupSafety::Resolved resolved = CleanupSafety::resolving(home);
    QHash<QString, bool> judged;
    auto allowed = [&](const FileItem& item) {
        auto it = judged.constFind(item.path);
        // Only the verdict on the location is remembered. The stamp is taken again for each card,
        // so a file that disappears during the run is still left out.
        if (it == judged.constEnd())
            it = judged.insert(item.path, CleanupSafety::isSafeToTrash(item.path, resolved));
        return *it && stampOk(item);
    };
    auto take = [&](int card, const FileItem& item, const CleanupReason& reason) {
        run.cards[card].items.append(item);
        run.reasons.insert(key(run.cards[card].id, item.path), reason);
    };

    // 1. Installers in Downloads.
    const QString prefix = in.downloadsFolder + QLatin1Char('/');
    // The pointers refer to lists inside the inputs, which are constant and outlive this
    // function's work.
    QList<const FileItem*> candidates;
    for (const FileItem& i : in.downloads)
        candidates.append(&i);
    // The collections cover more than Downloads, so their files are filtered by folder. They come
    // after the fresh listing, and since the first record of a path wins, the listing's size and
    // dates are used for a file found in both.
    for (const QList<FileItem>* list : {&in.installers, &in.archives}) {
        for (const FileItem& i : *list) {
            if (i.path.startsWith(prefix))
                candidates.append(&i);
        }
    }
    QSet<QString> met, installerPaths;
    for (const FileItem* c : candidates) {
        if (met.contains(c->path))
            continue;
        met.insert(c->path);
        const auto kind = installerKind(*c);
        if (!kind)
            continue;
        // An AppImage is the program itself, not the installer of one: one that
        // a launcher runs is never proposed, and none is "already installed".
        const bool appImage = c->pathExtension().compare(QLatin1String("appimage"), Qt::CaseInsensitive) == 0;
        // The canonical path is tried as well, for a launcher that names the real file while
        // Downloads holds a link to it.
        if (appImage
            && (in.launchedFiles.contains(c->path)
                || in.launchedFiles.contains(QFileInfo(c->path).canonicalFilePath())))
            continue;
        const auto match = appImage ? std::nullopt : matchInstalledApp(c->name, in.installed);
        CleanupReason reason;
        // A disk image or package of an installed application is proposed at any age; the other
        // cases must pass the age test below.
        if (*kind != InstallerKind::archive && match) {
            reason = *match + QStringLiteral(" is already installed");
        } else {
            // An archive may hold anything, so it needs a matching application or a telling name,
            // and its age counts even then. With a limit of 30 days, "tool-linux.zip" is skipped
            // at 29 days and proposed at 30.
            if (*kind == InstallerKind::archive && !match && !looksLikeInstallerName(c->name))
                continue;
            const qint64 age = ageInDays(c->effectiveDate(), in.now);
            if (age < t.installerDays)
                continue;
            reason = {QStringLiteral("Downloaded "), CleanupReason::Since::daysAgo, c->effectiveDate()};
        }
        if (!allowed(*c))
            continue;
        take(0, *c, reason);
        // Recorded only once the file is on the card. An installer too recent for this card can
        // therefore still appear under downloads as a large file.
        installerPaths.insert(c->path);
    }
    stableSort(run.cards[0].items, bySizeDescending);

    // 2. Screenshots (the search was one day wider; the complete-days test is here).
    for (const FileItem& i : in.screenshots) {
        if (!i.categories.contains(FileCategory::screenshots))
            continue;
        const qint64 age = ageInDays(i.effectiveDate(), in.now);
        // The age is compared first, so recent files cost no disk access.
        if (age < t.screenshotDays || !allowed(i))
            continue;
        take(1, i, {QStringLiteral("Taken "), CleanupReason::Since::daysAgo, i.effectiveDate()});
    }
    // Oldest first, unlike the other cards, which put the largest first.
    stableSort(run.cards[1].items,
               [](const FileItem& a, const FileItem& b) { return a.effectiveDate() < b.effectiveDate(); });

    // 3. Big videos.
    const qint64 bigVideo = t.bigVideoBytes();
    for (const FileItem& i : in.videos) {
        // Strictly larger: with the default limit, a video of exactly 500,000,000 bytes is left
        // out.
        if (i.size <= bigVideo || !allowed(i))
            continue;
        take(2, i,
             i.lastOpened ? CleanupReason(QStringLiteral("Last opened "), CleanupReason::Since::relative, *i.lastOpened)
                          : CleanupReason(QStringLiteral("Added "), CleanupReason::Since::relative, i.effectiveDate()));
    }
    stableSort(run.cards[2].items, bySizeDescending);

    // 4. Large or old downloads.
    for (const FileItem& i : in.downloads) {
        // Keeps a file from being proposed on both the installers and the downloads card.
        if (installerPaths.contains(i.path))
            continue;
        CleanupReason reason;
        // Size alone is enough here, whatever the age, and exactly 1,000,000,000 bytes counts as
        // large. Smaller files must have reached the age limit.
        if (i.size >= kLargeDownload) {
            reason = QStringLiteral("Large file");
        } else {
            const qint64 age = ageInDays(i.effectiveDate(), in.now);
            if (age < t.oldDownloadDays)
                continue;
            reason = {QStringLiteral("Sitting in Downloads for "), CleanupReason::Since::daysFor, i.effectiveDate()};
        }
        if (!allowed(i))
            continue;
        take(3, i, reason);
    }
    stableSort(run.cards[3].items, bySizeDescending);

    // 5. Unused apps.
    for (const UnusedApp& app : unusedApps(in.apps, t.unusedAppDays, in.now, home)) {
        if (!stampOk(app.item))
            continue;
        take(4, app.item, app.reason);
    }
    stableSort(run.cards[4].items, bySizeDescending);
    return run;
}

// --- Runs ---

QCoro::Task<SmartCleanup::Run> SmartCleanup::run(LibraryStore* store)
{
    if (m_work.isStopping())
        co_return Run{};
    // The guards are made before the first wait, since either object may be destroyed while the
    // coroutine is suspended.
    QPointer<SmartCleanup> self(this);
    QPointer<LibraryStore> library(store);
    m_library = store;
    // A copy held by the coroutine, so a stop can be noticed without going through the object.
    const std::stop_token stop = m_work.stopToken();
    Inputs in;
    in.thresholds = CleanupThresholds::current(defaults());
    in.now = QDateTime::currentDateTime();
    in.home = QDir::homePath();
    in.downloadsFolder = LibraryScopes::downloads().toLocalFile();
    // Downloads as they are now: a file that appeared since the folder was
    // last listed, or grew since (written in place, its first size listed),
    // counts at its size.
    if (library)
        co_await library->listDownloads();
    if (!self || stop.stop_requested())
        co_return Run{};
    // Without a store the lists stay empty, and the run yields cards with no files.
    if (library) {
        in.downloads = library->downloads();
        // This reference is used up before the next wait, after which the store could have
        // replaced the collections.
        const auto& collections = library->collections();
        in.installers = collections.value(FileCategory::installers).items;
        in.archives = collections.value(FileCategory::archives).items;
        in.apps = collections.value(FileCategory::apps).items;
    }
    SearchFilter shots;
    shots.category = FileCategory::screenshots;
    // One day less than the limit, so the search returns somewhat too much and compute makes the
    // exact cut: a limit of 30 searches from 29 days, a limit of 1 from 0.
    shots.date = DateFilter::olderThanDays(qMax<qint64>(0, in.thresholds.screenshotDays - 1));
    SearchFilter videos;
    videos.category = FileCategory::videos;
    videos.size = SizeFilter::over(in.thresholds.bigVideoBytes());
    constexpr int shotsLimit = 5000;
    constexpr int videosLimit = 2000;
    // In walk mode the two searches go through the last walk's records as the
    // store's search would, but with the rest of the run, off this thread.
    QList<FileItem> walked;
    const bool searchWalk = library && library->dataSource() == LibraryStore::DataSource::directoryScan;
    if (searchWalk) {
        walked = library->fallbackItems();
    } else if (library) {
        in.screenshots = co_await library->performSearch(shots, shotsLimit, stop);
        // The store is checked again because it may have gone during the first search; the second
        // is then skipped.
        if (library && !stop.stop_requested())
            in.videos = co_await library->performSearch(videos, videosLimit, stop);
    }
    if (!self || stop.stop_requested())
        co_return Run{};
    // Taken once and passed to the job, so the filters judge all walked files by the same
    // calendar.
    const SearchCalendar calendar = SearchCalendar::current();
    // Everything the job needs is moved or copied into it and the object is not captured, so the
    // job does not depend on the object's lifetime.
    QFuture<Run> future =
        m_work.run(Background::Pool::disk,
                   [in = std::move(in), walked = std::move(walked), searchWalk, shots, videos,
                    calendar](std::stop_token stopped) mutable {
                       if (searchWalk) {
                           for (const FileItem& item : std::as_const(walked)) {
                               // Each list has its own cap, and one file may enter both.
                               if (in.screenshots.size() < shotsLimit && shots.matches(item, false, in.now, calendar))
                                   in.screenshots.append(item);
                               if (in.videos.size() < videosLimit && videos.matches(item, false, in.now, calendar))
                                   in.videos.append(item);
                           }
                       }
                       // Stop requests are looked at between the costly steps, before the
                       // installed applications are read and again before compute.
                       if (stopped.stop_requested())
                           return Run{};
                       InstalledApps apps = installedAppKeys();
                       in.installed = std::move(apps.index);
                       in.launchedFiles = std::move(apps.launchedFiles);
                       if (stopped.stop_requested())
                           return Run{};
                       return compute(in);
                   });
    Run result = co_await std::move(future);
    // An abandoned run has no cards at all, which differs from a finished run with empty cards.
    // Callers that publish must check for stopping first, as refresh does.
    if (!self || m_work.isStopping())
        co_return Run{};
    co_return result;
}

QCoro::Task<QList<CleanupSuggestion>> SmartCleanup::suggestions(LibraryStore* store)
{
    // Nothing is stored, so reason and candidate do not know the files of these cards unless a
    // published run holds them too.
    Run r = co_await run(store);
    co_return r.cards;
}

QCoro::Task<> SmartCleanup::refresh(LibraryStore* store)
{
    // A call during a scan returns at once and does not wait for the scan's outcome.
    if (m_isScanning)
        co_return;
    QPointer<SmartCleanup> self(this);
    // Set before the wait below, so that an overlapping call sees it.
    m_isScanning = true;
    emit isScanningChanged();
    Run r = co_await run(store);
    if (!self)
        co_return;
    // The run came back empty because of the stop. The cards already published are kept instead of
    // being replaced by nothing.
    if (m_work.isStopping()) {
        m_isScanning = false;
        emit isScanningChanged();
        co_return;
    }
    // Published before the scanning flag falls, so whoever reacts to the end of the scan finds the
    // new cards and the new scan time.
    publish(r);
    const std::optional<QDateTime> now = QDateTime::currentDateTime();
    if (m_lastScan != now) {
        m_lastScan = now;
        emit lastScanChanged();
    }
    m_isScanning = false;
    emit isScanningChanged();
}

void SmartCleanup::stop() { m_work.stop(Background::quitWait); }

void SmartCleanup::publish(const Run& run)
{
    // Reasons and stamps are replaced before the cards, because setCards emits a signal and its
    // receivers may ask for the reasons of the new cards straight away.
    m_reasons = run.reasons;
    m_stamps = run.stamps;
    setCards(run.cards);
}

std::optional<QString> SmartCleanup::reason(const QString& cardID, const FileItem& item) const
{
    const auto it = m_reasons.constFind(key(cardID, item.path));
    if (it == m_reasons.constEnd())
        return std::nullopt;
    // The text is made at each call from the stored date and the current time, so a count of days
    // moves on without a new run.
    return it->text(CoreHooks::current()->now());
}

CleanupTrash::Candidate SmartCleanup::candidate(const FileItem& item) const
{
    const auto it = m_stamps.constFind(item.path);
    if (it != m_stamps.constEnd())
        return {item, *it};
    // A file unknown to the last published run is stamped as it is now, so the later recheck
    // covers changes from this moment on.
    return CleanupTrash::previewed(item);
}

void SmartCleanup::setCards(const QList<CleanupSuggestion>& cards)
{
    // Equal cards cause no signal, which spares the views a rebuild after a scan that found
    // nothing new.
    if (cards == m_cards)
        return;
    m_cards = cards;
    emit cardsChanged();
}

void SmartCleanup::didTrash(const QList<QUrl>& urls)
{
    QSet<QString> gone;
    // Brought into standard form so that the paths can be compared with those of the items.
    for (const QUrl& u : urls)
        gone.insert(FileItem::standardizedPath(u.toLocalFile()));
    if (gone.isEmpty())
        return;
    // Edited as a copy, so setCards can compare it with the present cards and emit one signal at
    // most. A file is removed from each card that lists it, while its reason and stamp stay until
    // the next publish.
    QList<CleanupSuggestion> next = m_cards;
    for (CleanupSuggestion& card : next)
        card.items.removeIf([&](const FileItem& i) { return gone.contains(i.path); });
    setCards(next);
}
