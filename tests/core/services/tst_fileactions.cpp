/*
 * Runs the trash, open, reveal and copy-path actions of FileActions in two settings. One uses real
 * desktop services confined to a private home, a private D-Bus daemon and a URL sink; the other
 * passes a FakeWorkspace that records requests and touches no file. Before each test init()
 * empties the Trash and installs hooks that append to member lists, which the tests then compare
 * with the returned result. Test order matters at the end, where the fallback for a bus without a
 * file manager is tested before one is registered. main() doubles as the child program that one
 * test starts from the same executable.
 */
#include "core/services/FileActions.h"

#include "core/hooks/CoreHooks.h"
#include "support/Deadline.h"
#include "support/TestSupport.h"
#include "support/UrlSink.h"

#include <QApplication>
#include <QClipboard>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDesktopServices>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <memory>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Stands in for the desktop's file manager on a private session bus.
class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    // One entry per D-Bus call, so the size counts requests and an entry holds all URIs of that
    // request.
    QList<QStringList> calls;
public slots:
    // The slot is exported by name and parameter types, so both must stay as they are for a D-Bus
    // call to find it, including the startup id that goes unused.
    void ShowItems(const QStringList& uris, const QString& startupId)
    {
        Q_UNUSED(startupId);
        calls.append(uris);
    }
};

// Worked out anew on each call, because the location follows XDG_DATA_HOME, which tests change
// while the program runs.
QString trashFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Trash");
}

// Whether the home Trash holds the file that was at `originalPath`, with its
// restore information.
bool inTrash(const QString& originalPath, const QByteArray& contents)
{
    // The slash is exempt from encoding, so separators stay literal: "/h/a report.pdf" gives
    // "Path=/h/a%20report.pdf". The line has to equal the written one byte for byte.
    const QByteArray pathLine = "Path=" + QUrl::toPercentEncoding(originalPath, "/");
    QDirIterator it(trashFolder() + QStringLiteral("/info"), {QStringLiteral("*.trashinfo")}, QDir::Files);
    while (it.hasNext()) {
        const QString info = it.next();
        QFile f(info);
        // Comparing whole lines keeps "/h/a" from matching an entry for "/h/a.txt". An info file
        // that cannot be read is passed over like one that does not match.
        if (!f.open(QIODevice::ReadOnly) || !f.readAll().split('\n').contains(pathLine))
            continue;
        // The info name without its 10-character suffix is the name in files/:
        // "clash.2.txt.trashinfo" leads to "clash.2.txt".
        const QString name = it.fileName().chopped(int(qstrlen(".trashinfo")));
        QFile trashed(trashFolder() + QStringLiteral("/files/") + name);
        // The first info file with this path decides the answer, even when its data file is absent
        // or has other contents.
        return trashed.open(QIODevice::ReadOnly) && trashed.readAll() == contents;
    }
    return false;
}

// Compares contents as well as existence, so a file that was emptied or replaced does not count as
// still there.
bool stillThere(const QString& path, const QByteArray& contents)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) && f.readAll() == contents;
}

// Keeps the order of `paths`, which lets tests pair items[i] with the i-th path. The paths need
// not exist; several tests pass invented ones.
QList<FileItem> itemsFor(const QStringList& paths)
{
    QList<FileItem> out;
    for (const QString& p : paths)
        out.append(FileItem::fromPath(p));
    return out;
}

// The names in a Trash folder ("files" or "info").
QStringList trashEntries(const QString& sub)
{
    // Hidden entries are included so that a leftover starting with a dot would be noticed too.
    return QDir(trashFolder() + QLatin1Char('/') + sub)
        .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
}

// The restore information of the file that was at `originalPath`: the name
// it has in the Trash and the text of its .trashinfo file.
std::pair<QString, QByteArray> trashInfoFor(const QString& originalPath)
{
    // Must stay the same encoding as in inTrash(), which checks the contents while this function
    // reports the name and text.
    const QByteArray pathLine = "Path=" + QUrl::toPercentEncoding(originalPath, "/");
    QDirIterator it(trashFolder() + QStringLiteral("/info"), {QStringLiteral("*.trashinfo")}, QDir::Files);
    while (it.hasNext()) {
        QFile f(it.next());
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = f.readAll();
        // it.fileName() still refers to the entry just opened, since next() is not called again
        // before the return. Without a match both halves of the pair are empty.
        if (text.split('\n').contains(pathLine))
            return {it.fileName().chopped(int(qstrlen(".trashinfo"))), text};
    }
    return {};
}

// A workspace that records what it is asked to do.
class FakeWorkspace : public Workspace {
public:
    QList<QUrl> opened;
    // One inner list per reveal() call, so one request for two files can be told from two requests
    // for one file each.
    QList<QList<QUrl>> revealed;
    QStringList copied;
    // Counts calls, which shows that a batch prepares the Trash once and an empty batch not at
    // all.
    int prepared = 0;
    // Holds refused paths too, because moveToTrash() records the path before it looks at `refuse`.
    QStringList trashAsked;
    bool trashAvailable = true;
    QSet<QString> refuse; // paths that fail
    // The error text given for refused paths. A test clears it to see how a failure without a
    // message is reported.
    QString refusal = QStringLiteral("Permission denied");

    void open(const QUrl& url) override { opened.append(url); }
    void reveal(const QList<QUrl>& urls) override { revealed.append(urls); }
    void copyText(const QString& text) override { copied.append(text); }
    bool prepareTrash() override
    {
        ++prepared;
        return trashAvailable;
    }
    TrashOutcome moveToTrash(const QString& path) override
    {
        trashAsked.append(path);
        if (refuse.contains(path))
            return {false, refusal, {}};
        return {true, {}, {}};
    }
};

// The child's part of trashInChild(): moves argv[2] to the Trash of
// $XDG_DATA_HOME, as the user "nobody" when started as the superuser (whom
// folder permissions do not bind), and prints the outcome.
int trashChild(int argc, char** argv)
{
    // argv[1] is the "--trash-child" switch and argv[2] the file. Setup problems end with 2 or 3,
    // so the parent can tell them from a move that was tried, which ends with 0 whether it worked
    // or not.
    if (argc < 3)
        return 2;
    if (::geteuid() == 0) {
        // The order matters: once setuid() has given up superuser rights, the process may no
        // longer change its groups. Supplementary groups go first so that none of them still
        // grants access.
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
            return 3;
    }
    // Starts from the current hooks and clears just two, so the others stay as they were. The
    // recording hooks of init() do not exist in this process, as no test object is created here.
    CoreHooks hooks = *CoreHooks::current();
    hooks.thumbnailsInvalidator = nullptr;
    hooks.storeRemovalNotifier = nullptr;
    CoreHooks::install(hooks);
    // The argument arrives as raw file name bytes, and decodeName() turns them into the QString
    // form that FileItem expects.
    const QString path = QFile::decodeName(argv[2]);
    const FileActions::TrashResult result = FileActions::moveToTrash({FileItem::fromPath(path)});
    // The outcome goes to standard output, since the exit code does not carry it. If both lists
    // are empty nothing is printed, and the parent's check for "failed: " then fails as well.
    if (!result.trashed.isEmpty())
        std::printf("trashed\n");
    else if (!result.failed.isEmpty())
        std::printf("failed: %s\n", result.failed.first().error.toUtf8().constData());
    return 0;
}

} // namespace

// Qt Test runs the private slots in declaration order, with initTestCase() and cleanupTestCase()
// once around them all and init() and cleanup() around each test and each data row. The bus and
// the sink therefore last for the whole run, while m_dir and m_hooks belong to one test.
class tst_FileActions : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    TestSupport::UrlSink m_sink;
    QProcess m_bus;
    // Stays empty when the daemon did not start or printed no address; the test that needs a bus
    // then skips itself.
    QString m_busAddress;
    QList<QUrl> m_invalidated;
    // One inner list per notification. An empty inner list means the store was told that nothing
    // was trashed; an empty outer list means it was not told at all.
    QList<QList<QUrl>> m_storeCalls;
    QList<LibraryStore*> m_storesTold;
    std::unique_ptr<CoreHooks::Override> m_hooks;
    std::unique_ptr<QTemporaryDir> m_busDir;
    int m_storeToken = 0;
    // Only the identity of this pointer counts: it is non-null and comparable, but there is an int
    // behind it, so nothing may dereference it. The recording hook of init() merely stores it.
    LibraryStore* store() { return reinterpret_cast<LibraryStore*>(&m_storeToken); }

private slots:
    void initTestCase()
    {
        // Everything happens inside the private test home, never the user's.
        QVERIFY(qEnvironmentVariableIsSet("SELVANE_TEST"));
        // The added slash keeps a sibling such as "/home/u2" from passing as part of "/home/u".
        // This has to hold before any test runs, because init() deletes the Trash folder
        // recursively; a failure here makes Qt Test run no tests.
        QVERIFY(trashFolder().startsWith(QDir::homePath() + QLatin1Char('/')));
        // Takes over "file" URLs for the whole process, so opening one calls the sink's slot named
        // "open" instead of starting an application.
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &m_sink, "open");

        // A private session bus without service activation, so that no real
        // file manager is ever asked to show anything.
        m_busDir = std::make_unique<QTemporaryDir>();
        const QString socket = m_busDir->path() + QStringLiteral("/bus");
        // Without any service folder in the configuration the bus cannot start a program on
        // demand. The own="*" rule lets the test claim the file manager's name later.
        const QString config = TestSupport::writeFile(
            m_busDir->path() + QStringLiteral("/bus.conf"),
            QStringLiteral("<busconfig><type>session</type><listen>unix:path=%1</listen>"
                           "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                           "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>")
                .arg(socket)
                .toUtf8());
        // With --nofork the daemon remains the direct child held by m_bus, so cleanupTestCase()
        // can stop it. The printed address also signals that the bus is ready.
        m_bus.start(
            QStringLiteral("dbus-daemon"),
            {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"), QStringLiteral("--print-address")});
        if (m_bus.waitForStarted(TestSupport::kDeadlineMs) && m_bus.waitForReadyRead(TestSupport::kDeadlineMs))
            m_busAddress = QString::fromUtf8(m_bus.readLine()).trimmed();
        // Has to be set before Qt first connects to the session bus, as it keeps that connection.
        // The fallback socket does not exist, so connecting fails instead of reaching the user's
        // own bus.
        qputenv("DBUS_SESSION_BUS_ADDRESS",
                m_busAddress.isEmpty() ? QByteArray("unix:path=/nonexistent/selvane-test-bus") : m_busAddress.toUtf8());
    }

    void cleanupTestCase()
    {
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        // The daemon is stopped here, while its socket folder still exists: m_busDir is declared
        // after m_bus and so is destroyed first.
        if (m_bus.state() != QProcess::NotRunning) {
            m_bus.terminate();
            m_bus.waitForFinished(5000);
        }
    }

    void init()
    {
        // Placed in the home folder, next to the home Trash, so that files and Trash normally
        // share a file system and a move ends in the folder inTrash() searches.
        m_dir = std::make_unique<QTemporaryDir>(QDir::homePath() + QStringLiteral("/files-XXXXXX"));
        QVERIFY(m_dir->isValid());
        // Each test starts with an empty Trash (in the private test home).
        QDir(trashFolder()).removeRecursively();
        m_sink.opened.clear();
        m_invalidated.clear();
        m_storeCalls.clear();
        m_storesTold.clear();
        // The lambdas append to the lists just cleared, so what a test finds there comes from its
        // own calls.
        m_hooks = std::make_unique<CoreHooks::Override>([this](CoreHooks& h) {
            h.thumbnailsInvalidator = [this](const QUrl& url) { m_invalidated.append(url); };
            h.storeRemovalNotifier = [this](LibraryStore* s, const QList<QUrl>& trashed, const QStringList&) {
                m_storesTold.append(s);
                m_storeCalls.append(trashed);
            };
        });
    }

    void cleanup()
    {
        // Released here and not left for the next init(), where the new override would be built
        // before the assignment destroyed the old one.
        m_hooks.reset();
        m_dir.reset();
    }

    void trashSkipsAMissingFile()
    {
        // The space in this name and the line break in the third one make inTrash() depend on
        // correct encoding of the restore path.
        const QString a = TestSupport::writeFile(m_dir->path() + "/a report.pdf", "A");
        const QString b = m_dir->path() + "/gone.txt";
        const QString c = TestSupport::writeFile(m_dir->path() + "/sub/c\nnewline.txt", "C");
        const QList<FileItem> items = itemsFor({a, b, c});

        const FileActions::TrashResult result = FileActions::moveToTrash(items, store());

        // Results keep the input order with the failure left out: indexes 0 and 2 are trashed and
        // index 1 is in `failed`. A missing file does not stop the ones after it.
        QCOMPARE(result.trashed, (QList<QUrl>{items[0].url(), items[2].url()}));
        QCOMPARE(result.failed.size(), 1);
        QCOMPARE(result.failed[0].url, items[1].url());
        QVERIFY(!result.failed[0].error.isEmpty());
        QVERIFY(!QFileInfo::exists(a) && !QFileInfo::exists(c));
        QVERIFY(inTrash(a, "A"));
        QVERIFY(inTrash(c, "C"));
        // Thumbnails are dropped for the trashed files only; the store hears once.
        QCOMPARE(m_invalidated, result.trashed);
        // One outer entry holding both URLs proves a single notification for the batch, not one
        // per file.
        QCOMPARE(m_storeCalls, (QList<QList<QUrl>>{result.trashed}));
        QCOMPARE(m_storesTold, (QList<LibraryStore*>{store()}));
    }

    // The caller's check runs right before each file goes (the earlier ones
    // are gone by then) and says what it confirmed; a file it refuses stays
    // and is in neither list.
    void trashAsksRightBeforeEachMove()
    {
        const QString a = TestSupport::writeFile(m_dir->path() + "/a.txt", "A");
        const QString b = TestSupport::writeFile(m_dir->path() + "/b.txt", "B");
        const QString c = TestSupport::writeFile(m_dir->path() + "/c.txt", "C");
        const QList<FileItem> items = itemsFor({a, b, c});
        QStringList asked;
        QList<bool> earlierGone;
        const FileActions::TrashResult result =
            FileActions::moveToTrash(items, store(), [&](const FileItem& f) -> std::optional<FileStamp> {
                asked << f.path;
                // Looks at the first file during every check. It is still there for its own check
                // and gone for the two later ones, giving false, true, true; checking all files up
                // front would give three times false.
                earlierGone << !QFileInfo::exists(a);
                // An empty optional is the refusal, while a stamp tells moveToTrash() which state
                // of the file was confirmed.
                if (f.path == b)
                    return std::nullopt;
                return FileStamp::of(f.path);
            });
        QCOMPARE(asked, (QStringList{a, b, c}));
        QCOMPARE(earlierGone, (QList<bool>{false, true, true}));
        QCOMPARE(result.trashed, (QList<QUrl>{items[0].url(), items[2].url()}));
        QVERIFY(result.failed.isEmpty());
        QVERIFY(QFileInfo::exists(b));
        QCOMPARE(m_storeCalls, (QList<QList<QUrl>>{result.trashed}));
    }

    void trashOfNothingStillTellsTheStore()
    {
        const FileActions::TrashResult result = FileActions::moveToTrash({}, store());
        QVERIFY(result.trashed.isEmpty() && result.failed.isEmpty());
        // The expected value is one call with an empty list, which differs from no call at all.
        QCOMPARE(m_storeCalls, (QList<QList<QUrl>>{QList<QUrl>{}}));
    }

    void trashWithoutStore()
    {
        const QString a = TestSupport::writeFile(m_dir->path() + "/a.txt", "A");
        // Leaving out the store suppresses only the store notification; thumbnails are still
        // dropped.
        const FileActions::TrashResult result = FileActions::moveToTrash(itemsFor({a}));
        QCOMPARE(result.trashed.size(), 1);
        QVERIFY(inTrash(a, "A"));
        QCOMPARE(m_invalidated, result.trashed);
        QVERIFY(m_storeCalls.isEmpty());
    }

    // With no usable Trash folder every file stays where it is, reported as
    // failed, and nothing lands in the working directory.
    void trashUnavailable()
    {
        // A plain file sits where the Trash folder should be, so the folder cannot be created.
        // Unlike a permission change, this also stops the superuser.
        const QString dataHome = TestSupport::writeFile(m_dir->path() + "/data/Trash", "not a folder");
        const QByteArray savedDataHome = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", QFileInfo(dataHome).absolutePath().toUtf8());
        // An empty working directory would reveal a move to a relative path, such as one built
        // from an empty Trash location.
        QTemporaryDir workDir(QDir::homePath() + QStringLiteral("/cwd-XXXXXX"));
        const QString savedCwd = QDir::currentPath();
        QDir::setCurrent(workDir.path());

        const QString a = TestSupport::writeFile(m_dir->path() + "/a.txt", "A");
        const QString b = TestSupport::writeFile(m_dir->path() + "/b.txt", "B");
        const FileActions::TrashResult result = FileActions::moveToTrash(itemsFor({a, b}), store());

        // Folder and environment are put back before the first check, because a failing QVERIFY
        // returns at once and would leave the following tests with the broken settings.
        QDir::setCurrent(savedCwd);
        qputenv("XDG_DATA_HOME", savedDataHome);

        QVERIFY(result.trashed.isEmpty());
        QCOMPARE(result.failed.size(), 2);
        QVERIFY(stillThere(a, "A") && stillThere(b, "B"));
        QVERIFY(QDir(workDir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
        QVERIFY(m_invalidated.isEmpty());
        QCOMPARE(m_storeCalls, (QList<QList<QUrl>>{QList<QUrl>{}}));
    }

    void trashRefusedInReadOnlyFolder()
    {
        if (::geteuid() == 0)
            QSKIP("folder permissions do not bind the superuser");
        const QString folder = m_dir->path() + "/locked";
        const QString a = TestSupport::writeFile(folder + "/a.txt", "A");
        const QString b = TestSupport::writeFile(m_dir->path() + "/b.txt", "B");
        // Moving a file out needs write permission on its folder, not on the file. Read and search
        // remain, so the file can still be found and examined.
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner);

        const FileActions::TrashResult result = FileActions::moveToTrash(itemsFor({a, b}), store());
        // Restored before the checks, so that the temporary folder can be removed even when one of
        // them fails.
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

        QCOMPARE(result.failed.size(), 1);
        QCOMPARE(result.failed[0].url, QUrl::fromLocalFile(a));
        QVERIFY(stillThere(a, "A"));
        // The second file still goes: a refusal for one file does not end the batch.
        QCOMPARE(result.trashed, (QList<QUrl>{QUrl::fromLocalFile(b)}));
    }

    // A name of 246 to 255 bytes leaves no room for ".trashinfo" within the
    // 255-byte name limit: the name in the Trash is shortened, keeps its
    // extension, and the restore path is the full original one.
    void trashLongNames_data()
    {
        QTest::addColumn<QString>("name");
        // Four of the bytes are the extension, so the first row is 242 letters and ".txt". With
        // the 10-byte suffix its info name would need 256 bytes, one too many.
        for (int bytes = 246; bytes <= 255; ++bytes)
            QTest::addRow("%d bytes", bytes) << QString(bytes - 4, QLatin1Char('n')) + QStringLiteral(".txt");
        // 83 kanji (3 bytes each) and ".txt": 87 characters, 253 bytes.
        QTest::newRow("japanese 253 bytes") << QString(83, QChar(0x6587)) + QStringLiteral(".txt");
        QTest::newRow("no extension 255 bytes") << QString(255, QLatin1Char('z'));
    }
    void trashLongNames()
    {
        QFETCH(QString, name);
        const QString path = TestSupport::writeFile(m_dir->path() + QLatin1Char('/') + name, "L");
        // Makes sure the file system accepted the long name; otherwise the later check that the
        // file is gone would pass without any move.
        QVERIFY(QFileInfo::exists(path));
        const FileActions::TrashResult result = FileActions::moveToTrash(itemsFor({path}), store());
        QCOMPARE(result.trashed, (QList<QUrl>{QUrl::fromLocalFile(path)}));
        QVERIFY(!QFileInfo::exists(path));
        QVERIFY(inTrash(path, "L"));
        const QString trashedName = trashInfoFor(path).first;
        const QByteArray bytes = QFile::encodeName(trashedName);
        // The info file has the longer name of the two, so the name in files/ may take at most 255
        // - 10 = 245 bytes.
        QVERIFY(bytes.size() + qsizetype(qstrlen(".trashinfo")) <= 255);
        // Cut on a character boundary: the name is still valid UTF-8.
        QCOMPARE(QString::fromUtf8(bytes).toUtf8(), bytes);
        QVERIFY(!trashedName.contains(QChar::ReplacementCharacter));
        if (name.endsWith(QLatin1String(".txt")))
            QVERIFY(trashedName.endsWith(QLatin1String(".txt")));
        // What stands before the extension has to be a prefix of the original name, so the cut
        // comes off the end of the stem and nothing is inserted.
        if (QFile::encodeName(name).size() > 245)
            QVERIFY(name.startsWith(trashedName.chopped(name.endsWith(QLatin1String(".txt")) ? 4 : 0)));
    }

    // Files of the same name each get a name of their own in the Trash; a file
    // left in files/ without restore information keeps its name too.
    void trashNameClashes()
    {
        // The checks below rely on the order of this list: 0 to 2 are the same short name, 3 and 4
        // the same long name, and 5 is the file that meets the orphan.
        QStringList paths;
        for (int i = 0; i < 3; ++i)
            paths << TestSupport::writeFile(m_dir->path() + QStringLiteral("/d%1/clash.txt").arg(i),
                                            QByteArray::number(i));
        // At 254 bytes both copies must be shortened, and the shortened names must still differ
        // from each other.
        const QString longName = QString(250, QLatin1Char('k')) + QStringLiteral(".pdf");
        paths << TestSupport::writeFile(m_dir->path() + "/e1/" + longName, "long1");
        paths << TestSupport::writeFile(m_dir->path() + "/e2/" + longName, "long2");
        // An orphan in files/: its name is taken although info/ does not list it.
        QVERIFY(QDir().mkpath(trashFolder() + "/files"));
        TestSupport::writeFile(trashFolder() + "/files/orphan.txt", "orphan");
        paths << TestSupport::writeFile(m_dir->path() + "/orphan.txt", "mine");

        const FileActions::TrashResult result = FileActions::moveToTrash(itemsFor(paths), store());
        QCOMPARE(result.trashed.size(), paths.size());
        QVERIFY(result.failed.isEmpty());
        QSet<QString> names;
        for (int i = 0; i < 3; ++i) {
            QVERIFY(inTrash(paths[i], QByteArray::number(i)));
            names.insert(trashInfoFor(paths[i]).first);
        }
        QVERIFY(inTrash(paths[3], "long1"));
        QVERIFY(inTrash(paths[4], "long2"));
        names.insert(trashInfoFor(paths[3]).first);
        names.insert(trashInfoFor(paths[4]).first);
        // Three short and two long names are five different ones; a set would shrink if two files
        // shared a name.
        QCOMPARE(names.size(), 5);
        QVERIFY(names.contains("clash.txt"));
        // The first file keeps its name, and later ones get a number from 2 upwards placed before
        // the extension, so the file type stays recognisable.
        QVERIFY(names.contains("clash.2.txt"));
        QVERIFY(names.contains("clash.3.txt"));
        QVERIFY(inTrash(paths[5], "mine"));
        QCOMPARE(trashInfoFor(paths[5]).first, QStringLiteral("orphan.2.txt"));
        QVERIFY(stillThere(trashFolder() + "/files/orphan.txt", "orphan"));
        // Every file has its restore information, and nothing else is there.
        for (const QString& name : trashEntries("files"))
            QVERIFY(name == QLatin1String("orphan.txt") || trashEntries("info").contains(name + ".trashinfo"));
    }

    // A line break in a name is written percent-encoded, so the restore
    // information stays one "Path" line.
    void trashInfoOfANameWithALineBreak()
    {
        const QString path = TestSupport::writeFile(m_dir->path() + "/two\nlines 100%.txt", "N");
        QCOMPARE(FileActions::moveToTrash(itemsFor({path})).trashed.size(), 1);
        const auto [name, info] = trashInfoFor(path);
        QCOMPARE(name, QStringLiteral("two\nlines 100%.txt"));
        const QList<QByteArray> lines = info.split('\n');
        QCOMPARE(lines.size(), 4); // three lines and the final line feed
        QCOMPARE(lines[0], QByteArray("[Trash Info]"));
        // The line break becomes %0A, the space %20 and the percent sign itself %25; a bare "%"
        // would make the path ambiguous when decoded.
        QVERIFY(lines[1].endsWith("/two%0Alines%20100%25.txt"));
        QVERIFY(QRegularExpression("^DeletionDate=\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d$")
                    .match(QString::fromLatin1(lines[2]))
                    .hasMatch());
        // The last piece is empty because the text ends with a line feed.
        QVERIFY(lines[3].isEmpty());
    }

    // With info/ read-only no name can be claimed: the move fails at once and
    // the file stays (Qt 6.4's routine tried new names forever). Run in a child
    // process with a time limit; as the superuser, the child runs as "nobody".
    void trashWithReadOnlyInfoFolderFailsAtOnce()
    {
        QTemporaryDir dir; // in the temporary folder, which every user can reach
        QVERIFY(dir.isValid());
        const QString data = dir.path() + "/data";
        const QString trash = data + "/Trash";
        // Both subfolders exist beforehand, so the permissions of info/ are the only obstacle to
        // the move.
        QVERIFY(QDir().mkpath(trash + "/files") && QDir().mkpath(trash + "/info"));
        const QString file = TestSupport::writeFile(dir.path() + "/job/a.txt", "A");
        if (::geteuid() == 0) {
            // The child switches to these same ids. It must own the whole chain, since a temporary
            // folder admits only its owner and the mode set below for info/ would otherwise not
            // apply to it as owner.
            for (const QString& p :
                 {dir.path(), data, trash, trash + "/files", trash + "/info", dir.path() + "/job", file})
                QVERIFY(::chown(QFile::encodeName(p).constData(), 65534, 65534) == 0);
        }
        // Mode 0500 lets the owner list and enter the folder but create nothing in it.
        QVERIFY(::chmod(QFile::encodeName(trash + "/info").constData(), 0500) == 0);

        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Changes the data folder for the child alone; this process keeps its own Trash location.
        env.insert("XDG_DATA_HOME", data);
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--trash-child"), file});
        QVERIFY(child.waitForStarted(TestSupport::kDeadlineMs));
        // A separate process can be killed when it does not finish, while an endless loop in this
        // one would block the whole run.
        const bool ended = child.waitForFinished(TestSupport::kDeadlineMs);
        if (!ended) {
            child.kill();
            child.waitForFinished(5000);
        }
        ::chmod(QFile::encodeName(trash + "/info").constData(), 0700);
        // Judged only after the child is gone and info/ is writable again, so that the temporary
        // folder can be removed in either case.
        QVERIFY2(ended, "moving to the Trash did not end");
        QCOMPARE(child.exitCode(), 0);
        const QString output = QString::fromUtf8(child.readAllStandardOutput());
        QVERIFY2(output.startsWith(QLatin1String("failed: ")), qPrintable(output));
        QVERIFY(stillThere(file, "A"));
        // A failed move must leave neither a file in files/ nor a claimed name in info/.
        QVERIFY(QDir(trash + "/files").isEmpty());
        QVERIFY(QDir(trash + "/info").isEmpty());
    }

    void workspaceOpensEachFile()
    {
        FakeWorkspace ws;
        const QList<FileItem> items = itemsFor({"/home/u/a.txt", "/home/u/b c.png"});
        FileActions::open(items, ws);
        QCOMPARE(ws.opened, (QList<QUrl>{items[0].url(), items[1].url()}));
        // With a workspace passed in, the request must not reach the desktop's URL handler as
        // well.
        QVERIFY(m_sink.opened.isEmpty());
    }

    void workspaceRevealsAllFilesInOneRequest()
    {
        FakeWorkspace ws;
        const QList<FileItem> items = itemsFor({"/home/u/one/a.txt", "/home/u/two/b.txt"});
        FileActions::revealInFinder(items, ws);
        // An empty selection makes no request, so the comparison below still expects just the one
        // from the first call.
        FileActions::revealInFinder({}, ws);
        QCOMPARE(ws.revealed, (QList<QList<QUrl>>{{items[0].url(), items[1].url()}}));
    }

    void workspaceCopiesPathsOnePerLine()
    {
        FakeWorkspace ws;
        FileActions::copyPaths(itemsFor({"/home/u/a.txt", "/home/u/My Files/b.pdf"}), ws);
        // The line feed stands between paths, with none after the last.
        QCOMPARE(ws.copied, QStringList{"/home/u/a.txt\n/home/u/My Files/b.pdf"});
    }

    void workspaceTrashReportsEachFileInOrder()
    {
        FakeWorkspace ws;
        const QList<FileItem> items = itemsFor({"/home/u/a.txt", "/home/u/b.txt", "/home/u/c.txt"});
        ws.refuse = {"/home/u/b.txt"};
        FileActions::TrashResult result = FileActions::moveToTrash(items, store(), ws);
        QCOMPARE(ws.prepared, 1);
        QCOMPARE(ws.trashAsked, (QStringList{"/home/u/a.txt", "/home/u/b.txt", "/home/u/c.txt"}));
        QCOMPARE(result.trashed, (QList<QUrl>{items[0].url(), items[2].url()}));
        QCOMPARE(result.failed.size(), 1);
        QCOMPARE(result.failed[0].url, items[1].url());
        QCOMPARE(result.failed[0].error, QStringLiteral("Permission denied"));
        QCOMPARE(m_invalidated, result.trashed);
        QCOMPARE(m_storeCalls, (QList<QList<QUrl>>{result.trashed}));

        // A failure without words gets some.
        ws.refusal.clear();
        // The null store is accepted here as "no store to tell".
        result = FileActions::moveToTrash({items[1]}, nullptr, ws);
        QCOMPARE(result.failed.size(), 1);
        QVERIFY(!result.failed[0].error.isEmpty());
    }

    void workspaceWithoutTrashMovesNothing()
    {
        FakeWorkspace ws;
        ws.trashAvailable = false;
        const QList<FileItem> items = itemsFor({"/home/u/a.txt", "/home/u/b.txt"});
        const FileActions::TrashResult result = FileActions::moveToTrash(items, store(), ws);
        QVERIFY(ws.trashAsked.isEmpty());
        QVERIFY(result.trashed.isEmpty());
        QCOMPARE(result.failed.size(), 2);
        QCOMPARE(m_storeCalls, (QList<QList<QUrl>>{QList<QUrl>{}}));
        // Nothing to move: the Trash is not even looked at.
        FileActions::moveToTrash({}, nullptr, ws);
        // Still 1 from the first call, so the empty batch did not add another.
        QCOMPARE(ws.prepared, 1);
    }

    void copyPaths_data()
    {
        QTest::addColumn<QStringList>("paths");
        QTest::addColumn<QString>("text");
        QTest::newRow("one") << QStringList{"/home/u/a.txt"} << "/home/u/a.txt";
        QTest::newRow("two") << QStringList{"/home/u/a.txt", "/home/u/My Files/b.pdf"}
                             << "/home/u/a.txt\n/home/u/My Files/b.pdf";
        // An empty selection still replaces the clipboard, with empty text.
        QTest::newRow("none") << QStringList{} << "";
    }
    void copyPaths()
    {
        QFETCH(QStringList, paths);
        QFETCH(QString, text);
        // Whatever the clipboard held before is replaced, in every type.
        auto* before = new QMimeData;
        before->setUrls({QUrl::fromLocalFile("/elsewhere")});
        before->setHtml(QStringLiteral("<b>old</b>"));
        // The clipboard takes ownership of the data, so `before` must not be deleted here.
        QGuiApplication::clipboard()->setMimeData(before);

        FileActions::copyPaths(itemsFor(paths));

        const QMimeData* now = QGuiApplication::clipboard()->mimeData();
        QCOMPARE(now->text(), text);
        QVERIFY(!now->hasUrls());
        QVERIFY(!now->hasHtml());
    }

    void openRequestsEachFile()
    {
        const QList<FileItem> items = itemsFor({"/home/u/a.txt", "/home/u/b c.png"});
        FileActions::open(items);
        QCOMPARE(m_sink.opened, (QList<QUrl>{items[0].url(), items[1].url()}));
    }

    // Declared before the test that puts a file manager on the bus.
    void revealWithoutFileManagerOpensFolders()
    {
        const QList<FileItem> items = itemsFor({"/home/u/one/a.txt", "/home/u/two/b.txt", "/home/u/one/c.txt"});
        FileActions::revealInFinder(items);
        const QList<QUrl> folders{QUrl::fromLocalFile("/home/u/one"), QUrl::fromLocalFile("/home/u/two")};
        // Retries for a while, because the fallback may open the folders after the call has
        // returned. Files 1 and 3 share a folder, which is opened once, in the order of first
        // appearance.
        QTRY_COMPARE(m_sink.opened, folders);
    }

    void revealAsksTheFileManagerOnce()
    {
        if (m_busAddress.isEmpty())
            QSKIP("dbus-daemon is not available");
        // A second, named connection plays the file manager's side, apart from the session
        // connection of the code under test.
        QDBusConnection fm = QDBusConnection::connectToBus(m_busAddress, QStringLiteral("file-manager"));
        QVERIFY(fm.isConnected());
        FakeFileManager fake;
        // The object is registered before the name is claimed, so a caller that sees the name also
        // finds the object behind it.
        QVERIFY(
            fm.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &fake, QDBusConnection::ExportAllSlots));
        QVERIFY(fm.registerService(QStringLiteral("org.freedesktop.FileManager1")));

        const QList<FileItem> items = itemsFor({"/home/u/one/a b.txt", "/home/u/two/b.txt"});
        FileActions::revealInFinder(items);
        QTRY_COMPARE(fake.calls.size(), 1);
        // The arguments are encoded URIs, not plain paths: the space arrives as %20.
        QCOMPARE(fake.calls[0], (QStringList{"file:///home/u/one/a%20b.txt", "file:///home/u/two/b.txt"}));
        // Gives a late fallback time to show up; checking at once could miss a folder opened after
        // the file manager was asked.
        QTest::qWait(50);
        QVERIFY(m_sink.opened.isEmpty());

        fm.unregisterService(QStringLiteral("org.freedesktop.FileManager1"));
        QDBusConnection::disconnectFromBus(QStringLiteral("file-manager"));
    }
};

int main(int argc, char** argv)
{
    // Handled before QApplication and Qt Test see the arguments: the child needs no display, and
    // Qt Test would reject the unknown switch.
    if (argc >= 2 && qstrcmp(argv[1], "--trash-child") == 0)
        return trashChild(argc, argv);
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    tst_FileActions tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_fileactions.moc"
