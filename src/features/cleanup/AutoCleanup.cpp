/*
 * Finds old installers and screenshots and moves them to the Trash, either on a timer or through a
 * direct call to runNow. The loop alternates between sleeping and checking the two switches, and a
 * pass reads its settings up front, searches on the disk pool and then does the moving, logging
 * and notifying itself. The search is static and works on copied values, so it shares no state
 * with the object while it runs. Both the loop and the pass look at m_stopped after each wait, and
 * once stop has set it nothing clears it again.
 */
#include "AutoCleanup.h"

#include "core/library/LibraryStore.h"
#include "core/model/Fmt.h"
#include "core/spotlight/DirectoryScanner.h"
#include "core/spotlight/LibraryScopes.h"
#include "features/cleanup/CleanupSafety.h"
#include "features/cleanup/SmartCleanup.h"
#include "platform/concurrency/BackgroundWork.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/files/UserFolders.h"
#include "platform/metadata/ScreenCaptureRule.h"
#include "platform/sessionbus/DesktopNotifications.h"

#include <QCoreApplication>
#include <QCoro/QCoroFuture>
#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTimer>
#include <QDir>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QStandardPaths>

AutoCleanup::AutoCleanup(SmartCleanup* engine, QObject* parent) : QObject(parent), m_engine(engine)
{
    m_wake.setSingleShot(true);
}

void AutoCleanup::setContext(LibraryStore* store, UserDefaults* defaults, std::optional<BusConnection> bus)
{
    // The context can arrive after the loop has started: the loop and each pass look up the
    // settings when they need them, and the store and bus are read only once files were found.
    m_store = store;
    m_defaults = defaults;
    m_bus = std::move(bus);
}

UserDefaults& AutoCleanup::defaults() const { return m_defaults ? *m_defaults : UserDefaults::standard(); }

void AutoCleanup::start()
{
    if (m_loop || m_stopped)
        return;
    if (QCoreApplication::arguments().contains(QStringLiteral("--self-check")))
        return;
    // The coroutine runs at once up to its first wait, so intervals.first must be set before this
    // call. Holding the task in m_loop is also what makes a second start do nothing.
    m_loop.emplace(loop());
}

void AutoCleanup::stop()
{
    if (m_stopped)
        return;
    // Set before the search is stopped, so that a pass resuming from its wait sees the flag and
    // returns before it trashes anything.
    m_stopped = true;
    // A loop waiting on the timer is never woken again.
    m_wake.stop();
    m_work.stop(Background::quitWait);
}

QCoro::Task<bool> AutoCleanup::sleep(std::chrono::milliseconds wait)
{
    // The object may be deleted during the wait, so the guarded pointer is tested before the flag
    // is read through it.
    QPointer<AutoCleanup> self(this);
    m_wake.start(wait);
    co_await qCoro(m_wake).waitForTimeout();
    co_return self && !self->m_stopped;
}

QCoro::Task<> AutoCleanup::loop()
{
    QPointer<AutoCleanup> self(this);
    bool awake = co_await sleep(intervals.first);
    while (awake && self) {
        UserDefaults& settings = self->defaults();
        // A switch that was never set counts as off. Both are read anew at each wake, so a change
        // takes effect at the next one without restarting the loop.
        if (settings.boolValue(installersKey).value_or(false) || settings.boolValue(screenshotsKey).value_or(false))
            co_await self->runNow();
        if (!self || self->m_stopped)
            co_return;
        // The wait starts when the pass has ended, not when it began: with 6 hours between passes,
        // a pass of 2 minutes puts the next start 6 hours and 2 minutes after the last. Passes of
        // the loop therefore cannot overlap.
        awake = co_await self->sleep(self->intervals.every);
    }
}

QCoro::Task<> AutoCleanup::runNow()
{
    // A call during a running pass returns at once, without queuing another and without a
    // passFinished of its own.
    if (m_isRunning || m_stopped)
        co_return;
    m_isRunning = true;
    QPointer<AutoCleanup> self(this);
    UserDefaults& settings = defaults();
    const CleanupThresholds thresholds = CleanupThresholds::current(settings);
    const bool installers = settings.boolValue(installersKey).value_or(false);
    const bool screenshots = settings.boolValue(screenshotsKey).value_or(false);
    // The worker gets copies of the thresholds and switches and a single moment from the clock, so
    // all files of a pass are aged against the same instant, and changing a setting during the
    // search does not affect it.
    QFuture<QList<CleanupTrash::Candidate>> finding =
        m_work.run(Background::Pool::disk, [thresholds, installers, screenshots, now = clock()] {
            return findCandidates(thresholds, installers, screenshots, now);
        });
    const QList<CleanupTrash::Candidate> found = co_await std::move(finding);
    // Stopped meanwhile: the application quits and nothing is moved.
    if (!self || m_stopped)
        co_return;
    if (found.isEmpty()) {
        log(QStringLiteral("Checked \u2014 nothing to clean up"));
    } else {
        // The store set by setContext comes first, then the engine's library; with neither, the
        // trash step is given null.
        LibraryStore* store = m_store ? m_store.data() : m_engine ? m_engine->library() : nullptr;
        const CleanupTrash::Result result = CleanupTrash::trash(found, store, m_engine);
        log(logMessage(result));
        // Notifications are on unless switched off, unlike the two clean-up switches. A pass in
        // which each move failed still gets its log line but posts nothing.
        const bool notifyOn = settings.boolValue(notifyKey).value_or(true);
        if (!result.trashed.isEmpty() && notifyOn)
            notify(QStringLiteral("Selvane cleaned up"),
                   summary(result) + QStringLiteral(". Restore them from the Trash if needed."));
    }
    m_isRunning = false;
    emit passFinished();
}

QCoro::Task<QList<CleanupTrash::Candidate>> AutoCleanup::candidates(CleanupThresholds thresholds, bool installers,
                                                                    bool screenshots, QDateTime now)
{
    if (!installers && !screenshots)
        co_return QList<CleanupTrash::Candidate>{};
    // Work of the process, not of one owner: it only reads, and its answer
    // goes to whoever awaits it.
    static Background::WorkGroup* work = new Background::WorkGroup;
    QFuture<QList<CleanupTrash::Candidate>> future =
        work->run(Background::Pool::disk, [=] { return findCandidates(thresholds, installers, screenshots, now); });
    co_return co_await std::move(future);
}

QList<CleanupTrash::Candidate> AutoCleanup::findCandidates(const CleanupThresholds& thresholds, bool installers,
                                                           bool screenshots, const QDateTime& now)
{
    QList<CleanupTrash::Candidate> out;
    // Shared by both searches, because Downloads is listed for installers and again for
    // screenshots. A path is remembered only once it is accepted, so a file that qualifies both
    // ways appears once, in its installer place.
    QSet<QString> seen;
    auto add = [&](const FileItem& item) {
        if (seen.contains(item.path) || !CleanupSafety::isSafeToTrash(item.path))
            return;
        const CleanupTrash::Candidate c = CleanupTrash::previewed(item);
        // Folders (also one named like an installer) are never moved.
        if (!c.stamp.exists || c.stamp.isDirectory)
            return;
        seen.insert(item.path);
        out.append(c);
    };
    if (installers) {
        // Disk images and packages; an AppImage is the program itself, often
        // run from Downloads, and is only ever proposed for review.
        static const QSet<QString> extensions = {QStringLiteral("dmg"), QStringLiteral("pkg"), QStringLiteral("mpkg"),
                                                 QStringLiteral("iso"), QStringLiteral("deb"), QStringLiteral("rpm")};
        for (const FileItem& item : DirectoryScanner::listFolderNow(LibraryScopes::downloads().toLocalFile())) {
            if (!extensions.contains(item.pathExtension().toLower()))
                continue;
            const QDateTime date = item.effectiveDate();
            if (date == FileItem::distantPast() || !date.isValid())
                continue; // no usable date: never moved on its own
            // The limit itself counts as old enough: with a threshold of 30 days, a file aged 30
            // is taken and one aged 29 stays.
            if (SmartCleanup::ageInDays(date, now) >= thresholds.installerDays)
                add(item);
        }
    }
    if (screenshots) {
        const QStringList toolFolders = ScreenCaptureRule::captureFolders(
            QDir::homePath(), QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
        for (const QString& folder : screenshotFolders()) {
            // Passed to the capture rule along with the name and the image type, so that rule
            // knows whether the file lies in a screenshot tool's own folder.
            const bool captureFolder = toolFolders.contains(folder);
            for (const FileItem& item : DirectoryScanner::listFolderNow(folder)) {
                const bool isImage = item.utType() && item.utType()->conformsTo(ContentType::image());
                // A mark already on the item is enough; the rule on name, type and folder is asked
                // only when there is none.
                const bool capture = item.isScreenCapture
                    || ScreenCaptureRule::isScreenCapture(item.name.toUtf8(), isImage, captureFolder);
                if (!capture || !item.created)
                    continue; // the creation date decides; none: never moved on its own
                if (SmartCleanup::ageInDays(*item.created, now) >= thresholds.screenshotDays)
                    add(item);
            }
        }
    }
    return out;
}

QStringList AutoCleanup::screenshotFolders()
{
    const QString home = QDir::homePath();
    QStringList folders;
    auto add = [&](const QString& path) {
        const QString clean = QDir::cleanPath(path);
        // The added slash keeps a sibling such as /home/ab/Pictures from passing as part of
        // /home/a, and also rules out the home folder itself. Cleaning the path first resolves
        // ".." parts and makes two spellings of one folder compare equal.
        if (!clean.isEmpty() && clean.startsWith(home + QLatin1Char('/')) && !folders.contains(clean))
            folders << clean;
    };
    add(UserFolders::path(UserFolders::Folder::desktop));
    add(LibraryScopes::downloads().toLocalFile());
    for (const QString& f : ScreenCaptureRule::captureFolders(
             home, QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)))
        add(f);
    return folders;
}

QString AutoCleanup::summary(const CleanupTrash::Result& result)
{
    const qsizetype n = result.trashed.size();
    // Three files moved and one failed reads "Moved 3 files (size) to the Trash, 1 skipped"; the
    // skipped part is left out when nothing failed.
    QString text = QStringLiteral("Moved ") + Fmt::number(n)
        + (n == 1 ? QStringLiteral(" file") : QStringLiteral(" files")) + QStringLiteral(" (")
        + Fmt::bytes(result.bytes) + QStringLiteral(") to the Trash");
    if (result.failed > 0)
        text += QStringLiteral(", ") + Fmt::number(result.failed) + QStringLiteral(" skipped");
    return text;
}

QString AutoCleanup::logMessage(const CleanupTrash::Result& result)
{
    QStringList names;
    // With seven files moved, the first five names are listed and an ellipsis follows; with
    // exactly five there is none.
    for (qsizetype i = 0; i < result.trashed.size() && i < kNamesPerLine; ++i)
        names << QFileInfo(result.trashed.at(i).toLocalFile()).fileName();
    QString text = summary(result) + QStringLiteral(": ") + names.join(QStringLiteral(", "));
    if (result.trashed.size() > kNamesPerLine)
        text += QStringLiteral("\u2026");
    return text;
}

void AutoCleanup::log(const QString& message)
{
    const QString line = Fmt::date(QDateTime::currentDateTime()) + QStringLiteral(" \u2014 ") + message;
    UserDefaults& settings = defaults();
    QStringList lines = settings.stringArray(logKey).value_or(QStringList{});
    // The newest line goes first, so cutting the list from the front drops the oldest: a full log
    // of 50 grows to 51 and loses its last line.
    lines.prepend(line);
    if (lines.size() > kLogLines)
        lines = lines.mid(0, kLogLines);
    settings.setStringArray(logKey, lines);
}

void AutoCleanup::notify(const QString& title, const QString& body)
{
    // A replacement takes over completely, and the bus is not used even when there is one.
    if (notifier) {
        notifier(title, body);
        return;
    }
    // Nobody waits for the answer; with no server the call simply fails.
    if (m_bus)
        DesktopNotifications::notify(*m_bus, QStringLiteral("Selvane"), title, body);
}
