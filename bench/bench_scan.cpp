// Times the folder walk against find and fd on one generated home tree.
//
//   bench_scan <root> [runs]   walk <root>'s six standard folders with the limit
//                              raised to take every file, side by side with
//                              `find <root> -type f -printf '%s %T@ %p\n'` and
//                              `fdfind -u -t f . <root>`, on the whole tree and
//                              on the same six folders, warm cache; prints the
//                              median time, files per second and the ratios.
//   bench_scan --rss <root>    one walk with the library's limit (60000 records)
//                              in a fresh process; prints the peak resident size.

#include "core/spotlight/DirectoryScanner.h"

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

// Runs a command, reads its standard output to the end and counts the lines.
// Returns -1 when the command cannot run.
long runCountingLines(const std::vector<std::string>& args)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        return -1;
    }
    long lines = 0;
    std::vector<char> buf(1 << 16);
    for (;;) {
        const ssize_t n = ::read(fds[0], buf.data(), buf.size());
        if (n <= 0)
            break;
        lines += std::count(buf.data(), buf.data() + n, '\n');
    }
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return lines;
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
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() >= 3 && args[1] == QLatin1String("--rss"))
        return rssMode(QDir(args[2]).absolutePath());
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: bench_scan <root> [runs] | bench_scan --rss <root>\n");
        return 2;
    }
    const QString root = QDir(args[1]).absolutePath();
    const int runs = args.size() >= 3 ? std::max(1, args[2].toInt()) : 5;
    const std::string rootStd = root.toStdString();

    const DirectoryScanner scanner = scannerFor(root, INT_MAX);
    std::vector<std::string> folders;
    for (const QUrl& u : scanner.roots)
        folders.push_back(u.toLocalFile().toStdString());
    auto findCmd = [](std::vector<std::string> where) {
        where.insert(where.begin(), "find");
        for (const char* a : {"-type", "f", "-printf", "%s %T@ %p\n"})
            where.push_back(a);
        return where;
    };
    auto fdCmd = [](const std::vector<std::string>& where) {
        std::vector<std::string> cmd{"fdfind", "-u", "-t", "f", "."};
        cmd.insert(cmd.end(), where.begin(), where.end());
        return cmd;
    };

    Result scan{"DirectoryScanner.scan() (6 folders)", 0, {}};
    Result find{"find -type f -printf (whole tree)", 0, {}};
    Result fd{"fdfind -u -t f (whole tree)", 0, {}};
    Result find6{"find -type f -printf (6 folders)", 0, {}};
    Result fd6{"fdfind -u -t f (6 folders)", 0, {}};
    const std::vector<std::pair<Result*, std::vector<std::string>>> commands{
        {&find, findCmd({rootStd})}, {&fd, fdCmd({rootStd})}, {&find6, findCmd(folders)}, {&fd6, fdCmd(folders)}};

    // Warm the caches once with each.
    scan.files = scanner.walk().size();
    for (const auto& [result, cmd] : commands)
        result->files = runCountingLines(cmd);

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
            result->files = runCountingLines(cmd);
            t1 = Clock::now();
            result->times.push_back(seconds(t0, t1));
        }
    }

    std::printf("tree %s, warm cache, median of %d runs, %d hardware threads\n", rootStd.c_str(), runs,
                int(std::thread::hardware_concurrency()));
    std::printf("%-38s %10s %10s %14s\n", "", "files", "seconds", "files/second");
    for (const Result* r : {&scan, &find, &fd, &find6, &fd6}) {
        if (r->files < 0 || r->times.empty()) {
            std::printf("%-38s %10s\n", r->label, "not run");
            continue;
        }
        std::printf("%-38s %10ld %10.3f %14.0f\n", r->label, r->files, r->median(), r->files / r->median());
    }
    auto ratio = [&](const char* label, const Result& other, const char* goal) {
        if (!other.times.empty())
            std::printf("scan time / %-26s %.2f (goal: at most %s)\n", label, scan.median() / other.median(), goal);
    };
    ratio("find time (whole tree):", find, "1");
    ratio("fdfind time (whole tree):", fd, "1.5");
    ratio("find time (6 folders):", find6, "1");
    ratio("fdfind time (6 folders):", fd6, "1.5");
    return 0;
}
