#include "core/services/FileActions.h"

#include "core/hooks/CoreHooks.h"
#include "support/TestSupport.h"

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
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <unistd.h>

namespace {

// Captures what QDesktopServices would hand to the desktop.
class UrlSink : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened.append(url); }
};

// Stands in for the desktop's file manager on a private session bus.
class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    QList<QStringList> calls;
public slots:
    void ShowItems(const QStringList& uris, const QString& startupId)
    {
        Q_UNUSED(startupId);
        calls.append(uris);
    }
};

QString trashFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Trash");
}

// Whether the home Trash holds the file that was at `originalPath`, with its
// restore information.
bool inTrash(const QString& originalPath, const QByteArray& contents)
{
    const QByteArray pathLine = "Path=" + QUrl::toPercentEncoding(originalPath, "/");
    QDirIterator it(trashFolder() + QStringLiteral("/info"), {QStringLiteral("*.trashinfo")}, QDir::Files);
    while (it.hasNext()) {
        const QString info = it.next();
        QFile f(info);
        if (!f.open(QIODevice::ReadOnly) || !f.readAll().split('\n').contains(pathLine))
            continue;
        const QString name = it.fileName().chopped(int(qstrlen(".trashinfo")));
        QFile trashed(trashFolder() + QStringLiteral("/files/") + name);
        return trashed.open(QIODevice::ReadOnly) && trashed.readAll() == contents;
    }
    return false;
}

bool stillThere(const QString& path, const QByteArray& contents)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) && f.readAll() == contents;
}

QList<FileItem> itemsFor(const QStringList& paths)
{
    QList<FileItem> out;
    for (const QString& p : paths)
        out.append(FileItem::fromPath(p));
    return out;
}

} // namespace

class tst_FileActions : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    UrlSink m_sink;
    QProcess m_bus;
    QString m_busAddress;
    QList<QUrl> m_invalidated;
    QList<QList<QUrl>> m_storeCalls;
    QList<LibraryStore*> m_storesTold;
    std::unique_ptr<CoreHooks::Override> m_hooks;
    std::unique_ptr<QTemporaryDir> m_busDir;
    int m_storeToken = 0;
    LibraryStore* store() { return reinterpret_cast<LibraryStore*>(&m_storeToken); }

private slots:
    void initTestCase()
    {
        // Everything happens inside the private test home, never the user's.
        QVERIFY(qEnvironmentVariableIsSet("SELVANE_TEST"));
        QVERIFY(trashFolder().startsWith(QDir::homePath() + QLatin1Char('/')));
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &m_sink, "open");

        // A private session bus without service activation, so that no real
        // file manager is ever asked to show anything.
        m_busDir = std::make_unique<QTemporaryDir>();
        const QString socket = m_busDir->path() + QStringLiteral("/bus");
        const QString config = TestSupport::writeFile(
            m_busDir->path() + QStringLiteral("/bus.conf"),
            QStringLiteral("<busconfig><type>session</type><listen>unix:path=%1</listen>"
                           "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                           "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>")
                .arg(socket)
                .toUtf8());
        m_bus.start(QStringLiteral("dbus-daemon"),
                    {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"), QStringLiteral("--print-address")});
        if (m_bus.waitForStarted(5000) && m_bus.waitForReadyRead(5000))
            m_busAddress = QString::fromUtf8(m_bus.readLine()).trimmed();
        qputenv("DBUS_SESSION_BUS_ADDRESS",
                m_busAddress.isEmpty() ? QByteArray("unix:path=/nonexistent/selvane-test-bus") : m_busAddress.toUtf8());
    }

    void cleanupTestCase()
    {
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        if (m_bus.state() != QProcess::NotRunning) {
            m_bus.terminate();
            m_bus.waitForFinished(5000);
        }
    }

    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>(QDir::homePath() + QStringLiteral("/files-XXXXXX"));
        QVERIFY(m_dir->isValid());
        m_sink.opened.clear();
        m_invalidated.clear();
        m_storeCalls.clear();
        m_storesTold.clear();
        m_hooks = std::make_unique<CoreHooks::Override>([this](CoreHooks& h) {
            h.thumbnailsInvalidator = [this](const QUrl& url) { m_invalidated.append(url); };
            h.storeRemovalNotifier = [this](LibraryStore* s, const QList<QUrl>& trashed) {
                m_storesTold.append(s);
                m_storeCalls.append(trashed);
            };
        });
    }

    void cleanup()
    {
        m_hooks.reset();
        m_dir.reset();
    }

    void trashSkipsAMissingFile()
    {
        const QString a = TestSupport::writeFile(m_dir->path() + "/a report.pdf", "A");
        const QString b = m_dir->path() + "/gone.txt";
        const QString c = TestSupport::writeFile(m_dir->path() + "/sub/c\nnewline.txt", "C");
        const QList<FileItem> items = itemsFor({a, b, c});

        const FileActions::TrashResult result = FileActions::moveToTrash(items, store());

        QCOMPARE(result.trashed, (QList<QUrl>{items[0].url(), items[2].url()}));
        QCOMPARE(result.failed.size(), 1);
        QCOMPARE(result.failed[0].url, items[1].url());
        QVERIFY(!result.failed[0].error.isEmpty());
        QVERIFY(!QFileInfo::exists(a) && !QFileInfo::exists(c));
        QVERIFY(inTrash(a, "A"));
        QVERIFY(inTrash(c, "C"));
        // Thumbnails are dropped for the trashed files only; the store hears once.
        QCOMPARE(m_invalidated, result.trashed);
        QCOMPARE(m_storeCalls, (QList<QList<QUrl>>{result.trashed}));
        QCOMPARE(m_storesTold, (QList<LibraryStore*>{store()}));
    }

    void trashOfNothingStillTellsTheStore()
    {
        const FileActions::TrashResult result = FileActions::moveToTrash({}, store());
        QVERIFY(result.trashed.isEmpty() && result.failed.isEmpty());
        QCOMPARE(m_storeCalls, (QList<QList<QUrl>>{QList<QUrl>{}}));
    }

    void trashWithoutStore()
    {
        const QString a = TestSupport::writeFile(m_dir->path() + "/a.txt", "A");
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
        const QString dataHome = TestSupport::writeFile(m_dir->path() + "/data/Trash", "not a folder");
        const QByteArray savedDataHome = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", QFileInfo(dataHome).absolutePath().toUtf8());
        QTemporaryDir workDir(QDir::homePath() + QStringLiteral("/cwd-XXXXXX"));
        const QString savedCwd = QDir::currentPath();
        QDir::setCurrent(workDir.path());

        const QString a = TestSupport::writeFile(m_dir->path() + "/a.txt", "A");
        const QString b = TestSupport::writeFile(m_dir->path() + "/b.txt", "B");
        const FileActions::TrashResult result = FileActions::moveToTrash(itemsFor({a, b}), store());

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
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner);

        const FileActions::TrashResult result = FileActions::moveToTrash(itemsFor({a, b}), store());
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

        QCOMPARE(result.failed.size(), 1);
        QCOMPARE(result.failed[0].url, QUrl::fromLocalFile(a));
        QVERIFY(stillThere(a, "A"));
        QCOMPARE(result.trashed, (QList<QUrl>{QUrl::fromLocalFile(b)}));
    }

    void copyPaths_data()
    {
        QTest::addColumn<QStringList>("paths");
        QTest::addColumn<QString>("text");
        QTest::newRow("one") << QStringList{"/home/u/a.txt"} << "/home/u/a.txt";
        QTest::newRow("two") << QStringList{"/home/u/a.txt", "/home/u/My Files/b.pdf"} << "/home/u/a.txt\n/home/u/My Files/b.pdf";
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
        QTRY_COMPARE(m_sink.opened, folders);
    }

    void revealAsksTheFileManagerOnce()
    {
        if (m_busAddress.isEmpty())
            QSKIP("dbus-daemon is not available");
        QDBusConnection fm = QDBusConnection::connectToBus(m_busAddress, QStringLiteral("file-manager"));
        QVERIFY(fm.isConnected());
        FakeFileManager fake;
        QVERIFY(fm.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &fake, QDBusConnection::ExportAllSlots));
        QVERIFY(fm.registerService(QStringLiteral("org.freedesktop.FileManager1")));

        const QList<FileItem> items = itemsFor({"/home/u/one/a b.txt", "/home/u/two/b.txt"});
        FileActions::revealInFinder(items);
        QTRY_COMPARE(fake.calls.size(), 1);
        QCOMPARE(fake.calls[0], (QStringList{"file:///home/u/one/a%20b.txt", "file:///home/u/two/b.txt"}));
        QTest::qWait(50);
        QVERIFY(m_sink.opened.isEmpty());

        fm.unregisterService(QStringLiteral("org.freedesktop.FileManager1"));
        QDBusConnection::disconnectFromBus(QStringLiteral("file-manager"));
    }
};

QTEST_MAIN(tst_FileActions)
#include "tst_fileactions.moc"
