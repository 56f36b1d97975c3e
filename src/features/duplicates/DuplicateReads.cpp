#include "DuplicateReads.h"

#include <QByteArray>
#include <QFile>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <system_error>
#include <thread>

#include <fcntl.h>

namespace DuplicateReads {

namespace {

// A reader's digest, made once and restarted for each file.
Sha256& readerDigest()
{
    thread_local Sha256 digest;
    return digest;
}

qint64 nanosecondsOf(const struct timespec& t) { return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec; }

// The one rule of who a file is (see DuplicateScanner::Identity).
std::optional<Identity> identityFrom(const struct stat& st)
{
    if (!S_ISREG(st.st_mode))
        return std::nullopt;
    return Identity{quint64(st.st_dev), quint64(st.st_ino), qint64(st.st_size), nanosecondsOf(st.st_mtim),
                    nanosecondsOf(st.st_ctim)};
}

std::optional<Identity> identityOfOpen(int fd)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return std::nullopt;
    return identityFrom(st);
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

// Whether the opened file stayed the file it was when opened while it was read.
bool unchanged(const OpenedFile& opened) { return identityOfOpen(opened.file.fd) == identityFrom(opened.before); }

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

} // namespace

void runWide(qsizetype count, int width, std::stop_token stop, const std::function<void(qsizetype, int)>& work,
             const std::function<void(qint64)>& onCaller)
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

bool openExamined(const QString& path, const std::optional<Identity>& expected, OpenedFile& out,
                  DuplicateScanner::Counters* counters)
{
    out.file.fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (out.file.fd < 0)
        return false;
    if (counters)
        counters->filesOpened.fetch_add(1, std::memory_order_relaxed);
    if (::fstat(out.file.fd, &out.before) != 0)
        return false;
    const std::optional<Identity> opened = identityFrom(out.before);
    return opened && (!expected || opened == expected);
}

QString hexOf(const Digest& md)
{
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(md.data()), int(md.size())).toHex());
}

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

std::optional<Digest> prefixAfterLook(const OpenedFile& opened, Sha256& state, std::stop_token stop,
                                      std::vector<char>& buffer, DuplicateScanner::Counters* counters)
{
    const qint64 from = std::min<qint64>(DuplicateScanner::firstLookBytes, opened.before.st_size);
    const qint64 want = std::min<qint64>(DuplicateScanner::prefixBytes, opened.before.st_size);
    if (!digestRange(opened, from, want, state, stop, buffer, counters) || !unchanged(opened))
        return std::nullopt;
    return state.finish();
}

std::optional<quint64> lastLook(const QString& path, const Identity& expected, std::stop_token stop,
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

std::optional<Digest> digestOf(const QString& path, std::optional<qint64> maxBytes,
                               const std::optional<Identity>& expected, std::stop_token stop, std::vector<char>& buffer,
                               DuplicateScanner::Counters* counters)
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

std::optional<IdentifiedDigest> identifiedDigest(const QString& path, std::stop_token stop, std::vector<char>& buffer,
                                                 const std::function<void(const QString& path)>& opened)
{
    if (stop.stop_requested())
        return std::nullopt;
    const std::optional<Identity> before = DuplicateScanner::identityOf(path);
    if (!before)
        return std::nullopt;
    OpenedFile file;
    if (!openExamined(path, std::nullopt, file, nullptr) || identityFrom(file.before) != before)
        return std::nullopt;
    if (opened)
        opened(path);
    Sha256& digest = readerDigest();
    if (!digest.restart() || !digestRange(file, 0, before->size, digest, stop, buffer, nullptr))
        return std::nullopt;
    // Read to its end, unchanged, and still the file the path names.
    if (identityOfOpen(file.file.fd) != before || DuplicateScanner::identityOf(path) != before)
        return std::nullopt;
    const std::optional<Digest> md = digest.finish();
    if (!md)
        return std::nullopt;
    return IdentifiedDigest{*before, *md};
}

} // namespace DuplicateReads

std::optional<DuplicateScanner::Identity> DuplicateScanner::identityOf(const QString& path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    return DuplicateReads::identityFrom(st);
}
