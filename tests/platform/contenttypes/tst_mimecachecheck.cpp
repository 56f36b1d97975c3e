#include "platform/contenttypes/ContentType.h"
#include "platform/contenttypes/MimeCacheCheck.h"
#include "support/Deadline.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QMimeDatabase>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <cstdio>

// The MIME database's files in the user's data folder, which any program can
// write: a damaged binary cache is never handed to Qt (Qt 6.4 crashes on
// one), and a glob list far beyond any real one is left out.
namespace {

QByteArray systemCache()
{
    QFile f(QStringLiteral("/usr/share/mime/mime.cache"));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

quint32 word(const QByteArray& cache, quint32 offset)
{
    return qFromBigEndian<quint32>(reinterpret_cast<const uchar*>(cache.constData()) + offset);
}

QByteArray withWord(QByteArray cache, quint32 offset, quint32 value)
{
    if (offset + 4 <= quint32(cache.size()))
        qToBigEndian<quint32>(value, cache.data() + offset);
    return cache;
}

// Runs this test binary as a child in `dataHome` (and the data folders the
// test was given), doing one of the things main() offers below.
struct Child {
    QProcess::ExitStatus status = QProcess::CrashExit;
    int code = -1;
    QByteArray out, err;
};
Child runChild(const QString& what, const QString& dataHome)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
    // The system's data folders as the test was given them (the build's own
    // under CTest), never more.
    if (!env.contains(QStringLiteral("XDG_DATA_DIRS")))
        env.insert(QStringLiteral("XDG_DATA_DIRS"), QStringLiteral("/usr/local/share:/usr/share"));
    env.remove(QStringLiteral("QT_NO_MIME_CACHE"));
    p.setProcessEnvironment(env);
    p.start(QCoreApplication::applicationFilePath(), {what});
    Child c;
    if (!p.waitForFinished(TestSupport::kDeadlineMs)) {
        p.kill();
        p.waitForFinished();
        return c;
    }
    c.status = p.exitStatus();
    c.code = p.exitCode();
    c.out = p.readAllStandardOutput();
    c.err = p.readAllStandardError();
    return c;
}

} // namespace

class tst_MimeCacheCheck : public QObject {
    Q_OBJECT

private slots:
    void damagedCachesAreTold_data()
    {
        QTest::addColumn<QByteArray>("cache");
        QTest::addColumn<bool>("sound");
        const QByteArray system = systemCache();
        if (system.size() < 40)
            QSKIP("no shared MIME cache on this system");
        const quint32 aliases = word(system, 4), suffixes = word(system, 16), globs = word(system, 20),
                      magic = word(system, 24);

        QTest::newRow("the shared database's own") << system << true;
        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("header cut short") << system.left(20) << false;
        QTest::newRow("cut in half") << system.left(system.size() / 2) << false;
        QTest::newRow("a version Qt does not read") << withWord(system, 0, 0x00020000) << true;
        QTest::newRow("alias list past the end") << withWord(system, 4, quint32(system.size()) + 8) << false;
        QTest::newRow("more aliases than the file holds") << withWord(system, aliases, 0x10000000) << false;
        QTest::newRow("more globs than the file holds") << withWord(system, globs, 0x7ffffff0) << false;
        QTest::newRow("alias name past the end") << withWord(system, aliases + 4, 0xfffffff0) << false;
        // The first root of the suffix tree made its own child list: a loop.
        const quint32 firstRoot = word(system, suffixes + 4);
        QTest::newRow("suffix tree that loops")
            << withWord(withWord(system, firstRoot + 4, word(system, suffixes)), firstRoot + 8, firstRoot) << false;
        // The first magic rule's value far outside the file.
        const quint32 firstMatch = word(system, magic + 8);
        const quint32 firstMatchlet = word(system, firstMatch + 12);
        QTest::newRow("magic value past the end") << withWord(system, firstMatchlet + 16, 0xffffff00) << false;
    }
    void damagedCachesAreTold()
    {
        QFETCH(QByteArray, cache);
        QFETCH(bool, sound);
        QCOMPARE(MimeCacheCheck::isSound(cache), sound);
    }

    // The program asks Qt for file types all the time: with a damaged cache
    // in the user's MIME folder, it still gets them, from the database's
    // source files, and says which cache was left out.
    void aDamagedUserCacheIsNotUsed()
    {
        const QByteArray system = systemCache();
        if (system.size() < 40)
            QSKIP("no shared MIME cache on this system");
        QTemporaryDir home;
        TestSupport::writeFile(home.filePath(QStringLiteral("mime/mime.cache")),
                               withWord(system, word(system, 20), 0x7ffffff0));
        const Child child = runChild(QStringLiteral("--look-up-types"), home.path());
        QVERIFY2(child.status == QProcess::NormalExit && child.code == 0, child.err.constData());
        QCOMPARE(child.out, QByteArray("application/pdf application/octet-stream"));
        QVERIFY2(child.err.contains("is damaged and is not used; rebuild it with: update-mime-database"),
                 child.err.constData());
        QVERIFY(child.err.contains(QFile::encodeName(home.filePath(QStringLiteral("mime/mime.cache")))));

        // A sound cache is used as it is, without a word.
        TestSupport::writeFile(home.filePath(QStringLiteral("mime/mime.cache")), system);
        const Child sound = runChild(QStringLiteral("--look-up-types"), home.path());
        QVERIFY2(sound.status == QProcess::NormalExit && sound.code == 0, sound.err.constData());
        QVERIFY2(!sound.err.contains("damaged"), sound.err.constData());
    }

    // A glob list in the user's MIME folder far larger than a real one is
    // not read into the name patterns matched against every file name.
    void outsizedGlobListsAreLeftOut_data()
    {
        QTest::addColumn<QByteArray>("globs");
        QTest::addColumn<QByteArray>("warning");
        QByteArray large = "# glob list\n";
        while (large.size() <= 1024 * 1024)
            large += "50:text/x-junk:*.junk" + QByteArray::number(large.size()) + "\n";
        QByteArray patterns = "# glob list\n";
        for (int i = 0; i < 2500; ++i)
            patterns += "50:text/x-junk:junk" + QByteArray::number(i) + "*\n";
        QTest::newRow("over a megabyte") << large << QByteArray("is too large; it is left out");
        QTest::newRow("thousands of name patterns")
            << patterns << QByteArray("has too many name patterns; it is left out");
        QTest::newRow("a real one") << QByteArray("50:text/x-junk:junk*\n") << QByteArray();
    }
    void outsizedGlobListsAreLeftOut()
    {
        QFETCH(QByteArray, globs);
        QFETCH(QByteArray, warning);
        if (!QFile::exists(QStringLiteral("/usr/share/mime/packages/freedesktop.org.xml")))
            QSKIP("no shared MIME database on this system");
        QTemporaryDir home;
        TestSupport::writeFile(home.filePath(QStringLiteral("mime/globs2")), globs);
        QVERIFY(QDir().mkpath(home.filePath(QStringLiteral("mime/packages"))));
        const Child child = runChild(QStringLiteral("--look-up-names"), home.path());
        QVERIFY2(child.status == QProcess::NormalExit && child.code == 0, child.err.constData());
        QCOMPARE(child.out, QByteArray("public.plain-text"));
        if (warning.isEmpty())
            QVERIFY2(!child.err.contains("left out"), child.err.constData());
        else
            QVERIFY2(child.err.contains(warning), child.err.constData());
    }
};

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc > 1 && qstrcmp(argv[1], "--look-up-types") == 0) {
        // As the program starts: the check first, then Qt's database.
        MimeCacheCheck::apply();
        const QMimeDatabase db;
        // An unknown extension goes on to the cache's glob list.
        std::printf("%s %s",
                    qPrintable(db.mimeTypeForFile(QStringLiteral("a.pdf"), QMimeDatabase::MatchExtension).name()),
                    qPrintable(db.mimeTypeForFile(QStringLiteral("a.zzq"), QMimeDatabase::MatchExtension).name()));
        return 0;
    }
    if (argc > 1 && qstrcmp(argv[1], "--look-up-names") == 0) {
        // Names that go past the extension table to the MIME database.
        ContentType::forFileName(u"junk12.zzq");
        const std::optional<ContentType> t = ContentType::forFileName(u"notes.txt");
        std::printf("%s", t ? qPrintable(t->identifier()) : "none");
        return 0;
    }
    tst_MimeCacheCheck t;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&t, argc, argv);
}
#include "tst_mimecachecheck.moc"
