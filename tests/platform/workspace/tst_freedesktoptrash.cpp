/*
 * Checks how files, folders and links are moved into a freedesktop Trash, run on real folders and
 * then verified by reading back what lies on disk. Most tests make a temporary top folder, get its
 * Trash from topDirectoryTrash() and pass a path to moveInto(); others point XDG_DATA_HOME at a
 * temporary folder and let moveToTrash() choose the Trash. Events in the middle of a move are
 * staged through the step hook, and refused renames through AtomicFile::renameCalls. Both are
 * process-wide, as is the environment, so a test that changes one has to put it back before the
 * next test runs.
 */
#include "platform/files/AtomicFile.h"
#include "platform/workspace/FreedesktopTrash.h"
#include "support/TestSupport.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Lets a Step be stored in a QVariant, which the QTest data columns that name the moment of a cut
// or a change rely on.
Q_DECLARE_METATYPE(FreedesktopTrash::Step)

// The freedesktop Trash's own steps: names, restore information, the Trash
// folders of top folders, and moves across file systems.
// The highest folder on the same device as `path`.
QString topFolderOf(const QString& path)
{
    struct stat own {};
    // Follows links, so a link is judged by the device of what it leads to. A path that cannot be
    // examined is given back unchanged.
    if (::stat(QFile::encodeName(path).constData(), &own) != 0)
        return path;
    // Climbs one parent at a time and stops below the first one on another device. With /dev/shm
    // mounted on its own, /dev/shm/x climbs to /dev/shm and stops there, since /dev has another
    // st_dev. The path must be absolute: the climb ends at "/", which a relative path never
    // reaches.
    QString top = path;
    while (top != QLatin1String("/")) {
        const QString parent = QFileInfo(top).path();
        struct stat up {};
        if (::stat(QFile::encodeName(parent).constData(), &up) != 0 || up.st_dev != own.st_dev)
            break;
        top = parent;
    }
    return top;
}

// QtTest runs each private slot as a test, and a slot named like another with _data added supplies
// its rows. A failing QVERIFY or QCOMPARE returns from the slot at once, so whatever must be
// undone is either held by a scope object or undone before the first check.
class tst_FreedesktopTrash : public QObject {
    Q_OBJECT

    QTemporaryDir m_tmp;

    // Gives empty bytes both for an empty file and for one that cannot be opened, so a test that
    // cares about the difference checks existence as well.
    static QByteArray readAll(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Uses lstat so that a link reports its own mode and not that of its target. A failure gives
    // 0, which matches none of the modes expected below.
    static mode_t modeOf(const QString& path)
    {
        struct stat st {};
        return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode : 0;
    }
    // The Trash folder names end in the real user id in decimal, as in .Trash-1000 for user 1000.
    static QString uid() { return QString::number(::getuid()); }

private slots:
    void candidateNames_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<int>("attempt");
        QTest::addColumn<int>("maxBytes");
        QTest::addColumn<QByteArray>("expected");
        // Attempts count from 0 and the first adds no number, so attempt n above 0 gives the
        // number n + 1: attempt 1 gives .2 and attempt 9 gives .10. The number goes before the
        // extension, to keep the file's type recognisable.
        QTest::newRow("fits") << QByteArray("report.pdf") << 0 << 245 << QByteArray("report.pdf");
        QTest::newRow("second") << QByteArray("report.pdf") << 1 << 245 << QByteArray("report.2.pdf");
        QTest::newRow("tenth") << QByteArray("report.pdf") << 9 << 245 << QByteArray("report.10.pdf");
        QTest::newRow("no extension") << QByteArray("notes") << 1 << 245 << QByteArray("notes.2");
        // The leading dot starts the name and not an extension; otherwise the number would come
        // before it, as in ".2.bashrc".
        QTest::newRow("dot file") << QByteArray(".bashrc") << 1 << 245 << QByteArray(".bashrc.2");
        // Only the stem is shortened. Of 10 bytes ".txt" takes 4, which leaves 6 for "abcdef"; in
        // the next row ".2" takes 2 more, which leaves 4 for "abcd".
        QTest::newRow("cut, extension kept") << QByteArray("abcdefghij.txt") << 0 << 10 << QByteArray("abcdef.txt");
        QTest::newRow("cut with number") << QByteArray("abcdefghij.txt") << 1 << 10 << QByteArray("abcd.2.txt");
        QTest::newRow("cut without extension") << QByteArray("abcdefghijkl") << 0 << 10 << QByteArray("abcdefghij");
        // "é" is two bytes: the cut falls before it rather than inside it.
        QTest::newRow("cut on a character boundary") << QByteArray("abcé.txt") << 0 << 8 << QByteArray("abc.txt");
        // The 40 bytes after the dot would not fit in 20 if kept whole as an extension. The name
        // is cut as one piece instead: "a." and 18 more bytes make 20.
        QTest::newRow("long tail is no extension")
            << QByteArray("a.") + QByteArray(40, 'x') << 0 << 20 << QByteArray("a.") + QByteArray(18, 'x');
    }
    void candidateNames()
    {
        QFETCH(QByteArray, name);
        QFETCH(int, attempt);
        QFETCH(int, maxBytes);
        QFETCH(QByteArray, expected);
        QCOMPARE(FreedesktopTrash::candidateName(name, attempt, maxBytes), expected);
    }

    void randomNamesAfterTheNumberedOnes()
    {
        // Attempts 0 to kNumberedNames - 1 use up the plain name and the numbers 2 to
        // kNumberedNames, so this is the first attempt that gets eight random hex digits in place
        // of a number.
        const QByteArray name = FreedesktopTrash::candidateName("a.txt", FreedesktopTrash::kNumberedNames, 245);
        QVERIFY2(QRegularExpression("^a\\.[0-9a-f]{8}\\.txt$").match(QString::fromLatin1(name)).hasMatch(),
                 name.constData());
        // Three-byte characters: every cut is whole characters.
        const QByteArray kanji = QString(90, QChar(0x6587)).toUtf8();
        // The name is 90 characters of 3 bytes, 270 in all, so each limit here forces a cut. A
        // limit of 20 can hold at most 18 bytes, the nearest multiple of 3 below it, while 39 can
        // be filled exactly.
        for (int max = 20; max < 40; ++max) {
            const QByteArray cut = FreedesktopTrash::candidateName(kanji, 0, max);
            QVERIFY(cut.size() <= max);
            QCOMPARE(cut.size() % 3, 0);
        }
    }

    void infoContents()
    {
        const QDateTime when(QDate(2024, 3, 9), QTime(7, 5, 2));
        // The path is percent-encoded byte by byte with its slashes kept: the space becomes %20,
        // the newline %0A and the percent sign itself %25. A raw newline would end the Path line
        // early and a raw percent sign would be decoded as an escape on restoring. Date and time
        // parts are padded to two digits.
        QCOMPARE(FreedesktopTrash::infoContents("/home/u/a b\n100%.txt", when),
                 QByteArray("[Trash Info]\nPath=/home/u/a%20b%0A100%25.txt\nDeletionDate=2024-03-09T07:05:02\n"));
        // Bytes that are not UTF-8 are kept as bytes.
        QCOMPARE(FreedesktopTrash::infoContents("dir/\xff.bin", when).split('\n').at(1),
                 QByteArray("Path=dir/%FF.bin"));
    }

    void homeTrashIsMadeWithItsFolders()
    {
        // The variable is put back before anything is checked, as a failed check would leave the
        // other tests with this one's data folder. homeTrash() must be asked while the variable is
        // still changed, since it builds its path from it.
        const QByteArray saved = qgetenv("XDG_DATA_HOME");
        const QString data = m_tmp.path() + "/fresh/share";
        qputenv("XDG_DATA_HOME", data.toUtf8());
        QString error;
        const bool made = FreedesktopTrash::makeHomeTrash(&error);
        const QString trash = FreedesktopTrash::homeTrash();
        qputenv("XDG_DATA_HOME", saved);
        QVERIFY2(made, qPrintable(error));
        QCOMPARE(trash, data + "/Trash");
        // Only the owner may look into the Trash. The mask drops the file type bits that lstat
        // reports along with the permissions.
        QCOMPARE(modeOf(trash) & 0777, mode_t(0700));
        QVERIFY(QFileInfo(trash + "/files").isDir());
        QVERIFY(QFileInfo(trash + "/info").isDir());
    }

    void topFolderWithoutSharedTrashUsesItsOwn()
    {
        QTemporaryDir top;
        const QString trash = FreedesktopTrash::topDirectoryTrash(top.path());
        QCOMPARE(trash, top.path() + "/.Trash-" + uid());
        QCOMPARE(modeOf(trash) & 0777, mode_t(0700));
        QVERIFY(QFileInfo(trash + "/files").isDir() && QFileInfo(trash + "/info").isDir());
    }

    void stickySharedTrashHoldsAFolderPerUser()
    {
        QTemporaryDir top;
        QVERIFY(QDir().mkdir(top.path() + "/.Trash"));
        // The mode is set by chmod because the mode given to mkdir is reduced by the umask, and
        // the shared folder is used only with its sticky bit. That bit keeps users from removing
        // or renaming each other's folders in it.
        QVERIFY(::chmod(QFile::encodeName(top.path() + "/.Trash").constData(), 01777) == 0);
        const QString trash = FreedesktopTrash::topDirectoryTrash(top.path());
        QCOMPARE(trash, top.path() + "/.Trash/" + uid());
        QVERIFY(QFileInfo(trash + "/files").isDir() && QFileInfo(trash + "/info").isDir());
        // The shared Trash is preferred, and the user's own .Trash- folder is not made beside it.
        QVERIFY(!QFileInfo::exists(top.path() + "/.Trash-" + uid()));
    }

    void sharedTrashWithoutStickyBitIsNotUsed()
    {
        QTemporaryDir top;
        QVERIFY(QDir().mkdir(top.path() + "/.Trash"));
        QVERIFY(::chmod(QFile::encodeName(top.path() + "/.Trash").constData(), 0777) == 0);
        // Without the sticky bit, anyone who can write to .Trash could replace another user's
        // folder in it. The shared folder is passed over and the user's own one at the top is made
        // instead.
        QCOMPARE(FreedesktopTrash::topDirectoryTrash(top.path()), top.path() + "/.Trash-" + uid());
        QVERIFY(!QFileInfo::exists(top.path() + "/.Trash/" + uid()));
    }

    void linkedTrashFoldersAreNotUsed()
    {
        QTemporaryDir top;
        QTemporaryDir elsewhere;
        // The folder behind the links is given the sticky bit, so that being a link is the only
        // reason left to refuse .Trash.
        QVERIFY(::chmod(QFile::encodeName(elsewhere.path()).constData(), 01777) == 0);
        QVERIFY(QFile::link(elsewhere.path(), top.path() + "/.Trash"));
        QVERIFY(QFile::link(elsewhere.path(), top.path() + "/.Trash-" + uid()));
        // With both names taken by links there is no Trash to offer, which an empty string says.
        // Nothing may have been made behind the links either.
        QCOMPARE(FreedesktopTrash::topDirectoryTrash(top.path()), QString());
        QVERIFY(QDir(elsewhere.path()).isEmpty());
    }

    void topFolderTrashKeepsARelativePath()
    {
        QTemporaryDir top;
        const QString file = TestSupport::writeFile(top.path() + "/sub/a b.txt", "A");
        const QString trash = FreedesktopTrash::topDirectoryTrash(top.path());
        // The last argument is what gets recorded as Path, apart from where the file is now.
        // Relative to the top folder, it still holds when the volume is mounted elsewhere.
        const FreedesktopTrash::Outcome outcome = FreedesktopTrash::moveInto(trash, file, "sub/a b.txt");
        QVERIFY2(outcome.trashed, qPrintable(outcome.error));
        QCOMPARE(outcome.trashedPath, trash + "/files/a b.txt");
        QCOMPARE(outcome.infoPath, trash + "/info/a b.txt.trashinfo");
        QCOMPARE(readAll(outcome.trashedPath), QByteArray("A"));
        QVERIFY(readAll(outcome.infoPath).contains("\nPath=sub/a%20b.txt\n"));
        QVERIFY(!QFileInfo::exists(file));
    }

    // When every numbered name is taken, a random one is tried.
    void numberedNamesRunOut()
    {
        QTemporaryDir top;
        const QString trash = FreedesktopTrash::topDirectoryTrash(top.path());
        // Only info/ is filled while files/ stays empty: a name counts as taken once its
        // .trashinfo exists. The plain name and the numbers 2 to kNumberedNames make
        // kNumberedNames names in all.
        TestSupport::writeFile(trash + "/info/a.txt.trashinfo");
        for (int i = 2; i <= FreedesktopTrash::kNumberedNames; ++i)
            TestSupport::writeFile(trash + QStringLiteral("/info/a.%1.txt.trashinfo").arg(i));
        const QString file = TestSupport::writeFile(top.path() + "/a.txt", "A");
        const FreedesktopTrash::Outcome outcome = FreedesktopTrash::moveInto(trash, file, "a.txt");
        QVERIFY2(outcome.trashed, qPrintable(outcome.error));
        QVERIFY(QRegularExpression("/a\\.[0-9a-f]{8}\\.txt$").match(outcome.trashedPath).hasMatch());
    }

    // A move cut short (the process killed between two steps) leaves no
    // empty or partial restore information: it is complete before it takes
    // its name. Information for a file that never got there is removed the
    // next time the Trash is used, once it is old enough not to belong to a
    // move under way.
    void aMoveCutShortLeavesNoPartialInformation_data()
    {
        QTest::addColumn<FreedesktopTrash::Step>("cut");
        QTest::newRow("after writing the information") << FreedesktopTrash::Step::infoWritten;
        QTest::newRow("after claiming the name") << FreedesktopTrash::Step::nameClaimed;
    }
    void aMoveCutShortLeavesNoPartialInformation()
    {
        QFETCH(FreedesktopTrash::Step, cut);
        // A type of its own, so that the catch below takes only the staged kill and not some other
        // exception.
        struct Killed {};
        // Static, because the hook captures nothing and could not reach an ordinary local
        // variable.
        static FreedesktopTrash::Step s_cut;
        s_cut = cut;
        FreedesktopTrash::setStepHook([](FreedesktopTrash::Step step) {
            if (step == s_cut)
                throw Killed{};
        });
        // Covers an early return by a failed check. Once the kill has been seen the hook is taken
        // off by hand, since the later moves in this test would be cut as well.
        auto unhook = qScopeGuard([] { FreedesktopTrash::setStepHook(nullptr); });

        QTemporaryDir top;
        const QString trash = FreedesktopTrash::topDirectoryTrash(top.path());
        const QString file = TestSupport::writeFile(top.path() + "/report.pdf", "R");
        bool killed = false;
        try {
            FreedesktopTrash::moveInto(trash, file, "report.pdf");
        } catch (const Killed&) {
            killed = true;
        }
        QVERIFY(killed);
        unhook.dismiss();
        FreedesktopTrash::setStepHook(nullptr);

        // The file is where it was; no .trashinfo that does not parse.
        QCOMPARE(readAll(file), QByteArray("R"));
        QVERIFY(QDir(trash + "/files").isEmpty());
        const QStringList infos = QDir(trash + "/info").entryList({"*.trashinfo"}, QDir::Files | QDir::Hidden);
        // The two cuts fall on either side of the claim. Before it the information exists only
        // under a temporary name, so no .trashinfo is listed; after it the complete file stands
        // under its final name.
        if (cut == FreedesktopTrash::Step::infoWritten) {
            QVERIFY(infos.isEmpty());
        } else {
            QCOMPARE(infos, QStringList{"report.pdf.trashinfo"});
            const QByteArray info = readAll(trash + "/info/report.pdf.trashinfo");
            QVERIFY2(info.startsWith("[Trash Info]\nPath=report.pdf\nDeletionDate=") && info.endsWith('\n'),
                     info.constData());
        }
        // Either way exactly one leftover remains: the temporary file or the claimed .trashinfo.
        // Hidden files are listed because the temporary name starts with a dot.
        QCOMPARE(QDir(trash + "/info").entryList(QDir::Files | QDir::Hidden).size(), 1);

        // Too young to be stale: a move in another process may be under way.
        QCOMPARE(FreedesktopTrash::removeStaleInformation(trash), 0);
        QCOMPARE(QDir(trash + "/info").entryList(QDir::Files | QDir::Hidden).size(), 1);
        // Information of a file that is in the Trash is never touched.
        const QString other = TestSupport::writeFile(top.path() + "/kept.txt", "K");
        QVERIFY(FreedesktopTrash::moveInto(trash, other, "kept.txt").trashed);
        // Everything in info/ is made an hour old, the information of kept.txt too. Of the two
        // entries only the leftover is removed, because files/kept.txt still exists; age alone is
        // not enough.
        const qint64 hourAgo = QDateTime::currentSecsSinceEpoch() - 3600;
        for (const QString& name : QDir(trash + "/info").entryList(QDir::Files | QDir::Hidden))
            QVERIFY(TestSupport::setTimes(trash + "/info/" + name, hourAgo));
        QCOMPARE(FreedesktopTrash::removeStaleInformation(trash), 1);
        QCOMPARE(QDir(trash + "/info").entryList(QDir::Files | QDir::Hidden), QStringList{"kept.txt.trashinfo"});
        QCOMPARE(readAll(file), QByteArray("R"));

        // The move done again goes through.
        const FreedesktopTrash::Outcome again = FreedesktopTrash::moveInto(trash, file, "report.pdf");
        QVERIFY2(again.trashed, qPrintable(again.error));
        // The plain name is free again because the leftover was removed. With report.pdf.trashinfo
        // still there, the move would have had to take report.2.pdf.
        QCOMPARE(again.trashedPath, trash + "/files/report.pdf");
    }

    // Stale information is cleaned up by the first move of a process into
    // that Trash, and what is not ours or not stale stays.
    void staleInformationIsRemovedOnFirstUse()
    {
        // A new folder each time, so that the move below is the first this process makes into its
        // Trash and triggers the cleaning.
        QTemporaryDir top;
        const QString trash = FreedesktopTrash::topDirectoryTrash(top.path());
        const qint64 hourAgo = QDateTime::currentSecsSinceEpoch() - 3600;
        QStringList stale, kept;
        // Three kinds of leftover: information with no file of that name in files/, an empty one,
        // and a temporary file left by a move cut short.
        stale << TestSupport::writeFile(trash + "/info/phantom.txt.trashinfo", "[Trash Info]\nPath=/x/phantom.txt\n");
        stale << TestSupport::writeFile(trash + "/info/empty.txt.trashinfo");
        stale << TestSupport::writeFile(trash + "/info/.selvane-0123456789abcdef.part", "[Trash Info]\n");
        TestSupport::writeFile(trash + "/files/real.txt", "real");
        // These are made just as old as the stale ones, so they stay for other reasons: the first
        // has its file in files/, and the other two do not have the exact name of a temporary
        // file, one lacking the prefix and one ending in .partial.
        kept << TestSupport::writeFile(trash + "/info/real.txt.trashinfo", "[Trash Info]\nPath=/x/real.txt\n");
        kept << TestSupport::writeFile(trash + "/info/notes.part", "not ours");
        kept << TestSupport::writeFile(trash + "/info/.selvane-0123456789abcdef.partial", "not ours");
        for (const QString& path : stale + kept)
            QVERIFY(TestSupport::setTimes(path, hourAgo));
        // Written after the times were set back. It has no file in files/ either, so only its age
        // protects it, as it could belong to a move that has not yet renamed its file.
        kept << TestSupport::writeFile(trash + "/info/recent.txt.trashinfo", "[Trash Info]\nPath=/x/recent.txt\n");

        const QString file = TestSupport::writeFile(top.path() + "/a.txt", "A");
        QVERIFY(FreedesktopTrash::moveInto(trash, file, "a.txt").trashed);
        for (const QString& path : stale)
            QVERIFY2(!QFileInfo::exists(path), qPrintable(path));
        for (const QString& path : kept)
            QVERIFY2(QFileInfo::exists(path), qPrintable(path));
        QCOMPARE(readAll(trash + "/files/real.txt"), QByteArray("real"));
    }

    // A symbolic link goes to the Trash as itself: what it points to stays
    // where it is, untouched, and the link in the Trash still points to it.
    void aLinkIsTrashedAsItself_data()
    {
        QTest::addColumn<QString>("target");
        QTest::newRow("to a file") << "notes.txt";
        QTest::newRow("to a folder") << "folder";
        QTest::newRow("to nothing") << "missing";
    }
    void aLinkIsTrashedAsItself()
    {
        QFETCH(QString, target);
        QTemporaryDir home;
        // Puts the home Trash inside the temporary folder, so the test stays out of the user's
        // Trash and the link can be moved by a plain rename.
        const TestSupport::ScopedVariable data("XDG_DATA_HOME", QFile::encodeName(home.filePath("share")));
        TestSupport::writeFile(home.filePath("notes.txt"), "notes");
        TestSupport::writeFile(home.filePath("folder/inside.txt"), "inside");
        const QString link = home.filePath("link");
        QVERIFY(QFile::link(home.filePath(target), link));

        const FreedesktopTrash::Outcome outcome = FreedesktopTrash::moveToTrash(link);
        QVERIFY2(outcome.trashed, qPrintable(outcome.error));
        // Asks for the link itself. QFileInfo::exists() follows links, so for the dangling one it
        // would say false even if the link had never moved.
        QVERIFY(!QFileInfo(link).isSymLink());
        QCOMPARE(QFileInfo(outcome.trashedPath).symLinkTarget(), home.filePath(target));
        QCOMPARE(readAll(home.filePath("notes.txt")), QByteArray("notes"));
        QCOMPARE(readAll(home.filePath("folder/inside.txt")), QByteArray("inside"));
        QVERIFY(!QFileInfo::exists(home.filePath("missing")));
    }

    // Restore information is never written through a link in info/, and a
    // link there is never removed as stale: the file a link names stays
    // as it was.
    void noRestoreInformationThroughALink()
    {
        QTemporaryDir top;
        const QString trash = FreedesktopTrash::topDirectoryTrash(top.path());
        QVERIFY(!trash.isEmpty());
        const QString users = TestSupport::writeFile(top.path() + "/users.txt", "the user's");
        // Where the restore information of report.pdf would go, and a name
        // that looks stale (no files/ghost.txt).
        const QString claimed = trash + "/info/report.pdf.trashinfo";
        const QString ghost = trash + "/info/ghost.txt.trashinfo";
        for (const QString& link : {claimed, ghost}) {
            QVERIFY(QFile::link(users, link));
            const struct timespec hourAgo[2] = {{QDateTime::currentSecsSinceEpoch() - 3600, 0},
                                                {QDateTime::currentSecsSinceEpoch() - 3600, 0}};
            // Sets the time of the link and not of users.txt. If the link were followed, both
            // links would stay recent, and ghost.txt.trashinfo would survive for its age rather
            // than for being a link.
            QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(link).constData(), hourAgo, AT_SYMLINK_NOFOLLOW), 0);
        }
        const QString file = TestSupport::writeFile(top.path() + "/report.pdf", "R");

        // Also the first move into this Trash, so the cleaning of stale information passes over
        // both links before a name is chosen.
        const FreedesktopTrash::Outcome outcome = FreedesktopTrash::moveInto(trash, file, "report.pdf");
        QVERIFY2(outcome.trashed, qPrintable(outcome.error));
        // The link occupies the first name like any other entry, so the next number is taken and
        // nothing is written through it to users.txt.
        QCOMPARE(outcome.infoPath, trash + "/info/report.2.pdf.trashinfo");
        QVERIFY(QFileInfo(outcome.infoPath).isFile() && !QFileInfo(outcome.infoPath).isSymLink());
        QCOMPARE(readAll(users), QByteArray("the user's"));
        QVERIFY(QFileInfo(claimed).isSymLink() && QFileInfo(ghost).isSymLink());
    }

    // A Trash folder, or its files/ or info/, that is a link to a folder of
    // the user's is not used: the file stays, nothing is written there, and
    // what looks stale there is not removed.
    void linkedHomeTrashFoldersAreNotUsed_data()
    {
        QTest::addColumn<QString>("linked");
        QTest::newRow("the Trash") << "";
        QTest::newRow("its files") << "/files";
        QTest::newRow("its info") << "/info";
    }
    void linkedHomeTrashFoldersAreNotUsed()
    {
        QFETCH(QString, linked);
        QTemporaryDir home;
        const TestSupport::ScopedVariable data("XDG_DATA_HOME", QFile::encodeName(home.filePath("share")));
        const QString trash = FreedesktopTrash::homeTrash();
        QVERIFY(QDir().mkpath(trash + "/files") && QDir().mkpath(trash + "/info"));
        // The user's folder, with a file that would look like stale restore
        // information.
        const QString documents = home.filePath("Documents");
        const QString old = TestSupport::writeFile(documents + "/old.txt.trashinfo", "[Trash Info]\nPath=/x/old.txt\n");
        QVERIFY(TestSupport::setTimes(old, QDateTime::currentSecsSinceEpoch() - 3600));
        // The real folder has to go before a link can take its name. An empty value stands for the
        // Trash folder itself, as it adds nothing to the path.
        if (linked.isEmpty())
            QVERIFY(QDir(trash).removeRecursively());
        else
            QVERIFY(QDir(trash + linked).removeRecursively());
        QVERIFY(QFile::link(documents, trash + linked));
        const QString file = TestSupport::writeFile(home.filePath("report.pdf"), "R");

        const FreedesktopTrash::Outcome outcome = FreedesktopTrash::moveToTrash(file);
        QVERIFY(!outcome.trashed);
        QVERIFY(!outcome.error.isEmpty());
        QCOMPARE(readAll(file), QByteArray("R"));
        // Lists hidden entries and folders as well, so that a temporary file, or a files/ or info/
        // made through the link, would be noticed.
        QCOMPARE(QDir(documents).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{"old.txt.trashinfo"});
        // Nor a Trash given by its path.
        QVERIFY(!FreedesktopTrash::moveInto(trash, file, QFile::encodeName(file)).trashed);
        // In the "its info" row old.txt.trashinfo is an hour old and has no file in files/, so it
        // would be removed if the link were followed.
        QCOMPARE(FreedesktopTrash::removeStaleInformation(trash), 0);
        QCOMPARE(QDir(documents).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{"old.txt.trashinfo"});
        QCOMPARE(readAll(file), QByteArray("R"));
    }

    // A link confirmed as itself moves as itself; what it points to stays.
    void aConfirmedLinkMovesAsItself()
    {
        QTemporaryDir top;
        const QString trash = FreedesktopTrash::topDirectoryTrash(top.path());
        const QString target = TestSupport::writeFile(top.path() + "/target.pdf", "target");
        const QString link = top.path() + "/report.pdf";
        QVERIFY(QFile::link(target, link));
        // The stamp describes the link, not target.pdf. A stamp of the target would not match the
        // entry that is moved, and the move would be refused as a change.
        const FileStamp shown = FileStamp::ofEntry(link);
        QVERIFY(shown.isSymLink);
        const FreedesktopTrash::Outcome outcome = FreedesktopTrash::moveInto(trash, link, "report.pdf", &shown);
        QVERIFY2(outcome.trashed, qPrintable(outcome.error));
        QVERIFY(!QFileInfo(link).isSymLink());
        QCOMPARE(readAll(target), QByteArray("target"));
        QVERIFY(QFileInfo(trash + "/files/report.pdf").isSymLink());
    }

    // A move confirmed for a file as it was shown moves only that file. One
    // put at the path or changed between the check and the rename goes back
    // where it was, without its restore information, or says where it is
    // when something took its place meanwhile.
    void aConfirmedMoveMovesOnlyTheFileShown_data()
    {
        QTest::addColumn<QString>("change");
        // When it happens: before the check (as the restore information is
        // written) or between the check and the rename.
        QTest::addColumn<FreedesktopTrash::Step>("when");
        // What is then at the path ("" for nothing) and in the Trash.
        QTest::addColumn<QByteArray>("atPath");
        QTest::addColumn<QByteArray>("inTrash");
        QTest::addColumn<QString>("error");
        using S = FreedesktopTrash::Step;
        // The message tells which way the move ended. A change found by the check stops the move
        // before the rename, so there is nothing to put back; one made after the check is found
        // only once the file is in the Trash, and it has to return.
        const QString changed = QStringLiteral("It changed since it was shown.");
        const QString putBack = changed + QStringLiteral(" It was put back.");
        QTest::newRow("unchanged") << "none" << S::checked << QByteArray() << QByteArray("shown") << "";
        QTest::newRow("edited before the check")
            << "edit" << S::infoWritten << QByteArray("shown, edited") << QByteArray() << changed;
        QTest::newRow("another file renamed over it before the check")
            << "rename over" << S::infoWritten << QByteArray("other") << QByteArray() << changed;
        QTest::newRow("another file renamed over it before the rename")
            << "rename over" << S::checked << QByteArray("other") << QByteArray() << putBack;
        QTest::newRow("another user's file hard-linked in its place before the rename")
            << "hard link" << S::checked << QByteArray("other") << QByteArray() << putBack;
        QTest::newRow("edited before the rename")
            << "edit" << S::checked << QByteArray("shown, edited") << QByteArray() << putBack;
        // Traced: after the check other.pdf is renamed over report.pdf, so "other" is what goes to
        // the Trash. Then "new" is written at the path, and putting "other" back would destroy it.
        // So "new" stays at the path, and "other" stays in the Trash with its restore information.
        QTest::newRow("another file renamed over it, and a new file at the path before it goes back")
            << "rename over, then new" << S::checked << QByteArray("new") << QByteArray("other")
            << changed + QStringLiteral(" It could not be put back");
        QTest::newRow("another file renamed over it, and the Trash emptied before it goes back")
            << "rename over, then emptied" << S::checked << QByteArray() << QByteArray()
            << changed + QStringLiteral(" It was taken out of the Trash before it could be put back, and is neither");
    }
    void aConfirmedMoveMovesOnlyTheFileShown()
    {
        QFETCH(QString, change);
        QFETCH(FreedesktopTrash::Step, when);
        QFETCH(QByteArray, atPath);
        QFETCH(QByteArray, inTrash);
        QFETCH(QString, error);
        QTemporaryDir top;
        const QString trash = FreedesktopTrash::topDirectoryTrash(top.path());
        const QString file = TestSupport::writeFile(top.path() + "/report.pdf", "shown");
        const QString other = TestSupport::writeFile(top.path() + "/other.pdf", "other");
        // The owner is changed only for the hard link row, as the first condition fails for the
        // rest. Without the right to do so, that row is skipped and the others still run.
        if (change == QLatin1String("hard link") && ::chown(QFile::encodeName(other).constData(), 65534, 65534) != 0)
            QSKIP("only the superuser can give a file to another user");
        // Taken before any change, as the state the user confirmed; moveInto() compares the file
        // with it.
        const FileStamp shown = FileStamp::of(file);

        static QString s_change, s_file, s_other, s_trash;
        static FreedesktopTrash::Step s_when;
        s_change = change;
        s_file = file;
        s_other = other;
        s_trash = trash;
        s_when = when;
        FreedesktopTrash::setStepHook([](FreedesktopTrash::Step step) {
            // The two rows with a second event act here, after the file has reached the Trash and
            // before it goes back. This comes before the return below because their first event
            // belongs to another step.
            if (step == FreedesktopTrash::Step::moved && s_change == QLatin1String("rename over, then new"))
                TestSupport::writeFile(s_file, "new");
            if (step == FreedesktopTrash::Step::moved && s_change == QLatin1String("rename over, then emptied"))
                QFile::remove(s_trash + QStringLiteral("/files/report.pdf"));
            if (step != s_when)
                return;
            // An append keeps the same file at the path, so comparing identity alone would miss
            // it. The next branch matches by prefix, so the rows with a second event also get
            // their first replacement there.
            if (s_change == QLatin1String("edit")) {
                QFile f(s_file);
                if (f.open(QIODevice::Append))
                    f.write(", edited");
            } else if (s_change.startsWith(QLatin1String("rename over"))) {
                ::rename(QFile::encodeName(s_other).constData(), QFile::encodeName(s_file).constData());
            } else if (s_change == QLatin1String("hard link")) {
                ::unlink(QFile::encodeName(s_file).constData());
                ::link(QFile::encodeName(s_other).constData(), QFile::encodeName(s_file).constData());
            }
        });
        auto unhook = qScopeGuard([] { FreedesktopTrash::setStepHook(nullptr); });

        const FreedesktopTrash::Outcome outcome = FreedesktopTrash::moveInto(trash, file, "report.pdf", &shown);
        FreedesktopTrash::setStepHook(nullptr);
        QCOMPARE(outcome.trashed, error.isEmpty());
        // The expected text is only the beginning, since some messages go on to name a path; those
        // endings are checked further down.
        QVERIFY2(error.isEmpty() ? outcome.error.isEmpty() : outcome.error.startsWith(error),
                 qPrintable(outcome.error));
        // Existence is compared separately, because readAll() gives the same empty bytes for a
        // missing file as for an empty one.
        QCOMPARE(QFileInfo::exists(file), !atPath.isEmpty());
        QCOMPARE(readAll(file), atPath);
        const QStringList trashed = QDir(trash + "/files").entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        const QStringList infos = QDir(trash + "/info").entryList(QDir::Files | QDir::Hidden);
        if (error.contains(QLatin1String("neither"))) {
            QVERIFY2(outcome.error.endsWith(QStringLiteral("neither at %1 nor in the Trash.").arg(file)),
                     qPrintable(outcome.error));
        }
        // Whenever nothing is left in the Trash its restore information must be gone too, or the
        // Trash would list a file it does not have.
        if (inTrash.isEmpty()) {
            QVERIFY(trashed.isEmpty());
            QVERIFY(infos.isEmpty());
        } else {
            QCOMPARE(trashed, QStringList{"report.pdf"});
            QCOMPARE(readAll(trash + "/files/report.pdf"), inTrash);
            // Still restorable.
            QCOMPARE(infos, QStringList{"report.pdf.trashinfo"});
            if (!error.isEmpty())
                QVERIFY2(outcome.error.endsWith(trash + "/files/report.pdf."), qPrintable(outcome.error));
        }
        // The file put back shares its contents with other.pdf, so damage done on the way would
        // show through this name.
        if (change == QLatin1String("hard link"))
            QCOMPARE(readAll(other), QByteArray("other"));
    }

    // A rename that fails takes its restore information back; the file stays.
    void failedRenameLeavesNoRestoreInformation()
    {
        QTemporaryDir top;
        const QString folder = top.path() + "/folder";
        TestSupport::writeFile(folder + "/inside.txt", "I");
        // A Trash inside the folder: a folder cannot be renamed into itself.
        const QString trash = FreedesktopTrash::topDirectoryTrash(folder);
        const FreedesktopTrash::Outcome outcome = FreedesktopTrash::moveInto(trash, folder, "folder");
        QVERIFY(!outcome.trashed);
        QVERIFY(!outcome.error.isEmpty());
        QVERIFY(QDir(trash + "/info").isEmpty());
        QVERIFY(QDir(trash + "/files").isEmpty());
        QCOMPARE(readAll(folder + "/inside.txt"), QByteArray("I"));
    }

    // Where the file system refuses a rename that does not replace, a folder
    // goes to the Trash and, not being the one shown, back again, each time
    // by first claiming the name: an empty folder another program makes at
    // its path the moment before it goes back is never replaced.
    void aFolderGoesBackWithoutReplacingWhereNoReplaceIsRefused_data()
    {
        QTest::addColumn<bool>("appears");
        QTest::newRow("nothing at its path") << false;
        QTest::newRow("an empty folder appears at its path") << true;
    }
    void aFolderGoesBackWithoutReplacingWhereNoReplaceIsRefused()
    {
        QFETCH(bool, appears);
        QTemporaryDir top;
        const QString trash = FreedesktopTrash::topDirectoryTrash(top.path());
        const QString project = top.path() + "/Project";
        TestSupport::writeFile(project + "/plan.txt", "shown");
        TestSupport::writeFile(top.path() + "/Other/notes.txt", "other");
        const FileStamp shown = FileStamp::of(project);

        static QString s_top;
        static bool s_appears;
        static ino_t s_appeared;
        s_top = top.path();
        s_appears = appears;
        s_appeared = 0;
        // Starts from the calls in use and replaces just two, so the others keep working as
        // before.
        AtomicFile::RenameCalls calls = *AtomicFile::renameCalls.current();
        // EINVAL is what Linux gives when a file system does not support the no-replace flag. It
        // is not an ordinary failure: the code has to fall back to another way of not replacing.
        calls.renameNoReplace = [](int, const char*, int, const char*) {
            errno = EINVAL;
            return -1;
        };
        // A plain rename of a folder silently replaces an empty folder at the target, which is the
        // danger staged here. The folder is made just before a rename whose target is not given
        // relative to a folder descriptor. If the name is already claimed, mkdir fails and
        // s_appeared stays 0.
        calls.rename = [](int fromDir, const char* from, int toDir, const char* to) {
            struct stat made {};
            if (s_appears && toDir == AT_FDCWD && ::mkdir(to, 0700) == 0 && ::lstat(to, &made) == 0)
                s_appeared = made.st_ino;
            return ::renameat(fromDir, from, toDir, to);
        };
        const StaticHook<AtomicFile::RenameCalls>::Override refusing(AtomicFile::renameCalls, calls);
        // Another folder takes its place between the check and the move.
        FreedesktopTrash::setStepHook([](FreedesktopTrash::Step step) {
            // After the swap the name Project leads to the folder with notes.txt, which is not the
            // one stamped. That folder is moved, recognised as the wrong one and sent back.
            if (step == FreedesktopTrash::Step::checked) {
                QDir(s_top).rename("Project", "Project, moved away");
                QDir(s_top).rename("Other", "Project");
            }
        });
        auto unhook = qScopeGuard([] { FreedesktopTrash::setStepHook(nullptr); });

        const FreedesktopTrash::Outcome outcome = FreedesktopTrash::moveInto(trash, project, "Project", &shown);
        FreedesktopTrash::setStepHook(nullptr);
        QVERIFY(!outcome.trashed);
        QCOMPARE(readAll(top.path() + "/Project, moved away/plan.txt"), QByteArray("shown"));
        struct stat there {};
        QCOMPARE(::lstat(QFile::encodeName(project).constData(), &there), 0);
        // The branch follows what happened and not what the row asked for: a folder that was to
        // appear but found the name claimed leaves 0 here, and then the put-back has to succeed as
        // in the other row.
        if (s_appeared != 0) {
            // What appeared stays as it was; the folder is where it says.
            QCOMPARE(there.st_ino, s_appeared);
            QVERIFY(QDir(project).isEmpty());
            QVERIFY2(outcome.error.endsWith(trash + "/files/Project."), qPrintable(outcome.error));
            QCOMPARE(readAll(trash + "/files/Project/notes.txt"), QByteArray("other"));
        } else {
            QCOMPARE(outcome.error, QStringLiteral("It changed since it was shown. It was put back."));
            QCOMPARE(readAll(project + "/notes.txt"), QByteArray("other"));
            QVERIFY(QDir(trash + "/files").isEmpty());
            QVERIFY(QDir(trash + "/info").isEmpty());
        }
    }

    void theTrashItselfIsNotTrashed()
    {
        QVERIFY(FreedesktopTrash::makeHomeTrash());
        // Moving the Trash into itself must be refused, and its folders must still be in place
        // afterwards.
        const FreedesktopTrash::Outcome outcome = FreedesktopTrash::moveToTrash(FreedesktopTrash::homeTrash());
        QVERIFY(!outcome.trashed);
        QVERIFY(QFileInfo(FreedesktopTrash::homeTrash() + "/files").isDir());
    }

    // A file on another file system goes to that file system's Trash, by
    // rename: /dev/shm stands in for a second volume where it is one.
    void otherFileSystemUsesItsTopFolderTrash()
    {
        QVERIFY(FreedesktopTrash::makeHomeTrash());
        struct stat home {
        }, shm{};
        // On the same device the file would go to the home Trash, and there would be nothing to
        // learn about a second volume.
        if (::stat(QFile::encodeName(FreedesktopTrash::homeTrash()).constData(), &home) != 0
            || ::stat("/dev/shm", &shm) != 0 || home.st_dev == shm.st_dev || ::access("/dev/shm", W_OK) != 0)
            QSKIP("no writable second file system at /dev/shm");
        const QString ownTrash = topFolderOf(QStringLiteral("/dev/shm")) + "/.Trash-" + uid();
        // Noted before the move, so that the cleaning below removes the Trash only if this test
        // caused it to be made.
        const bool hadTrash = QFileInfo::exists(ownTrash);
        QTemporaryDir dir(QStringLiteral("/dev/shm/selvane-trash-XXXXXX"));
        QVERIFY(dir.isValid());
        const QString file = TestSupport::writeFile(dir.path() + "/far.txt", "F");

        const FreedesktopTrash::Outcome outcome = FreedesktopTrash::moveToTrash(file);
        // Both files are read into memory, then removed, and only then checked. A failed check
        // would otherwise leave them behind in a Trash that outlives the temporary folder.
        const QByteArray info = readAll(outcome.infoPath);
        const QByteArray contents = readAll(outcome.trashedPath);
        QFile::remove(outcome.trashedPath);
        QFile::remove(outcome.infoPath);
        if (!hadTrash && outcome.trashed)
            QDir(ownTrash).removeRecursively();

        QVERIFY2(outcome.trashed, qPrintable(outcome.error));
        // Either an administrator's shared Trash or the user's own, in the
        // top folder of that file system (/dev/shm itself where it is a mount
        // of its own; /dev where, as in a chroot, only /dev is bound).
        const QString top = topFolderOf(dir.path());
        // The prefix fits both forms, .Trash/<uid> and .Trash-<uid>.
        QVERIFY2(outcome.trashedPath.startsWith(top + QLatin1String("/.Trash")), qPrintable(outcome.trashedPath));
        QCOMPARE(contents, QByteArray("F"));
        QVERIFY(!QFileInfo::exists(file));
        // Drops the top folder and the slash after it. With /dev/shm as the top, 9 characters go
        // and the path starts at the temporary folder; with /dev it starts with "shm/". The name
        // has no character that needs escaping, so it can be compared as it stands.
        const QString relative = dir.path().mid(top.size() + 1) + "/far.txt";
        QVERIFY2(info.contains("\nPath=" + QFile::encodeName(relative) + "\n"), info.constData());
    }
};

// Runs with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(tst_FreedesktopTrash)
#include "tst_freedesktoptrash.moc"
