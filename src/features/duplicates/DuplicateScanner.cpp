// DuplicateScanner: the progress labels and the digests of single files. Its
// stages: the exact scan (DuplicateScannerExact.cpp) and the look-alike
// photos (DuplicateScannerSimilar.cpp), over the reads of DuplicateReads.cpp.

#include "DuplicateScanner.h"

#include "features/duplicates/DuplicateReads.h"

#include <QThread>

#include <algorithm>

using Progress = DuplicateScanner::Progress;

// phaseFromLabel matches against these exact strings, so each phase needs a label of its own: with
// a shared one, the later phase could not be found again.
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
    // A phase left out of this list would still have a label but would never be recognised from
    // it.
    for (Phase p : {Phase::sizing, Phase::hashing, Phase::printing, Phase::grouping})
        if (Progress::label(p) == label)
            return p;
    return std::nullopt;
}

int DuplicateScanner::readingWidth()
{
    // Worked out once, on the first call, and kept: 1 thread gives 4, 6 give 12, 12 give 16.
    static const int width = std::clamp(2 * QThread::idealThreadCount(), 4, 16);
    return width;
}

std::optional<QString> DuplicateScanner::sha256(const QString& path, std::optional<qint64> maxBytes,
                                                const std::optional<Identity>& expected, std::stop_token stop,
                                                std::vector<char>& buffer, Counters* counters)
{
    const std::optional<DuplicateReads::Digest> digest =
        DuplicateReads::digestOf(path, maxBytes, expected, stop, buffer, counters);
    // A failed read stays empty instead of becoming an empty string, so two unreadable files
    // cannot compare as equal.
    return digest ? std::optional<QString>(DuplicateReads::hexOf(*digest)) : std::nullopt;
}

QHash<QString, QString> DuplicateScanner::hashAll(const QList<FileItem>& items,
                                                  const QHash<QString, Identity>& expected, bool prefixOnly,
                                                  std::stop_token stop, Counters* counters,
                                                  const std::function<void(qint64)>& finished)
{
    // The calling thread and its helpers take the files one by one; each
    // result has its own slot, so only the collection below reads them all.
    std::vector<std::optional<QString>> digests(size_t(items.size()));
    // digestOf caps the limit at the file's size, so a 10,000-byte file gets the same digest with
    // or without prefixOnly.
    const std::optional<qint64> maxBytes = prefixOnly ? std::optional<qint64>(prefixBytes) : std::nullopt;
    const int width = readingWidth();
    // Reader numbers run from 0 to width - 1, so no two threads share a buffer.
    std::vector<std::vector<char>> buffers(static_cast<size_t>(width)); // one per reader
    DuplicateReads::runWide(
        items.size(), width, stop,
        [&](qsizetype i, int reader) {
            const FileItem& item = items.at(i);
            const auto e = expected.constFind(item.path);
            // A path with no entry in `expected` is still read, just without the identity check.
            digests[size_t(i)] =
                sha256(item.path, maxBytes, e == expected.constEnd() ? std::nullopt : std::optional<Identity>(*e), stop,
                       buffers[size_t(reader)], counters);
        },
        finished);
    // Files never reached would look like files that failed, so a stopped run gives up its partial
    // results.
    if (stop.stop_requested())
        return {};
    QHash<QString, QString> result;
    result.reserve(items.size());
    // runWide has joined its helpers by now, so the slots need no lock. When a path is listed
    // twice, its later digest replaces the earlier one.
    for (qsizetype i = 0; i < items.size(); ++i)
        if (digests[size_t(i)])
            result.insert(items[i].path, *digests[size_t(i)]);
    return result;
}
