/*
 * Checks how the stored menu bar setting becomes a visible or hidden state, and how changes travel
 * both ways between the object and its defaults file. Each case has its own temporary file, so
 * nothing carries over.
 */
#include "features/menubardownloads/MenuBarVisibility.h"
#include "platform/defaults/UserDefaults.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

class tst_MenuBarVisibility : public QObject {
    Q_OBJECT
private slots:
    void initialValue_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<bool>("expected");
        QTest::newRow("absent") << QVariant() << true;
        QTest::newRow("false") << QVariant(false) << false;
        QTest::newRow("true") << QVariant(true) << true;
        // Only a stored Boolean counts. The text "false" and the number 0 are ignored, and the
        // default, true, holds.
        QTest::newRow("string is not a Boolean") << QVariant(QStringLiteral("false")) << true;
        QTest::newRow("integer is not a Boolean") << QVariant(qint64(0)) << true;
    }
    void initialValue()
    {
        QFETCH(QVariant, stored);
        QFETCH(bool, expected);
        QTemporaryDir dir;
        UserDefaults d(dir.filePath("d.json"));
        // An invalid value stands for a missing key, so nothing is written.
        if (stored.isValid())
            d.setValue("menuBar.enabled", stored);
        MenuBarVisibility v(d);
        QCOMPARE(v.isInserted(), expected);
    }

    void setWritesOnlyChanges()
    {
        QTemporaryDir dir;
        UserDefaults d(dir.filePath("d.json"));
        MenuBarVisibility v(d);
        QSignalSpy spy(&v, &MenuBarVisibility::isInsertedChanged);
        // The value is already true by default, so setting it neither signals nor stores the key.
        v.set(true);
        QCOMPARE(spy.count(), 0);
        QVERIFY(!d.contains("menuBar.enabled"));
        v.set(false);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(d.boolValue("menuBar.enabled"), std::optional<bool>(false));
    }

    void followsChangesFromAnotherProcess()
    {
        QTemporaryDir dir;
        UserDefaults mine(dir.filePath("d.json"));
        MenuBarVisibility v(mine);
        QVERIFY(v.isInserted());
        // Another writer of the same file stands in for another process.
        UserDefaults other(dir.filePath("d.json"));
        other.setBool("menuBar.enabled", false);
        // The change arrives through the file, so it needs time.
        QTRY_VERIFY_WITH_TIMEOUT(!v.isInserted(), 5000);
        other.setBool("menuBar.enabled", true);
        QTRY_VERIFY_WITH_TIMEOUT(v.isInserted(), 5000);
    }
};

QTEST_GUILESS_MAIN(tst_MenuBarVisibility)
#include "tst_menubarvisibility.moc"
