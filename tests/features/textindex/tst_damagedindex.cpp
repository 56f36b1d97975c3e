#include "core/library/LibraryStore.h"
#include "features/textindex/OCRTextIndex.h"
#include "features/textindex/TextIndexSettingsView.h"
#include "features/textindex/TextIndexStore.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/quicklook/BoundedProcess.h"
#include "platform/workspace/Workspace.h"
#include "support/Await.h"
#include "support/StoreTestSupport.h"
#include "support/TestSupport.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>

using TestSupport::await;

namespace {

// A full disk, made by SQLite's own page limit: every connection to a text
// index opened while `g_pageLimit` is set may not grow its database (the
// limit cannot go below the pages it has), and its writes that need a new
// page fail with SQLITE_FULL, the code a full disk gives.
std::atomic<int> g_pageLimit{0};
QMutex g_connectionLock;
// The text index's latest connection (the service keeps one open).
sqlite3* g_connection = nullptr;

int limitPages(sqlite3* db, const char**, const void*)
{
    const char* name = sqlite3_db_filename(db, "main");
    if (!name || !QByteArray(name).endsWith("/TextIndex/text-index.sqlite"))
        return SQLITE_OK;
    {
        QMutexLocker lock(&g_connectionLock);
        g_connection = db;
    }
    if (const int limit = g_pageLimit.load())
        sqlite3_exec(db, QByteArray("PRAGMA max_page_count=" + QByteArray::number(limit)).constData(), nullptr, nullptr,
                     nullptr);
    return SQLITE_OK;
}

// The text index's log lines (written on its database's thread).
QtMessageHandler g_previousHandler = nullptr;
QMutex g_logLock;
QStringList g_logged;

void keepIndexLines(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (message.startsWith(QLatin1String("Text index:"))) {
        QMutexLocker lock(&g_logLock);
        g_logged.append(message);
    }
    if (g_previousHandler)
        g_previousHandler(type, context, message);
}

QStringList loggedLines()
{
    QMutexLocker lock(&g_logLock);
    return g_logged;
}

} // namespace

// A text index that is damaged, in the way, or cannot be written: the service
// finds it without a restart, says so once, and every file of the library is
// found by text again.
class tst_DamagedIndex : public QObject {
    Q_OBJECT

public:
    enum Situation {
        randomBytes,
        damagedPages,
        damagedOnWrite,
        folderInItsPlace,
        readOnlyFile,
        readOnlyFolder,
        fullDiskAtStart,
        fullDiskDuringAPass,
    };
    Q_ENUM(Situation)

private:
    // Recognises "<name>" as "words of <name>", with enough other words that
    // storing it takes new pages of the database.
    QStringList m_read;
    OCRTextIndex::Recognize recognizer()
    {
        return
            [this](QString path, bool, std::shared_ptr<ProcessCancellation>) -> QCoro::Task<OCRTextIndex::Recognition> {
                m_read.append(QFileInfo(path).fileName());
                co_return OCRTextIndex::Recognition{OCRTextIndex::Recognition::Status::ok, textOf(path)};
            };
    }
    static QString textOf(const QString& path)
    {
        QString text = QStringLiteral("words of ") + QFileInfo(path).completeBaseName();
        for (int i = 0; i < 3000; ++i)
            text += QStringLiteral(" filler%1").arg(i);
        return text;
    }

    static QStringList asideNames(const QString& folder)
    {
        QStringList names = QDir(folder).entryList({TextIndexDatabase::fileName + QStringLiteral(".corrupt-*")},
                                                   QDir::AllEntries | QDir::Hidden | QDir::System);
        names.removeIf([](const QString& n) { return n.endsWith(QLatin1String("-wal")); });
        return names;
    }

    // Overwrites the database's pages after the first (which holds the
    // header and the list of tables) with random bytes.
    static bool damagePages(const QString& file)
    {
        QFile f(file);
        if (!f.open(QIODevice::ReadWrite) || f.size() < 3 * 4096)
            return false;
        for (qint64 at = 4096; at < f.size(); at += 4096) {
            QByteArray noise(4096, Qt::Uninitialized);
            QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(noise.data()), 1024);
            if (!f.seek(at) || f.write(noise) != noise.size())
                return false;
        }
        return true;
    }

    // Runs SQL on the database through a connection of the test's own.
    static bool rawExec(const QString& file, const char* sql)
    {
        sqlite3* db = nullptr;
        const bool ok = sqlite3_open(QFile::encodeName(file).constData(), &db) == SQLITE_OK
            && sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
        sqlite3_close(db);
        return ok;
    }

private slots:
    void initTestCase()
    {
        sqlite3_auto_extension(reinterpret_cast<void (*)()>(&limitPages));
        g_previousHandler = qInstallMessageHandler(keepIndexLines);
    }
    void cleanupTestCase() { qInstallMessageHandler(g_previousHandler); }

    void theIndexIsFoundByTextAgain_data()
    {
        QTest::addColumn<Situation>("situation");
        // What is expected: the database kept aside (a new index rebuilt from
        // the library), the one log line's words (none: no line), and whether
        // the file indexed before is read again.
        QTest::addColumn<bool>("setAside");
        QTest::addColumn<QString>("logged");
        QTest::addColumn<bool>("readAgain");
        const QString damaged = QStringLiteral("is damaged");
        const QString noSpace = QStringLiteral("no space left");
        QTest::newRow("random bytes") << randomBytes << true << damaged << true;
        QTest::newRow("damaged pages") << damagedPages << true << damaged << true;
        QTest::newRow("damaged full-text index, found by a write") << damagedOnWrite << true << damaged << true;
        QTest::newRow("a folder in its place") << folderInItsPlace << true << damaged << true;
        QTest::newRow("read-only file") << readOnlyFile << false << QString() << false;
        QTest::newRow("read-only folder") << readOnlyFolder << false << QString() << false;
        QTest::newRow("full disk at start, then freed") << fullDiskAtStart << false << noSpace << true;
        QTest::newRow("full disk during a pass, then freed") << fullDiskDuringAPass << false << noSpace << false;
    }
    void theIndexIsFoundByTextAgain()
    {
        QFETCH(Situation, situation);
        QFETCH(bool, setAside);
        QFETCH(QString, logged);
        QFETCH(bool, readAgain);

        TestSupport::PrivateHome home;
        QVERIFY(home.isValid());
        for (const char* dir : {"Desktop", "Documents", "Downloads", "Pictures", "Videos", "Music"})
            QVERIFY(QDir().mkpath(home.filePath(QLatin1String(dir))));
        TestSupport::writeFile(home.filePath(QStringLiteral("Pictures/first.png")), "png");
        TestSupport::writeFile(home.filePath(QStringLiteral("Pictures/second.png")), "png");
        TestSupport::PrivateDefaults defaults;
        const std::unique_ptr<LibraryStore> library = StoreTestSupport::makeStore(defaults);
        QVERIFY(StoreTestSupport::load(*library));
        const QList<OCRTextIndex::Candidate> candidates = OCRTextIndex::candidates(*library);
        QCOMPARE(candidates.size(), 2);
        const QString first = candidates.value(0).path.endsWith(QLatin1String("first.png")) ? candidates.value(0).path
                                                                                            : candidates.value(1).path;

        // The index as an earlier run left it: the first file in it.
        const QString folder = home.filePath(QStringLiteral("TextIndex"));
        const QString file = folder + u'/' + TextIndexDatabase::fileName;
        if (situation != fullDiskAtStart) {
            TextIndexDatabase db(folder);
            const auto fp = OCRTextIndex::fingerprint(first);
            QVERIFY(fp);
            QVERIFY(db.upsert(first, fp->mtime, fp->size, textOf(first)));
        }
        QByteArray damage;
        switch (situation) {
        case randomBytes:
            damage.resize(64 * 1024);
            QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(damage.data()), damage.size() / 4);
            QVERIFY(QFile::remove(file));
            TestSupport::writeFile(file, damage);
            break;
        case damagedPages: {
            QVERIFY(damagePages(file));
            QFile f(file);
            QVERIFY(f.open(QIODevice::ReadOnly));
            damage = f.readAll();
            break;
        }
        case damagedOnWrite:
            // The full-text index's record of its totals is gone: neither
            // SQLite's quick check nor opening the index reads it, the next
            // file stored does.
            QVERIFY(rawExec(file, "DELETE FROM body_data WHERE id = 1"));
            break;
        case folderInItsPlace:
            QVERIFY(QFile::remove(file));
            TestSupport::writeFile(file + QStringLiteral("/something"), "x");
            break;
        case readOnlyFile: QVERIFY(QFile::setPermissions(file, QFile::ReadOwner)); break;
        case readOnlyFolder: QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner)); break;
        case fullDiskAtStart:
        case fullDiskDuringAPass: g_pageLimit = 1; break;
        }

        m_read.clear();
        {
            QMutexLocker lock(&g_logLock);
            g_logged.clear();
        }
        OCRTextIndex index(defaults, folder, recognizer());
        OCRTextIndex::Timing t;
        t.afterStart = t.afterChange = t.afterPass = t.whileLoading = std::chrono::milliseconds(30);
        t.pauseNominal = t.pauseLowPower = t.pauseFair = t.pauseSerious = std::chrono::milliseconds(0);
        t.afterWriteFailure = std::chrono::milliseconds(50);
        index.setTiming(t);
        // Every status the settings pane shows on the way.
        TextIndexSettingsView pane(index, Workspace::desktop());
        QStringList statuses;
        const auto note = [&] {
            if (statuses.isEmpty() || statuses.last() != pane.statusText())
                statuses.append(pane.statusText());
        };
        for (auto changed :
             {&OCRTextIndex::healthChanged, &OCRTextIndex::isIndexingChanged, &OCRTextIndex::pendingCountChanged})
            connect(&index, changed, this, note);
        index.start(library.get());

        if (g_pageLimit) {
            // Nothing can be stored: the service says so, and waits.
            QTRY_VERIFY_WITH_TIMEOUT(index.writeFault() == TextIndexDatabase::Fault::noSpace, TestSupport::kDeadlineMs);
            QTRY_VERIFY_WITH_TIMEOUT(statuses.contains(QStringLiteral("Waiting for free disk space")),
                                     TestSupport::kDeadlineMs);
            // Some tries later the disk has room again, with no restart.
            const int tried = int(m_read.size());
            QTest::qWait(300);
            QCOMPARE(int(m_read.size()), tried);
            g_pageLimit = 0;
            // On the database's thread, while its connection is surely open.
            index.database()
                .call([](TextIndexDatabase& db) {
                    QMutexLocker lock(&g_connectionLock);
                    if (db.isOpen() && g_connection)
                        sqlite3_exec(g_connection, "PRAGMA max_page_count=1073741823", nullptr, nullptr, nullptr);
                })
                .waitForFinished();
        }

        // A pass stores both files, with no search or library change to
        // bring it; both are found by their text: nothing is lost for good.
        QTRY_COMPARE_WITH_TIMEOUT(index.indexedCount(), 2, TestSupport::kDeadlineMs);
        const auto found = [&](const QString& word) { return await(index.search(word, 10)).size() == 1; };
        QTRY_VERIFY_WITH_TIMEOUT(found(QStringLiteral("first")) && found(QStringLiteral("second")),
                                 TestSupport::kDeadlineMs);
        QTRY_COMPARE_WITH_TIMEOUT(pane.statusText(), QStringLiteral("Up to date"), TestSupport::kDeadlineMs);
        QVERIFY(!index.isRebuilding());
        QVERIFY(index.writeFault() == TextIndexDatabase::Fault::none);
        // Each file was read once at most: a text that could not be stored
        // is stored later without reading its file again.
        QCOMPARE(m_read.count(QStringLiteral("second.png")), 1);
        QCOMPARE(m_read.count(QStringLiteral("first.png")), readAgain ? 1 : 0);

        const QStringList aside = asideNames(folder);
        QCOMPARE(aside.size(), setAside ? 1 : 0);
        const bool saidRebuilding = std::any_of(statuses.cbegin(), statuses.cend(), [](const QString& s) {
            return s.startsWith(QLatin1String("Rebuilding the damaged index"));
        });
        QCOMPARE(saidRebuilding, setAside);
        if (!damage.isEmpty()) {
            QFile kept(folder + u'/' + aside.value(0));
            QVERIFY(kept.open(QIODevice::ReadOnly));
            QCOMPARE(kept.readAll(), damage);
        }
        if (situation == folderInItsPlace)
            QVERIFY(QFile::exists(folder + u'/' + aside.value(0) + QStringLiteral("/something")));
        const QStringList lines = loggedLines();
        QVERIFY2(lines.size() == (logged.isEmpty() ? 0 : 1), qPrintable(lines.join(u'\n')));
        if (!logged.isEmpty())
            QVERIFY2(lines.first().contains(logged), qPrintable(lines.first()));
        index.stop();
    }

    // A database damaged at every start: one damaged copy stays, the newest
    // (its write-ahead log with it), and the log names each one removed.
    // Nothing else named like a copy goes: a link to a file of the user's
    // stays, and so does its target.
    void onlyTheNewestDamagedCopyIsKept()
    {
        QTemporaryDir home;
        const QString folder = home.filePath(QStringLiteral("TextIndex"));
        const QString file = folder + u'/' + TextIndexDatabase::fileName;
        QVERIFY(QDir().mkpath(folder));
        const QByteArray notes("the user's notes");
        const QString users = TestSupport::writeFile(home.filePath(QStringLiteral("notes.txt")), notes);
        const QString link = file + QStringLiteral(".corrupt-20200101-000000");
        QVERIFY(QFile::link(users, link));
        QStringList others{link};
        for (const char* added : {".corrupt-20200101-000000.bak", ".corrupt-notes", ".corrupt-2020010-000000",
                                  ".corrupt-20200101-000000-100", ".corrupt-20200101-000000-wal.txt"})
            others << TestSupport::writeFile(file + QLatin1String(added), "the user's");
        // An earlier run's copy, with its write-ahead log.
        QString previous = TestSupport::writeFile(file + QStringLiteral(".corrupt-20200102-000000"), "damaged");
        TestSupport::writeFile(previous + QStringLiteral("-wal"), "log");

        for (int start = 0; start < 10; ++start) {
            {
                QMutexLocker lock(&g_logLock);
                g_logged.clear();
            }
            const QByteArray damage = "not a database, start " + QByteArray::number(start) + QByteArray(4096, '#');
            QFile::remove(file);
            TestSupport::writeFile(file, damage);
            {
                TextIndexDatabase db(folder);
                QVERIFY(db.openIfNeeded());
            }
            QStringList copies;
            for (const QString& name : asideNames(folder))
                if (!others.contains(folder + u'/' + name))
                    copies << folder + u'/' + name;
            QCOMPARE(copies.size(), 1);
            QFile kept(copies.first());
            QVERIFY(kept.open(QIODevice::ReadOnly));
            QCOMPARE(kept.readAll(), damage);
            QVERIFY(!QFileInfo::exists(previous + QStringLiteral("-wal")));
            const QStringList lines = loggedLines();
            const QString removed = QStringLiteral("Text index: the earlier damaged copy %1 is removed").arg(previous);
            QVERIFY2(lines.contains(removed), qPrintable(lines.join(u'\n')));
            previous = copies.first();
        }
        for (const QString& other : std::as_const(others))
            QVERIFY2(QFileInfo(other).isSymLink() || QFileInfo(other).isFile(), qPrintable(other));
        QCOMPARE(QFileInfo(link).symLinkTarget(), users);
        QFile target(users);
        QVERIFY(target.open(QIODevice::ReadOnly));
        QCOMPARE(target.readAll(), notes);
    }

    // A link in the place of the database, its write-ahead log or the log's
    // index, to a file of the user's: that file keeps its bytes (an empty one
    // would pass for an empty database) and its mode, and the index works.
    void linksAreNotFollowed_data()
    {
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QByteArray>("notes");
        QTest::newRow("database, to an empty file") << "" << QByteArray();
        QTest::newRow("database") << "" << QByteArray("the user's notes");
        QTest::newRow("write-ahead log") << "-wal" << QByteArray("the user's notes");
        QTest::newRow("its index") << "-shm" << QByteArray("the user's notes");
    }
    void linksAreNotFollowed()
    {
        QFETCH(QString, suffix);
        QFETCH(QByteArray, notes);
        QTemporaryDir home;
        const QString folder = home.filePath(QStringLiteral("TextIndex"));
        const QString file = folder + u'/' + TextIndexDatabase::fileName;
        QVERIFY(QDir().mkpath(folder));
        const QString users = TestSupport::writeFile(home.filePath(QStringLiteral("notes.txt")), notes);
        QVERIFY(
            QFile::setPermissions(users, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
        const QFileDevice::Permissions mode = QFile::permissions(users);
        QVERIFY(QFile::link(users, file + suffix));
        for (int start = 0; start < 2; ++start) {
            TextIndexDatabase db(folder);
            QVERIFY(db.openIfNeeded());
            QVERIFY(db.upsert(home.filePath(QStringLiteral("a%1.png").arg(start)), 1, 1, QStringLiteral("words")));
            QCOMPARE(db.count(), start + 1);
        }
        QFile target(users);
        QVERIFY(target.open(QIODevice::ReadOnly));
        QCOMPARE(target.readAll(), notes);
        QCOMPARE(QFile::permissions(users), mode);
    }

    // A home reached through links: HOME, XDG_DATA_HOME or ~/.local a link
    // (a home on a second disk, a data folder moved elsewhere). The index
    // opens where the links lead, with no line in the log, and every file is
    // found by its text. A link in the place of the database itself is still
    // refused: the user's file it points to keeps its bytes.
    void opensInAHomeReachedThroughLinks_data()
    {
        QTest::addColumn<bool>("homeLinked");
        // "none" (no XDG_DATA_HOME), "XDG_DATA_HOME" (a link) or ".local"
        // (~/.local a link, no XDG_DATA_HOME).
        QTest::addColumn<QString>("dataLinked");
        QTest::addColumn<bool>("databaseLinked");
        QTest::newRow("HOME a link") << true << "none" << false;
        QTest::newRow("XDG_DATA_HOME a link") << false << "XDG_DATA_HOME" << false;
        QTest::newRow("~/.local a link") << false << ".local" << false;
        QTest::newRow("HOME and XDG_DATA_HOME links") << true << "XDG_DATA_HOME" << false;
        QTest::newRow("HOME and XDG_DATA_HOME links, the database a link") << true << "XDG_DATA_HOME" << true;
    }
    void opensInAHomeReachedThroughLinks()
    {
        QFETCH(bool, homeLinked);
        QFETCH(QString, dataLinked);
        QFETCH(bool, databaseLinked);
        TestSupport::PrivateHome real;
        QVERIFY(real.isValid());
        // The data folder where the links lead: elsewhere on the disk.
        const QString data = real.filePath(QStringLiteral("elsewhere/data"));
        QVERIFY(QDir().mkpath(data));
        if (homeLinked) {
            QVERIFY(QFile::link(real.path(), real.filePath(QStringLiteral("home"))));
            qputenv("HOME", QFile::encodeName(real.filePath(QStringLiteral("home"))));
        }
        const QString home = QDir::homePath();
        if (dataLinked == QLatin1String("XDG_DATA_HOME")) {
            QVERIFY(QFile::link(data, real.filePath(QStringLiteral("data"))));
            qputenv("XDG_DATA_HOME", QFile::encodeName(home + QStringLiteral("/data")));
        } else if (dataLinked == QLatin1String("none")) {
            qunsetenv("XDG_DATA_HOME");
        } else if (dataLinked == QLatin1String(".local")) {
            QVERIFY(QDir(real.filePath(QStringLiteral(".local"))).removeRecursively());
            QVERIFY(QDir().mkpath(data + QStringLiteral("/share")));
            QVERIFY(QFile::link(data, real.filePath(QStringLiteral(".local"))));
            qunsetenv("XDG_DATA_HOME");
        }
        const QString folder = TextIndexDatabase::defaultDirectory();
        QVERIFY2(folder.startsWith(home + u'/'), qPrintable(folder));
        QVERIFY(QDir().mkpath(folder));
        const QString resolved = QFileInfo(folder).canonicalFilePath();
        QVERIFY(!resolved.isEmpty() && resolved != folder);
        const QByteArray notes("the user's notes");
        const QString users = TestSupport::writeFile(real.filePath(QStringLiteral("notes.txt")), notes);
        if (databaseLinked)
            QVERIFY(QFile::link(users, folder + u'/' + TextIndexDatabase::fileName));

        for (const char* dir : {"Desktop", "Documents", "Downloads", "Pictures", "Videos", "Music"})
            QVERIFY(QDir().mkpath(home + u'/' + QLatin1String(dir)));
        TestSupport::writeFile(home + QStringLiteral("/Pictures/first.png"), "png");
        TestSupport::writeFile(home + QStringLiteral("/Pictures/second.png"), "png");
        TestSupport::PrivateDefaults defaults;
        const std::unique_ptr<LibraryStore> library = StoreTestSupport::makeStore(defaults);
        QVERIFY(StoreTestSupport::load(*library));
        {
            QMutexLocker lock(&g_logLock);
            g_logged.clear();
        }
        OCRTextIndex index(defaults, folder, recognizer());
        OCRTextIndex::Timing t;
        t.afterStart = t.afterChange = t.afterPass = t.whileLoading = std::chrono::milliseconds(30);
        t.pauseNominal = t.pauseLowPower = t.pauseFair = t.pauseSerious = std::chrono::milliseconds(0);
        index.setTiming(t);
        index.start(library.get());
        QTRY_COMPARE_WITH_TIMEOUT(index.indexedCount(), 2, 30000);
        const auto found = [&](const QString& word) { return await(index.search(word, 10)).size() == 1; };
        QTRY_VERIFY_WITH_TIMEOUT(found(QStringLiteral("first")) && found(QStringLiteral("second")), 30000);
        QVERIFY(index.writeFault() == TextIndexDatabase::Fault::none);
        index.stop();

        // The database is a file where the links lead.
        QVERIFY(QFileInfo(resolved + u'/' + TextIndexDatabase::fileName).isFile());
        QVERIFY(!QFileInfo(resolved + u'/' + TextIndexDatabase::fileName).isSymLink());
        const QStringList lines = loggedLines();
        if (databaseLinked) {
            QVERIFY2(lines.size() == 1 && lines.first().contains(QLatin1String("is damaged (not a file)")),
                     qPrintable(lines.join(u'\n')));
        } else {
            QVERIFY2(lines.isEmpty(), qPrintable(lines.join(u'\n')));
        }
        QFile target(users);
        QVERIFY(target.open(QIODevice::ReadOnly));
        QCOMPARE(target.readAll(), notes);
    }

    void cleanup()
    {
        g_pageLimit = 0;
        QMutexLocker lock(&g_connectionLock);
        g_connection = nullptr;
    }
};

QTEST_MAIN(tst_DamagedIndex)
#include "tst_damagedindex.moc"
