#pragma once

#include "core/model/FileItem.h"

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QList>
#include <QString>

#include <atomic>
#include <functional>
#include <optional>
#include <stop_token>
#include <vector>

// The duplicate engine: byte-identical files (size, then a SHA-256 of the first
// 64 KiB after a quick look at the first 4 KiB, then a SHA-256 of the whole
// file after a quick look at the last 4 KiB) and look-alike photos (unit-length
// picture prints within a distance of a seed photo). Stateless; every call is
// synchronous and meant for a background thread, and stops within one chunk
// read (or one seed) once its stop token is set.
class DuplicateScanner {
public:
    DuplicateScanner() = delete;

    struct Progress {
        enum class Phase { sizing, hashing, printing, grouping };
        Phase phase = Phase::sizing;
        qint64 done = 0;
        qint64 total = 0;

        // The label the duplicates screen shows ("Comparing sizes", ...).
        static QString label(Phase phase);
        static std::optional<Phase> phaseFromLabel(const QString& label);
    };
    using ProgressCallback = std::function<void(const Progress&)>;

    // What the exact scan did, for benchmarks and tests.
    struct Counters {
        std::atomic<qint64> filesOpened{0};
        std::atomic<qint64> bytesRead{0};
    };

    static constexpr qint64 prefixBytes = 65536;
    // Before the prefix digest, files longer than `firstLookFrom` have a first
    // look at their first `firstLookBytes`: files of a size whose start no
    // other file shares are decided by it, and the rest go on from there.
    static constexpr qint64 firstLookBytes = 4096;
    static constexpr qint64 firstLookFrom = 16384;
    // Before the whole of files longer than the prefix is read, a last look
    // at their final `lastLookBytes`: files of one size and prefix whose end
    // no other of them shares are decided by it.
    static constexpr qint64 lastLookBytes = 4096;
    static constexpr qint64 chunkBytes = 1 << 20;
    // Files read at once by one hashing call: twice the machine's threads (a
    // reader waits for the disk, or on a busy machine for its turn on a
    // processor, about as long as it works), at least 4 and at most 16.
    static int readingWidth();

    // Who a regular file is: its device and inode, its size and the times of
    // its last change of content and of status. A file put in its place (a
    // rename over it, a hard link of another file) differs in inode; one
    // changed in place, even back to its size and modification time, in its
    // status-change time. Only a regular file has one. A file is read, kept
    // and moved only while it is the file it was examined as.
    struct Identity {
        quint64 device = 0;
        quint64 inode = 0;
        qint64 size = 0;
        qint64 modifiedNs = 0;
        qint64 changedNs = 0;
        friend bool operator==(const Identity&, const Identity&) = default;
    };
    // The identity of the file at a path (links not followed); none unless it
    // is a regular file.
    static std::optional<Identity> identityOf(const QString& path);

    // Groups of two or more byte-identical regular files, each group in input
    // order (groups in no defined order); empty when stopped. Files of size 0,
    // applications, anything that is not a regular file (symbolic links are
    // not followed), files whose size differs from the recorded one and files
    // that fail to read join no group; paths naming one file (hard links) are
    // compared once, by the first of them. `progress` is called on the calling
    // thread only.
    // `facts`, when given, receives the identity each grouped file was read as;
    // `digests`, the SHA-256 of the whole of each grouped file (`sha256` with
    // no limit), the same for every file of a group.
    static QList<QList<FileItem>> exactGroups(const QList<FileItem>& items, std::stop_token stop,
                                              const ProgressCallback& progress, Counters* counters = nullptr,
                                              QHash<QString, Identity>* facts = nullptr,
                                              QHash<QString, QString>* digests = nullptr);

    // The SHA-256 of the first `maxBytes` bytes of a file (all of it when
    // absent) as 64 lower-case hexadecimal digits. Nothing when the file cannot
    // be opened, is not a regular file, is not the file `expected` identifies,
    // fails to read, changes size or time while being read, ends early, or when
    // stop is requested. `buffer` is the reader's reused chunk.
    static std::optional<QString> sha256(const QString& path, std::optional<qint64> maxBytes,
                                         const std::optional<Identity>& expected, std::stop_token stop,
                                         std::vector<char>& buffer, Counters* counters = nullptr);

    // Digests of the given files (path to digest), at most `readingWidth()` read
    // at once; a file without a digest has no entry. `finished`, when given,
    // is called on the calling thread with the number of files read so far
    // each time the calling thread has read one.
    static QHash<QString, QString> hashAll(const QList<FileItem>& items, const QHash<QString, Identity>& expected,
                                           bool prefixOnly, std::stop_token stop, Counters* counters = nullptr,
                                           const std::function<void(qint64)>& finished = {});

    // --- Look-alike photos ---

    // Side of the picture a print is computed from.
    static constexpr int printSide = 32;
    // The low-frequency block kept of its luminance's 2-D DCT (DC dropped).
    static constexpr int printBlock = 7;
    // The print's length: that block, then a pair for each of the luminance,
    // red against green and yellow against blue of the four quarters, and
    // one for the contrast.
    static constexpr int printLength = printBlock * printBlock - 1 + 2 * (4 * 3 + 1);
    // A mostly plain picture (a screenshot of text, a note): at least this
    // share of its pixels lie within `plainTolerance` of its background shade.
    static constexpr double plainShare = 0.9;
    static constexpr int plainTolerance = 6;
    // Its marks: how much ink (difference from the background beyond the
    // tolerance) each cell of a grid of `markRows` × `markColumns` holds.
    static constexpr int markRows = 16;
    static constexpr int markColumns = 64;
    static constexpr int markLength = markRows * markColumns;
    // The longest side a photo is decoded at before it is printed.
    static constexpr int decodeSide = 512;

    // The print of a decoded (upright) picture: the layout of light and shade
    // (the low-frequency block of the DCT of its 32 × 32 luminance, without
    // DC) at half its squared length, and the brightness and colour of its
    // quarters and its contrast as the other half, so that pictures shaded
    // alike but of other colours lie apart; `printLength` values of unit
    // length. A mostly plain picture, whose few marks the 32 × 32 layout
    // sees only as a smudge (two text screenshots of one size and place),
    // also carries its marks after that, `markLength` values of unit length
    // of their own, which only another such print is compared by. Nothing
    // for an empty or flat picture. Deterministic.
    static std::optional<std::vector<float>> featurePrint(const QImage& picture);

    // Euclidean distance over the shorter of the two prints: over the layout
    // alone unless both carry marks.
    static float distance(const std::vector<float>& a, const std::vector<float>& b);
    // Whether `distance(a, b)` is at most `threshold`, stopping as soon as
    // it is known to be more. Not-a-number is never within.
    static bool within(const std::vector<float>& a, const std::vector<float>& b, float threshold);

    // Greedy grouping around seeds, in the order of `items`: each free photo
    // with a print becomes a seed and takes every later free photo within
    // `threshold` (inclusive) of it; groups of two or more. Empty when stopped.
    static QList<QList<FileItem>> similarGroups(const QList<FileItem>& items,
                                                const QHash<QString, std::vector<float>>& prints, float threshold,
                                                std::stop_token stop = {});
};
