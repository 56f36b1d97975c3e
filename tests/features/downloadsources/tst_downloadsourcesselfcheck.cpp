/*
 * Runs the download-sources self-check against small private stores and compares its printed lines
 * and its outcome. The outcome has two parts: ok, and a skipped text that is empty when there was
 * something to group. Printing goes through a CoreHooks override, so lines can be captured or
 * silenced. Where files are needed, they and their origin attributes must exist before the store
 * loads, since the check works on what the store found. The layout of a single group line is
 * tested apart from any store.
 */
#include "core/hooks/CoreHooks.h"
#include "core/library/LibraryStore.h"
#include "features/downloadsources/DownloadSourcesFeature.h"
#include "features/downloadsources/SmartDownloadSources.h"
#include "support/KeptSourceWords.h"
#include "support/StoreTestSupport.h"
#include "support/TestSupport.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QtTest>

#include <sys/xattr.h>

// The download-sources self-check: its lines and its verdict.
class tst_DownloadSourcesSelfCheck : public QObject {
    Q_OBJECT
private slots:
    void emptyStoreHasNothingToGroup();
    void downloadsWithAndWithoutOrigins_data();
    void downloadsWithAndWithoutOrigins();
    void groupLine_data();
    void groupLine();
};

void tst_DownloadSourcesSelfCheck::emptyStoreHasNothingToGroup()
{
    QStringList lines;
    // The hook writes into lines by reference, so lines is declared first and outlives the
    // override.
    CoreHooks::Override printed([&lines](CoreHooks& h) { h.printLine = [&lines](const QString& l) { lines << l; }; });
    // Puts the earlier search vocabulary back at the end of the test, so words installed meanwhile
    // do not leak into the next one.
    const KeptSourceWords keep;
    TestSupport::PrivateDefaults defaults;
    LibraryStore store(defaults);
    SmartDownloadSources sources;
    const SelfCheck::Outcome outcome = QCoro::waitFor(DownloadSourcesFeature::selfCheck(sources, store));
    // Having nothing to group is reported as a skip, not as a failure: ok stays true and the
    // reason goes into skipped.
    QVERIFY(outcome.ok);
    QCOMPARE(outcome.skipped, QStringLiteral("no file with a download origin"));
    // The parse and chip lines appear even with no files. The four patterns for gmail are the id
    // itself plus its three hosts.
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

// A record passes only when it had files with an origin to group; downloads
// that say nothing of where they came from leave it nothing to check.
void tst_DownloadSourcesSelfCheck::downloadsWithAndWithoutOrigins_data()
{
    QTest::addColumn<QByteArray>("origin");
    QTest::addColumn<QString>("skipped");
    QTest::newRow("no origin") << QByteArray() << "no file with a download origin";
    QTest::newRow("from Slack") << QByteArray("https://files.slack.com/files-pri/T0-F0/report.pdf") << "";
    // An address outside the catalogue still counts as an origin, so this row expects an empty
    // skip reason just like the Slack one.
    QTest::newRow("from an unknown site") << QByteArray("https://downloads.example.org/tool.deb") << "";
}

void tst_DownloadSourcesSelfCheck::downloadsWithAndWithoutOrigins()
{
    QFETCH(QByteArray, origin);
    QFETCH(QString, skipped);
    // The private home comes before the files and the store, so that Downloads is made and scanned
    // inside it.
    const TestSupport::PrivateHome home;
    QVERIFY(home.isValid());
    QVERIFY(QDir().mkpath(home.filePath(QStringLiteral("Downloads"))));
    const QString file = TestSupport::writeFile(home.filePath(QStringLiteral("Downloads/report.pdf")), "%PDF-1.4\n");
    TestSupport::writeFile(home.filePath(QStringLiteral("Downloads/notes.txt")), "notes\n");
    // The row without an origin stops at the first condition and runs on any file system. For the
    // others a refused attribute skips the row, because the file would otherwise look as if it had
    // no origin.
    if (!origin.isEmpty()
        && ::setxattr(QFile::encodeName(file).constData(), "user.xdg.origin.url", origin.constData(),
                      size_t(origin.size()), 0)
            != 0)
        QSKIP("the file system keeps no user extended attributes");
    CoreHooks::Override quiet([](CoreHooks& h) { h.printLine = [](const QString&) {}; });
    TestSupport::PrivateDefaults defaults;
    const std::unique_ptr<LibraryStore> store = StoreTestSupport::makeStore(defaults);
    QVERIFY(StoreTestSupport::load(*store));
    // Confirms that the scan found both files. Otherwise an empty store would also give the skip
    // reason of the first row, and that row would pass for the wrong reason.
    QCOMPARE(store->downloads().size(), 2);
    SmartDownloadSources sources;
    const SelfCheck::Outcome outcome = QCoro::waitFor(DownloadSourcesFeature::selfCheck(sources, *store));
    QVERIFY(outcome.ok);
    QCOMPARE(outcome.skipped, skipped);
}

void tst_DownloadSourcesSelfCheck::groupLine_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("start");
    QTest::newRow("one file, padded") << "Slack" << 1 << "    Slack                  1 file, ";
    QTest::newRow("two files") << "Discord" << 2 << "    Discord                2 files, ";
    // The name column is 22 characters wide, followed by one space. This name has 29, so it is cut
    // after "twe"; "Slack" has 5 and gets 17 spaces of padding.
    QTest::newRow("long name cut") << "A name longer than twenty-two" << 3 << "    A name longer than twe 3 files, ";
}

void tst_DownloadSourcesSelfCheck::groupLine()
{
    QFETCH(QString, name);
    QFETCH(int, count);
    QFETCH(QString, start);
    // Only the start is compared, up to the comma after the count. The whole line is printed on
    // failure, since startsWith yields no more than a bool.
    QVERIFY2(DownloadSourcesFeature::groupLine(name, count, 0).startsWith(start),
             qPrintable(DownloadSourcesFeature::groupLine(name, count, 0)));
}

QTEST_MAIN(tst_DownloadSourcesSelfCheck)
#include "tst_downloadsourcesselfcheck.moc"
