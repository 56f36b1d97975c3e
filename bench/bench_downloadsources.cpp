// Download sources, measured.
//
//   bench_downloadsources <work folder> [--files N] [--runs R]
//
// 1. Reading the origins of a Downloads folder of N files (default 5,000) in
//    one batch, off the GUI thread: files made once in <work>/downloads, each
//    with an origin attribute (a mix of known sites, a browser's own record,
//    unknown domains and files with no attribute). Each run starts from an
//    empty cache; reports the time from the request to the revision change,
//    the revision changes per batch and the longest GUI-thread stall seen by a
//    1 ms timer meanwhile.
// 2. Grouping the same files for the Sources page once every origin is known.
#include "core/model/FileItem.h"
#include "features/downloadsources/SmartDownloadSources.h"
#include "platform/memory/Allocator.h"
#include "platform/xattr/ExtendedAttributes.h"

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include <sys/xattr.h>

namespace {

struct Figures {
    std::vector<double> values;
    void add(double v) { values.push_back(v); }
    double median() const
    {
        std::vector<double> v = values;
        std::sort(v.begin(), v.end());
        return v.empty() ? 0 : v[v.size() / 2];
    }
    double minimum() const { return values.empty() ? 0 : *std::min_element(values.begin(), values.end()); }
    double maximum() const { return values.empty() ? 0 : *std::max_element(values.begin(), values.end()); }
};

void print(const char* what, const Figures& f, const char* unit)
{
    std::printf("  %-44s min %8.2f  median %8.2f  max %8.2f %s\n", what, f.minimum(), f.median(), f.maximum(), unit);
}

// The folder of downloads with their attributes; false when the file system
// keeps no user attributes.
bool makeDownloads(const QString& folder, int count, QList<FileItem>& items)
{
    static const char* const urls[] = {
        "https://mail-attachment.googleusercontent.com/attachment/u/0/?ui=2",
        "https://files.slack.com/files-pri/T0/F0/report.pdf",
        "https://github.com/owner/project/releases/download/v1/tool.tar.gz",
        "https://cdn.discordapp.com/attachments/1/2/image.png",
        "https://www.dropbox.com/s/abc/file.zip?dl=1",
        "https://downloads.example-vendor.net/pkg/setup.deb",
        "https://static.some-news-site.co.uk/media/photo.jpg",
    };
    QDir().mkpath(folder);
    const bool made = QFile::exists(folder + "/.complete");
    for (int i = 0; i < count; ++i) {
        const QString path = QStringLiteral("%1/download-%2.bin").arg(folder).arg(i, 5, 10, QLatin1Char('0'));
        if (!made) {
            QFile f(path);
            if (!f.open(QIODevice::WriteOnly))
                return false;
            f.write("x");
            f.close();
            const QByteArray encoded = QFile::encodeName(path);
            // One file in eight has no attribute at all.
            if (i % 8 != 7) {
                const char* url = urls[i % std::size(urls)];
                if (::setxattr(encoded.constData(), ExtendedAttributes::originUrl, url, std::strlen(url), 0) != 0)
                    return false;
            }
        }
        FileItem item = FileItem::fromPath(path);
        item.size = 1;
        items.append(item);
    }
    if (!made) {
        QFile done(folder + "/.complete");
        done.open(QIODevice::WriteOnly);
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    Memory::configureAllocator(); // as the application's main() sets it
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: bench_downloadsources <work folder> [--files N] [--runs R]\n");
        return 2;
    }
    auto option = [&](const char* name, int fallback) {
        const qsizetype at = args.indexOf(QLatin1String(name));
        return at > 0 && at + 1 < args.size() ? args[at + 1].toInt() : fallback;
    };
    const int count = option("--files", 5000);
    const int runs = option("--runs", 9);

    QList<FileItem> items;
    if (!makeDownloads(args[1] + "/downloads", count, items)) {
        std::printf("download sources: the work folder keeps no user attributes; nothing measured\n");
        return 0;
    }

    SmartDownloadSources service;
    Figures read, stall, revisions, grouping;
    for (int r = 0; r < runs; ++r) {
        service.resetForTesting();
        // The GUI thread's longest gap between 1 ms ticks while the batch is read.
        QElapsedTimer tick;
        qint64 longest = 0;
        QTimer ticker;
        ticker.setInterval(1);
        QObject::connect(&ticker, &QTimer::timeout, [&] { longest = std::max(longest, tick.restart()); });
        const qint64 before = service.revision();
        QElapsedTimer clock;
        clock.start();
        tick.start();
        ticker.start();
        QCoro::waitFor(service.prefetch(items));
        const double ms = double(clock.nsecsElapsed()) / 1e6;
        ticker.stop();
        read.add(ms);
        stall.add(double(longest));
        revisions.add(double(service.revision() - before));

        clock.restart();
        const QList<SmartDownloadSources::Group> groups = service.group(items);
        grouping.add(double(clock.nsecsElapsed()) / 1e6);
        if (r == 0)
            std::printf("download sources: %d files, %lld groups\n", count, qlonglong(groups.size()));
    }
    print("read origins of one batch (request → revision)", read, "ms");
    print("longest GUI-thread stall meanwhile", stall, "ms");
    print("revision changes per batch", revisions, "");
    print("group for the Sources page", grouping, "ms");
    return 0;
}
