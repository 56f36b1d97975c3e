#include "support/TestSupport.h"
#include "features/duplicates/DuplicateFinder.h"
#include "platform/defaults/UserDefaults.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>

class tst_DuplicateFinder : public QObject {
    Q_OBJECT

    std::unique_ptr<TestSupport::PrivateDefaults> m_defaults;

private slots:
    void init() { m_defaults = std::make_unique<TestSupport::PrivateDefaults>(); }
    void cleanup() { m_defaults.reset(); }

    void settingsAtCreation_data()
    {
        QTest::addColumn<QVariant>("includeSimilar"); // invalid: absent
        QTest::addColumn<QVariant>("threshold");
        QTest::addColumn<bool>("expectedInclude");
        QTest::addColumn<double>("expectedThreshold");

        QTest::newRow("nothing stored") << QVariant() << QVariant() << true << 0.18;
        QTest::newRow("include off") << QVariant(false) << QVariant() << false << 0.18;
        QTest::newRow("include as text") << QVariant("no") << QVariant() << true << 0.18;
        QTest::newRow("threshold in range") << QVariant() << QVariant(0.3) << true << 0.3;
        QTest::newRow("threshold too small") << QVariant() << QVariant(0.01) << true << 0.05;
        QTest::newRow("threshold too large") << QVariant() << QVariant(0.9) << true << 0.5;
        QTest::newRow("threshold integer") << QVariant() << QVariant(qint64(1)) << true << 0.5;
        QTest::newRow("threshold zero") << QVariant() << QVariant(0.0) << true << 0.18;
        QTest::newRow("threshold negative") << QVariant() << QVariant(-1.0) << true << 0.18;
        QTest::newRow("threshold as text") << QVariant() << QVariant("0.3") << true << 0.18;
    }
    void settingsAtCreation()
    {
        QFETCH(QVariant, includeSimilar);
        QFETCH(QVariant, threshold);
        QFETCH(bool, expectedInclude);
        QFETCH(double, expectedThreshold);
        m_defaults->setValue(DuplicateFinder::includeSimilarKey, includeSimilar);
        m_defaults->setValue(DuplicateFinder::similarThresholdKey, threshold);
        DuplicateFinder finder(*m_defaults);
        QCOMPARE(finder.includeSimilar(), expectedInclude);
        QCOMPARE(finder.similarThreshold(), expectedThreshold);
        QVERIFY(finder.exactGroups().isEmpty() && finder.similarGroups().isEmpty() && !finder.isScanning());
    }

    void settingsWrittenOnEverySet()
    {
        DuplicateFinder finder(*m_defaults);
        QSignalSpy includeSpy(&finder, &DuplicateFinder::includeSimilarChanged);
        finder.setIncludeSimilar(true); // the current value
        QCOMPARE(includeSpy.count(), 0);
        QCOMPARE(m_defaults->boolValue(DuplicateFinder::includeSimilarKey), std::optional<bool>(true));

        // A value set later is stored and used unchanged; the limits apply at the next creation.
        finder.setSimilarThreshold(0.9);
        QCOMPARE(finder.similarThreshold(), 0.9);
        QCOMPARE(m_defaults->doubleValue(DuplicateFinder::similarThresholdKey), std::optional<double>(0.9));
        QCOMPARE(DuplicateFinder(*m_defaults).similarThreshold(), 0.5);
    }

    void toggleSelectsAndUnselects()
    {
        DuplicateFinder finder(*m_defaults);
        QSignalSpy spy(&finder, &DuplicateFinder::selectionChanged);
        const FileItem item = FileItem::fromPath(QStringLiteral("/photos/a.jpg"));
        finder.toggle(item);
        QCOMPARE(finder.selection(), QSet<QString>{item.path});
        finder.toggle(item);
        QVERIFY(finder.selection().isEmpty());
        QCOMPARE(spy.count(), 2);
    }
};

QTEST_GUILESS_MAIN(tst_DuplicateFinder)
#include "tst_duplicatefinder.moc"
