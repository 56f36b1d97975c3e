// The exact duplicate scan as a whole process, for comparing with the
// command-line duplicate finders on equal terms: walks a folder as the
// library's folder walk does (hidden entries skipped, links not followed,
// files that belong to a category), scans the records and prints each group's
// paths one a line, a blank line after each group.
//
//   dupes_process <folder> [--times]
//
// --times: the walk's and the scan's time on standard error.
#include "core/spotlight/DirectoryScanner.h"
#include "features/duplicates/DuplicateScanner.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <climits>
#include <cstdio>

int main(int argc, char** argv)
{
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
    const QList<FileItem> items = walker.walk();
    const qint64 walked = clock.nsecsElapsed();
    const QList<QList<FileItem>> groups = DuplicateScanner::exactGroups(items, {}, {});
    if (argc == 3)
        std::fprintf(stderr, "walk: %lld files in %.1f ms; scan: %lld groups in %.1f ms\n", qint64(items.size()),
                     walked / 1e6, qint64(groups.size()), (clock.nsecsElapsed() - walked) / 1e6);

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
    return 0;
}
