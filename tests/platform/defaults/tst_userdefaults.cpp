#include "platform/defaults/UserDefaults.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPoint>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QtConcurrent>

#include <limits>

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
    return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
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
    void unwritableFileKeepsValuesInMemory();
    void rewriteByAnotherProcessNotifies_data();
    void rewriteByAnotherProcessNotifies();
    void removalOfTheFileByAnotherProcessNotifies();
    void changeFromWorkerThreadNotifiesOnOwnerThread();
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
    QTest::newRow("string odd") << QVariant(QStringLiteral("a\nb\t\"c\" \u00e9\u2014\U0001F600")) << int(QMetaType::QString);
    QTest::newRow("string array") << QVariant(QStringList{"/home/u/A folder", "", "-rf", "x\ny"}) << int(QMetaType::QStringList);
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

    QTest::newRow("empty") << QByteArray() << QStringList{};
    QTest::newRow("binary") << QByteArray("\x00\xff\xfe\x01garbage\x80", 12) << QStringList{};
    QTest::newRow("truncated") << QByteArray("{\"format\":1,\"values\":{\"a.s\":{\"t\":\"string\",\"v\":\"x") << QStringList{};
    QTest::newRow("array root") << QByteArray("[1,2,3]") << QStringList{};
    QTest::newRow("values not an object") << QByteArray("{\"values\": 5}") << QStringList{};
    // A stray byte spoils only the text that holds it, not every other setting.
    QTest::newRow("invalid UTF-8 in a string")
        << QByteArray("{\"values\":{\"a.s\":{\"t\":\"string\",\"v\":\"x\xff\xfe\"},"
                      "\"good.string\":{\"t\":\"string\",\"v\":\"ok\"},\"good.bool\":{\"t\":\"bool\",\"v\":true}}}")
        << QStringList{"a.s", "good.string", "good.bool"};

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
    QTest::newRow("mixed good and bad entries") << fileWith(mixed) << QStringList{"good.string", "good.bool"};
}

void tst_UserDefaults::garbageFileReadsQuietly()
{
    QFETCH(QByteArray, contents);
    QFETCH(QStringList, readable);
    QTemporaryDir dir;
    const QString path = TestSupport::writeFile(dir.path() + "/d.json", contents);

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

    // The store stays usable, and writing replaces the garbage with a valid file.
    d.setBool("cleanup.auto.notify", false);
    UserDefaults reopened(path);
    QCOMPARE(reopened.boolValue("cleanup.auto.notify"), false);
    for (const QString& key : readable)
        QVERIFY2(reopened.contains(key), qPrintable(key));
    QVERIFY(QJsonDocument::fromJson(readAll(path)).isObject());
}

void tst_UserDefaults::unwritableFileKeepsValuesInMemory()
{
    QTemporaryDir dir;
    // The folder of the settings file cannot be made: a plain file is in the way.
    const QString blocker = TestSupport::writeFile(dir.path() + "/blocker", "x");
    UserDefaults d(blocker + "/sub/d.json");
    QSignalSpy keys(&d, &UserDefaults::valueChanged);
    d.setString("appearance.theme", "dark");
    QCOMPARE(d.string("appearance.theme"), QString("dark"));
    QCOMPARE(keys.count(), 1);
    QVERIFY(!QFile::exists(blocker + "/sub/d.json"));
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
    UserDefaults reopened(path);
    QCOMPARE(reopened.string("appearance.theme"), QString("dark"));
    QCOMPARE(reopened.integer("cleanup.bigVideoMB"), qint64(500));
}

void tst_UserDefaults::removalOfTheFileByAnotherProcessNotifies()
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/d.json";
    UserDefaults d(path);
    d.setString("appearance.theme", "light");
    QSignalSpy keys(&d, &UserDefaults::valueChanged);
    QVERIFY(runShell(QStringLiteral("rm -f \"$1\""), {path}));
    QTRY_VERIFY(!d.contains("appearance.theme"));
    QTRY_COMPARE(keys.count(), 1);

    // The file comes back: noticed as well.
    QJsonObject v;
    v.insert("appearance.theme", typed("string", "dark"));
    const QString src = TestSupport::writeFile(dir.path() + "/src", fileWith(v));
    QVERIFY(runShell(QStringLiteral("cp \"$1\" \"$2\""), {src, path}));
    QTRY_COMPARE(d.string("appearance.theme"), std::optional<QString>("dark"));
}

void tst_UserDefaults::changeFromWorkerThreadNotifiesOnOwnerThread()
{
    QTemporaryDir dir;
    UserDefaults d(dir.path() + "/d.json");
    QThread* emittedOn = nullptr;
    QString key;
    connect(&d, &UserDefaults::valueChanged, this, [&](const QString& k) {
        emittedOn = QThread::currentThread();
        key = k;
    }, Qt::DirectConnection);

    QtConcurrent::run([&d] { d.setInteger("cleanup.unusedAppDays", 180); }).waitForFinished();
    QCOMPARE(d.integer("cleanup.unusedAppDays"), qint64(180));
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

QTEST_GUILESS_MAIN(tst_UserDefaults)
#include "tst_userdefaults.moc"
