#include "core/hooks/CoreHooks.h"
#include "core/library/LibraryStore.h"
#include "features/downloadsources/DownloadSourcesFeature.h"
#include "features/downloadsources/SmartDownloadSources.h"
#include "support/KeptSourceWords.h"
#include "support/TestSupport.h"

#include <QCoro/QCoroTask>
#include <QtTest>

// The download-sources self-check: its lines and its verdict.
class tst_DownloadSourcesSelfCheck : public QObject {
    Q_OBJECT
private slots:
    void emptyStorePasses();
    void groupLine_data();
    void groupLine();
};

void tst_DownloadSourcesSelfCheck::emptyStorePasses()
{
    QStringList lines;
    CoreHooks::Override printed([&lines](CoreHooks& h) { h.printLine = [&lines](const QString& l) { lines << l; }; });
    const KeptSourceWords keep;
    TestSupport::PrivateDefaults defaults;
    LibraryStore store(defaults);
    SmartDownloadSources sources;
    QVERIFY(QCoro::waitFor(DownloadSourcesFeature::selfCheck(sources, store)));
    QCOMPARE(lines,
             QStringList({"  sources: 0 groups over 0 candidate files", "  browsers (Downloads): none",
                          "  parse 'pdfs from chatgpt' \u2192 source=chatgpt; 'from gmail' patterns=4",
                          "  source chips: 'from gmail' \u2192 From Gmail; tokens without a friendly name: none"}));
    // Its record, in the fixed order.
    const QList<SelfCheck::FeatureCheck> checks = DownloadSourcesFeature().selfChecks();
    QCOMPARE(checks.size(), 1);
    QCOMPARE(checks[0].order, 5);
    QCOMPARE(checks[0].name, QStringLiteral("download-sources"));
}

void tst_DownloadSourcesSelfCheck::groupLine_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("start");
    QTest::newRow("one file, padded") << "Slack" << 1 << "    Slack                  1 file, ";
    QTest::newRow("two files") << "Discord" << 2 << "    Discord                2 files, ";
    QTest::newRow("long name cut") << "A name longer than twenty-two" << 3 << "    A name longer than twe 3 files, ";
}

void tst_DownloadSourcesSelfCheck::groupLine()
{
    QFETCH(QString, name);
    QFETCH(int, count);
    QFETCH(QString, start);
    QVERIFY2(DownloadSourcesFeature::groupLine(name, count, 0).startsWith(start),
             qPrintable(DownloadSourcesFeature::groupLine(name, count, 0)));
}

QTEST_MAIN(tst_DownloadSourcesSelfCheck)
#include "tst_downloadsourcesselfcheck.moc"
