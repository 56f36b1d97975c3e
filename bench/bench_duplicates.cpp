// The duplicate scan and the look-alike photo stages, measured.
//
//   bench_duplicates <work folder> [--photos N]
//
// 1. Exact scan of a generated tree (made once in <work>/dups: unique files,
//    true duplicate groups of 2 to 4 copies, files sharing a size but not their
//    content, and large pairs that share their first 64 KiB), warm cache, the
//    best of three runs, against `jdupes -r -q` and `rdfind -dryrun true` on
//    the same tree when they are installed. Reports the time, files opened,
//    bytes read against what the steps read without their first looks, and
//    peak memory.
//    Then the same as whole processes on equal terms: the scan program
//    (dupes_process, beside this one: the folder walk, the scan, the groups
//    printed) against `jdupes -r` and `rdfind -dryrun true`, in interleaved
//    pairs (A B A B ..., warm cache), with the load beside each figure, after
//    checking that the scan program and jdupes print the same groups.
// 2. Picture prints: photos a second for N generated 12-megapixel JPEGs
//    (default 300; 0: none), decoded in the decoding helper ($SELVANE_DECODER), 3 at once.
// 3. Regrouping 3,000 prints at a new threshold.
#include "MachineLoad.h"
#include "RunCountingLines.h"
#include "core/model/FileItem.h"
#include "features/duplicates/DuplicateFinder.h"
#include "features/duplicates/DuplicateScanner.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/memory/Allocator.h"

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <random>

#include <sys/resource.h>

namespace {

long peakRssKiB()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

std::mt19937_64 rng(20241215);
qint64 between(qint64 lo, qint64 hi) { return std::uniform_int_distribution<qint64>(lo, hi)(rng); }

QByteArray randomBytes(qint64 n)
{
    QByteArray b(n, Qt::Uninitialized);
    for (qint64 i = 0; i < n; i += 8) {
        const quint64 v = rng();
        std::memcpy(b.data() + i, &v, size_t(std::min<qint64>(8, n - i)));
    }
    return b;
}

void put(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
}

void makeTree(const QString& root)
{
    // Files of the library's categories (documents, photos, music, archives),
    // so that the application's folder walk and the other finders see the
    // same files; made anew when an older tree is there.
    if (QFile::exists(root + "/.complete-2"))
        return;
    QDir(root).removeRecursively();
    std::fprintf(stderr, "bench_duplicates: making the tree in %s\n", qPrintable(root));
    for (int i = 0; i < 10000; ++i)
        put(QString("%1/unique/%2/f%3.pdf").arg(root).arg(i % 50).arg(i), randomBytes(between(1024, 32768)));
    for (int g = 0; g < 2500; ++g) {
        const QByteArray bytes = randomBytes(between(512, 65536));
        const int copies = int(between(2, 4));
        for (int c = 0; c < copies; ++c)
            put(QString("%1/dups/%2/g%3-%4.jpg").arg(root).arg(c).arg(g).arg(c), bytes);
    }
    // Same size, other content: read only for their first 64 KiB.
    for (int i = 0; i < 2000; ++i)
        put(QString("%1/samesize/s%2.mp3").arg(root).arg(i), randomBytes(100'000 + (i % 20) * 4096));
    // Large pairs sharing their first 64 KiB and all but their last byte: no group.
    for (int i = 0; i < 40; ++i) {
        QByteArray a = randomBytes(between(1 << 20, 4 << 20));
        QByteArray b = a;
        b[b.size() - 1] = char(b[b.size() - 1] ^ 0x5a);
        put(QString("%1/large/a%2.zip").arg(root).arg(i), a);
        put(QString("%1/large/b%2.zip").arg(root).arg(i), b);
    }
    put(root + "/.complete-2", "1");
}

QList<FileItem> itemsOf(const QString& root)
{
    QList<FileItem> items;
    QDirIterator it(root, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (QFileInfo(path).fileName().startsWith(u'.'))
            continue;
        if (auto item = FileItem::fromDisk(path))
            items.append(*item);
    }
    return items;
}

// What a size-then-prefix-then-whole scan reads without its first looks:
// the prefix of every file that shares its size, then the whole of each file
// in a group longer than the prefix, after a last look at its end (the large
// pairs that share their prefix end differently: the last look decides them).
qint64 minimumBytes(const QList<FileItem>& items, const QList<QList<FileItem>>& groups)
{
    std::map<qint64, int> sizes;
    for (const FileItem& f : items)
        ++sizes[f.size];
    qint64 bytes = 0;
    for (const auto& [size, n] : sizes)
        if (n >= 2 && size > 0)
            bytes += qint64(n) * std::min<qint64>(size, DuplicateScanner::prefixBytes);
    for (const QList<FileItem>& g : groups)
        for (const FileItem& f : g)
            if (f.size > DuplicateScanner::prefixBytes)
                bytes += DuplicateScanner::lastLookBytes + f.size;
    for (const FileItem& f : items)
        if (f.path.contains("/large/"))
            bytes += DuplicateScanner::lastLookBytes;
    return bytes;
}

double timeCommand(const QString& program, const QStringList& args, const QString& cwd)
{
    double best = -1;
    for (int run = 0; run < 3; ++run) {
        QProcess p;
        p.setWorkingDirectory(cwd);
        p.setStandardOutputFile(QProcess::nullDevice());
        p.setStandardErrorFile(QProcess::nullDevice());
        QElapsedTimer t;
        t.start();
        p.start(program, args);
        if (!p.waitForFinished(600'000))
            return -1;
        const double s = t.nsecsElapsed() / 1e9;
        best = best < 0 ? s : std::min(best, s);
    }
    return best;
}

void exactScan(const QString& work)
{
    const QString root = work + "/dups";
    makeTree(root);
    const QList<FileItem> items = itemsOf(root);
    DuplicateScanner::exactGroups(items, {}, {}); // warm the cache
    double best = -1;
    DuplicateScanner::Counters counters;
    QList<QList<FileItem>> groups;
    const long rssBefore = peakRssKiB();
    for (int run = 0; run < 3; ++run) {
        DuplicateScanner::Counters c;
        QElapsedTimer t;
        t.start();
        groups = DuplicateScanner::exactGroups(items, {}, {}, &c);
        const double s = t.nsecsElapsed() / 1e9;
        if (best < 0 || s < best) {
            best = s;
            counters.filesOpened = c.filesOpened.load();
            counters.bytesRead = c.bytesRead.load();
        }
    }
    const qint64 minimum = minimumBytes(items, groups);
    std::printf("exact scan: %lld files, %lld groups, %.3f s (best of 3, warm), files opened %lld, "
                "bytes read %lld (without first looks %lld, %.2fx), peak memory %ld KiB (+%ld KiB)\n",
                qint64(items.size()), qint64(groups.size()), best, qint64(counters.filesOpened.load()),
                qint64(counters.bytesRead.load()), minimum, double(counters.bytesRead.load()) / double(minimum),
                peakRssKiB(), peakRssKiB() - rssBefore);
    QTemporaryDir cwd;
    for (const auto& [program, args] :
         {std::pair{QString("jdupes"), QStringList{"-r", "-q", root}},
          std::pair{QString("rdfind"),
                    QStringList{"-dryrun", "true", "-outputname", cwd.filePath("results.txt"), root}}}) {
        if (QStandardPaths::findExecutable(program).isEmpty()) {
            std::printf("%s: not installed (scripts/setup installs it)\n", qPrintable(program));
            continue;
        }
        const double s = timeCommand(program, args, cwd.path());
        std::printf("%s: %.3f s (best of 3, warm); exact scan ÷ %s = %.2f\n", qPrintable(program), s,
                    qPrintable(program), best / s);
    }
}

// Runs a command to its end; its standard output, or nothing when it fails to run.
std::optional<QByteArray> outputOf(const QString& program, const QStringList& args)
{
    QProcess p;
    p.setStandardErrorFile(QProcess::nullDevice());
    p.start(program, args);
    if (!p.waitForFinished(600'000) || p.exitStatus() != QProcess::NormalExit)
        return std::nullopt;
    return p.readAllStandardOutput();
}

// Groups as printed by the scan program and jdupes (paths one a line, a blank
// line after each group), each sorted, the whole sorted: comparable.
QList<QStringList> groupsOf(const QByteArray& output)
{
    QList<QStringList> groups;
    QStringList current;
    for (const QByteArray& line : output.split('\n')) {
        if (line.isEmpty()) {
            if (!current.isEmpty()) {
                current.sort();
                groups.append(current);
                current.clear();
            }
            continue;
        }
        current.append(QFile::decodeName(line));
    }
    if (!current.isEmpty()) {
        current.sort();
        groups.append(current);
    }
    std::sort(groups.begin(), groups.end());
    return groups;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
}

// Whole processes, interleaved: the scan program against a peer, `pairs` times
// each after one warm-up run each.
void comparePair(const std::string& ours, const std::vector<std::string>& peer, const std::string& root, int pairs)
{
    std::vector<double> a, b, ratio;
    const double loadBefore = machineLoad();
    for (int i = -1; i < pairs; ++i) {
        double msA = 0, msB = 0;
        if (runCountingLines({ours, root}, &msA) < 0 || runCountingLines(peer, &msB) < 0) {
            std::printf("  %s could not run\n", peer.front().c_str());
            return;
        }
        if (i < 0)
            continue; // warm-up
        a.push_back(msA);
        b.push_back(msB);
        ratio.push_back(msA / msB);
    }
    std::printf("  whole process, %d interleaved pairs: scan %.0f ms, %s %.0f ms (medians); scan ÷ %s = %.2f "
                "(median of pair ratios; load %.1f → %.1f)\n",
                pairs, median(a), peer.front().c_str(), median(b), peer.front().c_str(), median(ratio), loadBefore,
                machineLoad());
}

void wholeProcess(const QString& root, int pairs)
{
    const QString ours = QCoreApplication::applicationDirPath() + "/dupes_process";
    if (!QFile::exists(ours)) {
        std::printf("dupes_process: not built\n");
        return;
    }
    std::printf("exact duplicates as whole processes (walk + scan) on %s:\n", qPrintable(root));
    const std::optional<QByteArray> mine = outputOf(ours, {root});
    if (!mine) {
        std::printf("  dupes_process failed\n");
        return;
    }
    const QList<QStringList> groups = groupsOf(*mine);
    qsizetype files = 0;
    for (const QStringList& g : groups)
        files += g.size();
    std::printf("  scan: %lld groups, %lld files\n", qint64(groups.size()), qint64(files));
    if (!QStandardPaths::findExecutable("jdupes").isEmpty()) {
        const std::optional<QByteArray> theirs = outputOf("jdupes", {"-r", "-q", root});
        const bool same = theirs && groupsOf(*theirs) == groups;
        std::printf("  jdupes -r prints the same groups: %s\n", same ? "yes" : "NO");
        comparePair(ours.toStdString(), {"jdupes", "-r", "-q", root.toStdString()}, root.toStdString(), pairs);
    } else {
        std::printf("  jdupes: not installed (scripts/setup installs it)\n");
    }
    if (!QStandardPaths::findExecutable("rdfind").isEmpty()) {
        QTemporaryDir out;
        comparePair(
            ours.toStdString(),
            {"rdfind", "-dryrun", "true", "-outputname", out.filePath("results.txt").toStdString(), root.toStdString()},
            root.toStdString(), pairs);
    } else {
        std::printf("  rdfind: not installed (scripts/setup installs it)\n");
    }
}

QImage photo(int seed)
{
    std::mt19937 r{quint32(seed)};
    QImage img(4000, 3000, QImage::Format_RGB32);
    QPainter p(&img);
    QLinearGradient sky(0, 0, 4000, 3000);
    sky.setColorAt(0, QColor::fromHsv(int(r() % 360), 120, 220));
    sky.setColorAt(1, QColor::fromHsv(int(r() % 360), 160, 90));
    p.fillRect(img.rect(), sky);
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 10; ++i) {
        p.setBrush(QColor::fromHsv(int(r() % 360), 200, int(40 + r() % 200)));
        p.drawEllipse(QPoint(int(r() % 4000), int(r() % 3000)), int(200 + r() % 900), int(150 + r() % 700));
    }
    return img;
}

void prints(const QString& work, int count)
{
    const QString folder = work + "/photos";
    QDir().mkpath(folder);
    QList<FileItem> items;
    for (int i = 0; i < count; ++i) {
        const QString path = QString("%1/IMG_%2.jpg").arg(folder).arg(i, 4, 10, QChar('0'));
        if (!QFile::exists(path))
            photo(i).save(path, "JPEG", 88);
        FileItem f = *FileItem::fromDisk(path);
        f.categories = FileCategorySet{FileCategory::images};
        items.append(f);
    }
    QTemporaryDir settings;
    UserDefaults defaults(settings.filePath("d.json"));
    DuplicateFinder finder(defaults);
    finder.setIncludeSimilar(true);
    QElapsedTimer t;
    t.start();
    QCoro::waitFor(finder.scan(items));
    const double s = t.nsecsElapsed() / 1e9;
    std::printf("prints: %d 12-megapixel JPEGs in %.2f s = %.1f photos/s (%d skipped, %lld look-alike groups)\n", count,
                s, count / s, finder.skippedPhotos(), qint64(finder.similarGroups().size()));
}

void regroup()
{
    QList<FileItem> items;
    QHash<QString, std::vector<float>> prints;
    std::normal_distribution<float> normal;
    for (int i = 0; i < 3000; ++i) {
        items.append(FileItem::fromPath(QString("/photos/%1.jpg").arg(i)));
        std::vector<float> v(63);
        float sum = 0;
        for (float& f : v) {
            f = normal(rng);
            sum += f * f;
        }
        for (float& f : v)
            f /= std::sqrt(sum);
        prints.insert(items.last().path, v);
    }
    double best = -1;
    for (int run = 0; run < 5; ++run) {
        QElapsedTimer t;
        t.start();
        DuplicateScanner::similarGroups(items, prints, 0.18f);
        const double ms = t.nsecsElapsed() / 1e6;
        best = best < 0 ? ms : std::min(best, ms);
    }
    std::printf("regroup: 3,000 prints at a new threshold in %.1f ms (best of 5)\n", best);
}

} // namespace

int main(int argc, char** argv)
{
    Memory::configureAllocator(); // as the application's main() sets it
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: bench_duplicates <work folder> [--photos N]\n");
        return 2;
    }
    const QString work = args[1];
    int photos = 300;
    const qsizetype at = args.indexOf("--photos");
    if (at > 0 && at + 1 < args.size())
        photos = args[at + 1].toInt();
    exactScan(work);
    wholeProcess(work + "/dups", 9);
    if (photos > 0)
        prints(work, photos);
    regroup();
    return 0;
}
