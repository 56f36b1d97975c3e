#pragma once

// Internal to the duplicates folder: the reads of the duplicate scan, shared
// by its stages and by the finder's checks of a file before it is used.

#include "features/duplicates/DuplicateScanner.h"
#include "platform/digest/Sha256.h"

#include <QString>

#include <functional>
#include <optional>
#include <stop_token>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace DuplicateReads {

using Identity = DuplicateScanner::Identity;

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

// Runs `work(i, reader)` for i in [0, count) on the calling thread (reader 0)
// and up to `width - 1` threads of its own (readers 1, 2, ...), each taking
// the next index; returns when all are done, the threads ended. `onCaller`,
// when given, runs on the calling thread after each of its own items with the
// number done so far. The readers are threads of the call rather than of the
// disk pool: the pool is shared and a few threads wide, and a reader spends
// much of its time waiting for the disk or, on a busy machine, for its turn on
// a processor; more of them keep the reads going meanwhile.
void runWide(qsizetype count, int width, std::stop_token stop, const std::function<void(qsizetype, int)>& work,
             const std::function<void(qint64)>& onCaller = {});

// An open file that is still the one examined: a regular file, not reached
// through a link, and (when `expected` is given) of that identity. Never
// waits on a pipe that took the file's place.
struct OpenedFile {
    Fd file;
    struct stat before {};
};

bool openExamined(const QString& path, const std::optional<Identity>& expected, OpenedFile& out,
                  DuplicateScanner::Counters* counters);

// A SHA-256 digest as its 32 bytes.
using Digest = Sha256::Digest;

QString hexOf(const Digest& md);

// What the first look at a file's start found: a key of its first bytes
// (equal bytes give equal keys; unequal ones almost never do) and the SHA-256
// state after them, so that the prefix digest goes on from there and the
// first bytes are never read twice.
struct FirstLook {
    quint64 key = 0;
    Sha256 state;
};

// The first look at an opened file.
std::optional<FirstLook> lookAt(const OpenedFile& opened, std::vector<char>& buffer,
                                DuplicateScanner::Counters* counters);

// The prefix digest of an opened file after its first look: the bytes after
// the look's, up to the prefix, added to the look's state.
std::optional<Digest> prefixAfterLook(const OpenedFile& opened, Sha256& state, std::stop_token stop,
                                      std::vector<char>& buffer, DuplicateScanner::Counters* counters);

// A key of a file's last `lastLookBytes` (equal bytes give equal keys;
// unequal ones almost never do), read before the whole file is: two files of
// one size and one prefix that end differently are told apart by it alone.
std::optional<quint64> lastLook(const QString& path, const Identity& expected, std::stop_token stop,
                                std::vector<char>& buffer, DuplicateScanner::Counters* counters);

// The SHA-256 of the first `maxBytes` bytes of a file (all of it when absent);
// see DuplicateScanner::sha256.
std::optional<Digest> digestOf(const QString& path, std::optional<qint64> maxBytes,
                               const std::optional<Identity>& expected, std::stop_token stop, std::vector<char>& buffer,
                               DuplicateScanner::Counters* counters);

// The SHA-256 of the whole of the file at a path, and the file's identity,
// only while the path names that one file throughout: the identity of the
// path before it is opened, of the opened file before and after it is read,
// and of the path afterwards all agree. `opened`, when given, runs once the
// file is open, before its first byte is read (tests).
struct IdentifiedDigest {
    Identity identity;
    Digest digest;
};
std::optional<IdentifiedDigest> identifiedDigest(const QString& path, std::stop_token stop, std::vector<char>& buffer,
                                                 const std::function<void(const QString& path)>& opened = {});

} // namespace DuplicateReads
