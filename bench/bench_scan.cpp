// Times the folder walk against find and fd on one generated home tree, on
// equal terms: the same six standard folders, the same files (hidden files and
// the insides of packages left out on every side; no ignore files), and the
// same facts (names only, or names and sizes).
//
//   bench_scan <root> [runs]   the walk of <root>'s six standard folders (every
//                              file, no depth limit), in this process and as a
//                              whole process of its own, side by side with
//                              `fdfind --no-ignore -t f` (names only; with
//                              `-S +0b` it reads every size) and
//                              `find ... -printf` (names only; sizes), warm
//                              cache; prints each median, the files each lists
//                              and both terms of every ratio.
//   bench_scan --walk <root>   one walk as a whole process; prints the count and
//                              ends, keeping the records (as the library does).
//   bench_scan --rss <root>    one walk with the library's limit (60000 records)
//                              in a fresh process; prints the peak resident size.

#include "MachineLoad.h"
#include "RunCountingLines.h"
#include "core/spotlight/DirectoryScanner.h"
#include "core/spotlight/LibraryScopes.h"
#include "platform/memory/Allocator.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

long peakRssKiB()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return -1;
}

struct Result {
    const char* label;
    long files = 0;
    std::vector<double> times;
    double median() const
    {
        std::vector<double> t = times;
        std::sort(t.begin(), t.end());
        return t.empty() ? 0 : t[t.size() / 2];
    }
};

DirectoryScanner scannerFor(const QString& root, int limit)
{
    DirectoryScanner s;
    for (const char* folder : {"Desktop", "Documents", "Downloads", "Pictures", "Videos", "Music"})
        s.roots << QUrl::fromLocalFile(root + QLatin1Char('/') + QLatin1String(folder));
    s.limit = limit;
    if (limit == INT_MAX)
        s.maxDepth = 1 << 20; // every level, as the peers go
    return s;
}

int rssMode(const QString& root)
{
    const long before = peakRssKiB();
    const DirectoryScanner s = scannerFor(root, 60000);
    const auto t0 = Clock::now();
    const QList<FileItem> items = s.walk();
    const auto t1 = Clock::now();
    const long after = peakRssKiB();
    std::printf("limit 60000: %lld records in %.3f s; peak resident size %.1f MiB (%.1f MiB before the walk)\n",
                (long long)items.size(), seconds(t0, t1), after / 1024.0, before / 1024.0);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    Memory::configureAllocator(); // as the application's main() sets it
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() >= 3 && args[1] == QLatin1String("--rss"))
        return rssMode(QDir(args[2]).absolutePath());
    if (args.size() >= 3 && args[1] == QLatin1String("--walk")) {
        // The records are the walk's product, kept by whoever asked for them
        // (the library keeps them for the whole session): the process ends
        // without taking them apart, as a lister ends without its output.
        const QList<FileItem>* kept = new QList<FileItem>(scannerFor(QDir(args[2]).absolutePath(), INT_MAX).walk());
        std::printf("%lld\n", (long long)kept->size());
        std::fflush(stdout);
        _exit(0);
    }
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: bench_scan <root> [runs] | bench_scan --walk <root> | bench_scan --rss <root>\n");
        return 2;
    }
    const QString root = QDir(args[1]).absolutePath();
    const int runs = args.size() >= 3 ? std::max(1, args[2].toInt()) : 5;
    const std::string rootStd = root.toStdString();

    const DirectoryScanner scanner = scannerFor(root, INT_MAX);
    std::vector<std::string> folders;
    for (const QUrl& u : scanner.roots)
        folders.push_back(u.toLocalFile().toStdString());
    // What the walk leaves out, said to each peer: hidden entries and the
    // insides of packages (a package is one item to the walk).
    std::vector<std::string> packages;
    for (const QString& e : LibraryScopes::packageExtensions())
        packages.push_back("*." + e.toStdString());
    std::sort(packages.begin(), packages.end());
    auto findCmd = [&](const char* format) {
        std::vector<std::string> cmd{"find"};
        cmd.insert(cmd.end(), folders.begin(), folders.end());
        cmd.insert(cmd.end(), {"-mindepth", "1", "(", "-name", ".*"});
        for (const std::string& p : packages)
            cmd.insert(cmd.end(), {"-o", "-iname", p});
        cmd.insert(cmd.end(), {")", "-prune", "-o", "-type", "f", "-printf", format});
        return cmd;
    };
    auto fdCmd = [&](bool sizes) {
        std::vector<std::string> cmd{"fdfind", "--no-ignore", "-t", "f"};
        for (const std::string& p : packages)
            cmd.insert(cmd.end(), {"-E", p});
        if (sizes)
            cmd.insert(cmd.end(), {"-S", "+0b"}); // a size test: fd reads every file's size
        cmd.push_back(".");
        cmd.insert(cmd.end(), folders.begin(), folders.end());
        return cmd;
    };
    const std::string self = QCoreApplication::applicationFilePath().toStdString();

    Result scan{"walk, in this process", 0, {}};
    Result walkProcess{"walk, whole process", 0, {}};
    Result fdNames{"fdfind --no-ignore -t f", 0, {}};
    Result fdSizes{"fdfind --no-ignore -t f -S +0b", 0, {}};
    Result findNames{"find -printf '%p'", 0, {}};
    Result findSizes{"find -printf '%s %p'", 0, {}};
    const std::vector<std::pair<Result*, std::vector<std::string>>> commands{{&walkProcess, {self, "--walk", rootStd}},
                                                                             {&fdNames, fdCmd(false)},
                                                                             {&fdSizes, fdCmd(true)},
                                                                             {&findNames, findCmd("%p\n")},
                                                                             {&findSizes, findCmd("%s %p\n")}};

    // Warm the caches once with each.
    scan.files = scanner.walk().size();
    for (const auto& [result, cmd] : commands)
        result->files = runCountingLines(cmd);
    if (walkProcess.files >= 0)
        walkProcess.files = scan.files; // it prints one line: the count

    for (int r = 0; r < runs; ++r) {
        auto t0 = Clock::now();
        const qsizetype n = scanner.walk().size();
        auto t1 = Clock::now();
        scan.times.push_back(seconds(t0, t1));
        scan.files = n;
        for (const auto& [result, cmd] : commands) {
            if (result->files < 0)
                continue;
            t0 = Clock::now();
            const long lines = runCountingLines(cmd);
            t1 = Clock::now();
            if (result != &walkProcess)
                result->files = lines;
            result->times.push_back(seconds(t0, t1));
        }
    }

    std::printf("tree %s, six folders, no hidden entries, no package insides, warm cache, median of %d runs, %d "
                "hardware threads, "
                "load %.1f\n",
                rootStd.c_str(), runs, int(std::thread::hardware_concurrency()), machineLoad());
    std::printf("(the walk's count is its records: files with a category, and packages as one each)\n");
    std::printf("%-34s %10s %10s %14s\n", "", "files", "seconds", "files/second");
    for (const Result* r : {&scan, &walkProcess, &fdNames, &fdSizes, &findNames, &findSizes}) {
        if (r->files < 0 || r->times.empty()) {
            std::printf("%-34s %10s\n", r->label, "not run");
            continue;
        }
        std::printf("%-34s %10ld %10.3f %14.0f\n", r->label, r->files, r->median(), r->files / r->median());
    }
    auto ratio = [&](const Result& ours, const Result& other, const char* goal) {
        if (ours.times.empty() || other.times.empty() || other.files < 0)
            return;
        std::printf("%-22s / %-32s %.3f s / %.3f s = %.2f  (goal: at most %s)\n", ours.label, other.label,
                    ours.median(), other.median(), ours.median() / other.median(), goal);
    };
    ratio(walkProcess, fdNames, "0.8");
    ratio(walkProcess, fdSizes, "0.8");
    ratio(scan, fdNames, "0.8");
    ratio(scan, fdSizes, "0.8");
    ratio(walkProcess, findNames, "1");
    ratio(walkProcess, findSizes, "1");
    return 0;
}
