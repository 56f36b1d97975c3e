#include "DirectoryScanner.h"

#include "core/spotlight/LibraryScopes.h"
#include "platform/concurrency/BackgroundWork.h"
#include "platform/contenttypes/ContentType.h"
#include "platform/files/FolderReader.h"
#include "platform/files/FolderWalk.h"
#include "platform/memory/LargePages.h"
#include "platform/metadata/ScreenCaptureRule.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFile>
#include <QSet>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

// The walk reads folders through the platform's folder walker (getdents64, and
// one statx per file relative to its folder). Folders are read by a few
// threads at once; the calling thread puts their results together in the
// exact depth-first order a single enumerator would produce. When the next
// folder in that order has not been taken yet it reads it itself; when a
// thread is reading it, it reads other queued folders meanwhile, and sleeps
// only when none is left, until a thread reports a folder.
//
// A folder's records are made in a run that grows by reallocation (FileItem
// is relocatable), and are moved from it into the result in walk order.

namespace {

static_assert(QTypeInfo<FileItem>::isRelocatable, "a run grows by reallocation");

// The records of one folder, in raw memory: the assembler takes them in
// order, moving each out or passing it over; all are destroyed with the run.
class RecordRun {
public:
    RecordRun() = default;
    RecordRun(const RecordRun&) = delete;
    RecordRun& operator=(const RecordRun&) = delete;
    ~RecordRun() { release(); }

    std::uint32_t size() const { return m_size; }
    const FileItem& operator[](std::uint32_t i) const { return m_data[i]; }

    // Makes a record at the end, from what `make()` returns (no move).
    template <typename Make>
    FileItem& emplace(Make&& make)
    {
        if (m_size == m_capacity)
            grow();
        FileItem* item = new (m_data + m_size) FileItem(make());
        ++m_size;
        return *item;
    }
    void removeLast() { std::destroy_at(m_data + --m_size); }

    // The next record not taken, to move from.
    FileItem&& takeNext() { return std::move(m_data[m_taken++]); }
    // The next record not taken is passed over.
    void dropNext() { ++m_taken; }
    std::uint32_t taken() const { return m_taken; }

    void release()
    {
        std::destroy(m_data, m_data + m_size);
        std::free(m_data);
        m_data = nullptr;
        m_size = m_capacity = m_taken = 0;
    }

private:
    void grow()
    {
        const std::uint32_t capacity = m_capacity ? m_capacity * 2 : 16;
        void* data = std::realloc(static_cast<void*>(m_data), size_t(capacity) * sizeof(FileItem));
        if (!data)
            throw std::bad_alloc();
        m_data = static_cast<FileItem*>(data);
        m_capacity = capacity;
    }

    FileItem* m_data = nullptr;
    std::uint32_t m_size = 0;
    std::uint32_t m_capacity = 0;
    std::uint32_t m_taken = 0;
};

// `folder/` + `name` in a string of exactly that size (a plain + leaves room
// to grow in every path, a third more memory per record).
QString joined(const QString& prefix, const QString& name)
{
    QString s(prefix.size() + name.size(), Qt::Uninitialized);
    QChar* d = s.data();
    std::memcpy(d, prefix.constData(), size_t(prefix.size()) * sizeof(QChar));
    std::memcpy(d + prefix.size(), name.constData(), size_t(name.size()) * sizeof(QChar));
    return s;
}

// Whether the files directly inside a folder count as screen captures by
// their folder (ScreenCaptureRule).
bool isCaptureFolder(const QString& folderPath)
{
    const qsizetype slash = folderPath.lastIndexOf(u'/');
    return ScreenCaptureRule::isCaptureFolderName(QStringView(folderPath).sliced(slash + 1).toUtf8());
}

// A folder with a package extension, or one whose type is a package (an
// installer package folder), is one file whose contents are not walked.
bool isPackageFolder(const QString& name)
{
    if (LibraryScopes::hasPackageExtension(name))
        return true;
    const QString ext = FileItem::extensionOf(name);
    if (ext.isEmpty())
        return false;
    auto t = ContentType::fromExtension(ext);
    return t && t->conformsTo(QStringLiteral("com.apple.package"));
}

class Walk {
public:
    Walk(const QList<QUrl>& roots, int limit, int maxDepth, std::stop_token stop)
        : m_limit(limit), m_maxDepth(maxDepth), m_home(QDir::homePath()), m_stop(std::move(stop))
    {
        QStringList paths;
        for (const QUrl& url : roots) {
            if (!url.isLocalFile())
                continue;
            paths << FileItem::standardizedPath(url.toLocalFile());
        }
        for (int i = 0; i < paths.size(); ++i) {
            auto node = std::make_unique<Node>();
            node->path = paths[i];
            node->depth = 0;
            node->isRoot = true;
            node->key = {std::uint32_t(i)};
            // Paths under two roots can only meet when one root lies within the
            // other (or they are the same); only such roots need the seen set.
            for (int j = 0; j < paths.size(); ++j) {
                if (j != i && overlaps(paths[i], paths[j]))
                    node->tracksSeen = true;
            }
            m_roots.push_back(std::move(node));
        }
    }

    QList<FileItem> run()
    {
        if (m_roots.empty() || m_limit <= 0)
            return {};
        QList<FileItem> result;
        // Room for the records up front, so that the list never moves while
        // it grows: pages not filled are never touched and cost no memory.
        result.reserve(std::min(m_limit, kReserveCap));
        // The list is filled from its start on this thread, which everything
        // else waits for: large pages spare it a trap a page.
        Memory::preferLargePages(result.data(), size_t(result.capacity()) * sizeof(FileItem));

        // Helpers stay at most about `kBudget` records ahead of the assembler,
        // which bounds the records held twice (in their folders and in the
        // result) and what a walk cut short by the limit reads past it; once
        // held back, they wait until half of that has been taken. The
        // assembler never waits on them in turn while there is reading to do.
        Pool::Settings settings;
        settings.threads = std::clamp(QThread::idealThreadCount(), 1, 8) - 1;
        settings.endWhenDone = true;
        settings.budget = kBudget;
        settings.name = "folder-scan";
        Pool::Hooks hooks;
        hooks.claim = [](NodeRef& r) { return claim(*r.node); };
        hooks.process = [this](NodeRef&& r, int) { process(*r.node); };
        std::vector<NodeRef> roots;
        for (auto& root : m_roots)
            roots.push_back({root.get()});
        if (settings.threads > 0) {
            m_pool = std::make_unique<Pool>(settings, std::move(hooks));
            m_pool->submit(std::move(roots));
        }

        assemble(result);

        if (m_pool)
            m_pool->stop(); // joins
        if (result.size() < result.capacity() / 2)
            result.squeeze();
        return result;
    }

private:
    enum SlotKind : std::uint8_t { ChildSlot, ItemSlot, SeenSlot };
    struct Slot {
        SlotKind kind;
        std::uint32_t index;
    };
    enum State : int { Pending = 0, Claimed = 1, Done = 2 };

    struct Node {
        QString path;  // standardized folder path
        int depth = 0; // level of the folder itself; a root is 0
        // Position in the walk order (see WalkOrder).
        WalkOrder key;
        bool isRoot = false;
        bool tracksSeen = false;
        std::atomic<int> state{Pending};
        // Filled by whoever reads the folder, read by the assembler once Done.
        std::vector<Slot> entries;
        std::vector<std::unique_ptr<Node>> children;
        RecordRun items;
        std::vector<QString> seenOnly; // candidates without a record, for the seen set
    };
    // A folder as the walker's job; helpers take the pending folder that
    // comes first in walk order, so they work just ahead of the assembler.
    struct NodeRef {
        Node* node;
        static bool before(const NodeRef& a, const NodeRef& b) { return a.node->key < b.node->key; }
    };
    using Pool = FolderWalk<NodeRef>;

    static bool overlaps(const QString& a, const QString& b)
    {
        if (a == b || a == QLatin1String("/") || b == QLatin1String("/"))
            return true;
        return (b.startsWith(a) && b.at(a.size()) == u'/') || (a.startsWith(b) && a.at(b.size()) == u'/');
    }

    // Reads one folder: its entries, in listing order, become records (of
    // files and packages, and child folders to descend into).
    void read(Node& n)
    {
        const int level = n.depth + 1;
        if (level > m_maxDepth)
            return;
        // A root may be a symbolic link to a folder; nothing below it is followed.
        FolderReader folder(QFile::encodeName(n.path), n.isRoot);
        if (!folder.isOpen())
            return;

        // For a name that is not hidden, whether `folder/name` is noise depends
        // on the folder alone: the name adds no "/." and no non-last piece, and
        // the Library prefixes end in "/" so they lie within "folder/".
        const QString prefix = n.path.endsWith(u'/') ? n.path : n.path + u'/';
        const bool noise = LibraryScopes::isNoise(QString(prefix + u'x'), m_home);
        const bool captureFolder = isCaptureFolder(n.path);

        folder.forEach([&](const FolderReader::Entry& e) {
            if (e.name[0] == '.') // hidden
                return;
            std::optional<FileFacts> facts;
            bool isFolder = e.kind == FolderReader::Kind::folder;
            if (e.kind == FolderReader::Kind::unknown) {
                facts = folder.facts(e, 0);
                if (!facts)
                    return;
                isFolder = facts->isFolder();
                if (!isFolder && !facts->isRegular())
                    return;
            } else if (!isFolder && e.kind != FolderReader::Kind::regular) {
                return; // links are never followed; devices, pipes and sockets are not files
            }
            QString qname = QString::fromUtf8(e.name);

            if (isFolder && !isPackageFolder(qname)) {
                // An ordinary folder is not listed; its entries are one level
                // deeper, so it is read only when that level is looked at.
                if (level >= m_maxDepth)
                    return;
                auto child = std::make_unique<Node>();
                child->path = joined(prefix, qname);
                child->depth = level;
                child->tracksSeen = n.tracksSeen;
                child->key.reserve(n.key.size() + 1);
                child->key = n.key;
                child->key.push_back(std::uint32_t(n.children.size()));
                n.entries.push_back({ChildSlot, std::uint32_t(n.children.size())});
                n.children.push_back(std::move(child));
                return;
            }

            if (noise)
                return;
            QString path = joined(prefix, qname);
            if (!facts)
                facts = folder.facts(e, 0);
            // Gone since the listing, or no longer a file or folder (a link now).
            const bool usable = facts && (facts->isRegular() || facts->isFolder());
            if (usable) {
                const std::uint32_t index = n.items.size();
                const FileItem& item =
                    n.items.emplace([&] { return FileItem::fromFacts(*facts, path, std::move(qname), captureFolder); });
                if (!item.categories.isEmpty()) {
                    n.entries.push_back({ItemSlot, index});
                    return;
                }
                n.items.removeLast();
            }
            if (n.tracksSeen) {
                n.entries.push_back({SeenSlot, std::uint32_t(n.seenOnly.size())});
                n.seenOnly.push_back(std::move(path));
            }
        });
    }

    // Reads a claimed folder and offers its child folders to the helpers.
    // Once the walk is to stop, folders are passed over unread.
    void process(Node& n)
    {
        if (!m_stop.stop_requested())
            read(n);
        n.path = QString();
        if (!m_pool) {
            n.state.store(Done, std::memory_order_release);
            return;
        }
        std::vector<NodeRef> children;
        children.reserve(n.children.size());
        for (auto& child : n.children)
            children.push_back({child.get()});
        // Done under the walk's lock, which the assembler checks under
        // it before it sleeps (FolderWalk::helpOrWait).
        m_pool->complete(children, 1, long(n.items.size()), [&] { n.state.store(Done, std::memory_order_release); });
    }

    static bool claim(Node& n)
    {
        int expected = Pending;
        return n.state.compare_exchange_strong(expected, Claimed, std::memory_order_acq_rel);
    }

    // Makes sure a folder has been read: reads it here when nobody has taken
    // it; otherwise, until the helper that has reports it, reads other
    // queued folders, or sleeps when there are none.
    void ensureRead(Node& n)
    {
        if (claim(n)) {
            process(n);
            return;
        }
        const auto done = [&n] { return n.state.load(std::memory_order_acquire) == Done; };
        NodeRef other{nullptr};
        while (m_pool->helpOrWait(other, done))
            process(*other.node);
    }

    void assemble(QList<FileItem>& result)
    {
        QSet<QString> seen;
        struct Frame {
            Node* node;
            size_t next;
        };
        std::vector<Frame> stack;
        for (auto& root : m_roots) {
            stack.push_back({root.get(), 0});
            while (!stack.empty()) {
                Frame& f = stack.back();
                Node& n = *f.node;
                if (f.next == 0) {
                    if (m_stop.stop_requested())
                        return;
                    ensureRead(n);
                }
                if (f.next >= n.entries.size()) {
                    if (m_pool)
                        m_pool->consumed(long(n.items.size()));
                    // Done with this folder: give back its lists now. The node
                    // itself stays until the walk ends, since the helpers' heap
                    // may still point at it.
                    n.items.release();
                    std::vector<QString>().swap(n.seenOnly);
                    std::vector<Slot>().swap(n.entries);
                    stack.pop_back();
                    continue;
                }
                const Slot s = n.entries[f.next++];
                if (s.kind == ChildSlot) {
                    stack.push_back({n.children[s.index].get(), 0});
                    continue;
                }
                // Item slots come in the order of their records, the next
                // record not taken.
                Q_ASSERT(s.kind != ItemSlot || s.index == n.items.taken());
                if (n.tracksSeen) {
                    const QString& p = s.kind == ItemSlot ? n.items[s.index].path : n.seenOnly[s.index];
                    if (seen.contains(p)) {
                        if (s.kind == ItemSlot)
                            n.items.dropNext();
                        continue;
                    }
                    seen.insert(p);
                }
                if (s.kind == ItemSlot) {
                    result.append(n.items.takeNext());
                    if (result.size() >= m_limit)
                        return;
                }
            }
        }
    }

    static constexpr long kBudget = 16384;
    static constexpr int kReserveCap = 1 << 18;

    const int m_limit;
    const int m_maxDepth;
    const QString m_home;
    const std::stop_token m_stop;
    std::vector<std::unique_ptr<Node>> m_roots;
    std::unique_ptr<Pool> m_pool; // none on a machine with one thread: the assembler reads everything
};

} // namespace

QList<FileItem> DirectoryScanner::walk(std::stop_token stop) const
{
    Walk w(roots, limit, maxDepth, std::move(stop));
    return w.run();
}

QCoro::Task<QList<FileItem>> DirectoryScanner::scan(Background::WorkGroup& owner, std::stop_token stop) const
{
    // Copy the fields now: the scanner may be a temporary that is gone when
    // the walk finishes.
    const DirectoryScanner self = *this;
    if (self.roots.isEmpty())
        co_return QList<FileItem>();
    // The future is made in a statement of its own: GCC 12 destroys
    // temporaries of a co_await expression twice.
    QFuture<QList<FileItem>> walking = owner.run(
        Background::Pool::disk,
        [self, stop](std::stop_token groupStop) {
            // Either stop ends the walk.
            std::stop_source either;
            const std::stop_callback byCaller(stop, [&either] { either.request_stop(); });
            const std::stop_callback byOwner(groupStop, [&either] { either.request_stop(); });
            return self.walk(either.get_token());
        },
        Background::Priority::low);
    QList<FileItem> items = co_await walking;
    co_return items;
}

QList<FileItem> DirectoryScanner::listFolderNow(const QString& folderPath)
{
    QList<FileItem> items;
    if (folderPath.isEmpty())
        return items;
    const QString dir = FileItem::standardizedPath(folderPath);
    FolderReader folder(QFile::encodeName(dir), true);
    if (!folder.isOpen())
        return items;
    const QString prefix = dir.endsWith(u'/') ? dir : dir + u'/';
    const bool captureFolder = isCaptureFolder(dir);
    folder.forEach([&](const FolderReader::Entry& e) {
        if (e.name[0] == '.')
            return;
        // Every kind of entry, links read through (a dangling one gives nothing).
        if (const std::optional<FileFacts> facts = folder.facts(e, FileFacts::followLinks)) {
            QString qname = QString::fromUtf8(e.name);
            items.append(FileItem::fromFacts(*facts, joined(prefix, qname), qname, captureFolder));
        }
    });

    // Newest first by effective date; a stable sort keeps the listing order of ties.
    std::vector<std::pair<qint64, qsizetype>> keys;
    keys.reserve(size_t(items.size()));
    for (qsizetype i = 0; i < items.size(); ++i)
        keys.emplace_back(items[i].effectiveDate().toMSecsSinceEpoch(), i);
    std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    QList<FileItem> sorted;
    sorted.reserve(items.size());
    for (const auto& k : keys)
        sorted.append(std::move(items[k.second]));
    return sorted;
}

QCoro::Task<QList<FileItem>> DirectoryScanner::listFolder(QUrl folder, Background::WorkGroup& owner)
{
    const QString path = folder.isLocalFile() ? folder.toLocalFile() : QString();
    QFuture<QList<FileItem>> listing = owner.run(
        Background::Pool::disk, [path] { return listFolderNow(path); }, Background::Priority::high);
    QList<FileItem> items = co_await listing;
    co_return items;
}
