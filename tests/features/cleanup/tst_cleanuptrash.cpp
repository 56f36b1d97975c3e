/*
 * Moves shown files to a Trash inside a throwaway home and checks what was moved, counted and left
 * behind. A file is first written to disk and then turned into a candidate, which records how it
 * looked when shown; CleanupTrash::trash gets the candidates and compares them with the disk again
 * before it moves anything. The tests change files between those two steps, or from a hook inside
 * the move itself. Home and workspace are made anew before each run, so no run sees another's
 * Trash.
 */
#include "core/services/FileActions.h"
#include "features/cleanup/CleanupTrash.h"
#include "features/cleanup/SmartCleanup.h"
#include "platform/workspace/FreedesktopTrash.h"
#include "support/RecordingWorkspace.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSet>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Changes the file at `path` as `change` says; `others` is another file of
// the same size.
void changeFile(const QString& change, const QString& path, const QString& others)
{
    // The system calls below take the path as bytes in the file system's encoding, not as a
    // QString.
    const QByteArray encoded = QFile::encodeName(path);
    if (change == "size") {
        // Six bytes replace the four the test wrote, so the size alone gives this change away.
        TestSupport::writeFile(path, "123456");
    } else if (change == "time") {
        // Contents and size stay; the file's times alone differ from those shown.
        TestSupport::setTimes(path, 1000000);
    } else if (change == "edited") {
        // The times are taken before the write, because the write itself moves the modification
        // time on.
        struct stat before {};
        ::stat(encoded.constData(), &before);
        // ReadWrite opens without truncating, so four new bytes go over the four old ones: same
        // inode, same size, other contents.
        QFile same(path);
        if (same.open(QIODevice::ReadWrite))
            same.write("5678");
        // Closing flushes the write. If the bytes reached the file after utimensat, the
        // modification time would move again and give the edit away.
        same.close();
        // Access and modification time go back to their old values. The change time cannot be set
        // this way, and the system renews it on both the write and this call, so it is the one
        // mark left.
        const struct timespec times[2] = {before.st_atim, before.st_mtim};
        ::utimensat(AT_FDCWD, encoded.constData(), times, 0);
    } else if (change == "inode") {
        ::rename(QFile::encodeName(others).constData(), encoded.constData());
    } else if (change == "hard link") {
        ::unlink(encoded.constData());
        ::link(QFile::encodeName(others).constData(), encoded.constData());
    } else if (change == "gone") {
        ::unlink(encoded.constData());
    } else {
        ::unlink(encoded.constData());
        ::mkdir(encoded.constData(), 0700);
    }
}

} // namespace

// The clean-up trash step against a private Trash ($XDG_DATA_HOME/Trash).
class tst_CleanupTrash : public QObject {
    Q_OBJECT

    std::unique_ptr<TestSupport::PrivateHome> m_home;
    // Stands in for the desktop: paths put in `refused` fail to move, and `revealed` and `opened`
    // keep what was asked of it.
    RecordingWorkspace m_workspace;

    // Writes a file below the private home and reads it back as an item. The result of fromDisk is
    // dereferenced unchecked, so the file must exist by then; call this only after init has made
    // the home.
    FileItem file(const QString& relative, const QByteArray& contents = "data")
    {
        const QString path = TestSupport::writeFile(m_home->filePath(relative), contents);
        return *FileItem::fromDisk(path);
    }
    QString trashFiles() const { return FreedesktopTrash::homeTrash() + QStringLiteral("/files"); }

private slots:
    // Runs before each test function and each data row. The home has to come first, since the
    // Trash's place follows from it.
    void init()
    {
        m_home = std::make_unique<TestSupport::PrivateHome>();
        QVERIFY(m_home->isValid());
        // Guards the real Trash: if the folder did not follow the private home, the run stops
        // here, before a file is moved.
        QVERIFY(FreedesktopTrash::homeTrash().startsWith(m_home->path()));
        m_workspace = RecordingWorkspace();
    }
    void cleanup() { m_home.reset(); }

    // Moved files land in Trash/files with restore information; a refused
    // file and one that cannot be moved stay put and are counted.
    void movesAndCounts()
    {
        const FileItem a = file("Downloads/a.dmg", "aaaa");
        // This file lies directly in the home and the workspace is not told to refuse it, so the
        // clean-up's own rules turn it down. The next one is refused by the workspace.
        const FileItem refused = file("loose.txt");
        const FileItem locked = file("Documents/locked/b.txt");
        m_workspace.refused.insert(locked.path);
        const QList<CleanupTrash::Candidate> shown = {CleanupTrash::previewed(a), CleanupTrash::previewed(refused),
                                                      CleanupTrash::previewed(locked)};
        const CleanupTrash::Result r = CleanupTrash::trash(shown, nullptr, nullptr, m_workspace);

        QCOMPARE(r.trashed, QList<QUrl>{a.url()});
        // Each of the three files has four bytes, so counting a file that stayed would give 8 or
        // 12.
        QCOMPARE(r.bytes, qint64(4));
        // One for the file the rules turn down and one for the file the workspace refuses.
        QCOMPARE(r.failed, 2);
        QVERIFY(!QFile::exists(a.path));
        QVERIFY(QFile::exists(refused.path));
        QVERIFY(QFile::exists(locked.path));
        QCOMPARE(r.landed.size(), 1);
        QCOMPARE(r.landed[0], trashFiles() + QStringLiteral("/a.dmg"));
        QVERIFY(QFile::exists(r.landed[0]));
        QFile info(FreedesktopTrash::homeTrash() + QStringLiteral("/info/a.dmg.trashinfo"));
        QVERIFY(info.open(QIODevice::ReadOnly));
        const QByteArray text = info.readAll();
        QVERIFY(text.startsWith("[Trash Info]\n"));
        // The path is recorded percent-encoded, with the slashes left plain.
        QVERIFY(text.contains("Path=" + QUrl::toPercentEncoding(a.path, "/")));
        QVERIFY(text.contains("DeletionDate="));
    }

    // A file that changed after it was shown is not moved: changed before the
    // move, or between the check and the rename (what moved then goes back).
    void recheckBeforeActing_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("betweenCheckAndRename");
        // Six changes, each made at two moments, give twelve rows; the suffix keeps their names
        // apart. The thirteenth row, added after the loop, has no racing twin.
        for (const bool racing : {false, true}) {
            const char* when = racing ? ", between the check and the rename" : "";
            QTest::addRow("rewritten, other size%s", when) << "size" << racing;
            QTest::addRow("touched%s", when) << "time" << racing;
            QTest::addRow("replaced by another file%s", when) << "inode" << racing;
            QTest::addRow("replaced by a hard link of another user's file%s", when) << "hard link" << racing;
            QTest::addRow("removed%s", when) << "gone" << racing;
            QTest::addRow("became a folder%s", when) << "folder" << racing;
        }
        // Its change time tells, until the rename gives it a new one.
        QTest::newRow("edited in place, its time put back") << "edited" << false;
    }
    void recheckBeforeActing()
    {
        QFETCH(QString, change);
        QFETCH(bool, betweenCheckAndRename);
        // Both files have four bytes, so a replacement cannot be told by its size. The contents
        // differ to show afterwards which of the two is at the path.
        const FileItem f = file("Downloads/setup.pkg", "1234");
        const QString others = TestSupport::writeFile(m_home->filePath("others.pkg"), "abcd");
        // The chown is tried for the hard link row alone, as the first condition short-circuits.
        // The link made later shares the inode, and with it the other owner.
        if (change == "hard link" && ::chown(QFile::encodeName(others).constData(), 65534, 65534) != 0)
            QSKIP("only the superuser can give a file to another user");
        // The candidate must be taken before any change, as it holds the state the recheck
        // compares with.
        const CleanupTrash::Candidate shown = CleanupTrash::previewed(f);
        // The hook is a lambda without captures, so it reaches the row's values through statics.
        // They are assigned anew for each row.
        static QString s_change, s_path, s_others;
        s_change = change;
        s_path = f.path;
        s_others = others;
        if (betweenCheckAndRename) {
            // The hook is called at several steps, and acting on `checked` alone puts the change
            // after the check has passed and before the rename.
            FreedesktopTrash::setStepHook([](FreedesktopTrash::Step step) {
                if (step == FreedesktopTrash::Step::checked)
                    changeFile(s_change, s_path, s_others);
            });
        } else {
            changeFile(change, f.path, others);
        }
        // Takes the hook away even when a check below fails and returns early; otherwise the next
        // row would run with it.
        const auto unhook = qScopeGuard([] { FreedesktopTrash::setStepHook(nullptr); });
        const CleanupTrash::Result r = CleanupTrash::trash({shown}, nullptr, nullptr, m_workspace);
        QVERIFY(r.trashed.isEmpty());
        QCOMPARE(r.failed, 1);
        QCOMPARE(r.bytes, qint64(0));
        // Both folders have to be empty: a file left in files, or a record left in info, would
        // mean that the move was only half undone.
        QVERIFY(QDir(trashFiles()).isEmpty());
        QVERIFY(QDir(FreedesktopTrash::homeTrash() + "/info").isEmpty());
        // What was put at the path is there again.
        QCOMPARE(QFileInfo::exists(f.path), change != "gone");
        // In these rows the path holds the other file, so its contents prove that the replacement
        // itself is in place and not the file that was shown.
        if (change == "inode" || change == "hard link") {
            QFile there(f.path);
            QVERIFY(there.open(QIODevice::ReadOnly));
            QCOMPARE(there.readAll(), QByteArray("abcd"));
        }
    }

    // Whatever happens between showing and moving, what moves is a subset of
    // what was shown: exactly the shown files that are unchanged and allowed.
    void movedIsSubsetOfShown()
    {
        // The fixed seed gives the same sequence on each run, so a failing round can be repeated.
        QRandomGenerator rng(19);
        for (int round = 0; round < 20; ++round) {
            QList<CleanupTrash::Candidate> shown;
            QSet<QString> expected, shownPaths;
            QList<FileItem> unshown;
            for (int i = 0; i < 8; ++i) {
                // The round is part of the name because all rounds share one home and one Trash.
                const QString name = QStringLiteral("Downloads/r%1-f%2.bin").arg(round).arg(i);
                // Sizes run from 1 to 49 bytes, so the 60 bytes written below always change the
                // size.
                const FileItem f = file(name, QByteArray(int(rng.bounded(1, 50)), 'x'));
                if (rng.bounded(4) == 0) {
                    unshown << f; // never shown: must never move
                    continue;
                }
                shown << CleanupTrash::previewed(f);
                shownPaths << f.path;
                // A third of the shown files on average stays as it was and is expected to move;
                // the others are rewritten or removed.
                switch (rng.bounded(3)) {
                case 0: expected << f.path; break;
                case 1: TestSupport::writeFile(f.path, QByteArray(60, 'y')); break;
                default: QFile::remove(f.path); break;
                }
            }
            const CleanupTrash::Result r = CleanupTrash::trash(shown, nullptr, nullptr, m_workspace);
            QSet<QString> moved;
            for (const QUrl& u : r.trashed)
                moved << u.toLocalFile();
            QVERIFY(shownPaths.contains(moved));
            QCOMPARE(moved, expected);
            // Each shown file that did not move counts as failed, the removed ones too: with six
            // shown and two unchanged, four failed.
            QCOMPARE(r.failed, int(shown.size() - expected.size()));
            for (const FileItem& f : unshown)
                QVERIFY(QFile::exists(f.path));
        }
    }

    // The engine's cards lose the moved files; an emptied card stays.
    void cardsShrink()
    {
        SmartCleanup engine;
        const FileItem a = file("Downloads/a.iso");
        const FileItem b = file("Downloads/b.iso");
        SmartCleanup::Run run;
        run.cards = SmartCleanup::emptyCards(CleanupThresholds{});
        run.cards[0].items = {a};
        // The same file is on two cards, so one move has to take it off both, while its neighbour
        // stays.
        run.cards[3].items = {a, b};
        run.reasons.insert("installers|" + a.path, QStringLiteral("Downloaded 40 days ago"));
        engine.publish(run);
        // The candidate comes from the engine after publishing, and the engine is passed along so
        // that its cards can be brought up to date.
        const CleanupTrash::Result r = CleanupTrash::trash({engine.candidate(a)}, nullptr, &engine, m_workspace);
        QCOMPARE(r.trashed.size(), 1);
        QCOMPARE(engine.cards().size(), 5);
        QVERIFY(engine.cards()[0].items.isEmpty());
        QCOMPARE(engine.cards()[3].items, QList<FileItem>{b});
        // The reasons stay as they were.
        QCOMPARE(engine.reason("installers", a), std::optional<QString>("Downloaded 40 days ago"));
    }

    // "Show in Trash" shows the exact files where they landed, not an older
    // file of the same name; with none left it opens the Trash.
    void revealInTrash()
    {
        const FileItem older = file("Documents/report.pdf", "old");
        const FileItem newer = file("Downloads/report.pdf", "new");
        const auto first = CleanupTrash::trash({CleanupTrash::previewed(older)}, nullptr, nullptr, m_workspace);
        const auto second = CleanupTrash::trash({CleanupTrash::previewed(newer)}, nullptr, nullptr, m_workspace);
        QCOMPARE(first.landed.size(), 1);
        QCOMPARE(second.landed.size(), 1);
        // Both files are called report.pdf, so the second has to land under another name beside
        // the first.
        QVERIFY(first.landed[0] != second.landed[0]);
        CleanupTrash::revealInTrash(second.landed, m_workspace);
        QCOMPARE(m_workspace.revealed.size(), 1);
        QCOMPARE(m_workspace.revealed[0], QList<QUrl>{QUrl::fromLocalFile(second.landed[0])});
        QFile landed(second.landed[0]);
        QVERIFY(landed.open(QIODevice::ReadOnly));
        // The contents tell the two reports apart, whatever name the second was given.
        QCOMPARE(landed.readAll(), QByteArray("new"));

        QVERIFY(QFile::remove(second.landed[0]));
        CleanupTrash::revealInTrash(second.landed, m_workspace);
        // Still the one call from before: a file that is gone is not shown again, and the Trash
        // folder is opened instead.
        QCOMPARE(m_workspace.revealed.size(), 1);
        QCOMPARE(m_workspace.opened, QList<QUrl>{QUrl::fromLocalFile(trashFiles())});
    }
};

// No widgets are used, so the tests run without a display.
QTEST_GUILESS_MAIN(tst_CleanupTrash)
#include "tst_cleanuptrash.moc"
