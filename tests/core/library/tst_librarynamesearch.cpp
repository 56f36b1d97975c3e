/*
 * Fills a private home folder with files of known names, texts and ages, loads one library store
 * over it, and runs a table of phrases against that store. A phrase is parsed into a filter, the
 * filter is checked for the route it should take, and the store's answer is compared with a fixed
 * list, order included. Where the names should answer, the metadata query is also run directly
 * with the same filter and limit, so both routes are held to one list. The rows share the home,
 * defaults and store from the setup and only read them.
 */
#include "core/library/LibraryStore.h"

#include "core/search/NaturalQueryParser.h"
#include "core/spotlight/SpotlightQuery.h"
#include "platform/metadata/IndexNameSearch.h"
#include "support/StoreTestSupport.h"
#include "support/TestSupport.h"

#include <QDateTime>
#include <QDir>
#include <QtTest>

#include <memory>

// A library search of words alone is answered from the metadata index's
// names (IndexNameSearch); the answer is the one the metadata query gives:
// the same files, the library's folders and exclusions, newest first, within
// the limit. Searches with a facet keep to the query.

using namespace StoreTestSupport;

namespace {
// Milliseconds, used as the upper bound for loading the store and for waiting on the index; a wait
// ends as soon as its condition holds.
constexpr int kWait = 60000;
}

class tst_LibraryNameSearch : public QObject {
    Q_OBJECT

    std::unique_ptr<TestSupport::PrivateHome> m_home;
    std::unique_ptr<TestSupport::PrivateDefaults> m_defaults;
    std::unique_ptr<LibraryStore> m_store;

    QString home(const QString& rel) const { return m_home->filePath(rel); }

    // The age sets the file's place in a newest-first answer: 10 minutes means a time 600 seconds
    // before now. The time is set after the contents, since writing would move it to the present.
    // A failed check leaves only this helper, not its caller, though the test is still marked as
    // failed.
    void write(const QString& rel, qint64 minutesAgo, const QByteArray& contents = "x")
    {
        const QString path = TestSupport::writeFile(home(rel), contents);
        QVERIFY(TestSupport::setTimes(path, QDateTime::currentSecsSinceEpoch() - minutesAgo * 60));
    }

    // What the metadata query itself answers for the filter, as the store
    // asked it before the names could: the library's folders and the
    // application folders, newest first, the first `limit`.
    QStringList queryAnswer(const SearchFilter& filter, int limit) const
    {
        const QList<QUrl> scopes = m_store->scopes().urls + LibraryScopes::applicationFolders();
        auto query = SpotlightQuery::create(
            filter.spotlightPredicate(QDateTime::currentDateTime(), SearchCalendar::current()), scopes, limit,
            [](const FileItem&) { return true; }, false);
        auto first = query->firstResult(30);
        const SpotlightSnapshot snapshot = QCoro::waitFor(std::move(first));
        // An incomplete snapshot becomes a marker name instead of a short list. Otherwise a query
        // that had not finished could pass the row that expects no files at all.
        return snapshot.isComplete ? names(snapshot.items) : QStringList{QStringLiteral("(incomplete)")};
    }

private slots:
    void initTestCase()
    {
        m_home = std::make_unique<TestSupport::PrivateHome>(TestSupport::PrivateHome::Variables::homeOnly);
        QVERIFY(m_home->isValid());
        for (const char* dir : {"Desktop", "Documents", "Downloads", "Pictures", "Videos", "Music", "Applications"})
            QVERIFY(QDir().mkpath(home(dir)));
        m_defaults = std::make_unique<TestSupport::PrivateDefaults>();
        // The Desktop is left out of the library.
        m_defaults->setStringArray(QStringLiteral("library.disabledDefaultFolders"), {home("Desktop")});

        // The ages rise in steps of ten minutes down this list, so newest first is the order in
        // which the files are written here.
        write("Documents/Budget-2024.xlsx", 10);
        write("Documents/notes/budget-notes.txt", 20, "budget lines");
        write("Pictures/budget-chart.png", 30);
        write("Music/Budget Song.mp3", 40);
        write("Documents/quarterly.txt", 50, "The budget for the quarter.");
        write("Downloads/old-budget.pdf", 60);
        // The name contains "photos", but that phrase is read as a kind, so this text file must
        // not turn up among the pictures.
        write("Documents/photos-of-the-trip.txt", 70);
        write("Pictures/beach.jpg", 80);
        write("Documents/BUDGET-final.pdf", 90);
        write("Applications/budget-tool.desktop", 100);
        // Outside the library, and left out inside it.
        write("Desktop/budget-on-desktop.txt", 1);
        // The files to be left out are one minute old, newer than the others. If one slipped in it
        // would head the answer and show even in the row with a limit of 3.
        write("Elsewhere/budget-elsewhere.txt", 1);
        write("Documents/.hidden/budget-hidden.txt", 1);
        write("Documents/Tool.app/budget-in-package.txt", 1);

        // The store is made only after the files and the disabled folder are in place, so its
        // first load already sees both.
        m_store = makeStore(*m_defaults, answering(SpotlightHealth::healthy));
        QVERIFY(load(*m_store, std::chrono::milliseconds(kWait)));
        QCOMPARE(m_store->dataSource(), LibraryStore::DataSource::spotlight);
    }

    void cleanupTestCase()
    {
        // Torn down in reverse order of creation, because the store was built from the defaults
        // and works on files in the home.
        m_store.reset();
        m_defaults.reset();
        m_home.reset();
    }

    void answersAsTheQueryDoes_data()
    {
        QTest::addColumn<QString>("phrase");
        QTest::addColumn<int>("limit");
        QTest::addColumn<bool>("byName");
        QTest::addColumn<QStringList>("expected");

        // Newest first, from 10 to 100 minutes old. The quarterly file matches by its text alone,
        // and the application entry is expected without its .desktop suffix.
        const QStringList budget{"Budget-2024.xlsx", "budget-notes.txt", "budget-chart.png", "Budget Song.mp3",
                                 "quarterly.txt",    "old-budget.pdf",   "BUDGET-final.pdf", "budget-tool"};
        QTest::newRow("plain name") << "budget" << 100 << true << budget;
        QTest::newRow("upper case") << "BUDGET" << 100 << true << budget;
        QTest::newRow("mixed case") << "bUdGeT" << 100 << true << budget;
        QTest::newRow("limit below the matches") << "budget" << 3 << true << budget.mid(0, 3);
        // Both words have to match, which leaves one of the eight budget files.
        QTest::newRow("two words") << "budget chart" << 100 << true << QStringList{"budget-chart.png"};
        QTest::newRow("a word in a text only") << "lines" << 100 << true << QStringList{"budget-notes.txt"};
        QTest::newRow("nothing") << "wombat" << 100 << true << QStringList{};
        // A kind's word is a facet, not a name: the query answers.
        QTest::newRow("a name that is a kind")
            << "photos" << 100 << false << QStringList{"budget-chart.png", "beach.jpg"};
        QTest::newRow("a word and a type")
            << "budget pdf" << 100 << false << QStringList{"old-budget.pdf", "BUDGET-final.pdf"};
        // The picture, the song and the application drop out of the eight, leaving the
        // spreadsheet, the texts and the PDFs.
        QTest::newRow("a word and a kind") << "budget documents" << 100 << false
                                           << QStringList{"Budget-2024.xlsx", "budget-notes.txt", "quarterly.txt",
                                                          "old-budget.pdf", "BUDGET-final.pdf"};
        QTest::newRow("a word in a folder") << "budget in downloads" << 100 << false << QStringList{"old-budget.pdf"};
    }

    void answersAsTheQueryDoes()
    {
        QFETCH(QString, phrase);
        QFETCH(int, limit);
        QFETCH(bool, byName);
        QFETCH(QStringList, expected);
        const SearchFilter filter = NaturalQueryParser::parse(phrase);
        QCOMPARE(LibraryStore::searchesByName(filter), byName);
        if (byName) {
            // The names answer by themselves once the index knows the texts
            // (its background reader reads them after the crawl).
            const QStringList scopes = [&] {
                QStringList out;
                for (const QUrl& u : m_store->scopes().urls + LibraryScopes::applicationFolders())
                    out << u.toLocalFile();
                return out;
            }();
            const MetadataPredicate predicate =
                filter.spotlightPredicate(QDateTime::currentDateTime(), SearchCalendar::current());
            // An empty optional means the names cannot answer yet, while an empty list is a valid
            // answer. The row for "wombat" therefore passes this wait with a value that holds no
            // files.
            QTRY_VERIFY_WITH_TIMEOUT(IndexNameSearch::run(predicate, scopes, limit).has_value(), kWait);
            QCOMPARE(queryAnswer(filter, limit), expected);
        }
        auto search = m_store->performSearch(filter, limit);
        QCOMPARE(names(QCoro::waitFor(std::move(search))), expected);
    }
};

QTEST_GUILESS_MAIN(tst_LibraryNameSearch)
#include "tst_librarynamesearch.moc"
