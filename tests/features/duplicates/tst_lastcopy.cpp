#include "features/duplicates/DuplicateFinder.h"
#include "features/duplicates/DuplicatesView.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/files/FileFacts.h"
#include "support/TestSupport.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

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
        const QByteArray encoded = QFile::encodeName(item.path);
        const std::optional<FileFacts> facts = FileFacts::read(encoded, FileFacts::noAutomount);
        QVERIFY(facts);
        f.m_scannedFacts.insert(item.path, {facts->size, facts->device, facts->inode, facts->modifiedNs});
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
