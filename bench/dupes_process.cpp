// The exact duplicate scan as a whole process, for comparing with the
// command-line duplicate finders on equal terms: walks a folder as the
// library's folder walk does (hidden entries skipped, links not followed,
// files that belong to a category), scans the records and prints each group's
// paths one a line, a blank line after each group.
//
//   dupes_process <folder> [--times]
//
// --times: the walk's and the scan's time on standard error, and the clock
// (CLOCK_MONOTONIC, ms) when main() is entered and when it returns, for a
// caller that times the whole process to see what loading and ending cost.
#include "core/spotlight/DirectoryScanner.h"
#include "features/duplicates/DuplicateScanner.h"
#include "platform/memory/Allocator.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <climits>
#include <cstdio>
#include <ctime>

#include <sys/resource.h>

namespace {

double monotonicMs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// Page faults of the calling thread so far.
long threadFaults()
{
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return u.ru_minflt + u.ru_majflt;
}

} // namespace

int main(int argc, char** argv)
{
    Memory::configureAllocator(); // as the application's main() sets it
    const double entered = monotonicMs();
    QCoreApplication app(argc, argv);
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: dupes_process <folder> [--times]\n");
        return 2;
    }
    DirectoryScanner walker;
    walker.roots = {QUrl::fromLocalFile(QDir(QFile::decodeName(argv[1])).absolutePath())};
    // Every file of the tree, at any depth, as the other finders see it.
    walker.limit = INT_MAX;
    walker.maxDepth = 1024;
    QElapsedTimer clock;
    clock.start();
    const long faultsBefore = threadFaults();
    const QList<FileItem> items = walker.walk();
    const qint64 walked = clock.nsecsElapsed();
    const long faultsWalked = threadFaults();
    const QList<QList<FileItem>> groups = DuplicateScanner::exactGroups(items, {}, {});
    const qint64 scanned = clock.nsecsElapsed();
    const long faultsScanned = threadFaults();

    static char buffer[1 << 16];
    std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
    for (const QList<FileItem>& group : groups) {
        for (const FileItem& item : group) {
            const QByteArray path = QFile::encodeName(item.path);
            std::fwrite(path.constData(), 1, size_t(path.size()), stdout);
            std::fputc('\n', stdout);
        }
        std::fputc('\n', stdout);
    }
    std::fflush(stdout);
    if (argc == 3)
        std::fprintf(
            stderr,
            "walk: %lld files in %.1f ms; scan: %lld groups in %.1f ms; printed in %.1f ms; "
            "main entered at %.3f, returns at %.3f; page faults of this thread: %ld before the walk, %ld in it, "
            "%ld in the scan\n",
            qint64(items.size()), walked / 1e6, qint64(groups.size()), (scanned - walked) / 1e6,
            (clock.nsecsElapsed() - scanned) / 1e6, entered, monotonicMs(), faultsBefore, faultsWalked - faultsBefore,
            faultsScanned - faultsWalked);
    return 0;
}
