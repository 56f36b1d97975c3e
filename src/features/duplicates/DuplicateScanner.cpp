#include "DuplicateScanner.h"

#include "features/duplicates/DupProgressCounter.h"
#include "platform/concurrency/BackgroundWork.h"
#include "platform/files/FileFacts.h"

#include <QFile>
#include <QSet>

#include <openssl/evp.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <functional>
#include <map>
#include <numbers>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using Progress = DuplicateScanner::Progress;

QString Progress::label(Phase phase)
{
    switch (phase) {
    case Phase::sizing: return QStringLiteral("Comparing sizes");
    case Phase::hashing: return QStringLiteral("Hashing files");
    case Phase::printing: return QStringLiteral("Analyzing photos");
    case Phase::grouping: return QStringLiteral("Grouping");
    }
    return {};
}

std::optional<Progress::Phase> Progress::phaseFromLabel(const QString& label)
{
    for (Phase p : {Phase::sizing, Phase::hashing, Phase::printing, Phase::grouping})
        if (Progress::label(p) == label)
            return p;
    return std::nullopt;
}

namespace {

struct Fd {
    int fd = -1;
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// SHA-256 as fetched once from the default provider: fetching it for every
// file costs more than hashing a small one.
const EVP_MD* sha256Algorithm()
{
    static EVP_MD* const md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    return md ? md : EVP_sha256();
}

// A reader's digest context, made once and reset for each file.
struct DigestContext {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    ~DigestContext() { EVP_MD_CTX_free(ctx); }
};

DigestContext& readerContext()
{
    thread_local DigestContext context;
    return context;
}

// Runs `work(i, reader)` for i in [0, count) on the calling thread (reader 0)
// and up to `width - 1` disk pool threads (readers 1, 2, ...), each taking the
// next index; returns when all are done. `onCaller`, when given, runs on the
// calling thread after each of its own items with the number done so far.
void runWide(qsizetype count, int width, std::stop_token stop, const std::function<void(qsizetype, int)>& work,
             const std::function<void(qint64)>& onCaller = {})
{
    if (count <= 0)
        return;
    struct Shared {
        std::atomic<qsizetype> next{0};
        std::atomic<qint64> done{0};
    };
    auto shared = std::make_shared<Shared>();
    auto loop = [shared, count, stop, &work](int reader, const std::function<void(qint64)>* report) {
        for (;;) {
            const qsizetype i = shared->next.fetch_add(1);
            if (i >= count || stop.stop_requested())
                return;
            work(i, reader);
            const qint64 done = shared->done.fetch_add(1) + 1;
            if (report && *report)
                (*report)(done);
        }
    };
    Background::WorkGroup helpers;
    const int extra = int(std::min<qsizetype>(width - 1, count - 1));
    for (int h = 0; h < extra; ++h)
        helpers.run(Background::Pool::disk, [loop, h] { loop(h + 1, nullptr); });
    loop(0, &onCaller);
    // Helpers that have not begun find nothing left; the running ones finish
    // their item (they use `work`, which lives on this frame, so this waits).
    helpers.waitForRunning();
}

qint64 modifiedNsOf(const struct stat& st) { return qint64(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec; }

// Splits `items` by `key`, keeping the input order inside each part; parts in
// the order their keys first appear.
template <typename Key>
QList<QList<FileItem>> partition(const QList<FileItem>& items, const std::function<Key(const FileItem&)>& key)
{
    QList<QList<FileItem>> parts;
    QHash<Key, qsizetype> index;
    for (const FileItem& item : items) {
        const Key k = key(item);
        auto it = index.find(k);
        if (it == index.end()) {
            index.insert(k, parts.size());
            parts.append({item});
        } else {
            parts[*it].append(item);
        }
    }
    return parts;
}

} // namespace

std::optional<QString> DuplicateScanner::sha256(const QString& path, std::optional<qint64> maxBytes,
                                                const std::optional<Expected>& expected, std::stop_token stop,
                                                std::vector<char>& buffer, Counters* counters)
{
    if (stop.stop_requested())
        return std::nullopt;
    // Not through links, and never waiting on a pipe that took the file's place.
    Fd file{::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY)};
    if (file.fd < 0)
        return std::nullopt;
    if (counters)
        counters->filesOpened.fetch_add(1, std::memory_order_relaxed);
    struct stat before {};
    if (::fstat(file.fd, &before) != 0 || !S_ISREG(before.st_mode))
        return std::nullopt;
    if (expected
        && (before.st_size != expected->size || before.st_dev != expected->device || before.st_ino != expected->inode
            || modifiedNsOf(before) != expected->modifiedNs))
        return std::nullopt;
    // What must come out of the file: all of it, or its prefix.
    const qint64 want = maxBytes ? std::min<qint64>(std::max<qint64>(*maxBytes, 0), before.st_size) : before.st_size;

    DigestContext& digest = readerContext();
    if (!digest.ctx || EVP_DigestInit_ex(digest.ctx, sha256Algorithm(), nullptr) != 1)
        return std::nullopt;
    if (buffer.size() < size_t(chunkBytes))
        buffer.resize(size_t(chunkBytes));
    qint64 got = 0;
    while (got < want) {
        if (stop.stop_requested())
            return std::nullopt;
        const size_t ask = size_t(std::min<qint64>(want - got, chunkBytes));
        const ssize_t n = ::read(file.fd, buffer.data(), ask);
        if (n < 0 && errno == EINTR)
            continue;
        // A read error, or an end before the size the file had when opened:
        // no digest (two files failing alike must never look identical).
        if (n <= 0)
            return std::nullopt;
        if (counters)
            counters->bytesRead.fetch_add(n, std::memory_order_relaxed);
        if (EVP_DigestUpdate(digest.ctx, buffer.data(), size_t(n)) != 1)
            return std::nullopt;
        got += n;
    }
    // A file that changed while it was read has no digest.
    struct stat after {};
    if (::fstat(file.fd, &after) != 0 || after.st_size != before.st_size || modifiedNsOf(after) != modifiedNsOf(before))
        return std::nullopt;

    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int mdLength = 0;
    if (EVP_DigestFinal_ex(digest.ctx, md, &mdLength) != 1 || mdLength != 32)
        return std::nullopt;
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(md), int(mdLength)).toHex());
}

QHash<QString, QString> DuplicateScanner::hashAll(const QList<FileItem>& items, const QHash<QString, Expected>& expected,
                                                  bool prefixOnly, std::stop_token stop, Counters* counters,
                                                  const std::function<void(qint64)>& finished)
{
    // The calling thread and up to three pool threads take the files one by
    // one; each result has its own slot, so only the collection below reads
    // them all.
    std::vector<std::optional<QString>> digests(size_t(items.size()));
    const std::optional<qint64> maxBytes = prefixOnly ? std::optional<qint64>(prefixBytes) : std::nullopt;
    std::vector<std::vector<char>> buffers(static_cast<size_t>(hashingWidth)); // one per reader
    runWide(
        items.size(), hashingWidth, stop,
        [&](qsizetype i, int reader) {
            const FileItem& item = items.at(i);
            const auto e = expected.constFind(item.path);
            digests[size_t(i)] = sha256(item.path, maxBytes,
                                        e == expected.constEnd() ? std::nullopt : std::optional<Expected>(*e), stop,
                                        buffers[size_t(reader)], counters);
        },
        finished);
    if (stop.stop_requested())
        return {};
    QHash<QString, QString> result;
    result.reserve(items.size());
    for (qsizetype i = 0; i < items.size(); ++i)
        if (digests[size_t(i)])
            result.insert(items[i].path, *digests[size_t(i)]);
    return result;
}

QList<QList<FileItem>> DuplicateScanner::exactGroups(const QList<FileItem>& items, std::stop_token stop,
                                                     const ProgressCallback& progress, Counters* counters,
                                                     QHash<QString, Expected>* facts, QHash<QString, QString>* digests)
{
    auto report = [&](Progress::Phase phase, qint64 done, qint64 total) {
        if (progress)
            progress(Progress{phase, done, total});
    };
    report(Progress::Phase::sizing, 0, items.size());

    // Files by their recorded size; empty files and applications never count.
    std::map<qint64, QList<FileItem>> bySize;
    for (const FileItem& item : items) {
        if (item.size < 1 || item.categories.contains(FileCategory::apps))
            continue;
        bySize[item.size].append(item);
    }
    qint64 total = 0;
    for (const auto& [size, list] : bySize)
        if (list.size() >= 2)
            total += list.size();

    // Regular files as they are (links not followed), still of the recorded
    // size; a file reached by several paths is compared once. Size lists left
    // with fewer than two such files are decided without reading anything.
    struct SizeList {
        qint64 size = 0;
        qsizetype listed = 0;
        QList<FileItem> regular;
    };
    std::vector<SizeList> lists;
    QHash<QString, Expected> expected;
    QList<FileItem> prefixPass;
    DupProgressCounter counter;
    // The status of every file that shares its size is read side by side by
    // the readers first; the size lists are then settled in order.
    std::vector<const FileItem*> candidates;
    candidates.reserve(size_t(total));
    for (const auto& [size, list] : bySize)
        if (list.size() >= 2)
            for (const FileItem& item : list)
                candidates.push_back(&item);
    std::vector<std::optional<FileFacts>> status(candidates.size());
    runWide(qsizetype(candidates.size()), hashingWidth, stop, [&](qsizetype i, int) {
        const QByteArray encoded = QFile::encodeName(candidates[size_t(i)]->path);
        status[size_t(i)] = FileFacts::read(encoded, FileFacts::noAutomount);
    });
    if (stop.stop_requested())
        return {};
    size_t next = 0;
    for (const auto& [size, list] : bySize) {
        if (list.size() < 2)
            continue;
        SizeList s{size, list.size(), {}};
        QSet<std::pair<quint64, quint64>> seen;
        for (const FileItem& item : list) {
            const std::optional<FileFacts>& facts = status[next++];
            if (!facts || !facts->isRegular() || facts->size != item.size)
                continue;
            const std::pair<quint64, quint64> node{facts->device, facts->inode};
            if (seen.contains(node))
                continue;
            seen.insert(node);
            s.regular.append(item);
            expected.insert(item.path, Expected{facts->size, facts->device, facts->inode, facts->modifiedNs});
        }
        if (s.regular.size() < 2) {
            counter.add(s.listed);
            continue;
        }
        prefixPass.append(s.regular);
        lists.push_back(std::move(s));
    }

    // Every candidate's prefix in one pass, then every file whose prefix is
    // shared by another of its size (and that is longer than the prefix) in
    // a second: the readers never wait for one size list before the next.
    const QHash<QString, QString> prefix = hashAll(prefixPass, expected, true, stop, counters);
    if (stop.stop_requested())
        return {};
    struct Part {
        size_t list = 0;
        QList<FileItem> items;
    };
    std::vector<Part> parts;
    QList<FileItem> fullPass;
    for (size_t l = 0; l < lists.size(); ++l) {
        const QList<QList<FileItem>> byPrefix = partition<QString>(
            lists[l].regular, [&](const FileItem& item) { return prefix.value(item.path); });
        for (const QList<FileItem>& part : byPrefix) {
            if (part.size() < 2 || !prefix.contains(part.first().path))
                continue;
            if (lists[l].size > prefixBytes)
                fullPass.append(part);
            parts.push_back(Part{l, part});
        }
    }
    // What is decided before the second pass counts as done at once; each
    // file of the second pass as it is read.
    const qint64 decided = counter.add(total - counter.value() - fullPass.size());
    if (!fullPass.isEmpty())
        report(Progress::Phase::hashing, decided, total);
    const QHash<QString, QString> full =
        hashAll(fullPass, expected, false, stop, counters, [&](qint64 done) {
            report(Progress::Phase::hashing, decided + done, total);
        });
    if (stop.stop_requested())
        return {};

    QList<QList<FileItem>> result;
    auto keep = [&](const QList<FileItem>& group, const QString& digest) {
        result.append(group);
        for (const FileItem& item : group) {
            if (facts)
                facts->insert(item.path, expected.value(item.path));
            if (digests)
                digests->insert(item.path, digest);
        }
    };
    for (const Part& part : parts) {
        if (lists[part.list].size <= prefixBytes) {
            // The prefix is the whole file.
            keep(part.items, prefix.value(part.items.first().path));
            continue;
        }
        const QList<QList<FileItem>> byFull =
            partition<QString>(part.items, [&](const FileItem& item) { return full.value(item.path); });
        for (const QList<FileItem>& sub : byFull)
            if (sub.size() >= 2 && full.contains(sub.first().path))
                keep(sub, full.value(sub.first().path));
    }
    report(Progress::Phase::hashing, total, total);
    return result;
}

// --- Look-alike photos ---

std::optional<std::vector<float>> DuplicateScanner::printOf(const QImage& picture)
{
    if (picture.isNull() || picture.width() < 1 || picture.height() < 1)
        return std::nullopt;
    // Luminance, squeezed to a square: a print compares pictures, not shapes
    // of frames, so a resized copy gives the same print.
    const QImage small = picture.convertToFormat(QImage::Format_RGB32)
                             .scaled(printSide, printSide, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    double lum[printSide][printSide];
    for (int y = 0; y < printSide; ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(small.constScanLine(y));
        for (int x = 0; x < printSide; ++x)
            lum[y][x] = 0.299 * qRed(row[x]) + 0.587 * qGreen(row[x]) + 0.114 * qBlue(row[x]);
    }
    // The DCT-II basis of the kept frequencies, made once.
    static const auto basis = [] {
        std::vector<double> b(size_t(printBlock * printSide));
        for (int u = 0; u < printBlock; ++u)
            for (int x = 0; x < printSide; ++x)
                b[size_t(u * printSide + x)] = std::cos(std::numbers::pi * (2 * x + 1) * u / (2.0 * printSide));
        return b;
    }();
    // Rows first, then columns, for the low block only.
    double rows[printSide][printBlock];
    for (int y = 0; y < printSide; ++y)
        for (int u = 0; u < printBlock; ++u) {
            double s = 0;
            for (int x = 0; x < printSide; ++x)
                s += lum[y][x] * basis[size_t(u * printSide + x)];
            rows[y][u] = s;
        }
    std::vector<float> print;
    print.reserve(printBlock * printBlock - 1);
    double sum = 0;
    for (int v = 0; v < printBlock; ++v)
        for (int u = 0; u < printBlock; ++u) {
            if (u == 0 && v == 0)
                continue; // the mean brightness
            double s = 0;
            for (int y = 0; y < printSide; ++y)
                s += rows[y][u] * basis[size_t(v * printSide + y)];
            print.push_back(float(s));
            sum += s * s;
        }
    // A flat picture has nothing to compare by.
    if (!(sum > 1e-6))
        return std::nullopt;
    const float scale = float(1.0 / std::sqrt(sum));
    for (float& f : print)
        f *= scale;
    return print;
}

float DuplicateScanner::distance(const std::vector<float>& a, const std::vector<float>& b)
{
    const size_t m = std::min(a.size(), b.size());
    float s = 0;
    for (size_t i = 0; i < m; ++i) {
        const float d = a[i] - b[i];
        s += d * d;
    }
    return std::sqrt(s);
}

QList<QList<FileItem>> DuplicateScanner::similarGroups(const QList<FileItem>& items,
                                                       const QHash<QString, std::vector<float>>& prints, float threshold,
                                                       std::stop_token stop)
{
    QList<FileItem> usable;
    std::vector<const std::vector<float>*> vectors;
    for (const FileItem& item : items) {
        const auto it = prints.constFind(item.path);
        if (it == prints.constEnd())
            continue;
        usable.append(item);
        vectors.push_back(&*it);
    }
    const qsizetype n = usable.size();
    if (n < 2)
        return {};
    std::vector<bool> placed(size_t(n), false);
    QList<QList<FileItem>> groups;
    for (qsizetype i = 0; i < n; ++i) {
        if (placed[size_t(i)])
            continue;
        if (i % 128 == 0 && stop.stop_requested())
            return {};
        std::vector<qsizetype> members{i};
        for (qsizetype j = i + 1; j < n; ++j) {
            if (placed[size_t(j)])
                continue;
            const float d = distance(*vectors[size_t(i)], *vectors[size_t(j)]);
            if (d <= threshold) // not-a-number never links
                members.push_back(j);
        }
        if (members.size() < 2)
            continue;
        QList<FileItem> group;
        for (qsizetype m : members) {
            placed[size_t(m)] = true;
            group.append(usable[m]);
        }
        groups.append(group);
    }
    return groups;
}
