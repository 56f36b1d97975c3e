#include "DirectoryScanner.h"

#include "core/spotlight/LibraryScopes.h"
#include "platform/contenttypes/ContentType.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFile>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/qtconcurrenttask.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

// The walk reads folders with getdents64 and examines each file with one statx
// relative to its folder's descriptor. Folders are read by a few threads at
// once; the calling thread puts their results together in the exact
// depth-first order a single enumerator would produce, and reads a folder
// itself whenever the next one in that order has not been taken yet, so it
// never waits on work nobody does.

namespace {

// Strict UTF-8 (no overlong forms, surrogates or code points past U+10FFFF):
// exactly the names that survive the trip to a QString and back.
bool isValidUtf8(const unsigned char* s, size_t n)
{
    size_t i = 0;
    while (i < n) {
        const unsigned char c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t len;
        unsigned cp;
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (i + len > n)
            return false;
        for (size_t k = 1; k < len; ++k) {
            const unsigned char cc = s[i + k];
            if ((cc & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        if ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
            return false;
        i += len;
    }
    return true;
}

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

struct LinuxDirent64 {
    ino64_t d_ino;
    off64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[];
};

constexpr size_t kDirBufferSize = 64 * 1024;

// Reads a whole folder, calling `fn(name, nameLength, d_type)` for each entry
// but "." and "..", in the order the file system gives them.
template <typename Fn>
void forEachEntry(int fd, Fn&& fn)
{
    thread_local std::unique_ptr<char[]> buffer(new char[kDirBufferSize]);
    char* buf = buffer.get();
    for (;;) {
        const long n = ::syscall(SYS_getdents64, fd, buf, kDirBufferSize);
        if (n <= 0) // end, or the folder went away or cannot be read further
            return;
        for (long off = 0; off < n;) {
            auto* d = reinterpret_cast<LinuxDirent64*>(buf + off);
            off += d->d_reclen;
            const char* name = d->d_name;
            if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
                continue;
            fn(name, std::strlen(name), d->d_type);
        }
    }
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
    Walk(const QList<QUrl>& roots, int limit, int maxDepth)
        : m_limit(limit), m_maxDepth(maxDepth), m_home(QDir::homePath())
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
        QList<FileItem> result;
        if (m_roots.empty() || m_limit <= 0)
            return result;
        // Room for the records up front, so that the list never moves while
        // it grows: pages not filled are never touched and cost no memory.
        result.reserve(std::min(m_limit, kReserveCap));

        {
            std::lock_guard lock(m_mutex);
            for (auto& root : m_roots)
                pushPendingLocked(root.get());
        }
        const int helpers = std::clamp(QThread::idealThreadCount(), 1, 8) - 1;
        std::vector<std::jthread> threads;
        threads.reserve(size_t(helpers));
        for (int i = 0; i < helpers; ++i) {
            try {
                threads.emplace_back([this] { helperLoop(); });
            } catch (const std::system_error&) {
                break; // no more threads to be had: the assembler reads what is left
            }
        }

        assemble(result);

        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_cv.notify_all();
        threads.clear(); // joins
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
        QString path; // standardized folder path
        int depth = 0; // level of the folder itself; a root is 0
        // Position in the walk order: the root's index, then the index of each
        // folder among its parent's child folders. Comparing keys as sequences
        // compares positions in depth-first order.
        std::vector<std::uint32_t> key;
        bool isRoot = false;
        bool tracksSeen = false;
        std::atomic<int> state{Pending};
        // Filled by whoever reads the folder, read by the assembler once Done.
        std::vector<Slot> entries;
        std::vector<std::unique_ptr<Node>> children;
        std::vector<FileItem> items;
        std::vector<QString> seenOnly; // candidates without a record, for the seen set
    };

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
        const QByteArray encoded = QFile::encodeName(n.path);
        // A root may be a symbolic link to a folder; nothing below it is followed.
        const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (n.isRoot ? 0 : O_NOFOLLOW);
        const int fd = ::open(encoded.constData(), flags);
        if (fd < 0)
            return;

        // For a name that is not hidden, whether `folder/name` is noise depends
        // on the folder alone: the name adds no "/." and no non-last piece, and
        // the Library prefixes end in "/" so they lie within "folder/".
        const QString prefix = n.path.endsWith(u'/') ? n.path : n.path + u'/';
        const bool noise = LibraryScopes::isNoise(QString(prefix + u'x'), m_home);

        forEachEntry(fd, [&](const char* name, size_t len, unsigned char type) {
            if (name[0] == '.') // hidden
                return;
            if (type == DT_UNKNOWN) {
                struct stat st;
                if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
                    return;
                type = S_ISREG(st.st_mode) ? DT_REG : S_ISDIR(st.st_mode) ? DT_DIR : DT_LNK;
            }
            if (type != DT_REG && type != DT_DIR)
                return; // links are never followed; devices, pipes and sockets are not files
            if (!isValidUtf8(reinterpret_cast<const unsigned char*>(name), len))
                return;
            QString qname = QString::fromUtf8(name, qsizetype(len));

            if (type == DT_DIR && !isPackageFolder(qname)) {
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
            std::optional<FileItem> item = FileItem::fromDiskAt(fd, name, path, std::move(qname));
            if (item && !item->categories.isEmpty()) {
                n.entries.push_back({ItemSlot, std::uint32_t(n.items.size())});
                n.items.push_back(std::move(*item));
            } else if (n.tracksSeen) {
                n.entries.push_back({SeenSlot, std::uint32_t(n.seenOnly.size())});
                n.seenOnly.push_back(std::move(path));
            }
        });
        ::close(fd);
    }

    // Reads a claimed folder and offers its child folders to the helpers.
    void process(Node& n)
    {
        read(n);
        n.path = QString();
        int wake = 0; // 1: one helper per new folder, 2: every helper
        {
            std::lock_guard lock(m_mutex);
            m_backlog += long(n.items.size());
            for (auto& child : n.children)
                pushPendingLocked(child.get());
            --m_outstanding;
            n.state.store(Done, std::memory_order_release);
            if (m_backlog >= kBudget)
                m_throttled = true;
            if (m_idle > 0 && !m_throttled && !n.children.empty())
                wake = n.children.size() >= size_t(m_idle) ? 2 : 1;
            else if (m_idle > 0 && m_outstanding == 0)
                wake = 2;
        }
        n.state.notify_all();
        if (wake == 2)
            m_cv.notify_all();
        else if (wake == 1)
            for (size_t i = 0; i < n.children.size(); ++i)
                m_cv.notify_one();
    }

    // Helpers take the pending folder that comes first in walk order, so they
    // work just ahead of the assembler.
    static bool later(const Node* a, const Node* b) { return a->key > b->key; }

    void pushPendingLocked(Node* n)
    {
        m_pending.push_back(n);
        std::push_heap(m_pending.begin(), m_pending.end(), later);
        ++m_outstanding;
    }

    static bool claim(Node& n)
    {
        int expected = Pending;
        return n.state.compare_exchange_strong(expected, Claimed, std::memory_order_acq_rel);
    }

    void helperLoop()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            // Stay at most about `kBudget` records ahead of the assembler, so
            // that a walk cut short by the limit does not read far past it;
            // once held back, wait until half of that has been taken.
            ++m_idle;
            m_cv.wait(lock, [&] { return m_stop || m_outstanding == 0 || (!m_pending.empty() && !m_throttled); });
            --m_idle;
            if (m_stop || m_outstanding == 0)
                return;
            std::pop_heap(m_pending.begin(), m_pending.end(), later);
            Node* n = m_pending.back();
            m_pending.pop_back();
            if (!claim(*n)) {
                // Taken by the assembler already; it counts the folder itself.
                continue;
            }
            lock.unlock();
            process(*n);
            lock.lock();
        }
    }

    // Makes sure a folder has been read: reads it here when nobody has taken
    // it, otherwise waits for the helper that has.
    void ensureRead(Node& n)
    {
        if (claim(n)) {
            process(n);
            return;
        }
        int s = n.state.load(std::memory_order_acquire);
        while (s != Done) {
            n.state.wait(s, std::memory_order_acquire);
            s = n.state.load(std::memory_order_acquire);
        }
    }

    void consumed(long count)
    {
        bool wake = false;
        {
            std::lock_guard lock(m_mutex);
            m_backlog -= count;
            if (m_throttled && m_backlog < kBudget / 2) {
                m_throttled = false;
                wake = m_idle > 0;
            }
        }
        if (wake)
            m_cv.notify_all();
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
                if (f.next == 0)
                    ensureRead(n);
                if (f.next >= n.entries.size()) {
                    consumed(long(n.items.size()));
                    // Done with this folder: give back its lists now. The node
                    // itself stays until the walk ends, since the helpers' heap
                    // may still point at it.
                    std::vector<FileItem>().swap(n.items);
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
                if (n.tracksSeen) {
                    const QString& p = s.kind == ItemSlot ? n.items[s.index].path : n.seenOnly[s.index];
                    if (seen.contains(p))
                        continue;
                    seen.insert(p);
                }
                if (s.kind == ItemSlot) {
                    result.append(std::move(n.items[s.index]));
                    if (result.size() >= m_limit)
                        return;
                }
            }
        }
    }

    static constexpr long kBudget = 8192;
    static constexpr int kReserveCap = 1 << 18;

    const int m_limit;
    const int m_maxDepth;
    const QString m_home;
    std::vector<std::unique_ptr<Node>> m_roots;

    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<Node*> m_pending; // a heap, first in walk order on top; guarded by m_mutex
    long m_outstanding = 0; // folders pending or being read; guarded by m_mutex
    long m_backlog = 0; // records read but not yet put together; guarded by m_mutex
    int m_idle = 0; // helpers waiting for work; guarded by m_mutex
    bool m_throttled = false; // helpers hold back until the backlog halves; guarded by m_mutex
    bool m_stop = false; // guarded by m_mutex
};

} // namespace

QList<FileItem> DirectoryScanner::walk() const
{
    Walk w(roots, limit, maxDepth);
    return w.run();
}

QCoro::Task<QList<FileItem>> DirectoryScanner::scan() const
{
    // Copy the fields now: the scanner may be a temporary that is gone when
    // the walk finishes.
    const DirectoryScanner self = *this;
    if (self.roots.isEmpty())
        co_return QList<FileItem>();
    // The future is made in a statement of its own: GCC 12 destroys
    // temporaries of a co_await expression twice.
    QFuture<QList<FileItem>> walking = QtConcurrent::task([self] { return self.walk(); })
                                           .onThreadPool(*QThreadPool::globalInstance())
                                           .withPriority(-1)
                                           .spawn();
    QList<FileItem> items = co_await walking;
    co_return items;
}

QList<FileItem> DirectoryScanner::listFolderNow(const QString& folderPath)
{
    QList<FileItem> items;
    if (folderPath.isEmpty())
        return items;
    const QString dir = FileItem::standardizedPath(folderPath);
    const int fd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return items;
    const QString prefix = dir.endsWith(u'/') ? dir : dir + u'/';
    forEachEntry(fd, [&](const char* name, size_t len, unsigned char) {
        if (name[0] == '.')
            return;
        if (!isValidUtf8(reinterpret_cast<const unsigned char*>(name), len))
            return;
        QString qname = QString::fromUtf8(name, qsizetype(len));
        if (auto item = FileItem::fromDiskAt(fd, name, joined(prefix, qname), qname))
            items.append(std::move(*item));
    });
    ::close(fd);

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

QCoro::Task<QList<FileItem>> DirectoryScanner::listFolder(QUrl folder)
{
    const QString path = folder.isLocalFile() ? folder.toLocalFile() : QString();
    QFuture<QList<FileItem>> listing = QtConcurrent::task([path] { return listFolderNow(path); })
                                           .onThreadPool(*QThreadPool::globalInstance())
                                           .withPriority(1)
                                           .spawn();
    QList<FileItem> items = co_await listing;
    co_return items;
}
