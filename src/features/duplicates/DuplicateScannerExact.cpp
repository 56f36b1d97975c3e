// The exact scan: sizes, first looks, prefix digests, last looks, whole files.

#include "DuplicateScanner.h"

#include "features/duplicates/DupProgressCounter.h"
#include "features/duplicates/DuplicateReads.h"

#include <algorithm>
#include <iterator>
#include <memory>

using Progress = DuplicateScanner::Progress;

namespace {

// The most files a scan holds open at once, shared by its readers: each keeps
// a size list's files open between its looks only where its share allows.
constexpr size_t heldOpenPerScan = 256;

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

QList<QList<FileItem>> DuplicateScanner::exactGroups(const QList<FileItem>& items, std::stop_token stop,
                                                     const ProgressCallback& progress, Counters* counters,
                                                     QHash<QString, Identity>* facts, QHash<QString, QString>* digests)
{
    using namespace DuplicateReads;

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
        std::vector<Identity> facts; // of `files`
        Digest digest{};
    };
    struct WholePart { // files of one size sharing their prefix and end
        size_t list = 0;
        std::vector<size_t> members; // positions in `candidates`
        std::vector<Identity> facts; // of `members`
    };
    struct Reader {
        std::vector<char> buffer;
        std::vector<std::pair<quint64, quint64>> seen; // (device, inode)
        std::vector<size_t> regular;                   // positions in `candidates`, in input order
        std::vector<Identity> expected;                // of `regular`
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
            const std::optional<Identity> f = identityOf(items[candidates[c]].path);
            if (!f || f->size != s.size)
                continue;
            const std::pair<quint64, quint64> node{f->device, f->inode};
            if (std::find(r.seen.begin(), r.seen.end(), node) != r.seen.end())
                continue;
            r.seen.push_back(node);
            r.regular.push_back(c);
            r.expected.push_back(*f);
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
