// A private folder of the application's: made new and closed to others, and
// removed by descriptor. Whatever is put in it or in its place, the user's
// files reached through a link or a mount stay, and so does a folder put in
// its place; also where the kernel gives no mount ids.
#include "platform/files/PrivateFolder.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <optional>

#include <sys/mount.h>
#include <sys/stat.h>

namespace {

// Looks at the path itself through lstat, so a link counts as present even when its target is
// gone. QFile::exists would follow the link and answer for the target instead.
bool exists(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

} // namespace

class tst_PrivateFolder : public QObject {
    Q_OBJECT

private slots:
    // Eight cases, each with and without mount ids, give sixteen rows; the suffix keeps their
    // names apart. The body compares `kind` as text, so a misspelt kind would run as the plain
    // tree without complaint.
    void removesOnlyWhatItMade_data()
    {
        QTest::addColumn<QString>("kind");
        // Whether remove() is called, rather than leaving it to the object's end.
        QTest::addColumn<bool>("explicitly");
        // Whether statx gives mount ids; without them the device number and
        // the mount table tell a mount.
        QTest::addColumn<bool>("mountIds");
        const struct {
            const char* name;
            const char* kind;
            bool explicitly;
        } cases[] = {
            {"a nested tree", "tree", false},
            {"a nested tree, by remove()", "tree", true},
            {"a link inside to the user's folder", "link to folder", false},
            {"a link inside to a user's file", "link to file", true},
            {"the folder replaced by a link to the user's folder", "replaced by link", false},
            {"the folder replaced by a link, by remove()", "replaced by link", true},
            {"the folder replaced by a folder of the user's", "replaced by folder", false},
            {"the user's folder bind-mounted inside", "mount inside", true},
        };
        for (const bool mountIds : {true, false})
            for (const auto& c : cases)
                QTest::newRow(qPrintable(QString::fromUtf8(c.name) + (mountIds ? "" : ", without mount ids")))
                    << QString::fromUtf8(c.kind) << c.explicitly << mountIds;
    }
    // Fills a private folder, disturbs it as `kind` says, lets it be removed, and then checks what
    // is left from outside. The user's files lie in Documents, beside `parent`, so they can be
    // reached from the folder just through the link or mount a row sets up.
    void removesOnlyWhatItMade()
    {
        QFETCH(QString, kind);
        QFETCH(bool, explicitly);
        QFETCH(bool, mountIds);
        // Optional so that it can be set under a condition and still live to the end of the
        // function. An override declared inside the if would be gone before the folder is removed.
        std::optional<StaticHook<FolderRemoval::StatxCall>::Override> oldKernel;
        if (!mountIds)
            oldKernel.emplace(FolderRemoval::statxCall, &TestSupport::statxWithoutMountId);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString documents = dir.filePath(QStringLiteral("Documents"));
        const QString letter = TestSupport::writeFile(documents + QStringLiteral("/letter.txt"), "dear");
        const QString notes = TestSupport::writeFile(documents + QStringLiteral("/notes/monday.txt"), "notes");
        const QString parent = dir.filePath(QStringLiteral("parent"));
        QVERIFY(QDir().mkpath(parent));
        // Unmounted before the temporary folder is removed, whatever happens.
        QString mounted;
        // Declared after `dir`, so it runs first when the function ends. It captures by reference
        // and therefore sees a mount point assigned later; an empty string means nothing was
        // mounted.
        const auto unmount = qScopeGuard([&] {
            if (!mounted.isEmpty())
                ::umount2(QFile::encodeName(mounted).constData(), MNT_DETACH);
        });

        QString path;
        {
            // The block ends the object's life before the checks below. In rows that don't call
            // remove(), the removal happens at the closing brace.
            PrivateFolder folder(parent, "own-");
            QVERIFY(folder.isValid());
            // Copied because folder.path() is empty after remove() and the object is gone after
            // the block, while the checks still need the name.
            path = folder.path();
            QCOMPARE(QFileInfo(path).dir().absolutePath(), parent);
            QVERIFY(QFileInfo(path).fileName().startsWith(QLatin1String("own-")));
            TestSupport::writeFile(folder.filePath(QStringLiteral("a/b/c/deep.txt")), "deep");
            TestSupport::writeFile(folder.filePath(QStringLiteral("top.txt")), "top");
            if (kind == QLatin1String("link to folder"))
                QVERIFY(QFile::link(documents, folder.filePath(QStringLiteral("a/documents"))));
            if (kind == QLatin1String("link to file"))
                QVERIFY(QFile::link(letter, folder.filePath(QStringLiteral("letter.txt"))));
            if (kind == QLatin1String("mount inside")) {
                const QString mountPoint = folder.filePath(QStringLiteral("a/documents"));
                QVERIFY(QDir().mkpath(mountPoint));
                if (::mount(QFile::encodeName(documents).constData(), QFile::encodeName(mountPoint).constData(),
                            nullptr, MS_BIND, nullptr)
                    != 0)
                    QSKIP("bind mounts need the superuser");
                // Set once the mount has succeeded, so a skipped row leaves the guard nothing to
                // unmount.
                mounted = mountPoint;
                // Has to be registered before the removal prints the warning. It is also a check:
                // Qt Test fails the row if the message never comes. The path is escaped because
                // characters such as a dot have a meaning in a pattern.
                QTest::ignoreMessage(QtWarningMsg,
                                     QRegularExpression(QRegularExpression::escape(mountPoint)
                                                        + QStringLiteral(" is left in place: another file system "
                                                                         "or folder is mounted there")));
            }
            if (kind.startsWith(QLatin1String("replaced"))) {
                // The object's folder now lives at `moved` and its old name is free for something
                // else. Removal by name would reach the newcomer, while the open descriptor still
                // leads to the moved folder.
                QVERIFY(QDir().rename(path, dir.filePath(QStringLiteral("moved"))));
                if (kind == QLatin1String("replaced by link")) {
                    QVERIFY(QFile::link(documents, path));
                } else {
                    QVERIFY(QDir().mkdir(path));
                    TestSupport::writeFile(path + QStringLiteral("/kept.txt"), "kept");
                }
            }
            if (explicitly) {
                folder.remove();
                QVERIFY(!folder.isValid());
                QVERIFY(folder.path().isEmpty());
            }
        }

        // The user's files, the link's targets, are all there.
        for (const QString& file : {letter, notes}) {
            QFile f(file);
            // Reading content, rather than testing for existence, also catches a file that was
            // emptied.
            QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(file));
            QVERIFY(!f.readAll().isEmpty());
        }
        if (kind == QLatin1String("replaced by folder")) {
            QVERIFY(QFile::exists(path + QStringLiteral("/kept.txt")));
        } else if (kind == QLatin1String("mount inside")) {
            // Only the folders down to the mount are left.
            QCOMPARE(QDir(path).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden),
                     QStringList{QStringLiteral("a")});
            // a/b is a sibling of the mount point a/documents, so its absence shows that a mount
            // keeps its own parent folders and not the rest of the tree.
            QVERIFY(!exists(path + QStringLiteral("/a/b")));
        } else {
            // Covers the replacing link too: the link itself is expected to go, while Documents
            // behind it stays. A replacing folder, checked above, is expected to stay.
            QVERIFY2(!exists(path), qPrintable(path));
            QCOMPARE(QDir(parent).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System), QStringList());
        }
        // What was written in the folder went with it, wherever it was moved.
        QVERIFY(!exists(dir.filePath(QStringLiteral("moved/top.txt"))));
        // Has something to find in the "replaced" rows alone; in the others `moved` was never
        // made.
        QVERIFY(!exists(dir.filePath(QStringLiteral("moved/a"))));
    }

    void isClosedToOthersWhateverTheUmask()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // With a umask of 0 the kernel takes no bits away, so a folder made with mode 0777 would
        // show up as 0777 below. The umask is process-wide and is put back before any check can
        // return.
        const mode_t saved = ::umask(0);
        PrivateFolder folder(dir.path(), "own-");
        ::umask(saved);
        QVERIFY(folder.isValid());
        struct stat st {};
        QCOMPARE(::lstat(QFile::encodeName(folder.path()).constData(), &st), 0);
        QVERIFY(S_ISDIR(st.st_mode));
        // The mask drops the file type and keeps the set-id and sticky bits: 040700 becomes 0700,
        // and any extra bit would fail the comparison.
        QCOMPARE(st.st_mode & 07777, mode_t(0700));
        QCOMPARE(st.st_uid, ::geteuid());
    }

    // A missing parent is not made on the way; the object reports itself invalid and has an empty
    // path.
    void isNotMadeWhereTheParentIsMissing()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        PrivateFolder folder(dir.filePath(QStringLiteral("missing")), "own-");
        QVERIFY(!folder.isValid());
        QVERIFY(folder.path().isEmpty());
    }

    // The mount table as /proc/self/mountinfo writes it.
    void mountPointsOfTheTable_data()
    {
        QTest::addColumn<QByteArray>("table");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<bool>("expected");
        // The fifth field is the mount point and the fourth the root within its file system. The
        // doubled backslashes are C++ escapes, so the bytes hold \040, octal for 32, a space, and
        // \134, octal for 92, a backslash.
        const QByteArray table = "21 27 0:20 / /proc rw,relatime - proc proc rw\n"
                                 "36 27 8:1 /srv/photos /home/ana/own\\040photos rw - ext4 /dev/sda1 rw\n"
                                 "37 27 8:1 /x /home/ana/back\\134slash rw - ext4 /dev/sda1 rw\n";
        QTest::newRow("a mount point") << table << QByteArray("/proc") << true;
        // The whole path has to match, not just its beginning.
        QTest::newRow("a folder in a mount") << table << QByteArray("/proc/self") << false;
        QTest::newRow("a space written as \\040") << table << QByteArray("/home/ana/own photos") << true;
        QTest::newRow("a backslash written as \\134") << table << QByteArray("/home/ana/back\\slash") << true;
        // A folder really named this way would have its own backslash written as \134, giving
        // own\134040photos, so the undecoded spelling must not match.
        QTest::newRow("the name as written") << table << QByteArray("/home/ana/own\\040photos") << false;
        QTest::newRow("the mount's root in its file system") << table << QByteArray("/srv/photos") << false;
        QTest::newRow("an empty table") << QByteArray() << QByteArray("/proc") << false;
    }
    void mountPointsOfTheTable()
    {
        QFETCH(QByteArray, table);
        QFETCH(QByteArray, path);
        QFETCH(bool, expected);
        // The table is passed in as bytes, so these rows need neither real mounts nor the
        // superuser.
        QCOMPARE(FolderRemoval::isMountPoint(table, path), expected);
    }
};

QTEST_GUILESS_MAIN(tst_PrivateFolder)
#include "tst_privatefolder.moc"
