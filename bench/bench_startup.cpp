// Start-up of the application on a generated home tree.
//
//   bench_startup <root> [samples]      (7 samples unless given)
//   bench_startup --one <root>          (one sample: this process)
//
// Each sample is a fresh process (the benchmark runs itself with --one) that
// makes the real application start (feature services, main window, menus,
// start task) under the offscreen platform with HOME pointed at <root> and
// private settings, and reports, in milliseconds since its own process
// started (the kernel's start time of the process, so the dynamic loader's
// work counts):
//   - the main window's first frame: drawn and flushed to the window;
//   - the first complete gather of the library;
//   - the longest stretch the GUI thread was busy from the first frame until
//     a second after the first complete gather (the work the last snapshots
//     set off), measured by a 2 ms timer that fires on time when the thread is
//     free; when it happened, and how much of it the thread ran and how much
//     it waited for a processor (a busy machine's share);
//   - the most the GUI thread ran between two ticks (its own work, whatever
//     the machine's load).
// The parent prints every sample with the machine's load, then the medians
// beside the goals.

#include "MachineLoad.h"

#include "app/MainApp.h"
#include "core/library/LibraryStore.h"
#include "platform/memory/Allocator.h"
#include "ui/feature/FeatureList.h"
#include "ui/feature/FeatureRegistry.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

constexpr double kWindowGoalMs = 300;
constexpr double kStallGoalMs = 50;
// How long after the first complete gather stalls are still looked for.
constexpr int kSettleMs = 1000;

// Milliseconds since this process started, from /proc/self/stat (the start
// time is in clock ticks since boot: 10 ms steps on most systems).
double msSinceProcessStart()
{
    QFile f(QStringLiteral("/proc/self/stat"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray stat = f.readAll();
    const qsizetype close = stat.lastIndexOf(')');
    const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
    // Field 22 of the whole line is the start time in clock ticks since boot.
    const double startTicks = fields.value(19).toDouble();
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    const double nowMs = now.tv_sec * 1000.0 + now.tv_nsec / 1e6;
    return nowMs - startTicks * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

// Marks the end of the main window's first frame: the first expose or update
// request of its window while it is exposed draws the frame, and the time is
// taken right after that event (as the application's start task is run).
class FirstFrame : public QObject {
public:
    FirstFrame(QWidget* window) : m_window(window) { qApp->installEventFilter(this); }
    double ms = -1;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (m_queued || (e->type() != QEvent::Expose && e->type() != QEvent::UpdateRequest))
            return false;
        QWindow* window = m_window->windowHandle();
        if (!window || watched != window || !window->isExposed())
            return false;
        m_queued = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                ms = msSinceProcessStart();
                qApp->removeEventFilter(this);
            },
            Qt::QueuedConnection);
        return false;
    }

private:
    QWidget* m_window;
    bool m_queued = false;
};

// The calling thread's time on a processor and waiting for one, in
// milliseconds, from /proc/thread-self/schedstat: a stall on a busy machine
// is partly the thread waiting for its turn.
class ThreadTimes {
public:
    ThreadTimes() : m_fd(::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC)) {}
    ~ThreadTimes()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    struct Times {
        double runMs = 0, waitMs = 0;
    };
    Times now() const
    {
        char buf[128] = {};
        if (m_fd < 0 || ::pread(m_fd, buf, sizeof buf - 1, 0) <= 0)
            return {};
        unsigned long long run = 0, wait = 0;
        if (std::sscanf(buf, "%llu %llu", &run, &wait) != 2)
            return {};
        return {double(run) / 1e6, double(wait) / 1e6};
    }

private:
    int m_fd;
};

// The page faults this process has taken so far: before main() nearly all of
// them are the dynamic loader's (mapping and relocating the libraries), and
// unlike a time they do not depend on the machine's load.
long pageFaults()
{
    rusage usage{};
    return ::getrusage(RUSAGE_SELF, &usage) == 0 ? usage.ru_minflt + usage.ru_majflt : -1;
}

struct Sample {
    long mainFaults = -1;
    double mainMs = -1, appMs = -1, servicesMs = -1, builtMs = -1, frameMs = -1, gatheredMs = -1;
    double stallMs = -1, stallAtMs = -1, stallRunMs = -1, stallWaitMs = -1, longestRunMs = -1;
    bool metadataIndex = false;
};

int runOne(int argc, char** argv, const QByteArray& root)
{
    Sample s;
    s.mainFaults = pageFaults();
    s.mainMs = msSinceProcessStart();
    Memory::configureAllocator(); // as main() sets it
    qputenv("HOME", root);
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    // As main() does it (the library starting before the window is built),
    // without the bus and the single-instance claim.
    const std::unique_ptr<FeatureSet> features = FeatureList::install();
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    s.appMs = msSinceProcessStart();
    features->makeServices();
    s.servicesMs = msSinceProcessStart();

    MainApp main(MainApp::LibraryStart::beforeWindow);
    s.builtMs = msSinceProcessStart();
    FirstFrame frame(main.mainWindow());
    main.showMainWindow();

    // Longest gap between ticks of a 2 ms timer from the first frame on, and
    // how much of it the thread ran and waited for a processor; and the
    // most it ran between two ticks.
    QElapsedTimer sinceTick;
    qint64 longestStall = -1;
    double stallAt = -1;
    const ThreadTimes threadTimes;
    ThreadTimes::Times lastTimes;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(2);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        if (frame.ms < 0)
            return;
        const ThreadTimes::Times times = threadTimes.now();
        if (!sinceTick.isValid()) {
            sinceTick.start();
            longestStall = 0;
            lastTimes = times;
            return;
        }
        const qint64 gap = sinceTick.restart();
        const double ran = times.runMs - lastTimes.runMs;
        s.longestRunMs = std::max(s.longestRunMs, ran);
        if (gap > longestStall) {
            longestStall = gap;
            stallAt = msSinceProcessStart() - double(gap);
            s.stallRunMs = ran;
            s.stallWaitMs = times.waitMs - lastTimes.waitMs;
        }
        lastTimes = times;
    });
    ticker.start();

    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        const LibraryStore& store = main.store();
        if (s.gatheredMs < 0 && !store.isLoading() && store.collections().size() == 8) {
            s.gatheredMs = msSinceProcessStart();
            QTimer::singleShot(kSettleMs, &app, &QCoreApplication::quit);
        }
    });
    poll.start();
    QTimer::singleShot(300000, &app, &QCoreApplication::quit);
    app.exec();

    s.frameMs = frame.ms;
    s.stallMs = double(longestStall);
    s.stallAtMs = stallAt;
    s.metadataIndex = main.store().dataSource() == LibraryStore::DataSource::spotlight;
    std::printf("sample mainFaults=%ld main=%.1f app=%.1f services=%.1f built=%.1f frame=%.1f gathered=%.1f stall=%.1f "
                "stallAt=%.1f "
                "stallRun=%.1f stallWait=%.1f longestRun=%.1f index=%d\n",
                s.mainFaults, s.mainMs, s.appMs, s.servicesMs, s.builtMs, s.frameMs, s.gatheredMs, s.stallMs,
                s.stallAtMs, s.stallRunMs, s.stallWaitMs, s.longestRunMs, s.metadataIndex ? 1 : 0);
    std::fflush(stdout);
    // The application's teardown is not part of the start.
    std::_Exit(0);
}

double median(std::vector<double> v)
{
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double field(const QByteArray& line, const char* name)
{
    for (const QByteArray& part : line.split(' ')) {
        const qsizetype eq = part.indexOf('=');
        if (eq > 0 && part.left(eq) == name)
            return part.mid(eq + 1).toDouble();
    }
    return -1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 3 && qstrcmp(argv[1], "--one") == 0)
        return runOne(argc, argv, QDir(QString::fromLocal8Bit(argv[2])).absolutePath().toLocal8Bit());
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <root> [samples]\n", argv[0]);
        return 2;
    }
    const QString root = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    const int samples = argc >= 3 ? std::max(1, atoi(argv[2])) : 7;

    std::printf("start-up on %s (offscreen; each sample a fresh process; ms after its process start)\n",
                root.toLocal8Bit().constData());
    std::vector<double> frames, gathers, stalls, runs, mains, mainFaults, loads;
    bool index = true;
    for (int i = 0; i < samples; ++i) {
        const double load = machineLoad();
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QString::fromLocal8Bit(argv[0]), {QStringLiteral("--one"), root});
        if (!child.waitForFinished(330000)) {
            child.kill();
            child.waitForFinished();
            std::fprintf(stderr, "sample %d did not finish\n", i + 1);
            continue;
        }
        QByteArray line;
        for (const QByteArray& l : child.readAllStandardOutput().split('\n'))
            if (l.startsWith("sample "))
                line = l;
        if (line.isEmpty()) {
            std::fprintf(stderr, "sample %d gave no figures\n", i + 1);
            continue;
        }
        const double frame = field(line, "frame"), gathered = field(line, "gathered"), stall = field(line, "stall");
        const double longestRun = field(line, "longestRun");
        std::printf(
            "  #%d  window %6.1f  gather %7.1f  stall %4.0f at %5.0f (ran %3.0f, waited %3.0f for a processor)  "
            "most run at once %3.0f  [main %.0f (%.0f page faults), app %.0f, services %.0f, built %.0f]  "
            "load %.2f\n",
            i + 1, frame, gathered, stall, field(line, "stallAt"), field(line, "stallRun"), field(line, "stallWait"),
            longestRun, field(line, "main"), field(line, "mainFaults"), field(line, "app"), field(line, "services"),
            field(line, "built"), load);
        std::fflush(stdout);
        frames.push_back(frame);
        gathers.push_back(gathered);
        stalls.push_back(stall);
        runs.push_back(longestRun);
        mains.push_back(field(line, "main"));
        mainFaults.push_back(field(line, "mainFaults"));
        loads.push_back(load);
        index = index && field(line, "index") == 1;
    }
    const double frame = median(frames), stall = median(stalls);
    std::printf("  median of %zu: main window's first frame %.1f ms after process start (goal <= %.0f ms); "
                "main() entered at %.1f ms, after %.0f page faults\n",
                frames.size(), frame, kWindowGoalMs, median(mains), median(mainFaults));
    std::printf("  median of %zu: first complete gather %.1f ms after process start (source: %s)\n", gathers.size(),
                median(gathers), index ? "metadata index" : "folder walk");
    std::printf("  median of %zu: longest GUI-thread stall from the first frame to %d ms after the gather: %.0f ms "
                "(goal <= %.0f ms); worst sample %.0f ms\n",
                stalls.size(), kSettleMs, stall, kStallGoalMs,
                stalls.empty() ? -1.0 : *std::max_element(stalls.begin(), stalls.end()));
    std::printf("  median of %zu: the most the GUI thread ran between two ticks: %.0f ms (without its waits for a "
                "processor)\n",
                runs.size(), median(runs));
    std::printf("  machine load (1 min) median %.2f\n", median(loads));
    return 0;
}
