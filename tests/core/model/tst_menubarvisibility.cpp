/*
 * Checks a visibility flag kept in user defaults: how a stored value sets the starting state, when
 * a change is written and signalled, and how an edit made through another defaults object on the
 * same file reaches a live one. The tests build a PrivateDefaults first and hand it to the object
 * under test.
 */
#include "core/model/MenuBarVisibility.h"
#include "platform/defaults/UserDefaults.h"
#include "support/Deadline.h"
#include "support/TestSupport.h"

#include <QSignalSpy>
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
        // Only a real Boolean counts. QVariant would turn both the text "false" and the integer 0
        // into false, so these two rows fail if the stored type is not checked.
        QTest::newRow("string is not a Boolean") << QVariant(QStringLiteral("false")) << true;
        QTest::newRow("integer is not a Boolean") << QVariant(qint64(0)) << true;
    }
    void initialValue()
    {
        QFETCH(QVariant, stored);
        QFETCH(bool, expected);
        TestSupport::PrivateDefaults d;
        // An invalid QVariant marks the absent row: the key is never written, so the default of
        // true shows.
        if (stored.isValid())
            d.setValue("menuBar.enabled", stored);
        MenuBarVisibility v(d);
        QCOMPARE(v.isInserted(), expected);
    }

    void setWritesOnlyChanges()
    {
        TestSupport::PrivateDefaults d;
        MenuBarVisibility v(d);
        QSignalSpy spy(&v, &MenuBarVisibility::isInsertedChanged);
        v.set(true);
        QCOMPARE(spy.count(), 0);
        QVERIFY(!d.contains("menuBar.enabled"));
        v.set(false);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(d.boolValue("menuBar.enabled"), std::optional<bool>(false));
    }

    void followsChangesFromAnotherProcess()
    {
        TestSupport::PrivateDefaults mine;
        MenuBarVisibility v(mine);
        QVERIFY(v.isInserted());
        // Another writer of the same file stands in for another process.
        UserDefaults other(mine.filePath());
        other.setBool("menuBar.enabled", false);
        QTRY_VERIFY_WITH_TIMEOUT(!v.isInserted(), TestSupport::kDeadlineMs);
        other.setBool("menuBar.enabled", true);
        QTRY_VERIFY_WITH_TIMEOUT(v.isInserted(), TestSupport::kDeadlineMs);
    }
};

QTEST_GUILESS_MAIN(tst_MenuBarVisibility)
#include "tst_menubarvisibility.moc"
