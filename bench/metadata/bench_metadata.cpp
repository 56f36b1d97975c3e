// Measures the metadata index on a generated tree (or one given with --tree):
//   first gather   time from making the library's nine live queries (eight
//                  categories counting all, and the recents) until each has
//                  delivered its first snapshot, in a fresh process (and that
//                  process from its start to its end), against one
//                  `fdfind --no-ignore` listing of the same tree as a whole
//                  process: the same entries (files and folders, no hidden
//                  ones, no ignore files), each side's count printed; and
//                  against the same listing made to read one statx per entry
//                  (a date test), as the index reads sizes and dates; runs
//                  interleaved, the machine's load printed beside;
//   start to gather with --startup BENCH_STARTUP: the application's start on
//                  the tree as its home (bench_startup) from process start to
//                  its first complete gather, against one `fdfind` reading
//                  each entry's status over the same six folders as a whole
//                  process, runs interleaved;
//   update latency time from creating a file in a covered folder until the
//                  images query delivers a snapshot that holds it;
//   memory         resident bytes the index adds per file, and the index's
//                  own count of its tables.
//
//   bench_metadata [--tree DIR] [--files N] [--samples K] [--keep] [--startup BENCH_STARTUP]

#include "../MachineLoad.h"
#include "core/model/FileCategory.h"
#include "core/spotlight/SpotlightQuery.h"
#include "platform/contenttypes/ContentType.h"
#include "platform/memory/Allocator.h"
#include "platform/metadata/MetadataIndex.h"
#include "platform/metadata/MetadataQuery.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <malloc.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void say(const QString& line)
{
    std::fputs(qPrintable(line + '\n'), stdout);
    std::fflush(stdout);
}

qint64 residentBytes()
{
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> parts = f.readAll().split(' ');
    return parts.size() > 1 ? parts[1].toLongLong() * ::sysconf(_SC_PAGESIZE) : 0;
}

// A home-like tree: six top folders, nested up to four levels, about 25 files
// a folder, with the extensions of a typical user's files and dates spread
// over two years.
qint64 generateTree(const QString& root, qint64 files)
{
    struct Kind {
        const char* stem;
        const char* exts[4];
        int weight;
    };
    const Kind kinds[] = {
        {"IMG", {"jpg", "png", "heic", "webp"}, 30},
        {"Screenshot from 2024", {"png", "png", "png", "png"}, 3},
        {"report", {"pdf", "docx", "txt", "md"}, 22},
        {"sheet", {"xlsx", "csv", "ods", "odt"}, 5},
        {"clip", {"mp4", "mkv", "mov", "webm"}, 5},
        {"song", {"mp3", "flac", "m4a", "ogg"}, 10},
        {"backup", {"zip", "tar", "gz", "7z"}, 5},
        {"setup", {"deb", "AppImage", "iso", "rpm"}, 2},
        {"launcher", {"desktop", "desktop", "desktop", "desktop"}, 1},
        {"data", {"json", "log", "bin", "dat"}, 17},
    };
    int totalWeight = 0;
    for (const Kind& k : kinds)
        totalWeight += k.weight;
    std::mt19937_64 rng(42);
    const char* tops[] = {"Desktop", "Documents", "Downloads", "Pictures", "Videos", "Music"};
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    qint64 made = 0;
    int folderNo = 0;
    QList<QByteArray> folders;
    for (const char* top : tops)
        folders << QFile::encodeName(root + '/' + top);
    for (const QByteArray& f : std::as_const(folders))
        ::mkdir(f.constData(), 0755);
    while (made < files) {
        // A new folder under a random existing one, at most four levels deep.
        const QByteArray parent = folders[qsizetype(rng() % quint64(folders.size()))];
        QByteArray folder = parent;
        if (parent.count('/') - QFile::encodeName(root).count('/') < 5) {
            folder = parent + "/folder " + QByteArray::number(++folderNo);
            if (::mkdir(folder.constData(), 0755) == 0)
                folders << folder;
            else
                folder = parent;
        }
        for (int i = 0; i < 25 && made < files; ++i, ++made) {
            int pick = int(rng() % quint64(totalWeight));
            const Kind* kind = kinds;
            for (const Kind& k : kinds) {
                if (pick < k.weight) {
                    kind = &k;
                    break;
                }
                pick -= k.weight;
            }
            const QByteArray path =
                folder + '/' + kind->stem + '_' + QByteArray::number(made) + '.' + kind->exts[rng() % 4];
            const int fd = ::open(path.constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
            if (fd < 0)
                continue;
            const QByteArray body(int(rng() % 512), 'x');
            if (!body.isEmpty() && ::write(fd, body.constData(), size_t(body.size())) < 0)
                ::perror("write");
            struct timespec ts[2];
            ts[0].tv_sec = ts[1].tv_sec = time_t(now - qint64(rng() % (2 * 365 * 86400)));
            ts[0].tv_nsec = ts[1].tv_nsec = 0;
            ::futimens(fd, ts);
            ::close(fd);
        }
    }
    return made;
}

double median(QList<double> v)
{
    if (v.isEmpty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The library's nine queries, as the library store makes them.
struct Library {
    std::vector<std::shared_ptr<SpotlightQuery>> queries;
    std::vector<std::shared_ptr<SpotlightQuery::Stream>> streams;
};

Library makeLibrary(const QString& root)
{
    Library lib;
    const QList<QUrl> scopes{QUrl::fromLocalFile(root)};
    for (FileCategory c : FileCategory::allCases()) {
        lib.queries.push_back(SpotlightQuery::forCategory(c, scopes, 3000));
    }
    const QDateTime cut = QDateTime::currentDateTimeUtc().addDays(-30);
    QList<MetadataPredicate> types, dates;
    for (const char* t : {"public.data", "public.content"})
        types << MetadataPredicate::equal("kMDItemContentTypeTree", QString::fromLatin1(t));
    for (const char* a : {"kMDItemFSContentChangeDate", "kMDItemDateAdded", "kMDItemLastUsedDate"})
        dates << MetadataPredicate::comparison(QString::fromLatin1(a), MetadataPredicate::Operator::greaterOrEqual,
                                               cut);
    lib.queries.push_back(SpotlightQuery::create(
        MetadataPredicate::andOf({MetadataPredicate::orOf(types), MetadataPredicate::orOf(dates)}), scopes, 240,
        [](const FileItem& f) { return !f.categories.isEmpty(); }, false));
    for (auto& q : lib.queries)
        lib.streams.push_back(q->updates(true));
    return lib;
}

QCoro::Task<void> awaitFirst(std::shared_ptr<SpotlightQuery::Stream> s, int* pending, QEventLoop* loop, qint64* counted)
{
    const std::optional<SpotlightSnapshot> first = co_await s->next();
    if (first && counted)
        *counted += first->totalCount;
    if (--*pending == 0)
        loop->quit();
}

int childGather(const QString& root)
{
    QElapsedTimer t;
    t.start();
    Library lib = makeLibrary(root);
    int pending = int(lib.streams.size());
    QEventLoop loop;
    // The files the categories count (what the library's sidebar adds up);
    // the last stream is the recent files, which count nothing of their own.
    qint64 counted = 0;
    for (size_t i = 0; i < lib.streams.size(); ++i)
        awaitFirst(lib.streams[i], &pending, &loop, i + 1 < lib.streams.size() ? &counted : nullptr);
    if (pending > 0)
        loop.exec();
    say(QStringLiteral("gather_ms %1").arg(t.nsecsElapsed() / 1e6, 0, 'f', 1));
    say(QStringLiteral("library_files %1").arg(counted));
    say(QStringLiteral("index_files %1").arg(MetadataIndex::shared().stats().files));
    for (auto& s : lib.streams)
        s->cancel();
    return 0;
}

int childMemory(const QString& root)
{
    // Warm up what any first crawl loads once: the MIME database behind the
    // content types, the walker threads and their buffers.
    for (const char* n : {"a.unknownext", "b.qwerty", "c.x3f", "d.kra"})
        ContentType::forFileName(QString::fromLatin1(n));
    QTemporaryDir warm;
    for (int i = 0; i < 64; ++i)
        QDir().mkpath(warm.path() + QStringLiteral("/w%1/x").arg(i));
    auto crawl = [](const QString& scope) {
        MetadataQuery q;
        q.setPredicate(MetadataPredicate::orOf({}));
        q.setSearchScopes({scope});
        QEventLoop loop;
        QObject::connect(&q, &MetadataQuery::gatheringFinished, &loop, &QEventLoop::quit);
        q.start();
        loop.exec();
    };
    crawl(warm.path());
    ::malloc_trim(0);
    const MetadataIndex::Stats before = MetadataIndex::shared().stats();
    const qint64 rssBefore = residentBytes();
    crawl(root);
    ::malloc_trim(0);
    const qint64 rssAfter = residentBytes();
    const MetadataIndex::Stats after = MetadataIndex::shared().stats();
    const qint64 files = after.files - before.files;
    say(QStringLiteral("index_files %1").arg(files));
    say(QStringLiteral("rss_bytes_per_file %1")
            .arg(double(rssAfter - rssBefore) / double(std::max<qint64>(1, files)), 0, 'f', 1));
    say(QStringLiteral("table_bytes_per_file %1")
            .arg(double(after.memoryBytes - before.memoryBytes) / double(std::max<qint64>(1, files)), 0, 'f', 1));
    say(QStringLiteral("watched_folders %1 polled_folders %2").arg(after.watchedFolders).arg(after.polledFolders));
    return 0;
}

QMap<QString, QString> runChild(const QString& mode, const QString& root, double* wholeMs = nullptr)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer t;
    t.start();
    p.start(QCoreApplication::applicationFilePath(), {mode, root});
    p.waitForFinished(-1);
    if (wholeMs)
        *wholeMs = t.nsecsElapsed() / 1e6;
    QMap<QString, QString> out;
    for (const QByteArray& line : p.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> parts = line.split(' ');
        for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
            out.insert(QString::fromUtf8(parts[i]), QString::fromUtf8(parts[i + 1]));
    }
    return out;
}

// One fdfind listing of what the index holds of the tree: files and folders,
// hidden ones left out, no ignore files. With `statEach`, a date test every
// entry passes makes it read each entry's status, as the index does. Its time
// as a whole process; the entries it listed in `entries`.
double timeFd(const QStringList& roots, bool statEach, qint64* entries = nullptr)
{
    QElapsedTimer t;
    QProcess p;
    QStringList args{"--no-ignore"};
    if (statEach)
        args << "--changed-before"
             << "2100-01-01";
    args << "." << roots;
    t.start();
    p.start(QStringLiteral("fdfind"), args);
    qint64 lines = 0;
    while (p.state() != QProcess::NotRunning || p.bytesAvailable() > 0) {
        p.waitForReadyRead(100);
        lines += p.readAllStandardOutput().count('\n');
    }
    if (p.exitStatus() != QProcess::NormalExit)
        return -1;
    if (entries)
        *entries = lines;
    return t.nsecsElapsed() / 1e6;
}

// The application's start on `root` as its home (bench_startup): the time
// from its process start to its first complete gather, as it prints it; -1
// when it printed none.
double timeStartToGather(const QString& benchStartup, const QString& root)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(benchStartup, {root});
    p.waitForFinished(-1);
    for (const QByteArray& line : p.readAllStandardOutput().split('\n')) {
        const qsizetype at = line.indexOf("first complete gather");
        if (at < 0)
            continue;
        const QList<QByteArray> words = line.mid(at + 21).simplified().split(' ');
        bool ok = false;
        const double ms = words.value(0).toDouble(&ok);
        return ok ? ms : -1;
    }
    return -1;
}

QCoro::Task<void> measureLatency(const QString& root, int samples, QList<double>* out)
{
    Library lib = makeLibrary(root);
    for (auto& s : lib.streams)
        co_await s->next();
    const auto images = lib.streams[size_t(int(FileCategory::images))];
    // Keep the other streams drained, as the library store does.
    for (size_t i = 0; i < lib.streams.size(); ++i) {
        if (int(i) == int(FileCategory::images))
            continue;
        [](std::shared_ptr<SpotlightQuery::Stream> s) -> QCoro::Task<void> {
            while (co_await s->next()) {
            }
        }(lib.streams[i]);
    }
    const QString folder = root + QStringLiteral("/Pictures");
    for (int i = 0; i < samples; ++i) {
        // Let the previous change settle first.
        QEventLoop pause;
        QTimer::singleShot(1500, &pause, &QEventLoop::quit);
        pause.exec();
        const QString path =
            folder + QStringLiteral("/latency-%1-%2.png").arg(QCoreApplication::applicationPid()).arg(i);
        QElapsedTimer t;
        t.start();
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.close();
        while (auto snapshot = co_await images->next()) {
            const bool holds = std::any_of(snapshot->items.begin(), snapshot->items.end(),
                                           [&](const FileItem& it) { return it.path == path; });
            if (holds)
                break;
        }
        out->append(t.nsecsElapsed() / 1e6);
        QFile::remove(path);
    }
    for (auto& s : lib.streams)
        s->cancel();
}

} // namespace

int main(int argc, char** argv)
{
    Memory::configureAllocator(); // as the application's main() sets it
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 3 && args[1] == QLatin1String("--child-gather"))
        return childGather(args[2]);
    if (args.size() == 3 && args[1] == QLatin1String("--child-memory"))
        return childMemory(args[2]);

    QString tree, benchStartup;
    qint64 files = 200000;
    int samples = 3;
    bool keep = false;
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--tree") && i + 1 < args.size())
            tree = args[++i];
        else if (args[i] == QLatin1String("--files") && i + 1 < args.size())
            files = args[++i].toLongLong();
        else if (args[i] == QLatin1String("--samples") && i + 1 < args.size())
            samples = std::max(1, args[++i].toInt());
        else if (args[i] == QLatin1String("--keep"))
            keep = true;
        else if (args[i] == QLatin1String("--startup") && i + 1 < args.size())
            benchStartup = args[++i];
    }
    QTemporaryDir generated;
    generated.setAutoRemove(!keep);
    if (tree.isEmpty()) {
        tree = generated.path();
        say(QStringLiteral("generating %1 files in %2").arg(files).arg(tree));
        QElapsedTimer g;
        g.start();
        files = generateTree(tree, files);
        say(QStringLiteral("generated in %1 s").arg(g.elapsed() / 1000.0, 0, 'f', 1));
    }

    qint64 fdEntries = 0, fdStatEntries = 0;
    timeFd({tree}, false, &fdEntries); // warm the caches for all
    timeFd({tree}, true, &fdStatEntries);
    QList<double> fd, fdStat, gather, gatherProcess;
    QString indexFiles, libraryFiles;
    const double loadBefore = machineLoad();
    for (int i = 0; i < samples; ++i) {
        fd << timeFd({tree}, false);
        fdStat << timeFd({tree}, true);
        double whole = 0;
        const QMap<QString, QString> r = runChild(QStringLiteral("--child-gather"), tree, &whole);
        gather << r.value(QStringLiteral("gather_ms")).toDouble();
        gatherProcess << whole;
        indexFiles = r.value(QStringLiteral("index_files"));
        libraryFiles = r.value(QStringLiteral("library_files"));
    }
    const double loadAfter = machineLoad();

    // The application's start to its first complete gather, against fdfind
    // over the folders its library covers in this home.
    QList<double> fdSix, startToGather;
    double loadStartBefore = 0, loadStartAfter = 0;
    qint64 fdSixEntries = 0;
    if (!benchStartup.isEmpty()) {
        QStringList six;
        for (const char* f : {"Desktop", "Documents", "Downloads", "Pictures", "Videos", "Music"})
            if (QFileInfo(tree + '/' + QLatin1String(f)).isDir())
                six << tree + '/' + QLatin1String(f);
        timeFd(six, true, &fdSixEntries);
        loadStartBefore = machineLoad();
        for (int i = 0; i < samples; ++i) {
            fdSix << timeFd(six, true);
            const double ms = timeStartToGather(benchStartup, tree);
            if (ms >= 0)
                startToGather << ms;
        }
        loadStartAfter = machineLoad();
    }
    const QMap<QString, QString> mem = runChild(QStringLiteral("--child-memory"), tree);
    QList<double> latency;
    QCoro::waitFor(measureLatency(tree, std::max(5, samples * 2), &latency));

    const double fdMs = median(fd), fdStatMs = median(fdStat), gatherMs = median(gather),
                 processMs = median(gatherProcess);
    say(QStringLiteral("tree: %1 (%2 records in the index, %3 files counted by the library's categories, %4 entries "
                       "listed by fdfind, %5 with a statx each)")
            .arg(tree, indexFiles, libraryFiles)
            .arg(fdEntries)
            .arg(fdStatEntries));
    say(QStringLiteral("machine load: %1 before the runs, %2 after")
            .arg(loadBefore, 0, 'f', 1)
            .arg(loadAfter, 0, 'f', 1));
    say(QStringLiteral("fdfind --no-ignore (whole process):   median %1 ms over %2 runs")
            .arg(fdMs, 0, 'f', 1)
            .arg(fd.size()));
    say(QStringLiteral("fdfind, one statx per entry:          median %1 ms over %2 runs")
            .arg(fdStatMs, 0, 'f', 1)
            .arg(fdStat.size()));
    say(QStringLiteral("first gather, 9 queries (in process): median %1 ms over %2 runs")
            .arg(gatherMs, 0, 'f', 1)
            .arg(gather.size()));
    say(QStringLiteral("first gather, whole process:          median %1 ms over %2 runs")
            .arg(processMs, 0, 'f', 1)
            .arg(gatherProcess.size()));
    say(QStringLiteral("first gather / fdfind: %1 ms / %2 ms = %3 in process, %4 ms / %2 ms = %5 as whole processes "
                       "(goal: at most 1.2)")
            .arg(gatherMs, 0, 'f', 1)
            .arg(fdMs, 0, 'f', 1)
            .arg(gatherMs / fdMs, 0, 'f', 2)
            .arg(processMs, 0, 'f', 1)
            .arg(processMs / fdMs, 0, 'f', 2));
    say(QStringLiteral("first gather / fdfind reading each entry's status, both whole processes: %1 ms / %2 ms = %3 "
                       "(goal: at most 1.0 on a quiet machine, 1.2 on a busy one)")
            .arg(processMs, 0, 'f', 1)
            .arg(fdStatMs, 0, 'f', 1)
            .arg(processMs / fdStatMs, 0, 'f', 2));
    if (!benchStartup.isEmpty()) {
        const double fdSixMs = median(fdSix), startMs = median(startToGather);
        say(QStringLiteral(
                "process start -> first complete gather (application, bench_startup): median %1 ms over %2 runs; "
                "fdfind reading each entry's status over the six folders (%3 entries, whole process): median "
                "%4 ms over %5 runs; ratio %6 (goal: at most 1.0); machine load %7 before, %8 after")
                .arg(startMs, 0, 'f', 1)
                .arg(startToGather.size())
                .arg(fdSixEntries)
                .arg(fdSixMs, 0, 'f', 1)
                .arg(fdSix.size())
                .arg(fdSixMs > 0 ? startMs / fdSixMs : 0, 0, 'f', 2)
                .arg(loadStartBefore, 0, 'f', 1)
                .arg(loadStartAfter, 0, 'f', 1));
    }
    say(QStringLiteral("update latency:        median %1 ms, max %2 ms over %3 files  (goal <= 1000 ms)")
            .arg(median(latency), 0, 'f', 1)
            .arg(latency.isEmpty() ? 0 : *std::max_element(latency.begin(), latency.end()), 0, 'f', 1)
            .arg(latency.size()));
    say(QStringLiteral(
            "index memory:          %1 resident bytes per file, %2 bytes per file in its tables  (goal < 300)")
            .arg(mem.value(QStringLiteral("rss_bytes_per_file")), mem.value(QStringLiteral("table_bytes_per_file"))));
    return 0;
}
