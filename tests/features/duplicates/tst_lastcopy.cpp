#include "core/hooks/CoreHooks.h"
#include "features/duplicates/DuplicateFinder.h"
#include "features/duplicates/DuplicatesView.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/workspace/FreedesktopTrash.h"
#include "support/TestSupport.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <functional>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using Kind = DuplicateGroup::Kind;

struct DuplicateFinderTestAccess {
    static void setGroups(DuplicateFinder& f, QList<DuplicateGroup> exact, QList<DuplicateGroup> similar)
    {
        f.setExactGroups(std::move(exact));
        f.setSimilarGroups(std::move(similar));
    }
    // Records a file as a scan would have read it (for groups set by hand).
    static void recordScanned(DuplicateFinder& f, const FileItem& item)
    {
        const std::optional<DuplicateScanner::Identity> identity = DuplicateScanner::identityOf(item.path);
        QVERIFY(identity);
        f.m_scannedFacts.insert(item.path, *identity);
    }
    // Runs `hook` on the reading thread once a kept copy is open for its
    // check, before it is read.
    static void onKeptCopyOpened(DuplicateFinder& f, std::function<void(const QString&)> hook)
    {
        f.m_keptCopyOpened = std::move(hook);
    }
};

// What happens to the copy a group keeps between the scan and the move.
enum class KeptChange {
    none,
    deleted,
    truncated,
    rewrittenTail,
    rewrittenAll,
    sameContentNewFile,
    fifo,
    symlink,
    folder
};
Q_DECLARE_METATYPE(KeptChange)

// What becomes of the kept copy while its check has it open.
enum class SwapWhileRead { none, renamedOver, writtenBack, writtenBackTimePutBack, hardLinkOfAnother };
Q_DECLARE_METATYPE(SwapWhileRead)

namespace {

void changeKeptCopy(const QString& kept, const QString& movingSibling, KeptChange change, qint64 size)
{
    switch (change) {
    case KeptChange::none: return;
    case KeptChange::deleted: QVERIFY(QFile::remove(kept)); return;
    case KeptChange::truncated: QVERIFY(::truncate(QFile::encodeName(kept).constData(), size / 2) == 0); return;
    case KeptChange::rewrittenTail: {
        // Same size, same first 64 KiB: only a read of the whole file tells.
        QFile f(kept);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.seek(size - 1));
        QVERIFY(f.write("#", 1) == 1);
        return;
    }
    case KeptChange::rewrittenAll: TestSupport::writeFile(kept, QByteArray(int(size), 'z')); return;
    case KeptChange::sameContentNewFile: {
        // Saved again by an editor: a new file with the same bytes.
        QFile f(kept);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        f.close();
        QVERIFY(QFile::remove(kept));
        TestSupport::writeFile(kept, bytes);
        return;
    }
    case KeptChange::fifo:
        QVERIFY(QFile::remove(kept));
        QVERIFY(::mkfifo(QFile::encodeName(kept).constData(), 0600) == 0);
        return;
    case KeptChange::symlink:
        // A link to a copy about to go: following it would find the content.
        QVERIFY(QFile::remove(kept));
        QVERIFY(QFile::link(movingSibling, kept));
        return;
    case KeptChange::folder:
        QVERIFY(QFile::remove(kept));
        QVERIFY(QDir().mkdir(kept));
        return;
    }
}

struct timespec statusChange(const QString& path)
{
    struct stat st {};
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st.st_ctim;
}

// Waits until a change made now gets a status-change time other than the
// file's: a file system clock ticks coarsely, and a file changed twice
// within one tick would look untouched.
void waitPastStatusChangeOf(const QString& path, const QString& probe)
{
    const struct timespec then = statusChange(path);
    for (int attempt = 0; attempt < 5000; ++attempt) {
        const QByteArray encoded = QFile::encodeName(probe);
        const int fd = ::open(encoded.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd >= 0)
            ::close(fd);
        const struct timespec now = statusChange(probe);
        if (now.tv_sec != then.tv_sec || now.tv_nsec != then.tv_nsec)
            return;
        struct timespec pause {
            0, 1'000'000
        };
        ::nanosleep(&pause, nullptr);
    }
}

// Writes a whole file with plain calls (safe on any thread).
bool writeAll(const QString& path, const QByteArray& bytes, int flags)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CLOEXEC | flags, 0600);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, bytes.constData(), size_t(bytes.size())) == ssize_t(bytes.size());
    return ::close(fd) == 0 && ok;
}

// Does `swap` to the kept copy at `kept`, whose bytes are `bytes`; `other`
// is an unrelated file of the same size. True when it could.
bool swapKeptCopy(SwapWhileRead swap, const QString& kept, const QByteArray& bytes, const QString& other,
                  const QString& scratch)
{
    const QByteArray keptPath = QFile::encodeName(kept);
    const QByteArray scratchPath = QFile::encodeName(scratch);
    switch (swap) {
    case SwapWhileRead::none: return true;
    case SwapWhileRead::renamedOver:
        // As an editor saves: another file of the same size renamed into place.
        return writeAll(scratch, QByteArray(bytes.size(), 'x'), O_CREAT | O_EXCL)
            && ::rename(scratchPath.constData(), keptPath.constData()) == 0;
    case SwapWhileRead::writtenBack:
    case SwapWhileRead::writtenBackTimePutBack: {
        struct stat st {};
        if (::lstat(keptPath.constData(), &st) != 0)
            return false;
        waitPastStatusChangeOf(kept, scratch);
        // Emptied, then the same bytes again: same file, same size.
        if (!writeAll(kept, bytes, O_TRUNC))
            return false;
        if (swap == SwapWhileRead::writtenBack)
            return true;
        // Its modification time too: only its status-change time tells.
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        return ::utimensat(AT_FDCWD, keptPath.constData(), times, AT_SYMLINK_NOFOLLOW) == 0;
    }
    case SwapWhileRead::hardLinkOfAnother: {
        // Another file, of the same size and modification time.
        struct stat st {};
        if (::lstat(keptPath.constData(), &st) != 0)
            return false;
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        return ::utimensat(AT_FDCWD, QFile::encodeName(other).constData(), times, 0) == 0
            && ::link(QFile::encodeName(other).constData(), scratchPath.constData()) == 0
            && ::rename(scratchPath.constData(), keptPath.constData()) == 0;
    }
    }
    return false;
}

} // namespace

// The last copy of any content is never moved: before a move to the Trash,
// each group that loses files must still have a copy that stays and holds
// the group's bytes.
class tst_LastCopy : public QObject {
    Q_OBJECT

    std::unique_ptr<TestSupport::PrivateDefaults> m_defaults;

private slots:
    void init() { m_defaults = std::make_unique<TestSupport::PrivateDefaults>(); }
    void cleanup() { m_defaults.reset(); }

    // lastcopy: the copy a group keeps changes between the scan and the move.
    // Unless it still holds the group's bytes, nothing of that group moves
    // (the other copies stay where they were), while an untouched group of the
    // same move goes.
    void lastcopyKeptCopyChanged_data()
    {
        QTest::addColumn<KeptChange>("change");
        QTest::addColumn<bool>("groupMoves");
        QTest::newRow("untouched") << KeptChange::none << true;
        QTest::newRow("same bytes, saved anew") << KeptChange::sameContentNewFile << true;
        QTest::newRow("deleted") << KeptChange::deleted << false;
        QTest::newRow("truncated") << KeptChange::truncated << false;
        QTest::newRow("rewritten, same size, last byte differs") << KeptChange::rewrittenTail << false;
        QTest::newRow("rewritten, same size, other bytes") << KeptChange::rewrittenAll << false;
        QTest::newRow("replaced by a FIFO") << KeptChange::fifo << false;
        QTest::newRow("replaced by a link to a moving copy") << KeptChange::symlink << false;
        QTest::newRow("replaced by a folder") << KeptChange::folder << false;
    }
    void lastcopyKeptCopyChanged()
    {
        QFETCH(KeptChange, change);
        QFETCH(bool, groupMoves);
        QTemporaryDir dir;
        auto make = [&](const QString& name, const QByteArray& bytes) {
            return *FileItem::fromDisk(TestSupport::writeFile(dir.filePath(name), bytes));
        };
        // Larger than the scan's prefix, so the digest covers a second read.
        const qint64 size = DuplicateScanner::prefixBytes + 5'000;
        const QByteArray a(int(size), 'a');
        const QByteArray b(5'000, 'b');
        const QList<FileItem> items{make("a1", a), make("a2", a), make("a3", a), make("b1", b), make("b2", b)};
        m_defaults->setBool(DuplicateFinder::includeSimilarKey, false);
        DuplicateFinder finder(*m_defaults);
        QCoro::waitFor(finder.scan(items));
        QCOMPARE(finder.exactGroups().size(), 2);

        const QString a1 = dir.filePath("a1"), a2 = dir.filePath("a2"), a3 = dir.filePath("a3");
        const QString b1 = dir.filePath("b1"), b2 = dir.filePath("b2");
        finder.setSelection({a2, a3, b2}); // a1 and b1 are kept
        changeKeptCopy(a1, a2, change, size);
        if (QTest::currentTestFailed())
            return;

        const DuplicateFinder::TrashOutcome outcome = QCoro::waitFor(finder.trashSelected(nullptr));
        QVERIFY(!QFileInfo::exists(b2) && QFileInfo::exists(b1));
        QCOMPARE(QFileInfo::exists(a2), !groupMoves);
        QCOMPARE(QFileInfo::exists(a3), !groupMoves);
        QCOMPARE(outcome.trashed, groupMoves ? 3 : 1);
        QCOMPARE(outcome.failed, 0);
        QCOMPARE(outcome.keptChangedGroups, groupMoves ? 0 : 1);
        QCOMPARE(outcome.keptChangedFiles, groupMoves ? 0 : 2);
        QCOMPARE(outcome.bytes, groupMoves ? 2 * size + 5'000 : qint64(5'000));
        if (!groupMoves) {
            // The copies held back keep their bytes, their group and their mark.
            for (const QString& path : {a2, a3}) {
                QFile f(path);
                QVERIFY(f.open(QIODevice::ReadOnly));
                QCOMPARE(f.readAll(), a);
            }
            QCOMPARE(finder.selection(), (QSet<QString>{a2, a3}));
            QCOMPARE(finder.exactGroups().size(), 1);
            QCOMPARE(finder.exactGroups()[0].items.size(), 3);
        } else {
            QVERIFY(finder.exactGroups().isEmpty() && finder.selection().isEmpty());
        }
    }

    // lastcopy while the kept copy is read: it is checked by the file its path
    // names before the read, the file that is read, and the file its path
    // names after it. The read itself finds the group's bytes in each row
    // (whatever takes the path's place comes after the file was opened, or
    // has the same bytes); only the file's identity tells.
    void lastcopyKeptCopySwappedWhileRead_data()
    {
        QTest::addColumn<SwapWhileRead>("swap");
        QTest::addColumn<bool>("groupMoves");
        QTest::newRow("read undisturbed") << SwapWhileRead::none << true;
        QTest::newRow("renamed over by another file of its size") << SwapWhileRead::renamedOver << false;
        QTest::newRow("emptied and written back") << SwapWhileRead::writtenBack << false;
        QTest::newRow("emptied and written back, time put back") << SwapWhileRead::writtenBackTimePutBack << false;
        QTest::newRow("swapped for a hard link of another file") << SwapWhileRead::hardLinkOfAnother << false;
    }
    void lastcopyKeptCopySwappedWhileRead()
    {
        QFETCH(SwapWhileRead, swap);
        QFETCH(bool, groupMoves);
        QTemporaryDir dir;
        const qint64 size = DuplicateScanner::prefixBytes + 5'000;
        const QByteArray a(int(size), 'a');
        QList<FileItem> items;
        for (const char* name : {"a1", "a2", "a3"})
            items << *FileItem::fromDisk(TestSupport::writeFile(dir.filePath(name), a));
        // Not in the scan: the file whose hard link takes the kept copy's place.
        const QString other = TestSupport::writeFile(dir.filePath("other"), QByteArray(int(size), 'o'));
        m_defaults->setBool(DuplicateFinder::includeSimilarKey, false);
        DuplicateFinder finder(*m_defaults);
        QCoro::waitFor(finder.scan(items));
        QCOMPARE(finder.exactGroups().size(), 1);

        const QString a1 = items[0].path, a2 = items[1].path, a3 = items[2].path;
        finder.setSelection({a2, a3});
        std::atomic<int> swaps{0};
        std::atomic<bool> swapped{false};
        DuplicateFinderTestAccess::onKeptCopyOpened(finder, [&](const QString& path) {
            if (path == a1 && swaps.fetch_add(1) == 0)
                swapped = swapKeptCopy(swap, a1, a, other, dir.filePath("scratch"));
        });
        const DuplicateFinder::TrashOutcome outcome = QCoro::waitFor(finder.trashSelected(nullptr));
        QCOMPARE(swaps.load(), 1);
        QVERIFY(swapped);
        QCOMPARE(outcome.trashed, groupMoves ? 2 : 0);
        QCOMPARE(outcome.failed, 0);
        QCOMPARE(outcome.keptChangedGroups, groupMoves ? 0 : 1);
        QCOMPARE(outcome.keptChangedFiles, groupMoves ? 0 : 2);
        QCOMPARE(QFileInfo::exists(a2), !groupMoves);
        QCOMPARE(QFileInfo::exists(a3), !groupMoves);
        if (!groupMoves)
            QCOMPARE(finder.selection(), (QSet<QString>{a2, a3}));
    }

    // lastcopy for a copy to go: right before it moves it must still be the
    // very file the scan read. Changed since, even back to its size and
    // modification time (as "keep file times" options leave it), it stays
    // where it is with its new bytes, still marked, and the page says it was
    // not moved.
    void lastcopyCopyToGoChanged_data()
    {
        QTest::addColumn<SwapWhileRead>("change");
        QTest::addColumn<bool>("moves");
        QTest::newRow("untouched") << SwapWhileRead::none << true;
        QTest::newRow("edited in place, its times put back") << SwapWhileRead::writtenBackTimePutBack << false;
        QTest::newRow("swapped for a hard link of another file of its size and time")
            << SwapWhileRead::hardLinkOfAnother << false;
    }
    void lastcopyCopyToGoChanged()
    {
        QFETCH(SwapWhileRead, change);
        QFETCH(bool, moves);
        QTemporaryDir dir;
        const QByteArray a(5'000, 'a');
        QList<FileItem> items;
        for (const char* name : {"kept", "to go"})
            items << *FileItem::fromDisk(TestSupport::writeFile(dir.filePath(name), a));
        const QString other = TestSupport::writeFile(dir.filePath("other"), QByteArray(a.size(), 'o'));
        m_defaults->setBool(DuplicateFinder::includeSimilarKey, false);
        DuplicateFinder finder(*m_defaults);
        QCoro::waitFor(finder.scan(items));
        QCOMPARE(finder.exactGroups().size(), 1);

        const QString kept = items[0].path, toGo = items[1].path;
        finder.setSelection({toGo});
        // New bytes of the same size.
        QVERIFY(swapKeptCopy(change, toGo, QByteArray(a.size(), 'e'), other, dir.filePath("scratch")));
        QFile before(toGo);
        QVERIFY(before.open(QIODevice::ReadOnly));
        const QByteArray bytesNow = before.readAll();
        before.close();

        const DuplicateFinder::TrashOutcome outcome = QCoro::waitFor(finder.trashSelected(nullptr));
        QCOMPARE(outcome.trashed, moves ? 1 : 0);
        QCOMPARE(outcome.failed, moves ? 0 : 1);
        QCOMPARE(outcome.keptChangedGroups, 0);
        QVERIFY(QFileInfo::exists(kept));
        QCOMPARE(QFileInfo::exists(toGo), !moves);
        if (moves)
            return;
        QFile after(toGo);
        QVERIFY(after.open(QIODevice::ReadOnly));
        QCOMPARE(after.readAll(), bytesNow);
        QCOMPARE(finder.selection(), QSet<QString>{toGo});
        QCOMPARE(DuplicatesView::trashOutcomeToast(outcome).first,
                 QStringLiteral("Moved 0 to Trash; 1 couldn’t be moved"));
    }

    // lastcopy between the check and the rename: what is at the path of the
    // copy to go when it is renamed is checked after the move. The group's
    // last copy renamed over it, or another user's file linked in its place,
    // goes back where it was and the move counts as failed.
    void lastcopyCopyToGoReplacedBeforeTheRename_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("the kept copy renamed over it") << "kept renamed over";
        QTest::newRow("another user's file hard-linked in its place") << "hard link";
    }
    void lastcopyCopyToGoReplacedBeforeTheRename()
    {
        QFETCH(QString, change);
        QTemporaryDir dir;
        const QByteArray a(5'000, 'a');
        QList<FileItem> items;
        for (const char* name : {"kept", "to go"})
            items << *FileItem::fromDisk(TestSupport::writeFile(dir.filePath(name), a));
        const QString others = TestSupport::writeFile(dir.filePath("others"), a);
        if (change == "hard link" && ::chown(QFile::encodeName(others).constData(), 65534, 65534) != 0)
            QSKIP("only the superuser can give a file to another user");
        m_defaults->setBool(DuplicateFinder::includeSimilarKey, false);
        DuplicateFinder finder(*m_defaults);
        QCoro::waitFor(finder.scan(items));
        QCOMPARE(finder.exactGroups().size(), 1);
        const QString kept = items[0].path, toGo = items[1].path;
        finder.setSelection({toGo});

        static QString s_from, s_to;
        static bool s_link;
        s_from = change == "hard link" ? others : kept;
        s_to = toGo;
        s_link = change == "hard link";
        FreedesktopTrash::setStepHook([](FreedesktopTrash::Step step) {
            if (step != FreedesktopTrash::Step::checked)
                return;
            const QByteArray from = QFile::encodeName(s_from), to = QFile::encodeName(s_to);
            if (s_link) {
                ::unlink(to.constData());
                ::link(from.constData(), to.constData());
            } else {
                ::rename(from.constData(), to.constData());
            }
        });
        const auto unhook = qScopeGuard([] { FreedesktopTrash::setStepHook(nullptr); });
        struct stat moving {};
        QCOMPARE(::stat(QFile::encodeName(s_from).constData(), &moving), 0);
        // Other tests of this run use the same Trash.
        const auto inTrash = [](const char* folder) {
            return QDir(FreedesktopTrash::homeTrash() + QLatin1String(folder))
                .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)
                .size();
        };
        const qsizetype filesBefore = inTrash("/files"), infoBefore = inTrash("/info");

        const DuplicateFinder::TrashOutcome outcome = QCoro::waitFor(finder.trashSelected(nullptr));
        QCOMPARE(outcome.trashed, 0);
        QCOMPARE(outcome.failed, 1);
        // What was put at the path is there again, the very file.
        struct stat there {};
        QCOMPARE(::stat(QFile::encodeName(toGo).constData(), &there), 0);
        QCOMPARE(there.st_ino, moving.st_ino);
        QCOMPARE(inTrash("/files"), filesBefore);
        QCOMPARE(inTrash("/info"), infoBefore);
        QCOMPARE(finder.selection(), QSet<QString>{toGo});
    }

    // lastcopy between the moves: the copy a group keeps is looked at again
    // right before each of its other files goes. Replaced after the first
    // move, the rest of its group stays, in an exact group as in a
    // look-alike one.
    void lastcopyKeptCopyChangedBetweenMoves_data()
    {
        QTest::addColumn<bool>("lookAlike");
        QTest::newRow("byte-identical") << false;
        QTest::newRow("look-alike") << true;
    }
    void lastcopyKeptCopyChangedBetweenMoves()
    {
        QFETCH(bool, lookAlike);
        const Kind kind = lookAlike ? Kind::similar : Kind::exact;
        QTemporaryDir dir;
        const QByteArray bytes(3'000, 'k');
        QList<FileItem> items;
        for (const char* name : {"kept.jpg", "copy 1.jpg", "copy 2.jpg"})
            items << *FileItem::fromDisk(TestSupport::writeFile(dir.filePath(name), bytes));
        DuplicateFinder finder(*m_defaults);
        if (kind == Kind::exact) {
            m_defaults->setBool(DuplicateFinder::includeSimilarKey, false);
            QCoro::waitFor(finder.scan(items));
            QCOMPARE(finder.exactGroups().size(), 1);
        } else {
            DuplicateFinderTestAccess::setGroups(finder, {},
                                                 {DuplicateFinder::makeGroups({items}, Kind::similar).first()});
            DuplicateFinderTestAccess::recordScanned(finder, items[1]);
            DuplicateFinderTestAccess::recordScanned(finder, items[2]);
        }
        const QString kept = items[0].path;
        finder.setSelection({items[1].path, items[2].path});
        // After the first file has gone, the kept copy is saved over.
        int moved = 0;
        CoreHooks::Override hooks([&](CoreHooks& h) {
            h.thumbnailsInvalidator = [&](const QUrl&) {
                if (moved++ == 0)
                    QVERIFY(swapKeptCopy(SwapWhileRead::renamedOver, kept, bytes, {}, dir.filePath("scratch")));
            };
        });
        const DuplicateFinder::TrashOutcome outcome = QCoro::waitFor(finder.trashSelected(nullptr));
        QCOMPARE(moved, 1);
        QCOMPARE(outcome.trashed, 1);
        QCOMPARE(outcome.failed, 0);
        QCOMPARE(outcome.keptChangedGroups, 1);
        QCOMPARE(outcome.keptChangedFiles, 1);
        // One of the two went (the group's order decides which), the other
        // stays, still marked.
        const QString left = QFileInfo::exists(items[1].path) ? items[1].path : items[2].path;
        QVERIFY(QFileInfo::exists(left));
        QCOMPARE(QFileInfo::exists(items[1].path) + QFileInfo::exists(items[2].path), 1);
        QCOMPARE(finder.selection(), QSet<QString>{left});
    }

    // lastcopy in look-alike groups: there is no shared digest, so the kept
    // photo must still be a regular file of the size it was scanned with.
    void lastcopyLookAlikeKeptCopy_data()
    {
        QTest::addColumn<KeptChange>("change");
        QTest::addColumn<bool>("moves");
        QTest::newRow("untouched") << KeptChange::none << true;
        QTest::newRow("edited in place, same size") << KeptChange::rewrittenTail << true;
        QTest::newRow("deleted") << KeptChange::deleted << false;
        QTest::newRow("truncated") << KeptChange::truncated << false;
        QTest::newRow("replaced by a FIFO") << KeptChange::fifo << false;
        QTest::newRow("replaced by a link") << KeptChange::symlink << false;
    }
    void lastcopyLookAlikeKeptCopy()
    {
        QFETCH(KeptChange, change);
        QFETCH(bool, moves);
        QTemporaryDir dir;
        const qint64 size = 3'000;
        const FileItem kept =
            *FileItem::fromDisk(TestSupport::writeFile(dir.filePath("kept.jpg"), QByteArray(int(size), 'k')));
        const FileItem other =
            *FileItem::fromDisk(TestSupport::writeFile(dir.filePath("other.jpg"), QByteArray(int(size), 'o')));
        DuplicateFinder finder(*m_defaults);
        DuplicateFinderTestAccess::setGroups(finder, {},
                                             {DuplicateFinder::makeGroups({{kept, other}}, Kind::similar).first()});
        DuplicateFinderTestAccess::recordScanned(finder, other);
        finder.setSelection({other.path});
        changeKeptCopy(kept.path, other.path, change, size);
        if (QTest::currentTestFailed())
            return;
        const DuplicateFinder::TrashOutcome outcome = QCoro::waitFor(finder.trashSelected(nullptr));
        QCOMPARE(QFileInfo::exists(other.path), !moves);
        QCOMPARE(outcome.trashed, moves ? 1 : 0);
        QCOMPARE(outcome.keptChangedGroups, moves ? 0 : 1);
    }

    // What the page says after a move that held groups back.
    void lastcopyToast_data()
    {
        QTest::addColumn<int>("trashed");
        QTest::addColumn<int>("failed");
        QTest::addColumn<int>("changedGroups");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("symbol");
        QTest::newRow("all moved") << 2 << 0 << 0 << QString() << "trash.fill";
        QTest::newRow("one group held back")
            << 1 << 0 << 1 << "Moved 1 to Trash; nothing moved from 1 group: the copy you keep changed"
            << "exclamationmark.triangle.fill";
        QTest::newRow("nothing moved") << 0 << 0 << 2 << "Nothing moved: the copy you keep changed in 2 groups"
                                       << "exclamationmark.triangle.fill";
        QTest::newRow("held back and failed")
            << 3 << 1 << 1
            << "Moved 3 to Trash; 1 couldn’t be moved; nothing moved from 1 group: the copy you keep changed"
            << "exclamationmark.triangle.fill";
    }
    void lastcopyToast()
    {
        QFETCH(int, trashed);
        QFETCH(int, failed);
        QFETCH(int, changedGroups);
        QFETCH(QString, message);
        QFETCH(QString, symbol);
        DuplicateFinder::TrashOutcome r;
        r.trashed = trashed;
        r.failed = failed;
        r.bytes = 10;
        r.keptChangedGroups = changedGroups;
        r.keptChangedFiles = changedGroups;
        const auto [text, icon] = DuplicatesView::trashOutcomeToast(r);
        if (!message.isEmpty())
            QCOMPARE(text, message);
        else
            QVERIFY(text.startsWith(QStringLiteral("Moved 2 files to Trash · ")));
        QCOMPARE(icon, symbol);
    }
};

QTEST_MAIN(tst_LastCopy)
#include "tst_lastcopy.moc"
