// Times LibraryStore::performSearch on a generated home tree.
//
//   bench_search <root> [runs]
//
// The store's library folders are the tree's six standard folders (HOME is
// pointed at <root> before anything reads it). Walk mode: the store fills
// itself by the folder walk (60,000 records at most) and each search filters
// those records in memory. Metadata mode: the store's live queries over the
// process-wide metadata index serve the searches. Prints the median latency of
// a name search, a kind + date search and a size search in each mode.

#include "core/library/LibraryStore.h"
#include "core/search/NaturalQueryParser.h"
#include "platform/defaults/UserDefaults.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

template <typename Pred> bool waitFor(Pred pred, int timeoutMs)
{
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!pred()) {
        if (Clock::now() > end)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

QList<FileItem> runSearch(LibraryStore& store, const SearchFilter& filter, double* ms)
{
    QList<FileItem> out;
    bool done = false;
    const auto t0 = Clock::now();
    auto body = [](LibraryStore* s, SearchFilter f, QList<FileItem>* result, bool* flag) -> QCoro::Task<> {
        auto task = s->performSearch(f);
        *result = co_await std::move(task);
        *flag = true;
    };
    body(&store, filter, &out, &done);
    waitFor([&] { return done; }, 60000);
    *ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    return out;
}

void measure(LibraryStore& store, const char* mode, int runs)
{
    struct Case {
        const char* label;
        const char* phrase;
    };
    const Case cases[] = {
        {"name search", "budget"},
        {"kind + date search", "pdfs from this year"},
        {"size search", "files over 50 mb"},
    };
    for (const Case& c : cases) {
        const SearchFilter filter = NaturalQueryParser::parse(QString::fromUtf8(c.phrase));
        std::vector<double> times;
        qsizetype hits = 0;
        for (int i = 0; i < runs; ++i) {
            double ms = 0;
            hits = runSearch(store, filter, &ms).size();
            times.push_back(ms);
        }
        std::sort(times.begin(), times.end());
        std::printf("  %-8s %-20s median %8.2f ms  (%lld hits, %d runs)\n", mode, c.label, times[times.size() / 2],
                    static_cast<long long>(hits), runs);
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <root> [runs]\n", argv[0]);
        return 2;
    }
    const QByteArray root = QDir(QString::fromLocal8Bit(argv[1])).absolutePath().toLocal8Bit();
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 9;
    qputenv("HOME", root);
    qunsetenv("XDG_CONFIG_HOME");
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    QCoreApplication app(argc, argv);
    UserDefaults defaults(config.filePath(QStringLiteral("d.json")));

    std::printf("performSearch on %s\n", root.constData());
    {
        LibraryStore walk(defaults);
        walk.healthProbe = []() -> QCoro::Task<SpotlightHealth> { co_return SpotlightHealth::disabled; };
        walk.start();
        waitFor([&] { return !walk.isLoading() && walk.collections().size() == 8; }, 300000);
        std::printf("  walk mode: %lld records\n", static_cast<long long>(walk.fallbackItems().size()));
        measure(walk, "walk", runs);
    }
    {
        LibraryStore live(defaults);
        live.healthProbe = []() -> QCoro::Task<SpotlightHealth> { co_return SpotlightHealth::healthy; };
        live.start();
        waitFor([&] { return !live.isLoading() && live.collections().size() == 8; }, 300000);
        if (live.dataSource() == LibraryStore::DataSource::spotlight)
            measure(live, "metadata", runs);
        else
            std::printf("  metadata mode: the store fell back to the walk\n");
    }
    return 0;
}
