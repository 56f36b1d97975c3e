// The built program on a home where files that it or its toolkit reads as it
// starts or while its window is shown are hostile: pipes nobody writes to,
// files of 200 MB, links to /dev/zero, pictures that decode to 5600 x 5600
// pixels. The window shows, and its thread keeps answering the window
// manager's pings, as in a start of a sound home made beside it.
//
// Each start holds every file of a row as one kind, and a sound home starts
// at the same moment, so that both meet the same load. On a busy machine a
// window's time tells little by itself: at a load of 30 to 45 a sound home's
// window showed up to 3 s later than a hostile one's, and a ping's answer
// took up to 3.8 s (7 s on two busy processors). That is time the window's
// thread, the X server and the test spent waiting for a processor, which the
// kernel counts for each thread; what is left is the time the window's
// thread worked or slept. So a window's thread that slept 1.5 s longer than
// the sound home's before its window showed, or kept a ping waiting 1.5 s
// but for that, is a fault when it does so in each of three starts on new
// homes (once, at a load of 30 and more, it is not); so is a window that
// stops answering, or whose thread used 1 s more processor time than the
// sound one's (which shows more: 1.1 to 1.7 s against 0.6 to 1.1 s; load
// does not add to it). Huge pictures decoded on the window's thread, a file
// read whole there, or a wait there for a file do so. Each window is watched
// for 20 s once shown.
#include "support/ProgramHome.h"
#include "support/Sanitizers.h"
#include "support/TestSupport.h"
#include "support/ThreadTimes.h"
#include "support/XvfbServer.h"
#include "ui/theme/Symbols.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

#include <poll.h>
#include <xcb/xcb.h>

using TestSupport::Hostile;
using TestSupport::ThreadTimes;

Q_DECLARE_METATYPE(QList<Hostile>)

namespace {

const QString kTitle = QStringLiteral("Selvane");
// How long each window is watched once shown.
constexpr qint64 kWatchMs = 20000;
// How much longer than the sound home's the window's thread may sleep before
// its window shows, and how long it may keep a ping waiting, but for the
// load.
constexpr qint64 kWaitMs = 1500;
// How much longer than the sound home's the window's thread may be busy.
constexpr qint64 kBusyMs = 1000;
// How soon a window is pinged again once it answered.
constexpr qint64 kPingGapMs = 50;

xcb_atom_t atomNamed(xcb_connection_t* connection, const char* name)
{
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, uint16_t(qstrlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

// One start of the program on its own home and display.
struct Start {
    TestSupport::ProgramHome home;
    TestSupport::XvfbServer display;
    QProcess process;
    QElapsedTimer clock;
    QString label;
    qint64 shownMs = -1;
    // How long the window's thread slept before its window showed: its time
    // to then, but for what it ran or waited for a processor, and for what
    // the X server and the program's event queue thread, which it waits
    // for, waited for one.
    qint64 sleptMs = -1;
    ThreadTimes serverAtStart;
    quint32 window = 0;
    // The X server's event queue thread of the program, which hands the
    // window's thread its pings.
    qint64 eventThread = 0;
    // A connection of the test's to the display, told of every window shown
    // and of every answer to a ping.
    xcb_connection_t* connection = nullptr;
    xcb_atom_t protocols = XCB_ATOM_NONE;
    xcb_atom_t ping = XCB_ATOM_NONE;
    // The ping in flight: when it went, and the times of the threads that
    // carry it then.
    bool pinging = false;
    QElapsedTimer pingSent;
    qint64 nextPingMs = 0;
    ThreadTimes windowThreadAtPing;
    ThreadTimes eventThreadAtPing;
    ThreadTimes serverAtPing;
    qint64 slowestPingMs = 0;
    // The longest a ping waited but for the load, and when it went.
    qint64 longestPingWaitMs = 0;
    qint64 longestPingWaitAtMs = -1;

    ~Start()
    {
        if (connection)
            xcb_disconnect(connection);
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
    }
    qint64 pid() const { return process.processId(); }
    ThreadTimes windowThread() const { return ThreadTimes::of(pid(), pid()); }
    ThreadTimes server() const { return ThreadTimes::of(display.processId(), display.processId()); }
    // The processor time the window's thread (the one whose id is the
    // process's) has used, in milliseconds; -1 when it cannot be read.
    qint64 windowThreadCpuMs() const
    {
        const ThreadTimes times = windowThread();
        return times.isValid() ? times.runNs / 1000000 : -1;
    }

    bool begin(const QString& binary)
    {
        connection = xcb_connect(display.display().constData(), nullptr);
        if (xcb_connection_has_error(connection))
            return false;
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
        protocols = atomNamed(connection, "WM_PROTOCOLS");
        ping = atomNamed(connection, "_NET_WM_PING");
        // A window mapped, and a ping's answer: Qt sends it to the root
        // window, to whoever watches it or its children (versions differ).
        const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(connection);
        QProcessEnvironment env = home.environment();
        display.showOn(env);
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::MergedChannels);
        serverAtStart = server();
        clock.start();
        process.start(binary, {});
        return true;
    }
    // Takes the events in; true when one was the answer to the ping in
    // flight.
    bool takeEvents()
    {
        bool answered = false;
        while (xcb_generic_event_t* next = xcb_poll_for_event(connection)) {
            if ((next->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(next);
                answered = answered
                    || (message->type == protocols && message->data.data32[0] == ping
                        && message->data.data32[2] == window);
            }
            std::free(next);
        }
        return answered && pinging;
    }
    // Whether the window has shown; notes when, first.
    bool look()
    {
        if (shownMs >= 0)
            return true;
        if ((window = display.windowId(kTitle)) == 0)
            return false;
        const ThreadTimes times = windowThread();
        shownMs = clock.elapsed();
        eventThread = TestSupport::threadNamed(pid(), "QXcbEventQueue");
        // The event queue thread's time waiting for a processor, since it
        // began.
        const ThreadTimes events = ThreadTimes::of(pid(), eventThread);
        if (times.isValid())
            sleptMs = shownMs - (times.runNs + times.queuedNs) / 1000000 - server().queuedMsSince(serverAtStart)
                - events.queuedMsSince({0, 0});
        return true;
    }
    void sendPing()
    {
        xcb_client_message_event_t event = {};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = protocols;
        event.data.data32[0] = ping;
        event.data.data32[1] = XCB_CURRENT_TIME;
        event.data.data32[2] = window;
        windowThreadAtPing = windowThread();
        eventThreadAtPing = ThreadTimes::of(pid(), eventThread);
        serverAtPing = server();
        pingSent.start();
        xcb_send_event(connection, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
        xcb_flush(connection);
        pinging = true;
    }
    // The ping answered; `testQueuedMs` is how long the test's thread waited
    // for a processor since it last looked.
    void pingAnswered(qint64 testQueuedMs)
    {
        const qint64 tookMs = pingSent.elapsed();
        const qint64 queuedMs = windowThread().queuedMsSince(windowThreadAtPing)
            + ThreadTimes::of(pid(), eventThread).queuedMsSince(eventThreadAtPing)
            + server().queuedMsSince(serverAtPing) + testQueuedMs;
        const qint64 waitedMs = tookMs - queuedMs;
        slowestPingMs = std::max(slowestPingMs, tookMs);
        if (waitedMs > longestPingWaitMs) {
            longestPingWaitMs = waitedMs;
            longestPingWaitAtMs = clock.elapsed() - tookMs - shownMs;
        }
        pinging = false;
    }
};

// The machine's load over the last minute, for the log.
QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readLine(16)).section(u' ', 0, 0)
                                          : QStringLiteral("?");
}

// Makes `file` (under the home folder) the hostile `kind` in `home`. A "*"
// stands for the name of each symbol's picture in the theme.
bool makeHostile(const TestSupport::ProgramHome& home, const QString& file, Hostile kind)
{
    if (!file.contains(u'*'))
        return TestSupport::makeHostile(home.filePath(file), kind);
    QStringList names;
    for (const QString& symbol : Symbols::symbolNames())
        if (const QString name = Symbols::themeName(symbol); !name.isEmpty() && !names.contains(name))
            names.append(name);
    const QString first = home.filePath(QString(file).replace(u'*', names.first()));
    if (!TestSupport::makeHostile(first, kind))
        return false;
    for (const QString& name : names.mid(1)) {
        const QString path = home.filePath(QString(file).replace(u'*', name));
        // Links to the same file, but a pipe of its own for each.
        if (!(kind == Hostile::pipe ? TestSupport::makeHostile(path, kind) : QFile::link(first, path)))
            return false;
    }
    return true;
}

} // namespace

class tst_HostileHome : public QObject {
    Q_OBJECT

    QString m_binary;

    // Every start, the sound home's first.
    static std::vector<Start*> everyStart(std::vector<std::unique_ptr<Start>>& starts, Start& control)
    {
        std::vector<Start*> all{&control};
        for (auto& start : starts)
            all.push_back(start.get());
        return all;
    }

    // Takes in what the displays of `all` report until `done` says so, or
    // for `timeoutMs`: a window is looked for as soon as it shows.
    static void waitForEvents(const std::vector<Start*>& all, qint64 timeoutMs, const std::function<bool()>& done)
    {
        QElapsedTimer waited;
        waited.start();
        while (!done() && waited.elapsed() < timeoutMs) {
            std::vector<pollfd> fds;
            for (Start* start : all)
                fds.push_back({xcb_get_file_descriptor(start->connection), POLLIN, 0});
            ::poll(fds.data(), nfds_t(fds.size()), 100);
            QCoreApplication::processEvents();
            for (Start* start : all)
                start->takeEvents();
        }
    }

    // Waits for the windows of `starts` and of `control`. Says which start's
    // window did not show, or whose thread slept too long before it did, or
    // nothing when every one showed in time.
    static QString lateWindows(std::vector<std::unique_ptr<Start>>& starts, Start& control)
    {
        const std::vector<Start*> all = everyStart(starts, control);
        waitForEvents(all, TestSupport::kDeadlineMs, [&] {
            bool shown = true;
            for (Start* start : all)
                shown = start->look() && shown;
            return shown;
        });
        for (Start* start : all)
            qInfo().noquote() << start->label << "window after" << start->shownMs << "ms, its thread asleep for"
                              << start->sleptMs << "ms of them";
        if (control.shownMs < 0)
            return QStringLiteral("the sound home's window did not show within %1 s: ")
                       .arg(TestSupport::kDeadlineMs / 1000)
                + QString::fromLocal8Bit(control.process.readAll());
        QStringList late;
        for (auto& start : starts) {
            if (start->shownMs < 0)
                late << QStringLiteral("%1: the window did not show within %2 s")
                            .arg(start->label)
                            .arg(TestSupport::kDeadlineMs / 1000);
            else if (start->sleptMs > control.sleptMs + kWaitMs)
                late << QStringLiteral("%1: the window's thread slept %2 ms before the window showed, the sound "
                                       "home's %3 ms")
                            .arg(start->label)
                            .arg(start->sleptMs)
                            .arg(control.sleptMs);
        }
        return late.join(QStringLiteral("; "));
    }

    // Pings every window of `starts` and `control`, once shown, for kWatchMs,
    // and compares the processor time of each one's window thread with the
    // sound one's. Fails naming the start that did not answer, or was busy;
    // says in `slow` which kept a ping waiting too long.
    void watch(std::vector<std::unique_ptr<Start>>& starts, Start& control, QString* slow)
    {
        // A window is pinged as soon as it answered (and a moment more), one
        // ping in flight at a time: what its answer took, but for the time
        // each thread that carried it (the test's, the X server's, the
        // program's event queue and window threads) waited for a processor,
        // is the time the window's thread worked or slept meanwhile. That is
        // what a wait for a file there shows as; a window's thread that
        // waits for ever does not answer at all.
        const std::vector<Start*> all = everyStart(starts, control);
        QElapsedTimer watching;
        watching.start();
        ThreadTimes mine = ThreadTimes::ofThisThread();
        for (;;) {
            const bool over = watching.elapsed() >= kWatchMs;
            bool inFlight = false;
            for (Start* start : all) {
                if (!start->pinging && !over && watching.elapsed() >= start->nextPingMs)
                    start->sendPing();
                inFlight = inFlight || start->pinging;
                QVERIFY2(!start->pinging || start->pingSent.elapsed() < TestSupport::kDeadlineMs,
                         qPrintable(QStringLiteral("%1: a ping %2 s after the window showed was not answered "
                                                   "within %3 s")
                                        .arg(start->label)
                                        .arg(double(start->clock.elapsed() - start->pingSent.elapsed() - start->shownMs)
                                                 / 1000.0,
                                             0, 'f', 1)
                                        .arg(TestSupport::kDeadlineMs / 1000)));
            }
            if (over && !inFlight)
                break;
            std::vector<pollfd> fds;
            for (Start* start : all)
                fds.push_back({xcb_get_file_descriptor(start->connection), POLLIN, 0});
            ::poll(fds.data(), nfds_t(fds.size()), 20);
            const ThreadTimes now = ThreadTimes::ofThisThread();
            const qint64 myQueuedMs = now.queuedMsSince(mine);
            mine = now;
            for (Start* start : all) {
                if (start->takeEvents()) {
                    start->pingAnswered(myQueuedMs);
                    start->nextPingMs = watching.elapsed() + kPingGapMs;
                }
            }
            QCoreApplication::processEvents();
        }
        QStringList slowOnes;
        for (Start* start : all) {
            qInfo().noquote() << start->label << "slowest ping" << start->slowestPingMs << "ms; the longest wait"
                              << start->longestPingWaitMs << "ms but for the load," << start->longestPingWaitAtMs
                              << "ms after the window showed";
            if (start->longestPingWaitMs > kWaitMs)
                slowOnes << QStringLiteral("%1: a ping %2 ms after the window showed waited %3 ms but for the load")
                                .arg(start->label)
                                .arg(start->longestPingWaitAtMs)
                                .arg(start->longestPingWaitMs);
        }
        *slow = slowOnes.join(QStringLiteral("; "));
        // Busy, the window's thread keeps its own processor time: a stall
        // there counts the same at any load.
        const qint64 controlCpuMs = control.windowThreadCpuMs();
        QVERIFY(controlCpuMs >= 0);
        for (auto& start : starts) {
            const qint64 cpuMs = start->windowThreadCpuMs();
            qInfo().noquote() << start->label << "window's thread busy" << cpuMs << "ms, the sound home's"
                              << controlCpuMs << "ms";
            QVERIFY2(cpuMs >= 0 && cpuMs <= controlCpuMs + kBusyMs,
                     qPrintable(QStringLiteral("%1: the window's thread was busy for %2 ms, the sound home's for %3 ms")
                                    .arg(start->label)
                                    .arg(cpuMs)
                                    .arg(controlCpuMs)));
        }
        for (auto& start : starts)
            QVERIFY2(start->process.state() == QProcess::Running,
                     qPrintable(start->label + QStringLiteral(" ended: ") + start->process.readAll()));
    }

private slots:
    void initTestCase()
    {
#ifdef UNDER_ASAN
        // Starts of a sanitized program prove nothing the plain build's run
        // does not: what is checked is that the window keeps answering, and
        // the readers of these files run under the sanitizers in their own
        // tests.
        QSKIP("the window's answers on a hostile home are checked in the plain build");
#endif
        m_binary = qEnvironmentVariable("SELVANE_BINARY");
        if (m_binary.isEmpty())
            QSKIP("SELVANE_BINARY is not set (run through ctest)");
        if (!TestSupport::XvfbServer::isInstalled())
            QSKIP("Xvfb is not installed (scripts/setup installs it)");
        if (QStandardPaths::findExecutable(QStringLiteral("xwininfo")).isEmpty())
            QSKIP("xwininfo is not installed");
    }

    // Each row's files are made hostile together. A file is never in the row
    // of the one whose reading leads to it (a theme's index and its pictures):
    // the first refused, the second would not be read at all.
    void theWindowShowsAndAnswers_data()
    {
        QTest::addColumn<QStringList>("files"); // under the home folder
        QTest::addColumn<QList<Hostile>>("kinds");
        const QList<Hostile> files{Hostile::pipe, Hostile::large, Hostile::zero};
        const QList<Hostile> pictures = files + QList<Hostile>{Hostile::pngBomb};
        QTest::newRow("read first") << QStringList{
            // The user's folders.
            ".config/user-dirs.dirs",
            // The MIME database of the user's.
            ".local/share/mime/mime.cache",
            // Which application opens a type.
            ".config/mimeapps.list",
            // The desktop's recently used files, and its bookmarks.
            ".local/share/recently-used.xbel",
            ".config/gtk-3.0/bookmarks",
            // The icon and cursor themes' indexes.
            ".local/share/icons/Adwaita/index.theme",
            ".icons/default/index.theme",
            // The program's settings and its text index.
            ".config/selvane/defaults.json",
            ".local/share/Selvane/TextIndex/text-index.sqlite",
        } << files;
        QTest::newRow("read after a sound one") << QStringList{
            // The MIME database's lists beside its cache.
            ".local/share/mime/globs2",
            ".local/share/mime/magic",
            ".local/share/mime/packages/user.xml",
            // The applications, and which one opens a type.
            ".local/share/applications/mimeapps.list",
            ".local/share/applications/viewer.desktop",
            // The icon theme's cache, and a cursor of the cursor theme.
            ".local/share/icons/Adwaita/icon-theme.cache",
            ".icons/default/cursors/left_ptr",
        } << files;
        // Every symbol's picture in the user's theme ("*" the picture's
        // name), and a download's.
        QTest::newRow("pictures") << QStringList{".local/share/icons/Adwaita/scalable/all/*.png", "Downloads/photo.png"}
                                  << pictures;
        // A cursor that decodes huge, and X resources naming a cursor theme
        // out of the cursor folders.
        QTest::newRow("a cursor decoding huge")
            << QStringList{".icons/default/cursors/left_ptr"} << QList<Hostile>{Hostile::cursorBomb};
        QTest::newRow("X resources naming a theme of pipes")
            << QStringList{".Xdefaults"} << QList<Hostile>{Hostile::cursorThemeOfPipes};
    }
    void theWindowShowsAndAnswers()
    {
        QFETCH(QStringList, files);
        QFETCH(QList<Hostile>, kinds);
        // A window's thread that sleeps on a machine at a load of 30 and more
        // can be the load's doing (a thread it waits for that waits for a
        // processor), which passes; a home that makes it sleep makes it so
        // every time. So a row whose windows were late or slow to answer is
        // started again, on new homes, and fails when they are each time.
        constexpr int kStarts = 3;
        for (int attempt = 1;; ++attempt) {
            std::vector<std::unique_ptr<Start>> starts;
            for (const Hostile kind : kinds) {
                auto start = std::make_unique<Start>();
                QVERIFY(start->home.isValid());
                SELVANE_REQUIRE_XVFB(start->display);
                for (const QString& file : files)
                    QVERIFY2(makeHostile(start->home, file, kind), qPrintable(file));
                start->label = QStringLiteral("every file as ") + TestSupport::hostileName(kind);
                starts.push_back(std::move(start));
            }
            Start control;
            control.label = QStringLiteral("the sound home");
            QVERIFY(control.home.isValid());
            SELVANE_REQUIRE_XVFB(control.display);
            QVERIFY(control.begin(m_binary));
            for (auto& start : starts)
                QVERIFY(start->begin(m_binary));
            QString late = lateWindows(starts, control);
            if (late.isEmpty()) {
                watch(starts, control, &late);
                if (QTest::currentTestFailed() || late.isEmpty())
                    return;
            }
            QVERIFY2(attempt < kStarts, qPrintable(late + QStringLiteral(" (in each of %1 starts)").arg(kStarts)));
            qInfo().noquote() << late << "at a load of" << loadAverage() << "- starting the row again";
        }
    }
};

QTEST_MAIN(tst_HostileHome)
#include "tst_hostilehome.moc"
