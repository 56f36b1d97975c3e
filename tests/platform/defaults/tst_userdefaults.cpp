#include "platform/defaults/UserDefaults.h"

#include "support/Deadline.h"
#include "support/TestSupport.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPoint>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QtConcurrent>

#include <limits>
#include <memory>
#include <tuple>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A settings file as another copy of the application writes it.
QByteArray fileWith(const QJsonObject& values)
{
    QJsonObject root;
    root.insert("format", 1);
    root.insert("values", values);
    return QJsonDocument(root).toJson();
}

QJsonObject typed(const char* type, const QJsonValue& v)
{
    return QJsonObject{{"t", QString::fromLatin1(type)}, {"v", v}};
}

// Runs a shell command as a separate process and waits for it.
bool runShell(const QString& script, const QStringList& args)
{
    QProcess p;
    p.start("/bin/sh", QStringList{"-c", script, "sh"} + args);
    return p.waitForFinished(TestSupport::kDeadlineMs) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// The files beside `path` whose name starts with its name and `infix`.
QStringList siblings(const QString& path, const QString& infix)
{
    const QFileInfo fi(path);
    return fi.absoluteDir().entryList({fi.fileName() + infix + "*"}, QDir::Files | QDir::Hidden, QDir::Name);
}

QJsonObject valuesIn(const QString& path)
{
    return QJsonDocument::fromJson(readAll(path)).object().value("values").toObject();
}

// Collects the warnings logged while it lives (also passing them on).
class WarningLog {
public:
    WarningLog()
    {
        s_current = this;
        s_previous = qInstallMessageHandler(&WarningLog::handle);
    }
    ~WarningLog()
    {
        qInstallMessageHandler(s_previous);
        s_current = nullptr;
    }
    QStringList warnings;

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        if (type == QtWarningMsg && s_current)
            s_current->warnings << message;
        if (s_previous)
            s_previous(type, context, message);
    }
    static inline WarningLog* s_current = nullptr;
    static inline QtMessageHandler s_previous = nullptr;
};

// The helper process of concurrentProcessesKeepEachOthersKeys (this test
// binary, started as "tst_userdefaults --defaults-writer <file> <prefix>
// <count> <go file>"): waits for the go file, then writes "<prefix>.<i>" = i
// one by one, keeping "<prefix>.last" up to date, and removes "<prefix>.gone".
int runWriter(const QStringList& args)
{
    if (args.size() != 4)
        return 2;
    const QString path = args.at(0);
    const QString prefix = args.at(1);
    const int count = args.at(2).toInt();
    QDeadlineTimer deadline(TestSupport::kDeadlineMs);
    while (!QFile::exists(args.at(3))) {
        if (deadline.hasExpired())
            return 3;
        QThread::msleep(1);
    }
    // Each step written before the next, so that the two writers interleave.
    UserDefaults d(path);
    d.setBool(prefix + ".gone", true);
    d.flush();
    for (int i = 0; i < count; ++i) {
        d.setInteger(prefix + "." + QString::number(i), i);
        d.setInteger(prefix + ".last", i);
        d.flush();
    }
    d.remove(prefix + ".gone");
    return 0;
}

} // namespace

class tst_UserDefaults : public QObject {
    Q_OBJECT

private slots:
    void standardFileIsInTheConfigFolder();
    void valuesKeepTheirTypeAcrossRestarts_data();
    void valuesKeepTheirTypeAcrossRestarts();
    void absentAndWrongTypedKeysReadAsAbsent();
    void setValueConvertsOrRefuses();
    void changeSignalsOnlyForRealChanges();
    void garbageFileReadsQuietly_data();
    void garbageFileReadsQuietly();
    void unreadableFileIsKeptAside_data();
    void unreadableFileIsKeptAside();
    void unknownValuesSurviveAWrite();
    void unwritableFileKeepsValuesInMemory();
    void rewriteByAnotherProcessNotifies_data();
    void rewriteByAnotherProcessNotifies();
    void vanishingFileKeepsTheStore();
    void concurrentProcessesKeepEachOthersKeys();
    void strayTemporaryFileIsRemoved();
    void symlinkedFileStaysALink();
    void aLinkToWhatIsNoFileIsSetAsideItself_data();
    void aLinkToWhatIsNoFileIsSetAsideItself();
    void changeFromWorkerThreadNotifiesOnOwnerThread();
    void writesNeverHoldTheCaller();
    void aLinkAtTheLockIsNotFollowed();
    void aFileNearTheSizeCapStaysReadable();
};

void tst_UserDefaults::standardFileIsInTheConfigFolder()
{
    // The store follows XDG_CONFIG_HOME (read at each call).
    QTemporaryDir dir;
    const QByteArray old = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.path()));
    const QString path = UserDefaults::standardFilePath();
    if (old.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", old);
    QCOMPARE(path, dir.path() + "/selvane/defaults.json");
}

void tst_UserDefaults::valuesKeepTheirTypeAcrossRestarts_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<int>("storedType");

    QTest::newRow("bool true") << QVariant(true) << int(QMetaType::Bool);
    QTest::newRow("bool false") << QVariant(false) << int(QMetaType::Bool);
    QTest::newRow("integer") << QVariant(qint64(30)) << int(QMetaType::LongLong);
    QTest::newRow("integer 2^53+1") << QVariant(qint64(9007199254740993LL)) << int(QMetaType::LongLong);
    QTest::newRow("integer max") << QVariant(std::numeric_limits<qint64>::max()) << int(QMetaType::LongLong);
    QTest::newRow("integer min") << QVariant(std::numeric_limits<qint64>::min()) << int(QMetaType::LongLong);
    QTest::newRow("double whole") << QVariant(1.0) << int(QMetaType::Double);
    QTest::newRow("double fraction") << QVariant(0.18) << int(QMetaType::Double);
    QTest::newRow("string") << QVariant(QStringLiteral("dark")) << int(QMetaType::QString);
    QTest::newRow("string empty") << QVariant(QString("")) << int(QMetaType::QString);
    QTest::newRow("string odd") << QVariant(QStringLiteral("a\nb\t\"c\" \u00e9\u2014\U0001F600"))
                                << int(QMetaType::QString);
    QTest::newRow("string array") << QVariant(QStringList{"/home/u/A folder", "", "-rf", "x\ny"})
                                  << int(QMetaType::QStringList);
    QTest::newRow("string array empty") << QVariant(QStringList{}) << int(QMetaType::QStringList);
    QTest::newRow("data") << QVariant(QByteArray("\x00\xff\x01 bin", 7)) << int(QMetaType::QByteArray);
}

void tst_UserDefaults::valuesKeepTheirTypeAcrossRestarts()
{
    QFETCH(QVariant, value);
    QFETCH(int, storedType);
    QTemporaryDir dir;
    const QString path = dir.path() + "/d.json";
    {
        UserDefaults d(path);
        d.setValue("area.key", value);
        QCOMPARE(d.value("area.key").metaType().id(), storedType);
    }
    UserDefaults reopened(path);
    const QVariant back = reopened.value("area.key");
    QCOMPARE(back.metaType().id(), storedType);
    QCOMPARE(back, value);
    QVERIFY(reopened.contains("area.key"));
}

void tst_UserDefaults::absentAndWrongTypedKeysReadAsAbsent()
{
    QTemporaryDir dir;
    UserDefaults d(dir.path() + "/d.json");

    QVERIFY(!d.contains("browser.gridSize"));
    QVERIFY(!d.value("browser.gridSize").isValid());
    QVERIFY(!d.integer("browser.gridSize"));
    QVERIFY(!d.boolValue("browser.gridSize"));
    QVERIFY(!d.stringArray("browser.gridSize"));

    d.setString("browser.gridSize", "150");
    QVERIFY(!d.integer("browser.gridSize"));
    QVERIFY(!d.doubleValue("browser.gridSize"));
    QVERIFY(!d.boolValue("browser.gridSize"));
    QVERIFY(!d.stringArray("browser.gridSize"));
    QVERIFY(!d.data("browser.gridSize"));
    QCOMPARE(d.string("browser.gridSize"), QString("150"));

    d.setBool("menuBar.enabled", true);
    QVERIFY(!d.integer("menuBar.enabled"));
    QVERIFY(!d.string("menuBar.enabled"));

    // A one-element array is still an array, not a string.
    d.setStringArray("library.extraFolders", {"/x"});
    QVERIFY(!d.string("library.extraFolders"));

    // An integer reads as a double, but a double never reads as an integer.
    d.setInteger("duplicates.similarThreshold", 1);
    QCOMPARE(d.doubleValue("duplicates.similarThreshold"), 1.0);
    d.setDouble("player.volume", 1.0);
    QVERIFY(!d.integer("player.volume"));
}

void tst_UserDefaults::setValueConvertsOrRefuses()
{
    QTemporaryDir dir;
    UserDefaults d(dir.path() + "/d.json");

    d.setValue("a.int", QVariant(int(7)));
    QCOMPARE(d.value("a.int").metaType().id(), int(QMetaType::LongLong));
    QCOMPARE(d.integer("a.int"), qint64(7));

    d.setValue("a.float", QVariant(0.5f));
    QCOMPARE(d.doubleValue("a.float"), 0.5);

    d.setValue("a.point", QVariant(QPoint(1, 2)));
    QVERIFY(!d.contains("a.point"));

    d.setValue("a.huge", QVariant(quint64(std::numeric_limits<quint64>::max())));
    QVERIFY(!d.contains("a.huge"));

    // Storing a refused type leaves the earlier value alone.
    d.setValue("a.int", QVariant(QPoint(3, 4)));
    QCOMPARE(d.integer("a.int"), qint64(7));

    d.setValue("a.int", QVariant());
    QVERIFY(!d.contains("a.int"));
    d.flush();
    UserDefaults reopened(d.filePath());
    QVERIFY(!reopened.contains("a.int"));
    QCOMPARE(reopened.doubleValue("a.float"), 0.5);
}

void tst_UserDefaults::changeSignalsOnlyForRealChanges()
{
    QTemporaryDir dir;
    UserDefaults d(dir.path() + "/d.json");
    QSignalSpy keys(&d, &UserDefaults::valueChanged);
    QSignalSpy any(&d, &UserDefaults::changed);

    d.setInteger("cleanup.installerDays", 30);
    QCOMPARE(keys.count(), 1);
    QCOMPARE(keys.takeFirst().at(0).toString(), QString("cleanup.installerDays"));
    QCOMPARE(any.count(), 1);

    d.setInteger("cleanup.installerDays", 30);
    d.setValue("cleanup.installerDays", QVariant(int(30)));
    QCOMPARE(keys.count(), 0);
    QCOMPARE(any.count(), 1);

    // Same number, other type: a change.
    d.setDouble("cleanup.installerDays", 30.0);
    QCOMPARE(keys.count(), 1);
    keys.clear();

    d.remove("cleanup.installerDays");
    QCOMPARE(keys.count(), 1);
    keys.clear();
    d.remove("cleanup.installerDays");
    d.remove("never.there");
    QCOMPARE(keys.count(), 0);
}

void tst_UserDefaults::garbageFileReadsQuietly_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QStringList>("readable"); // keys that must survive
    QTest::addColumn<bool>("keptAside");       // not a settings document: kept under another name

    QTest::newRow("empty") << QByteArray() << QStringList{} << false;
    QTest::newRow("binary") << QByteArray("\x00\xff\xfe\x01garbage\x80", 12) << QStringList{} << true;
    QTest::newRow("truncated") << QByteArray("{\"format\":1,\"values\":{\"a.s\":{\"t\":\"string\",\"v\":\"x")
                               << QStringList{} << true;
    QTest::newRow("array root") << QByteArray("[1,2,3]") << QStringList{} << true;
    QTest::newRow("values not an object") << QByteArray("{\"values\": 5}") << QStringList{} << true;
    // A stray byte spoils only the text that holds it, not every other setting.
    QTest::newRow("invalid UTF-8 in a string")
        << QByteArray("{\"values\":{\"a.s\":{\"t\":\"string\",\"v\":\"x\xff\xfe\"},"
                      "\"good.string\":{\"t\":\"string\",\"v\":\"ok\"},\"good.bool\":{\"t\":\"bool\",\"v\":true}}}")
        << QStringList{"a.s", "good.string", "good.bool"} << false;

    QJsonObject mixed;
    mixed.insert("good.string", typed("string", "ok"));
    mixed.insert("good.bool", typed("bool", true));
    mixed.insert("bad.plain", 5);
    mixed.insert("bad.int", typed("int", "12abc"));
    mixed.insert("bad.intNumber", typed("int", 12));
    mixed.insert("bad.bool", typed("bool", "yes"));
    mixed.insert("bad.double", typed("double", "0.5"));
    mixed.insert("bad.array", typed("array", QJsonArray{"a", 1}));
    mixed.insert("bad.data", typed("data", "***not base64***"));
    mixed.insert("bad.type", typed("date", "2026-01-01"));
    mixed.insert("bad.noType", QJsonObject{{"v", "x"}});
    QTest::newRow("mixed good and bad entries") << fileWith(mixed) << QStringList{"good.string", "good.bool"} << false;
}

void tst_UserDefaults::garbageFileReadsQuietly()
{
    QFETCH(QByteArray, contents);
    QFETCH(QStringList, readable);
    QFETCH(bool, keptAside);
    QTemporaryDir dir;
    const QString path = TestSupport::writeFile(dir.path() + "/d.json", contents);
    WarningLog log;

    UserDefaults d(path);
    for (const char* key : {"bad.plain", "bad.int", "bad.intNumber", "bad.bool", "bad.double", "bad.array", "bad.data",
                            "bad.type", "bad.noType"})
        QVERIFY2(!d.contains(key), key);
    for (const QString& key : readable)
        QVERIFY2(d.contains(key), qPrintable(key));
    if (readable.contains("good.string")) {
        QCOMPARE(d.string("good.string"), QString("ok"));
        QCOMPARE(d.boolValue("good.bool"), true);
    }

    // The store stays usable, and writing puts a valid file in place (the
    // garbage kept aside, when there is something in it).
    d.setBool("cleanup.auto.notify", false);
    d.flush();
    UserDefaults reopened(path);
    QCOMPARE(reopened.boolValue("cleanup.auto.notify"), false);
    for (const QString& key : readable)
        QVERIFY2(reopened.contains(key), qPrintable(key));
    QVERIFY(QJsonDocument::fromJson(readAll(path)).isObject());
    const QStringList aside = siblings(path, ".corrupt-");
    QCOMPARE(aside.size(), keptAside ? 1 : 0);
    QCOMPARE(log.warnings.size(), keptAside ? 1 : 0);
    if (keptAside)
        QCOMPARE(readAll(dir.filePath(aside.first())), contents);
}

void tst_UserDefaults::unreadableFileIsKeptAside_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<qint64>("size"); // made that long (sparse, zeros) when larger

    // A real settings file, with many settings and a saved search.
    QJsonObject v;
    for (int i = 0; i < 40; ++i)
        v.insert(QString("area.key%1").arg(i), typed("int", QString::number(i)));
    v.insert("search.saved", typed("data", QString::fromLatin1(QByteArray(300, 's').toBase64())));
    const QByteArray full = fileWith(v);

    QTest::newRow("truncated") << full.left(full.size() / 2) << qint64(0);
    QTest::newRow("truncated at the last brace") << full.left(full.lastIndexOf('}')) << qint64(0);
    QTest::newRow("trailing bytes") << full + "x" << qint64(0);
    QTest::newRow("two documents") << full + full << qint64(0);
    // A settings document, but far more than settings take: slow to read
    // and merge at every write and every change on disk.
    QJsonObject many = v;
    for (int i = 40; fileWith(many).size() <= UserDefaults::maximumFileBytes; i += 500)
        for (int k = i; k < i + 500; ++k)
            many.insert(QString("area.key%1").arg(k), typed("string", QString("value %1").arg(k)));
    QTest::newRow("over the size cap") << fileWith(many) << qint64(0);
}

void tst_UserDefaults::unreadableFileIsKeptAside()
{
    QFETCH(QByteArray, contents);
    QFETCH(qint64, size);
    QTemporaryDir dir;
    const QString path = TestSupport::writeFile(dir.path() + "/d.json", contents);
    if (size > contents.size())
        QVERIFY(QFile::resize(path, size));
    const qint64 originalSize = QFileInfo(path).size();

    WarningLog log;
    UserDefaults d(path);
    QVERIFY(!d.contains("area.key1"));
    // Start-up writes a key: the unreadable file is not replaced by a file
    // holding that one key, it is kept aside first (and said so, once).
    d.setString("appearance.theme", "dark");
    d.setBool("menuBar.enabled", true);
    d.flush();
    const QStringList aside = siblings(path, ".corrupt-");
    QCOMPARE(aside.size(), 1);
    const QString asidePath = dir.filePath(aside.first());
    QCOMPARE(QFileInfo(asidePath).size(), originalSize);
    QFile kept(asidePath);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.read(contents.size()), contents);
    QCOMPARE(log.warnings.size(), 1);
    QVERIFY2(log.warnings.first().contains(aside.first()), qPrintable(log.warnings.first()));

    UserDefaults reopened(path);
    QCOMPARE(reopened.string("appearance.theme"), QString("dark"));
    QCOMPARE(reopened.boolValue("menuBar.enabled"), true);
    QVERIFY(QFileInfo(path).size() < 4096);
}

void tst_UserDefaults::unknownValuesSurviveAWrite()
{
    // Values this version does not understand (a newer type, a wrong form)
    // read as absent but are written back as they were.
    QJsonObject unknown;
    unknown.insert("x.intNumber", typed("int", 45));
    unknown.insert("x.float32", typed("float32", 1.5));
    unknown.insert("x.date", typed("date", QJsonObject{{"y", 2026}, {"m", 1}}));
    unknown.insert("x.plain", 5);
    unknown.insert("x.noType", QJsonObject{{"v", "x"}});
    unknown.insert("x.badArray", typed("array", QJsonArray{"a", 1}));
    unknown.insert("x.bigNumber", typed("int", 9007199254740993LL));
    QJsonObject v = unknown;
    v.insert("good.string", typed("string", "ok"));
    QJsonObject root;
    root.insert("format", 1);
    root.insert("values", v);
    root.insert("future", QJsonObject{{"kept", true}});
    QTemporaryDir dir;
    const QString path = TestSupport::writeFile(dir.path() + "/d.json", QJsonDocument(root).toJson());

    UserDefaults d(path);
    for (auto it = unknown.begin(); it != unknown.end(); ++it) {
        QVERIFY2(!d.contains(it.key()), qPrintable(it.key()));
        QVERIFY(!d.value(it.key()).isValid());
    }
    QVERIFY(!d.integer("x.intNumber"));
    QVERIFY(!d.doubleValue("x.float32"));
    QCOMPARE(d.string("good.string"), QString("ok"));

    d.setBool("menuBar.enabled", true);
    d.setString("good.string", "changed");
    d.flush();
    const QJsonObject written = valuesIn(path);
    for (auto it = unknown.begin(); it != unknown.end(); ++it)
        QCOMPARE(written.value(it.key()), it.value());
    QCOMPARE(QJsonDocument::fromJson(readAll(path)).object().value("future"), root.value("future"));

    UserDefaults reopened(path);
    QVERIFY(!reopened.contains("x.intNumber"));
    QCOMPARE(reopened.string("good.string"), QString("changed"));
    QCOMPARE(reopened.boolValue("menuBar.enabled"), true);

    // Setting or removing such a key here does replace it.
    d.setInteger("x.intNumber", 46);
    d.remove("x.plain");
    d.flush();
    const QJsonObject after = valuesIn(path);
    QCOMPARE(after.value("x.intNumber"), QJsonValue(typed("int", "46")));
    QVERIFY(!after.contains("x.plain"));
    QCOMPARE(after.value("x.float32"), unknown.value("x.float32"));
}

void tst_UserDefaults::unwritableFileKeepsValuesInMemory()
{
    QTemporaryDir dir;
    // The folder of the settings file cannot be made: a plain file is in the way.
    const QString blocker = TestSupport::writeFile(dir.path() + "/blocker", "x");
    UserDefaults d(blocker + "/sub/d.json");
    QSignalSpy keys(&d, &UserDefaults::valueChanged);
    QSignalSpy failed(&d, &UserDefaults::writeFailed);
    WarningLog log;
    d.setString("appearance.theme", "dark");
    QCOMPARE(d.string("appearance.theme"), QString("dark"));
    QCOMPARE(keys.count(), 1);
    QVERIFY(!QFile::exists(blocker + "/sub/d.json"));

    // The failure is told once (log and signal), not at every change.
    QTRY_COMPARE(failed.count(), 1);
    QVERIFY(failed.first().at(0).toString().contains(blocker));
    d.setBool("menuBar.enabled", true);
    d.flush();
    QCoreApplication::processEvents();
    QCOMPARE(failed.count(), 1);
    QCOMPARE(log.warnings.size(), 1);
    QVERIFY2(log.warnings.first().contains("could not save"), qPrintable(log.warnings.first()));

    // Once the folder can be made, the changes kept here are written, and a
    // later failure is told again.
    QVERIFY(QFile::remove(blocker));
    d.setInteger("cleanup.installerDays", 30);
    d.flush();
    UserDefaults reopened(blocker + "/sub/d.json");
    QCOMPARE(reopened.string("appearance.theme"), QString("dark"));
    QCOMPARE(reopened.boolValue("menuBar.enabled"), true);
    QVERIFY(QDir(blocker + "/sub").removeRecursively());
    TestSupport::writeFile(blocker + "/sub", "x");
    d.setInteger("cleanup.installerDays", 31);
    QTRY_COMPARE(failed.count(), 2);
}

void tst_UserDefaults::rewriteByAnotherProcessNotifies_data()
{
    // How the other process puts its new file in place.
    QTest::addColumn<QString>("script");
    QTest::newRow("rename over") << QStringLiteral("cp \"$1\" \"$2.tmp\" && mv -f \"$2.tmp\" \"$2\"");
    QTest::newRow("rewrite in place") << QStringLiteral("cat \"$1\" > \"$2\"");
}

void tst_UserDefaults::rewriteByAnotherProcessNotifies()
{
    QFETCH(QString, script);
    QTemporaryDir dir;
    const QString path = dir.path() + "/d.json";
    UserDefaults d(path);
    d.setBool("menuBar.enabled", true);
    d.setInteger("cleanup.installerDays", 30);
    d.flush();
    QSignalSpy keys(&d, &UserDefaults::valueChanged);
    QSignalSpy any(&d, &UserDefaults::changed);

    // First rewrite: one value changes, one disappears, one appears.
    QJsonObject v1;
    v1.insert("menuBar.enabled", typed("bool", false));
    v1.insert("appearance.theme", typed("string", "dark"));
    const QString next1 = TestSupport::writeFile(dir.path() + "/next1", fileWith(v1));
    QVERIFY(runShell(script, {next1, path}));
    QTRY_COMPARE(d.boolValue("menuBar.enabled"), std::optional<bool>(false));
    QTRY_COMPARE(d.string("appearance.theme"), std::optional<QString>("dark"));
    QTRY_VERIFY(!d.contains("cleanup.installerDays"));
    QVERIFY(any.count() >= 1);
    QStringList seen;
    for (const QList<QVariant>& args : keys)
        seen << args.at(0).toString();
    QVERIFY(seen.contains("menuBar.enabled"));
    QVERIFY(seen.contains("appearance.theme"));
    QVERIFY(seen.contains("cleanup.installerDays"));

    // A second rewrite is noticed too (the watch survives the replacement),
    // and a value of the wrong type now reads as absent.
    keys.clear();
    QJsonObject v2 = v1;
    v2.insert("menuBar.enabled", typed("string", "yes"));
    const QString next2 = TestSupport::writeFile(dir.path() + "/next2", fileWith(v2));
    QVERIFY(runShell(script, {next2, path}));
    QTRY_COMPARE(d.string("menuBar.enabled"), std::optional<QString>("yes"));
    QVERIFY(!d.boolValue("menuBar.enabled"));
    seen.clear();
    for (const QList<QVariant>& args : keys)
        seen << args.at(0).toString();
    QVERIFY(seen.contains("menuBar.enabled"));

    // A change made here after the external one keeps the external values.
    d.setInteger("cleanup.bigVideoMB", 500);
    d.flush();
    UserDefaults reopened(path);
    QCOMPARE(reopened.string("appearance.theme"), QString("dark"));
    QCOMPARE(reopened.integer("cleanup.bigVideoMB"), qint64(500));
}

void tst_UserDefaults::vanishingFileKeepsTheStore()
{
    // While another process replaces the file, it can be missing or incomplete
    // for a moment; that is never "no settings".
    QTemporaryDir dir;
    const QString path = dir.path() + "/d.json";
    UserDefaults d(path);
    d.setString("appearance.theme", "light");
    d.setInteger("cleanup.installerDays", 30);
    d.flush();
    QSignalSpy keys(&d, &UserDefaults::valueChanged);

    QVERIFY(runShell(QStringLiteral("rm -f \"$1\""), {path}));
    QTest::qWait(300);
    d.reload();
    QCOMPARE(d.string("appearance.theme"), QString("light"));
    QCOMPARE(d.integer("cleanup.installerDays"), qint64(30));
    QCOMPARE(keys.count(), 0);

    // Half a file, as when rewritten in place: ignored as well.
    QJsonObject v;
    v.insert("appearance.theme", typed("string", "dark"));
    const QByteArray next = fileWith(v);
    TestSupport::writeFile(path, next.left(next.size() / 2));
    QTest::qWait(300);
    d.reload();
    QCOMPARE(d.string("appearance.theme"), QString("light"));
    QCOMPARE(keys.count(), 0);

    // The complete file is taken in, keys it no longer holds included.
    const QString src = TestSupport::writeFile(dir.path() + "/src", next);
    QVERIFY(runShell(QStringLiteral("cp \"$1\" \"$2.new\" && mv -f \"$2.new\" \"$2\""), {src, path}));
    QTRY_COMPARE(d.string("appearance.theme"), std::optional<QString>("dark"));
    QTRY_VERIFY(!d.contains("cleanup.installerDays"));
    QCOMPARE(keys.count(), 2);

    // A write while the file is missing puts every setting back, not just its own.
    QVERIFY(QFile::remove(path));
    d.setBool("menuBar.enabled", true);
    d.flush();
    UserDefaults reopened(path);
    QCOMPARE(reopened.string("appearance.theme"), QString("dark"));
    QCOMPARE(reopened.boolValue("menuBar.enabled"), true);
}

void tst_UserDefaults::concurrentProcessesKeepEachOthersKeys()
{
    // Two copies of the application writing at once keep each other's keys.
    constexpr int count = 60;
    QTemporaryDir dir;
    const QString path = dir.path() + "/d.json";
    const QString go = dir.path() + "/go";
    {
        UserDefaults d(path);
        d.setString("appearance.theme", "dark");
    }
    std::unique_ptr<QProcess> writers[2];
    const QString prefixes[2] = {"a", "b"};
    for (int i = 0; i < 2; ++i) {
        writers[i] = std::make_unique<QProcess>();
        writers[i]->setProcessChannelMode(QProcess::ForwardedChannels);
        writers[i]->start(QCoreApplication::applicationFilePath(),
                          {"--defaults-writer", path, prefixes[i], QString::number(count), go});
        QVERIFY(writers[i]->waitForStarted(TestSupport::kDeadlineMs));
    }
    TestSupport::writeFile(go, "go");
    for (auto& w : writers) {
        QVERIFY(w->waitForFinished(60000));
        QCOMPARE(w->exitStatus(), QProcess::NormalExit);
        QCOMPARE(w->exitCode(), 0);
    }

    UserDefaults after(path);
    QCOMPARE(after.string("appearance.theme"), QString("dark"));
    for (const QString& p : prefixes) {
        QCOMPARE(after.integer(p + ".last"), qint64(count - 1));
        QVERIFY2(!after.contains(p + ".gone"), qPrintable(p));
        for (int i = 0; i < count; ++i)
            QVERIFY2(after.integer(p + "." + QString::number(i)) == qint64(i),
                     qPrintable(p + "." + QString::number(i)));
    }
    QCOMPARE(valuesIn(path).size(), 1 + 2 * (count + 1));
    QCOMPARE(siblings(path, ".tmp-"), QStringList{});
}

void tst_UserDefaults::strayTemporaryFileIsRemoved()
{
    // A write killed before its rename leaves its temporary file behind; the
    // next write removes it, and nothing that is not ours or may be in use.
    QTemporaryDir dir;
    const QString path = dir.path() + "/d.json";
    const qint64 hourAgo = QDateTime::currentSecsSinceEpoch() - 3600;
    const QString stray = TestSupport::writeFile(path + ".tmp-0123456789ab", "{\"format\":1,\"val");
    QVERIFY(TestSupport::setTimes(stray, hourAgo));
    const QString recent = TestSupport::writeFile(path + ".tmp-abcdef012345", "{");
    QStringList others;
    for (const char* name : {"d.json.tmp-backup", "d.json.tmp-0123456789abc", "e.json.tmp-0123456789ab", "d.json.bak",
                             "d.json.corrupt-20260101-120000"}) {
        others << TestSupport::writeFile(dir.filePath(QString::fromLatin1(name)), "keep");
        QVERIFY(TestSupport::setTimes(others.last(), hourAgo));
    }

    UserDefaults d(path);
    d.setString("appearance.theme", "dark");
    d.flush();
    QVERIFY(!QFile::exists(stray));
    QVERIFY(QFile::exists(recent));
    for (const QString& other : others)
        QVERIFY2(QFile::exists(other), qPrintable(other));
    QCOMPARE(UserDefaults(path).string("appearance.theme"), QString("dark"));
}

void tst_UserDefaults::symlinkedFileStaysALink()
{
    // Settings kept elsewhere and linked into the config folder: a write
    // replaces the file linked to, not the link.
    QTemporaryDir dir;
    QJsonObject v;
    v.insert("appearance.theme", typed("string", "dark"));
    const QString real = TestSupport::writeFile(dir.path() + "/elsewhere/real.json", fileWith(v));
    const QString path = dir.path() + "/config/d.json";
    QDir().mkpath(dir.path() + "/config");
    QVERIFY(QFile::link(real, path));

    UserDefaults d(path);
    QCOMPARE(d.string("appearance.theme"), QString("dark"));
    d.setBool("menuBar.enabled", true);
    d.flush();
    QVERIFY(QFileInfo(path).isSymLink());
    QCOMPARE(valuesIn(real).value("menuBar.enabled"), QJsonValue(typed("bool", true)));
    QCOMPARE(valuesIn(real).value("appearance.theme"), QJsonValue(typed("string", "dark")));
}

void tst_UserDefaults::aLinkToWhatIsNoFileIsSetAsideItself_data()
{
    QTest::addColumn<QString>("target"); // "pipe", "folder": made beside the folder
    QTest::newRow("a pipe elsewhere") << "pipe";
    QTest::newRow("a folder elsewhere") << "folder";
    QTest::newRow("/dev/null") << "/dev/null";
}

void tst_UserDefaults::aLinkToWhatIsNoFileIsSetAsideItself()
{
    // The settings file a link to a device or a pipe: it cannot be read, and
    // what is set aside is the link, never what it points to (renaming that
    // would move a device of the system's away).
    QFETCH(QString, target);
    QTemporaryDir dir;
    if (target == "pipe") {
        target = dir.path() + "/elsewhere/pipe";
        QVERIFY(QDir().mkpath(dir.path() + "/elsewhere"));
        QCOMPARE(::mkfifo(QFile::encodeName(target).constData(), 0600), 0);
    } else if (target == "folder") {
        target = dir.path() + "/elsewhere/folder";
        QVERIFY(QDir().mkpath(target));
    }
    const auto identity = [](const QString& file) {
        struct stat st {};
        return ::stat(QFile::encodeName(file).constData(), &st) == 0 ? std::tuple(st.st_dev, st.st_ino, st.st_mode)
                                                                     : std::tuple(dev_t(), ino_t(), mode_t());
    };
    const auto before = identity(target);
    const QString path = dir.path() + "/config/d.json";
    QVERIFY(QDir().mkpath(dir.path() + "/config"));
    QVERIFY(QFile::link(target, path));
    WarningLog log;

    UserDefaults d(path);
    d.setBool("menuBar.enabled", true);
    d.flush();
    QVERIFY(!QFileInfo(path).isSymLink());
    QCOMPARE(UserDefaults(path).boolValue("menuBar.enabled"), true);
    // Listed as any entry: a link to a folder is no file to QDir.
    const QStringList aside =
        QDir(dir.path() + "/config").entryList({"d.json.corrupt-*"}, QDir::AllEntries | QDir::System | QDir::Hidden);
    QCOMPARE(aside.size(), 1);
    QVERIFY(QFileInfo(dir.path() + "/config/" + aside.first()).isSymLink());
    QVERIFY(std::get<1>(before) != 0);
    QVERIFY(identity(target) == before);
}

void tst_UserDefaults::changeFromWorkerThreadNotifiesOnOwnerThread()
{
    QTemporaryDir dir;
    UserDefaults d(dir.path() + "/d.json");
    QThread* emittedOn = nullptr;
    QString key;
    connect(
        &d, &UserDefaults::valueChanged, this,
        [&](const QString& k) {
            emittedOn = QThread::currentThread();
            key = k;
        },
        Qt::DirectConnection);

    QtConcurrent::run([&d] { d.setInteger("cleanup.unusedAppDays", 180); }).waitForFinished();
    QCOMPARE(d.integer("cleanup.unusedAppDays"), qint64(180));
    d.flush();
    QTRY_COMPARE(key, QString("cleanup.unusedAppDays"));
    QCOMPARE(emittedOn, QThread::currentThread());

    // The file written from the worker is still watched from here.
    key.clear();
    QJsonObject v;
    v.insert("cleanup.unusedAppDays", typed("int", "90"));
    const QString src = TestSupport::writeFile(dir.path() + "/src", fileWith(v));
    QVERIFY(runShell(QStringLiteral("cat \"$1\" > \"$2\""), {src, d.filePath()}));
    QTRY_COMPARE(d.integer("cleanup.unusedAppDays"), std::optional<qint64>(90));
}

void tst_UserDefaults::writesNeverHoldTheCaller()
{
    // Another copy of the application holds the file lock (a slow disk, a
    // write of its own): a change here is seen at once and reaches the file
    // once the lock is free, without the caller waiting for it.
    QTemporaryDir dir;
    const QString path = dir.path() + "/d.json";
    UserDefaults d(path);
    const int lockFd = ::open(QFile::encodeName(path + ".lock").constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    QVERIFY(lockFd >= 0);
    QCOMPARE(::flock(lockFd, LOCK_EX), 0);
    auto unlock = qScopeGuard([&] { ::close(lockFd); });

    d.setString("appearance.theme", "dark");
    QCOMPARE(d.string("appearance.theme"), QString("dark"));
    QVERIFY(!valuesIn(path).contains("appearance.theme"));

    unlock.dismiss();
    ::close(lockFd);
    QTRY_COMPARE(valuesIn(path).value("appearance.theme"), QJsonValue(typed("string", "dark")));
}

void tst_UserDefaults::aLinkAtTheLockIsNotFollowed()
{
    // A link where the lock goes, pointing nowhere yet: the write goes on
    // without the lock and makes no file where the link points.
    QTemporaryDir dir;
    const QString path = dir.path() + "/d.json";
    const QString target = dir.path() + "/elsewhere";
    QVERIFY(QFile::link(target, path + ".lock"));
    UserDefaults d(path);
    d.setString("appearance.theme", "dark");
    QTRY_COMPARE(valuesIn(path).value("appearance.theme"), QJsonValue(typed("string", "dark")));
    QVERIFY(!QFileInfo::exists(target));
    QVERIFY(QFileInfo(path + ".lock").isSymLink());
}

void tst_UserDefaults::aFileNearTheSizeCapStaysReadable()
{
    // Thousands of settings, written compactly by another copy: written back
    // here, the file still reads (never indented past the cap and then set
    // aside as unreadable at the next start).
    QJsonObject v;
    int count = 0;
    QByteArray contents;
    for (;;) {
        v.insert(QStringLiteral("area.key%1").arg(count, 6, 10, QLatin1Char('0')),
                 typed("string", QStringLiteral("value %1").arg(count)));
        ++count;
        if (count % 200 == 0) {
            contents = QJsonDocument(QJsonObject{{"format", 1}, {"values", v}}).toJson(QJsonDocument::Compact);
            if (contents.size() > UserDefaults::maximumFileBytes * 3 / 4)
                break;
        }
    }
    QTemporaryDir dir;
    const QString path = TestSupport::writeFile(dir.path() + "/d.json", contents);
    UserDefaults d(path);
    QCOMPARE(d.string("area.key000000"), QString("value 0"));
    QSignalSpy failed(&d, &UserDefaults::writeFailed);
    d.setBool("menuBar.enabled", true);
    d.flush();
    QCOMPARE(siblings(path, ".corrupt-"), QStringList{});
    QVERIFY(QFileInfo(path).size() <= UserDefaults::maximumFileBytes);
    UserDefaults reopened(path);
    QCOMPARE(reopened.string("area.key000000"), QString("value 0"));
    QCOMPARE(reopened.string(QStringLiteral("area.key%1").arg(count - 1, 6, 10, QLatin1Char('0'))),
             QStringLiteral("value %1").arg(count - 1));
    QCOMPARE(reopened.boolValue("menuBar.enabled"), true);

    // A change that would take the file past the cap is not written, and
    // said so; the file stays as it was.
    const QByteArray before = readAll(path);
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression("could not save the settings: the settings would take more than"));
    d.setData("search.saved", QByteArray(UserDefaults::maximumFileBytes / 2, 's'));
    d.flush();
    QTRY_COMPARE(failed.count(), 1);
    QCOMPARE(readAll(path), before);
    QVERIFY(d.data("search.saved"));
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc > 1 && qstrcmp(argv[1], "--defaults-writer") == 0)
        return runWriter(app.arguments().mid(2));
    tst_UserDefaults t;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&t, argc, argv);
}
#include "tst_userdefaults.moc"
