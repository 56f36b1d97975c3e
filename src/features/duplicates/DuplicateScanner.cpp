#include "DuplicateScanner.h"

#include "features/duplicates/DupProgressCounter.h"
#include "platform/digest/Sha256.h"
#include "platform/files/FileFacts.h"

#include <QFile>
#include <QThread>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <functional>
#include <iterator>
#include <memory>
#include <numbers>
#include <system_error>
#include <thread>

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
    Fd() = default;
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }
    void reset()
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
};

// The most files a scan holds open at once, shared by its readers: each keeps
// a size list's files open between its looks only where its share allows.
constexpr size_t heldOpenPerScan = 256;

// A reader's digest, made once and restarted for each file.
Sha256& readerDigest()
{
    thread_local Sha256 digest;
    return digest;
}

// Runs `work(i, reader)` for i in [0, count) on the calling thread (reader 0)
// and up to `width - 1` threads of its own (readers 1, 2, ...), each taking
// the next index; returns when all are done, the threads ended. `onCaller`,
// when given, runs on the calling thread after each of its own items with the
// number done so far. The readers are threads of the call rather than of the
// disk pool: the pool is shared and a few threads wide, and a reader spends
// much of its time waiting for the disk or, on a busy machine, for its turn on
// a processor; more of them keep the reads going meanwhile.
void runWide(qsizetype count, int width, std::stop_token stop, const std::function<void(qsizetype, int)>& work,
             const std::function<void(qint64)>& onCaller = {})
{
    if (count <= 0)
        return;
    std::atomic<qsizetype> next{0};
    std::atomic<qint64> done{0};
    auto loop = [&](int reader, const std::function<void(qint64)>* report, qsizetype i) {
        for (;; i = next.fetch_add(1)) {
            if (i >= count || stop.stop_requested())
                return;
            work(i, reader);
            const qint64 finished = done.fetch_add(1) + 1;
            if (report && *report)
                (*report)(finished);
        }
    };
    // The calling thread takes the first item before any helper starts: it
    // always reads some, and what it reports is the progress seen.
    const qsizetype first = next.fetch_add(1);
    std::vector<std::jthread> helpers; // joined however this returns
    const int extra = int(std::min<qsizetype>(width - 1, count - 1));
    helpers.reserve(size_t(std::max(extra, 0)));
    for (int h = 0; h < extra; ++h) {
        try {
            helpers.emplace_back([&, h] { loop(h + 1, nullptr, next.fetch_add(1)); });
        } catch (const std::system_error&) {
            break; // no more threads to be had: the readers there are do it all
        }
    }
    loop(0, &onCaller, first);
    helpers.clear();
}

qint64 modifiedNsOf(const struct stat& st) { return qint64(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec; }

// Keeps the members (in ascending order) whose key another member shares.
template <typename KeyOf>
void keepShared(std::vector<size_t>& members, const KeyOf& keyOf)
{
    using Key = decltype(keyOf(members.front()));
    if (members.size() < 2) {
        members.clear();
        return;
    }
    std::vector<Key> keys;
    keys.reserve(members.size());
    for (size_t m : members)
        keys.push_back(keyOf(m));
    std::vector<Key> sorted = keys;
    std::sort(sorted.begin(), sorted.end());
    size_t out = 0;
    for (size_t i = 0; i < members.size(); ++i) {
        const auto [lo, hi] = std::equal_range(sorted.begin(), sorted.end(), keys[i]);
        if (hi - lo >= 2)
            members[out++] = members[i];
    }
    members.resize(out);
}

// Splits ascending members by key: each part ascending, parts in the order of
// their first members.
template <typename KeyOf>
std::vector<std::vector<size_t>> partitionBy(const std::vector<size_t>& members, const KeyOf& keyOf)
{
    using Key = decltype(keyOf(members.front()));
    std::vector<std::vector<size_t>> parts;
    if (members.empty())
        return parts;
    std::vector<std::pair<Key, size_t>> keyed;
    keyed.reserve(members.size());
    for (size_t m : members)
        keyed.emplace_back(keyOf(m), m);
    std::sort(keyed.begin(), keyed.end()); // by key, then by position
    for (size_t i = 0; i < keyed.size();) {
        size_t j = i;
        std::vector<size_t> part;
        while (j < keyed.size() && keyed[j].first == keyed[i].first)
            part.push_back(keyed[j++].second);
        parts.push_back(std::move(part));
        i = j;
    }
    std::sort(parts.begin(), parts.end(), [](const auto& a, const auto& b) { return a.front() < b.front(); });
    return parts;
}

} // namespace

namespace {

// An open file that is still the one examined: a regular file, not reached
// through a link, and (when `expected` is given) of the recorded size,
// device, inode and time. Never waits on a pipe that took the file's place.
struct OpenedFile {
    Fd file;
    struct stat before {};
};

bool openExamined(const QString& path, const std::optional<DuplicateScanner::Expected>& expected, OpenedFile& out,
                  DuplicateScanner::Counters* counters)
{
    out.file.fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (out.file.fd < 0)
        return false;
    if (counters)
        counters->filesOpened.fetch_add(1, std::memory_order_relaxed);
    const struct stat& st = out.before;
    if (::fstat(out.file.fd, &out.before) != 0 || !S_ISREG(st.st_mode))
        return false;
    return !expected
        || (st.st_size == expected->size && st.st_dev == expected->device && st.st_ino == expected->inode
            && modifiedNsOf(st) == expected->modifiedNs);
}

// Reads bytes [got, want) of an opened file into `digest`, in chunks of the
// buffer's size, each at its offset (the file's position is never used).
// False on a read error or an end before `want` (two files failing alike must
// never look identical), or when stop is requested.
bool digestRange(const OpenedFile& opened, qint64 got, qint64 want, Sha256& digest, std::stop_token stop,
                 std::vector<char>& buffer, DuplicateScanner::Counters* counters)
{
    // The reader's buffer grows to the largest chunk it has needed: a pass
    // over small files never touches a chunk's worth of memory.
    const size_t chunk = size_t(std::min<qint64>(want - got, DuplicateScanner::chunkBytes));
    if (buffer.size() < chunk)
        buffer.resize(chunk);
    while (got < want) {
        if (stop.stop_requested())
            return false;
        const size_t ask = size_t(std::min<qint64>(want - got, DuplicateScanner::chunkBytes));
        const ssize_t n = ::pread(opened.file.fd, buffer.data(), ask, got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        if (counters)
            counters->bytesRead.fetch_add(n, std::memory_order_relaxed);
        if (!digest.add(buffer.data(), size_t(n)))
            return false;
        got += n;
    }
    return true;
}

// Whether the file kept its size and time while it was read.
bool unchanged(const OpenedFile& opened)
{
    struct stat after {};
    return ::fstat(opened.file.fd, &after) == 0 && after.st_size == opened.before.st_size
        && modifiedNsOf(after) == modifiedNsOf(opened.before);
}

// A SHA-256 digest as its 32 bytes.
using Digest = Sha256::Digest;

QString hexOf(const Digest& md)
{
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(md.data()), int(md.size())).toHex());
}

// What the first look at a file's start found: a key of its first bytes
// (equal bytes give equal keys; unequal ones almost never do) and the SHA-256
// state after them, so that the prefix digest goes on from there and the
// first bytes are never read twice.
struct FirstLook {
    quint64 key = 0;
    Sha256 state;
};

// Reads exactly `want` bytes of an opened file from offset `at` into `into`.
// False on a read error or an end before them.
bool readAt(const OpenedFile& opened, char* into, qint64 want, qint64 at, DuplicateScanner::Counters* counters)
{
    qint64 got = 0;
    while (got < want) {
        const ssize_t n = ::pread(opened.file.fd, into + got, size_t(want - got), at + got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        got += n;
    }
    if (counters)
        counters->bytesRead.fetch_add(got, std::memory_order_relaxed);
    return true;
}

// The first look at an opened file.
std::optional<FirstLook> lookAt(const OpenedFile& opened, std::vector<char>& buffer,
                                DuplicateScanner::Counters* counters)
{
    const qint64 want = std::min<qint64>(DuplicateScanner::firstLookBytes, opened.before.st_size);
    if (buffer.size() < size_t(DuplicateScanner::firstLookBytes))
        buffer.resize(size_t(DuplicateScanner::firstLookBytes));
    if (!readAt(opened, buffer.data(), want, 0, counters))
        return std::nullopt;
    FirstLook look;
    if (!look.state.add(buffer.data(), size_t(want)))
        return std::nullopt;
    look.key = quint64(qHashBits(buffer.data(), size_t(want), 0));
    return look;
}

// The prefix digest of an opened file after its first look: the bytes after
// the look's, up to the prefix, added to the look's state.
std::optional<Digest> prefixAfterLook(const OpenedFile& opened, Sha256& state, std::stop_token stop,
                                      std::vector<char>& buffer, DuplicateScanner::Counters* counters)
{
    const qint64 from = std::min<qint64>(DuplicateScanner::firstLookBytes, opened.before.st_size);
    const qint64 want = std::min<qint64>(DuplicateScanner::prefixBytes, opened.before.st_size);
    if (!digestRange(opened, from, want, state, stop, buffer, counters) || !unchanged(opened))
        return std::nullopt;
    return state.finish();
}

// A key of a file's last `lastLookBytes` (equal bytes give equal keys;
// unequal ones almost never do), read before the whole file is: two files of
// one size and one prefix that end differently are told apart by it alone.
std::optional<quint64> lastLook(const QString& path, const DuplicateScanner::Expected& expected, std::stop_token stop,
                                std::vector<char>& buffer, DuplicateScanner::Counters* counters)
{
    if (stop.stop_requested())
        return std::nullopt;
    OpenedFile opened;
    if (!openExamined(path, expected, opened, counters))
        return std::nullopt;
    const qint64 size = opened.before.st_size;
    const qint64 want = std::min<qint64>(DuplicateScanner::lastLookBytes, size);
    if (buffer.size() < size_t(want))
        buffer.resize(size_t(want));
    if (!readAt(opened, buffer.data(), want, size - want, counters) || !unchanged(opened))
        return std::nullopt;
    return quint64(qHashBits(buffer.data(), size_t(want), 0));
}

// The SHA-256 of the first `maxBytes` bytes of a file (all of it when absent);
// see DuplicateScanner::sha256.
std::optional<Digest> digestOf(const QString& path, std::optional<qint64> maxBytes,
                               const std::optional<DuplicateScanner::Expected>& expected, std::stop_token stop,
                               std::vector<char>& buffer, DuplicateScanner::Counters* counters)
{
    if (stop.stop_requested())
        return std::nullopt;
    OpenedFile opened;
    if (!openExamined(path, expected, opened, counters))
        return std::nullopt;
    // What must come out of the file: all of it, or its prefix.
    const qint64 size = opened.before.st_size;
    const qint64 want = maxBytes ? std::min<qint64>(std::max<qint64>(*maxBytes, 0), size) : size;

    Sha256& digest = readerDigest();
    if (!digest.restart())
        return std::nullopt;
    // A file that fails to read, or changed while it was read, has no digest.
    if (!digestRange(opened, 0, want, digest, stop, buffer, counters) || !unchanged(opened))
        return std::nullopt;
    return digest.finish();
}

} // namespace

int DuplicateScanner::readingWidth()
{
    static const int width = std::clamp(2 * QThread::idealThreadCount(), 4, 16);
    return width;
}

std::optional<QString> DuplicateScanner::sha256(const QString& path, std::optional<qint64> maxBytes,
                                                const std::optional<Expected>& expected, std::stop_token stop,
                                                std::vector<char>& buffer, Counters* counters)
{
    const std::optional<Digest> digest = digestOf(path, maxBytes, expected, stop, buffer, counters);
    return digest ? std::optional<QString>(hexOf(*digest)) : std::nullopt;
}

QHash<QString, QString> DuplicateScanner::hashAll(const QList<FileItem>& items,
                                                  const QHash<QString, Expected>& expected, bool prefixOnly,
                                                  std::stop_token stop, Counters* counters,
                                                  const std::function<void(qint64)>& finished)
{
    // The calling thread and its helpers take the files one by one; each
    // result has its own slot, so only the collection below reads them all.
    std::vector<std::optional<QString>> digests(size_t(items.size()));
    const std::optional<qint64> maxBytes = prefixOnly ? std::optional<qint64>(prefixBytes) : std::nullopt;
    const int width = readingWidth();
    std::vector<std::vector<char>> buffers(static_cast<size_t>(width)); // one per reader
    runWide(
        items.size(), width, stop,
        [&](qsizetype i, int reader) {
            const FileItem& item = items.at(i);
            const auto e = expected.constFind(item.path);
            digests[size_t(i)] =
                sha256(item.path, maxBytes, e == expected.constEnd() ? std::nullopt : std::optional<Expected>(*e), stop,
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

    // Files by their recorded size (positions in `items`, input order kept
    // within a size); empty files and applications never count.
    std::vector<qsizetype> bySize;
    bySize.reserve(size_t(items.size()));
    for (qsizetype i = 0; i < items.size(); ++i)
        if (items[i].size >= 1 && !items[i].categories.contains(FileCategory::apps))
            bySize.push_back(i);
    std::stable_sort(bySize.begin(), bySize.end(),
                     [&](qsizetype a, qsizetype b) { return items[a].size < items[b].size; });

    // The files that share their size with another: the candidates. Everything
    // below works on positions in this list, so that no record is copied
    // before it is known to be in a group.
    std::vector<qsizetype> candidates; // position in `items`
    struct SizeList {
        qint64 size = 0;
        size_t first = 0; // its candidates are [first, first + listed)
        size_t listed = 0;
    };
    std::vector<SizeList> lists;
    for (size_t at = 0; at < bySize.size();) {
        size_t end = at + 1;
        const qint64 size = items[bySize[at]].size;
        while (end < bySize.size() && items[bySize[end]].size == size)
            ++end;
        if (end - at >= 2) {
            lists.push_back(SizeList{size, candidates.size(), end - at});
            candidates.insert(candidates.end(), bySize.begin() + qsizetype(at), bySize.begin() + qsizetype(end));
        }
        at = end;
    }
    bySize = {};
    const qint64 total = qint64(candidates.size());

    // Each size list is settled by one reader from its files' status to its
    // last looks, in one task: no reader waits for the others between the
    // steps, and the lists that cost most go first, so that the last tasks
    // are small ones. Per list: the status of its files (links not
    // followed); the regular files still of the recorded size, a file
    // reached by several paths compared once (a list left with fewer than
    // two is decided without reading anything); then the prefix digests
    // (files longer than `firstLookFrom` after a first look at their start,
    // which decides the files whose first bytes no other file of their size
    // shares; the others go on from the look's state through the same
    // opening, while few enough are open at once); then, for files longer
    // than the prefix that share their prefix digest, a last look at their
    // end. The files whose end another of their part shares are read whole
    // afterwards, one task a file, the largest first.
    //
    // A reader keeps its working lists from one task to the next, and makes
    // the groups it finds itself: the memory they need is spread over the
    // readers, and little is fresh.
    struct Found {
        size_t list = 0; // position in `lists`: groups come in the order of their lists
        QList<FileItem> files;
        std::vector<Expected> facts; // of `files`
        Digest digest{};
    };
    struct WholePart { // files of one size sharing their prefix and end
        size_t list = 0;
        std::vector<size_t> members; // positions in `candidates`
        std::vector<Expected> facts; // of `members`
    };
    struct Reader {
        std::vector<char> buffer;
        std::vector<std::pair<quint64, quint64>> seen; // (device, inode)
        std::vector<size_t> regular;                   // positions in `candidates`, in input order
        std::vector<Expected> expected;                // of `regular`
        std::vector<std::optional<Digest>> prefix;     // of `regular`
        std::vector<std::optional<quint64>> ends;      // of `regular`
        std::vector<Found> found;
        std::vector<WholePart> whole;
    };
    const int width = readingWidth();
    std::vector<Reader> readers(static_cast<size_t>(width));
    DupProgressCounter counter;
    std::vector<size_t> order(lists.size());
    for (size_t l = 0; l < lists.size(); ++l)
        order[l] = l;
    // What a list roughly costs: a few calls a file and the bytes its first
    // step reads.
    auto costOf = [&](const SizeList& s) {
        const qint64 firstRead = s.size > firstLookFrom ? firstLookBytes : s.size;
        return qint64(s.listed) * (8192 + firstRead);
    };
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return costOf(lists[a]) > costOf(lists[b]); });
    runWide(qsizetype(order.size()), width, stop, [&](qsizetype k, int reader) {
        const size_t l = order[size_t(k)];
        const SizeList& s = lists[l];
        Reader& r = readers[size_t(reader)];
        // Reports between the steps come from the calling thread only.
        auto stepDone = [&] {
            if (reader == 0)
                report(Progress::Phase::hashing, counter.value(), total);
        };
        auto pathOf = [&](size_t i) -> const QString& { return items[candidates[r.regular[i]]].path; };

        r.seen.clear();
        r.regular.clear();
        r.expected.clear();
        for (size_t c = s.first; c < s.first + s.listed && !stop.stop_requested(); ++c) {
            const QByteArray encoded = QFile::encodeName(items[candidates[c]].path);
            const std::optional<FileFacts> f = FileFacts::read(encoded, FileFacts::noAutomount);
            if (!f || !f->isRegular() || f->size != s.size)
                continue;
            const std::pair<quint64, quint64> node{f->device, f->inode};
            if (std::find(r.seen.begin(), r.seen.end(), node) != r.seen.end())
                continue;
            r.seen.push_back(node);
            r.regular.push_back(c);
            r.expected.push_back(Expected{f->size, f->device, f->inode, f->modifiedNs});
        }
        const size_t n = r.regular.size();
        if (n < 2 || stop.stop_requested()) {
            counter.add(qint64(s.listed));
            stepDone();
            return;
        }
        stepDone();

        r.prefix.assign(n, std::nullopt);
        if (s.size <= firstLookFrom) {
            for (size_t i = 0; i < n; ++i)
                r.prefix[i] = digestOf(pathOf(i), prefixBytes, r.expected[i], stop, r.buffer, counters);
        } else {
            const bool keepOpen = n <= heldOpenPerScan / size_t(width);
            std::unique_ptr<OpenedFile[]> opened(new OpenedFile[n]);
            std::vector<std::optional<FirstLook>> looks(n);
            for (size_t i = 0; i < n && !stop.stop_requested(); ++i) {
                if (openExamined(pathOf(i), r.expected[i], opened[i], counters))
                    looks[i] = lookAt(opened[i], r.buffer, counters);
                if (!keepOpen || !looks[i])
                    opened[i].file.reset();
            }
            // The files whose first bytes another shares.
            std::vector<size_t> shared;
            for (size_t i = 0; i < n; ++i)
                if (looks[i])
                    shared.push_back(i);
            keepShared(shared, [&](size_t i) { return looks[i]->key; });
            std::vector<bool> goesOn(n);
            for (size_t i : shared)
                goesOn[i] = true;
            for (size_t i = 0; i < n; ++i) // the files decided by their look close now
                if (!goesOn[i])
                    opened[i].file.reset();
            for (size_t i : shared) {
                if (stop.stop_requested())
                    break;
                if (!keepOpen && !openExamined(pathOf(i), r.expected[i], opened[i], counters))
                    continue;
                r.prefix[i] = prefixAfterLook(opened[i], looks[i]->state, stop, r.buffer, counters);
                opened[i].file.reset();
                looks[i].reset();
            }
        }
        if (stop.stop_requested())
            return;

        // Files sharing their prefix digest; a part of files no longer than
        // the prefix is a group already.
        std::vector<size_t> digested;
        for (size_t i = 0; i < n; ++i)
            if (r.prefix[i])
                digested.push_back(i);
        std::vector<std::vector<size_t>> parts = partitionBy(digested, [&](size_t i) { return *r.prefix[i]; });
        std::erase_if(parts, [](const std::vector<size_t>& part) { return part.size() < 2; });
        if (s.size <= prefixBytes) {
            for (const std::vector<size_t>& part : parts) {
                Found f;
                f.list = l;
                f.digest = *r.prefix[part.front()];
                f.files.reserve(qsizetype(part.size()));
                for (size_t i : part) {
                    f.files.append(items[candidates[r.regular[i]]]);
                    f.facts.push_back(r.expected[i]);
                }
                r.found.push_back(std::move(f));
            }
            counter.add(qint64(s.listed));
            stepDone();
            return;
        }
        size_t looked = 0;
        for (const std::vector<size_t>& part : parts)
            looked += part.size();
        counter.add(qint64(s.listed - looked));
        stepDone();
        r.ends.assign(n, std::nullopt);
        for (const std::vector<size_t>& part : parts) {
            std::vector<size_t> ended;
            for (size_t i : part) {
                if (stop.stop_requested())
                    return;
                r.ends[i] = lastLook(pathOf(i), r.expected[i], stop, r.buffer, counters);
                if (r.ends[i])
                    ended.push_back(i);
            }
            keepShared(ended, [&](size_t i) { return *r.ends[i]; });
            looked -= ended.size();
            if (ended.empty())
                continue;
            WholePart w;
            w.list = l;
            for (size_t i : ended) {
                w.members.push_back(r.regular[i]);
                w.facts.push_back(r.expected[i]);
            }
            r.whole.push_back(std::move(w));
        }
        counter.add(qint64(looked));
    });
    if (stop.stop_requested())
        return {};

    // The whole files, the largest first (the files of a part are of one size).
    std::vector<const WholePart*> wholeParts;
    for (const Reader& r : readers)
        for (const WholePart& w : r.whole)
            wholeParts.push_back(&w);
    std::stable_sort(wholeParts.begin(), wholeParts.end(),
                     [&](const WholePart* a, const WholePart* b) { return lists[a->list].size > lists[b->list].size; });
    std::vector<std::pair<const WholePart*, size_t>> fullPass; // a part and a member of it
    for (const WholePart* w : wholeParts)
        for (size_t j = 0; j < w->members.size(); ++j)
            fullPass.emplace_back(w, j);
    // What is decided before the last pass counts as done at once; each
    // file of the last pass as it is read.
    const qint64 decided = counter.value();
    if (!fullPass.empty())
        report(Progress::Phase::hashing, decided, total);
    std::vector<std::optional<Digest>> full(fullPass.size());
    runWide(
        qsizetype(fullPass.size()), width, stop,
        [&](qsizetype k, int reader) {
            const auto& [w, j] = fullPass[size_t(k)];
            full[size_t(k)] = digestOf(items[candidates[w->members[j]]].path, std::nullopt, w->facts[j], stop,
                                       readers[size_t(reader)].buffer, counters);
        },
        [&](qint64 done) { report(Progress::Phase::hashing, decided + done, total); });
    if (stop.stop_requested())
        return {};

    // The groups, in the order of their lists (and within a list, of their
    // first members).
    std::vector<Found> groups;
    for (Reader& r : readers)
        std::move(r.found.begin(), r.found.end(), std::back_inserter(groups));
    for (size_t k = 0; k < fullPass.size();) {
        const WholePart* w = fullPass[k].first;
        std::vector<size_t> read; // positions in `fullPass`
        for (; k < fullPass.size() && fullPass[k].first == w; ++k)
            if (full[k])
                read.push_back(k);
        for (const std::vector<size_t>& sub : partitionBy(read, [&](size_t at) { return *full[at]; })) {
            if (sub.size() < 2)
                continue;
            Found f;
            f.list = w->list;
            f.digest = *full[sub.front()];
            for (size_t at : sub) {
                const size_t j = fullPass[at].second;
                f.files.append(items[candidates[w->members[j]]]);
                f.facts.push_back(w->facts[j]);
            }
            groups.push_back(std::move(f));
        }
    }
    std::stable_sort(groups.begin(), groups.end(), [](const Found& a, const Found& b) { return a.list < b.list; });

    QList<QList<FileItem>> result;
    result.reserve(qsizetype(groups.size()));
    for (Found& f : groups) {
        const QString hex = digests ? hexOf(f.digest) : QString();
        for (qsizetype i = 0; i < f.files.size(); ++i) {
            if (facts)
                facts->insert(f.files[i].path, f.facts[size_t(i)]);
            if (digests)
                digests->insert(f.files[i].path, hex);
        }
        result.append(std::move(f.files));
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
                                                       const QHash<QString, std::vector<float>>& prints,
                                                       float threshold, std::stop_token stop)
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
