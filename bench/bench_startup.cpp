// Start-up of the application on a generated home tree.
//
//   bench_startup <root>
//
// Runs the real application start (main window, menus, tray visibility, start
// task) under the offscreen platform with HOME pointed at <root>, and prints:
// the time from process start to the main window shown; the time to the first
// complete gather of the library; and the longest stretch the GUI thread was
// busy while the library loaded (measured by a 2 ms timer that should fire
// on time when the thread is free).

#include "app/MainApp.h"
#include "core/library/LibraryStore.h"
#include "ui/feature/FeatureCatalog.h"
#include "ui/feature/FeatureList.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>

#include <unistd.h>

namespace {

// Milliseconds since this process started, from /proc/self/stat.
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

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <root>\n", argv[0]);
        return 2;
    }
    const QByteArray root = QDir(QString::fromLocal8Bit(argv[1])).absolutePath().toLocal8Bit();
    qputenv("HOME", root);
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    const std::unique_ptr<FeatureSet> features = FeatureList::install();
    features->makeServices();

    double windowShownMs = -1;
    MainApp main;
    QObject::connect(main.mainWindow(), &MainAppWindow::contentShown, [&] { windowShownMs = msSinceProcessStart(); });
    main.showMainWindow();

    // Longest gap between ticks of a 2 ms timer while the library loads.
    QElapsedTimer sinceTick;
    sinceTick.start();
    qint64 longestStall = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(2);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longestStall = std::max(longestStall, sinceTick.restart());
    });
    ticker.start();

    double gatheredMs = -1;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        const LibraryStore& store = main.store();
        if (!store.isLoading() && store.collections().size() == 8) {
            gatheredMs = msSinceProcessStart();
            app.quit();
        }
    });
    poll.start();
    QTimer::singleShot(300000, &app, &QCoreApplication::quit);
    app.exec();

    std::printf("start-up on %s\n", root.constData());
    std::printf("  main window shown      %8.1f ms after process start (goal < 300 ms)\n", windowShownMs);
    std::printf("  first complete gather  %8.1f ms after process start (source: %s)\n", gatheredMs,
                main.store().dataSource() == LibraryStore::DataSource::spotlight ? "metadata index" : "folder walk");
    std::printf("  longest GUI-thread stall while loading: %lld ms (goal <= 50 ms)\n", static_cast<long long>(longestStall));
    std::fflush(stdout);
    std::_Exit(0);
}
