// The Clean Up pane of the settings window over settings of the test's own.
#include "core/model/Fmt.h"
#include "features/cleanup/AutoCleanup.h"
#include "features/cleanup/CleanUpSettingsView.h"
#include "features/cleanup/CleanupThresholds.h"
#include "support/TestSupport.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>

#include <memory>

class tst_CleanupSettings : public QObject {
    Q_OBJECT

    std::unique_ptr<TestSupport::PrivateDefaults> m_defaults;

private slots:
    void init() { m_defaults = std::make_unique<TestSupport::PrivateDefaults>(); }
    void cleanup() { m_defaults.reset(); }

    void steppers_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("value"); // the default
        QTest::addColumn<int>("minimum");
        QTest::addColumn<int>("maximum");
        QTest::addColumn<int>("step");
        QTest::newRow("installers") << 0 << CleanupThresholds::installerDaysKey << 30 << 1 << 365 << 1;
        QTest::newRow("screenshots") << 1 << CleanupThresholds::screenshotDaysKey << 30 << 1 << 365 << 1;
        QTest::newRow("big videos") << 2 << CleanupThresholds::bigVideoMBKey << 500 << 100 << 20000 << 100;
        QTest::newRow("old downloads") << 3 << CleanupThresholds::oldDownloadDaysKey << 90 << 7 << 730 << 7;
        QTest::newRow("unused apps") << 4 << CleanupThresholds::unusedAppDaysKey << 180 << 30 << 1095 << 30;
    }
    // Each stepper shows its setting (or default), moves by its step within
    // its range and writes the key at once.
    void steppers()
    {
        QFETCH(int, index);
        QFETCH(QString, key);
        QFETCH(int, value);
        QFETCH(int, minimum);
        QFETCH(int, maximum);
        QFETCH(int, step);
        CleanUpSettingsView pane(*m_defaults);
        QSpinBox* box = pane.stepper(index);
        QCOMPARE(box->value(), value);
        QVERIFY(!m_defaults->contains(key));
        box->stepUp();
        QCOMPARE(m_defaults->integer(key), std::optional<qint64>(value + step));
        box->setValue(minimum);
        box->stepDown();
        QCOMPARE(box->value(), minimum);
        box->setValue(maximum);
        box->stepUp();
        QCOMPARE(m_defaults->integer(key), std::optional<qint64>(maximum));
        // A change made elsewhere shows; a value out of range shows at the
        // nearest end and stays stored as it is until the stepper is used.
        m_defaults->setInteger(key, minimum + step);
        QCOMPARE(box->value(), minimum + step);
        m_defaults->setInteger(key, maximum + 1000);
        QCOMPARE(box->value(), maximum);
        QCOMPARE(m_defaults->integer(key), std::optional<qint64>(maximum + 1000));
    }

    // The switches write their keys; "Preview" is off while both automation
    // switches are; notifications stay switchable.
    void switchesAndPreview()
    {
        CleanUpSettingsView pane(*m_defaults);
        QVERIFY(!pane.installersSwitch()->isChecked());
        QVERIFY(!pane.screenshotsSwitch()->isChecked());
        QVERIFY(pane.notifySwitch()->isChecked());
        QVERIFY(!pane.previewButton()->isEnabled());
        QVERIFY(pane.notifySwitch()->isEnabled());
        pane.notifySwitch()->click();
        QCOMPARE(m_defaults->boolValue(AutoCleanup::notifyKey), std::optional(false));
        pane.screenshotsSwitch()->click();
        QCOMPARE(m_defaults->boolValue(AutoCleanup::screenshotsKey), std::optional(true));
        QVERIFY(pane.previewButton()->isEnabled());
        m_defaults->setBool(AutoCleanup::screenshotsKey, false);
        QVERIFY(!pane.screenshotsSwitch()->isChecked());
        QVERIFY(!pane.previewButton()->isEnabled());

        m_defaults->setBool(AutoCleanup::installersKey, true);
        QVERIFY(pane.installersSwitch()->isChecked());
        QVERIFY(pane.previewLabel()->isHidden());
        QSignalSpy previewed(&pane, &CleanUpSettingsView::previewChanged);
        pane.previewButton()->click();
        QTRY_COMPARE(previewed.size(), 1);
        // Files made just now are too young for any threshold.
        QCOMPARE(pane.preview(), std::optional<QString>("Nothing would be moved right now."));
        QCOMPARE(pane.previewLabel()->text(), *pane.preview());
        QVERIFY(!pane.previewLabel()->isHidden());
    }

    void previewText()
    {
        QCOMPARE(CleanUpSettingsView::previewText(0, 0), QStringLiteral("Nothing would be moved right now."));
        QCOMPARE(CleanUpSettingsView::previewText(1, 2000),
                 "1 file (" + Fmt::bytes(2000) + ") would be moved to the Trash.");
        QCOMPARE(CleanUpSettingsView::previewText(1000, 5),
                 Fmt::number(1000) + " files (" + Fmt::bytes(5) + ") would be moved to the Trash.");
    }

    // The newest 8 log lines show; an empty log hides the section; a line
    // written while the pane is open shows when it is shown again.
    void recentActivity()
    {
        CleanUpSettingsView pane(*m_defaults);
        pane.show();
        QVERIFY(TestSupport::windowExposed(&pane));
        QVERIFY(pane.activitySection()->isHidden());
        QVERIFY(pane.activityLines().isEmpty());

        QStringList lines;
        for (int i = 30; i >= 1; --i)
            lines << QStringLiteral("line %1").arg(i);
        m_defaults->setStringArray(AutoCleanup::logKey, lines);
        QVERIFY(pane.activityLines().isEmpty());
        pane.hide();
        pane.show();
        QCOMPARE(pane.log().size(), 30);
        QCOMPARE(pane.activityLines(), lines.mid(0, 8));
        QVERIFY(!pane.activitySection()->isHidden());
    }
};

QTEST_MAIN(tst_CleanupSettings)
#include "tst_cleanupsettings.moc"
