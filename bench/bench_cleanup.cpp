// The clean-up suggestions over a large library, measured.
//
//   bench_cleanup <work folder> [runs]
//
// Makes a home folder once in <work>/home: 60,000 files in the standard
// folders (documents, photos, screenshots, music, videos, some of them big
// sparse videos) and a Downloads folder of 5,000 files (installers of
// applications installed in ~/Applications, other installers, archives,
// big sparse downloads, plain files). With HOME there, it loads the library
// (folder walk, then the metadata index where it serves) and runs the
// engine's refresh `runs` times, printing for each mode the median and worst
// time from the call to the published cards, and the longest stretch the GUI
// thread was busy meanwhile (a 1 ms timer that should fire on time when the
// thread is free). Goals: under 200 ms, no stall over 50 ms.

#include "core/library/LibraryStore.h"
#include "core/spotlight/SpotlightHealth.h"
#include "features/cleanup/SmartCleanup.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/memory/Allocator.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include <sys/resource.h>

namespace {

using Clock = std::chrono::steady_clock;

// CPU time of the whole process (all threads), user and system, in ms.
double cpuMs()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000.0 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000.0;
}

void put(const QString& path, const QByteArray& bytes, qint64 sparseSize = 0)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return;
    f.write(bytes);
    if (sparseSize > 0)
        f.resize(sparseSize);
}

void makeHome(const QString& home)
{
    if (QFile::exists(home + "/.complete"))
        return;
    QDir(home).removeRecursively();
    std::fprintf(stderr, "bench_cleanup: making the home folder in %s\n", qPrintable(home));
    const char* apps[] = {"Zeta Notes", "Orbit Player", "Paint Studio", "Mail Pilot",  "Code Forge",
                          "Photo Lab",  "Sound Deck",   "Vector Pad",   "Note Keeper", "Term Plus"};
    for (const char* app : apps)
        put(home + "/Applications/" + QString(app).remove(' ') + ".AppImage", "ELF");
    int n = 0;
    // 60,000 library files outside Downloads.
    for (int i = 0; i < 20000; ++i, ++n)
        put(QString("%1/Documents/project%2/report-%3.pdf").arg(home).arg(i % 200).arg(i), "pdf");
    for (int i = 0; i < 15000; ++i, ++n)
        put(QString("%1/Pictures/%2/IMG_%3.jpg").arg(home).arg(2010 + i % 15).arg(i), "jpg");
    for (int i = 0; i < 6000; ++i, ++n)
        put(QString("%1/Pictures/Screenshots/Screenshot from 2025-%2.png").arg(home).arg(i), "png");
    for (int i = 0; i < 2000; ++i, ++n)
        put(QString("%1/Desktop/Screenshot %2.png").arg(home).arg(i), "png");
    for (int i = 0; i < 12000; ++i, ++n)
        put(QString("%1/Music/Artist %2/track-%3.mp3").arg(home).arg(i % 300).arg(i), "mp3");
    for (int i = 0; i < 5000; ++i, ++n)
        put(QString("%1/Videos/clip-%2.mp4").arg(home).arg(i), "mp4", i % 10 == 0 ? 600'000'000 + i : 0);
    // 5,000 downloads.
    for (int i = 0; i < 5000; ++i) {
        QString name;
        qint64 sparse = 0;
        switch (i % 8) {
        case 0: name = QString("%1-%2.dmg").arg(QString(apps[i % 10]).remove(' ')).arg(i); break;
        case 1: name = QString("tool_%1_amd64.deb").arg(i); break;
        case 2: name = QString("setup-%1.zip").arg(i); break;
        case 3: name = QString("photos-%1.zip").arg(i); break;
        case 4:
            name = QString("dataset-%1.bin").arg(i);
            sparse = 1'100'000'000;
            break;
        default: name = QString("file-%1.txt").arg(i); break;
        }
        put(home + "/Downloads/" + name, "data", sparse);
    }
    put(home + "/.complete", "1");
}

template <typename Pred>
bool waitFor(Pred pred, int timeoutMs)
{
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!pred()) {
        if (Clock::now() > end)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

void measure(LibraryStore& store, UserDefaults& defaults, const char* mode, int runs)
{
    SmartCleanup engine;
    engine.setDefaults(&defaults);
    std::vector<double> times, stalls, cpu;
    qsizetype items = 0;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer sinceTick;
        qint64 longest = 0;
        QTimer ticker;
        ticker.setInterval(1);
        QObject::connect(&ticker, &QTimer::timeout, [&] { longest = std::max(longest, sinceTick.restart()); });
        bool done = false;
        const auto t0 = Clock::now();
        const double cpu0 = cpuMs();
        sinceTick.start();
        ticker.start();
        [](SmartCleanup& e, LibraryStore* s, bool* flag) -> QCoro::Task<> {
            auto scanning = e.refresh(s);
            co_await std::move(scanning);
            *flag = true;
        }(engine, &store, &done);
        waitFor([&] { return done; }, 120000);
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        ticker.stop();
        longest = std::max(longest, sinceTick.elapsed());
        times.push_back(ms);
        cpu.push_back(cpuMs() - cpu0);
        stalls.push_back(double(longest));
        items = 0;
        for (const CleanupSuggestion& c : engine.cards())
            items += c.items.size();
    }
    const double worstTime = *std::max_element(times.begin(), times.end());
    const double worstStall = *std::max_element(stalls.begin(), stalls.end());
    std::sort(times.begin(), times.end());
    std::sort(cpu.begin(), cpu.end());
    std::printf("  %-8s suggestions: median %.1f ms, worst %.1f ms (goal < 200 ms), CPU time median %.1f ms; longest "
                "GUI-thread stall %.0f ms (goal <= 50 ms); %lld files on the cards, %d runs\n",
                mode, times[times.size() / 2], worstTime, cpu[cpu.size() / 2], worstStall,
                static_cast<long long>(items), runs);
    for (const CleanupSuggestion& c : engine.cards())
        std::printf("           %-12s %lld\n", qPrintable(c.id), static_cast<long long>(c.items.size()));
}

} // namespace

int main(int argc, char** argv)
{
    Memory::configureAllocator(); // as the application's main() sets it
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <work folder> [runs]\n", argv[0]);
        return 2;
    }
    const QString home = QDir(QString::fromLocal8Bit(argv[1])).absoluteFilePath(QStringLiteral("home"));
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;
    makeHome(home);
    qputenv("HOME", QFile::encodeName(home));
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    qputenv("XDG_DATA_HOME", QFile::encodeName(config.path() + "/data"));
    QCoreApplication app(argc, argv);
    UserDefaults defaults(config.filePath(QStringLiteral("d.json")));

    std::printf("clean-up suggestions on %s\n", qPrintable(home));
    {
        LibraryStore walk(defaults);
        walk.healthProbe = []() -> QCoro::Task<SpotlightHealth> { co_return SpotlightHealth::disabled; };
        walk.start();
        waitFor([&] { return !walk.isLoading() && walk.collections().size() == 8; }, 300000);
        std::printf("  walk mode: %lld records, %lld downloads\n", static_cast<long long>(walk.fallbackItems().size()),
                    static_cast<long long>(walk.downloads().size()));
        measure(walk, defaults, "walk", runs);
    }
    {
        LibraryStore live(defaults);
        live.healthProbe = []() -> QCoro::Task<SpotlightHealth> { co_return SpotlightHealth::healthy; };
        live.start();
        waitFor([&] { return !live.isLoading() && live.collections().size() == 8; }, 300000);
        if (live.dataSource() == LibraryStore::DataSource::spotlight)
            measure(live, defaults, "metadata", runs);
        else
            std::printf("  metadata mode: the store fell back to the walk\n");
    }
    return 0;
}
