#include "core/hooks/CoreHooks.h"
#include "core/library/LibraryStore.h"
#include "features/textindex/OCRTextIndex.h"
#include "features/textindex/TextIndexDatabase.h"
#include "features/textindex/TextIndexFeature.h"
#include "platform/defaults/UserDefaults.h"
#include "support/TestSupport.h"
#include "support/WindowFixture.h"
#include "ui/feature/FeatureList.h"
#include "ui/feature/FeatureRegistry.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QRegularExpression>
#include <QtTest>

#include <sys/stat.h>

// The text index's self-check on a private library, with the real
// recognition helper: its lines, its verdict, and where it writes.
class tst_TextIndexSelfCheck : public QObject {
    Q_OBJECT

    // The application's features: the library's search reaches the index
    // through them, as in the application.
    std::unique_ptr<FeatureSet> m_features;

    static OCRTextIndex& index()
    {
        return *static_cast<TextIndexFeature*>(FeatureRegistry::find(QStringLiteral("text-index")))->index();
    }

    static int mode(const QString& path)
    {
        struct stat st {};
        if (::stat(QFile::encodeName(path).constData(), &st) != 0)
            return -1;
        return int(st.st_mode & 07777);
    }

private slots:
    void initTestCase()
    {
        // Off until the second test: the service reads the setting when it is
        // made (with the feature's services).
        UserDefaults::standard().setBool(OCRTextIndex::enabledKey, false);
        m_features = FeatureList::install();
        m_features->makeServices();
        QVERIFY(!index().isEnabled());
    }

    void itsRecord()
    {
        const QList<SelfCheck::FeatureCheck> checks = TextIndexFeature().selfChecks();
        QCOMPARE(checks.size(), 1);
        QCOMPARE(checks[0].order, 1);
        QCOMPARE(checks[0].name, QStringLiteral("text-index"));
    }

    // With indexing off the check works on an index of its own: the user's
    // index is not even made.
    void anEmptyLibraryWithIndexingOff()
    {
        QStringList lines;
        CoreHooks::Override printed(
            [&lines](CoreHooks& h) { h.printLine = [&lines](const QString& l) { lines << l; }; });
        TestSupport::WindowFixture window;
        window.makeWindow({.state = false});
        QVERIFY(QCoro::waitFor(TextIndexFeature::selfCheck(index(), window.store())));
        QCOMPARE(lines.size(), 3);
        QVERIFY2(lines[0].startsWith(QStringLiteral("  text-index: OCR probe → ok (\"")), qPrintable(lines[0]));
        QVERIFY2(lines[0].contains(QStringLiteral("4711")), qPrintable(lines[0]));
        QVERIFY2(lines[0].contains(QStringLiteral("), languages=[\"en-US\"")), qPrintable(lines[0]));
        QVERIFY2(QRegularExpression(QStringLiteral("^  text-index: candidates=0 newlyIndexed=0 in \\d+\\.\\ds; total=0 "
                                                   "withText=0 size=.+ fts5=true$"))
                     .match(lines[1])
                     .hasMatch(),
                 qPrintable(lines[1]));
        QCOMPARE(lines[2], QStringLiteral("  text-index: no indexed text yet to search"));
        QVERIFY(!QFileInfo::exists(index().databaseDirectory()));
    }

    // With indexing on: the library's picture is read into the user's index,
    // which is private, and a word of it is found again.
    void aLibraryWithIndexingOn()
    {
        index().setEnabled(true);
        TestSupport::WindowFixture window;
        QVERIFY(window.makeHome());
        const TestSupport::PrivateHome& home = window.home();
        for (const char* dir : {"Desktop", "Documents", "Downloads", "Pictures", "Videos", "Music"})
            QVERIFY(QDir().mkpath(home.filePath(QLatin1String(dir))));
        QVERIFY(TextIndexFeature::renderProbe(QStringLiteral("Quokka receipt 4711"))
                    .save(home.filePath(QStringLiteral("Pictures/scan.png")), "PNG"));
        window.makeWindow({.state = false});
        LibraryStore& store = window.store();
        QVERIFY(StoreTestSupport::load(store));

        QStringList lines;
        CoreHooks::Override printed(
            [&lines](CoreHooks& h) { h.printLine = [&lines](const QString& l) { lines << l; }; });
        QVERIFY(QCoro::waitFor(TextIndexFeature::selfCheck(index(), store)));
        QCOMPARE(lines.size(), 3);
        QVERIFY2(lines[1].startsWith(QStringLiteral("  text-index: candidates=1 newlyIndexed=1 in ")),
                 qPrintable(lines[1]));
        QVERIFY2(lines[1].contains(QStringLiteral("total=1 withText=1")), qPrintable(lines[1]));
        QVERIFY2(
            lines[2].startsWith(QStringLiteral("  text-index: search 'quokka' → 1 text hits (e.g. \"«Quokka» receipt")),
            qPrintable(lines[2]));
        QVERIFY2(lines[2].endsWith(QStringLiteral("LibraryStore merged results=1")), qPrintable(lines[2]));

        // The index is private to the user.
        const QString folder = index().databaseDirectory();
        QCOMPARE(mode(folder), 0700);
        const QStringList files = QDir(folder).entryList(QDir::Files);
        QVERIFY(files.contains(TextIndexDatabase::fileName));
        for (const QString& f : files)
            QCOMPARE(mode(folder + u'/' + f), 0600);
        index().setEnabled(false);
        // Off again, with no index left in the home, as the other functions
        // expect.
        QVERIFY(QDir(folder).removeRecursively());
    }
};

QTEST_MAIN(tst_TextIndexSelfCheck)
#include "tst_textindexselfcheck.moc"
