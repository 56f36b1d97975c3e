// The built program on a home where files that it or its toolkit reads as it
// starts or while its window is shown are hostile: pipes nobody writes to,
// files of 200 MB, links to /dev/zero, pictures that decode to 5600 x 5600
// pixels. The window shows, and its thread keeps answering the window
// manager's pings, as in a start of a sound home made beside it.
//
// Each start holds every file of a row as one kind, and a sound home starts
// at the same moment, so that both meet the same load. The bounds come from
// what busy machines measure: at a load of 31 to 36, hostile windows within
// 0.35 s of the sound one; at 44, within 2 s of each other, and at 28 to 36
// with eight busy loops beside, once 3 s later than it; a ping's answer
// took up to 3.8 s at a load of 30 to 45, and 7 s on two busy processors, for
// any home. So a window 3 s later than the sound one in each of three starts
// is a fault (once, at a load of 30 and more, it is not), and so is a
// window that stops answering, or whose thread used 1 s more processor time
// than the sound one's (which shows more: 1.1 to 1.7 s against 0.6 to 1.1 s;
// load does not add to it). Huge pictures decoded on the window's thread, or
// a file read whole there, do so. Each window is watched for 20 s once shown.
#include "support/ProgramHome.h"
#include "support/Sanitizers.h"
#include "support/TestSupport.h"
#include "support/XvfbServer.h"
#include "ui/theme/Symbols.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

#include <algorithm>
#include <memory>
#include <vector>

#include <unistd.h>

using TestSupport::Hostile;

Q_DECLARE_METATYPE(QList<Hostile>)

namespace {

const QString kTitle = QStringLiteral("Selvane");
// How long each window is watched once shown.
constexpr qint64 kWatchMs = 20000;
// How much later than the sound home's a hostile home's window may show.
constexpr qint64 kLateMs = 3000;
// How much longer than the sound home's the window's thread may be busy.
constexpr qint64 kBusyMs = 1000;

// One start of the program on its own home and display.
struct Start {
    TestSupport::ProgramHome home;
    TestSupport::XvfbServer display;
    QProcess process;
    QElapsedTimer clock;
    qint64 shownMs = -1;
    quint32 window = 0;
    qint64 slowestPingMs = 0;
    QString label;

    // The processor time the window's thread (the one whose id is the
    // process's) has used, in milliseconds; -1 when it cannot be read.
    qint64 windowThreadCpuMs() const
    {
        const qint64 pid = process.processId();
        QFile stat(QStringLiteral("/proc/%1/task/%1/stat").arg(pid));
        if (pid <= 0 || !stat.open(QIODevice::ReadOnly))
            return -1;
        // "pid (name) state ..." : utime and stime are the 14th and 15th
        // fields, the name may hold spaces.
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() < 13)
            return -1;
        const qint64 ticks = fields.at(11).toLongLong() + fields.at(12).toLongLong();
        return ticks * 1000 / ::sysconf(_SC_CLK_TCK);
    }

    ~Start()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
    }
    void begin(const QString& binary)
    {
        QProcessEnvironment env = home.environment();
        display.showOn(env);
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::MergedChannels);
        clock.start();
        process.start(binary, {});
    }
    bool look()
    {
        if (shownMs < 0 && (window = display.windowId(kTitle)) != 0)
            shownMs = clock.elapsed();
        return shownMs >= 0;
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

    // Waits for the windows of `starts` and of `control`, a sound home's
    // started with them. Says which start showed too late or not at all, or
    // nothing when every one showed in time.
    static QString lateWindows(std::vector<std::unique_ptr<Start>>& starts, Start& control)
    {
        QElapsedTimer waited;
        waited.start();
        const auto limitMs = [&] { return control.shownMs < 0 ? TestSupport::kDeadlineMs : control.shownMs + kLateMs; };
        for (bool all = false; !all && waited.elapsed() < limitMs();) {
            all = control.look();
            for (auto& start : starts)
                all = start->look() && all;
            if (!all)
                QTest::qWait(100);
        }
        if (control.shownMs < 0)
            return QStringLiteral("the sound home's window did not show within %1 s: ")
                       .arg(TestSupport::kDeadlineMs / 1000)
                + QString::fromLocal8Bit(control.process.readAll());
        QStringList late;
        for (auto& start : starts)
            if (start->shownMs < 0 || start->shownMs > control.shownMs + kLateMs)
                late << QStringLiteral("%1: the window showed after %2 ms, the sound home's after %3 ms")
                            .arg(start->label)
                            .arg(start->shownMs < 0 ? QStringLiteral("more than %1").arg(waited.elapsed())
                                                    : QString::number(start->shownMs))
                            .arg(control.shownMs);
        return late.join(QStringLiteral("; "));
    }

    // Pings every window of `starts` and `control`, once shown, for kWatchMs,
    // and compares the processor time of each one's window thread with the
    // sound one's. Fails naming the start that did not answer, or was busy.
    void watch(std::vector<std::unique_ptr<Start>>& starts, Start& control)
    {
        // Every window is pinged in turn for kWatchMs, and must answer. How
        // soon tells little on a busy machine: the answers of any window there
        // take up to 7 s (a hostile home's on two busy processors). A window's
        // thread that waits for a file does not answer at all; one kept busy
        // is told by its processor time, below, which the load does not add
        // to.
        std::vector<Start*> all{&control};
        for (auto& start : starts)
            all.push_back(start.get());
        QElapsedTimer watching;
        watching.start();
        do {
            for (Start* start : all) {
                const qint64 answered = start->display.pingAnswerMs(start->window, TestSupport::kDeadlineMs);
                QVERIFY2(answered >= 0,
                         qPrintable(QStringLiteral("%1: a ping %2 s after the window showed was not answered within "
                                                   "%3 s")
                                        .arg(start->label)
                                        .arg(double(start->clock.elapsed() - start->shownMs) / 1000.0, 0, 'f', 1)
                                        .arg(TestSupport::kDeadlineMs / 1000)));
                start->slowestPingMs = std::max(start->slowestPingMs, answered);
            }
            QTest::qWait(50);
        } while (watching.elapsed() < kWatchMs);
        qInfo().noquote() << "the sound home's window after" << control.shownMs << "ms, slowest ping"
                          << control.slowestPingMs << "ms";
        for (auto& start : starts)
            qInfo().noquote() << start->label << "window after" << start->shownMs << "ms, slowest ping"
                              << start->slowestPingMs << "ms";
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
        // A window late by seconds on a machine at a load of 30 and more can
        // be the load's doing, which passes; a home that makes it late makes
        // it so every time. So a row whose windows were late is started again,
        // on new homes, and fails when they are late each time.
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
            control.begin(m_binary);
            for (auto& start : starts)
                start->begin(m_binary);
            const QString late = lateWindows(starts, control);
            if (late.isEmpty()) {
                watch(starts, control);
                return;
            }
            QVERIFY2(attempt < kStarts, qPrintable(late + QStringLiteral(" (late in each of %1 starts)").arg(kStarts)));
            qInfo().noquote() << late << "at a load of" << loadAverage() << "- starting the row again";
        }
    }
};

QTEST_MAIN(tst_HostileHome)
#include "tst_hostilehome.moc"
