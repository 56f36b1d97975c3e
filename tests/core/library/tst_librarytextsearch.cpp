/*
 * Runs the library store's search with a fake text index behind it and checks how the index's hits
 * join the files matched by name. initTestCase installs the fake through the core hook, fills a
 * private home with four files and loads the store. Each search then goes through performSearch,
 * which awaits the fake's coroutine, and the names found are compared along with the query and
 * limit the fake recorded. One fake serves the whole class, so its records have to be wiped
 * between runs.
 */
#include "core/hooks/CoreHooks.h"
#include "core/library/LibraryStore.h"
#include "core/search/SearchFilter.h"
#include "platform/defaults/UserDefaults.h"
#include "support/TestSupport.h"
#include "support/WindowFixture.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QtTest>

Q_DECLARE_METATYPE(std::optional<FileCategory>)

namespace {

// A text index that answers every query with the files it is given.
struct FakeTextIndex {
    QList<QUrl> answer;
    QStringList queries;
    QList<int> limits;

    QCoro::Task<QList<QUrl>> search(QString query, int limit)
    {
        queries.append(query);
        limits.append(limit);
        // The limit is recorded but not applied, so the whole answer comes back whatever it says.
        co_return answer;
    }
};

} // namespace

// The library search merges the files whose recognised text matches.
class tst_LibraryTextSearch : public QObject, TestSupport::WindowFixture {
    Q_OBJECT

    FakeTextIndex m_index;
    // Held as a member so that the override outlives initTestCase and stays in place for every
    // test, until cleanupTestCase resets it.
    std::unique_ptr<CoreHooks::Override> m_hooks;
    QString home(const QString& rel) const { return m_home->filePath(rel); }

private slots:
    void initTestCase()
    {
        // The text index reaches the library's search through the core's hook.
        m_hooks = std::make_unique<CoreHooks::Override>([this](CoreHooks& h) {
            h.textSearch = [this](QString query, int limit) { return m_index.search(std::move(query), limit); };
        });

        QVERIFY(makeHome());
        for (const char* dir : {"Desktop", "Documents", "Downloads", "Pictures", "Videos", "Music"})
            QVERIFY(QDir().mkpath(home(QLatin1String(dir))));
        // One file named after the word, and pictures whose word is only in
        // their text.
        TestSupport::writeFile(home("Documents/quokka notes.txt"), "x");
        TestSupport::writeFile(home("Pictures/receipt.png"), "png");
        TestSupport::writeFile(home("Pictures/Screenshots/shot.png"), "png");
        // Neither the name nor the bytes hold "quokka", so only a hit from the index can bring
        // this file into the results.
        TestSupport::writeFile(home("Documents/letter.pdf"), "pdf");
        // Walk mode (the fixture's store): the search filters the last folder walk.
        makeWindow({.state = false});
        QVERIFY(StoreTestSupport::load(*m_store));
    }
    void cleanupTestCase()
    {
        // Teardown mirrors set-up: the hook went in before the window was made, so it is lifted
        // after the window is gone.
        dropWindow();
        m_hooks.reset();
    }

    void init()
    {
        // Qt Test calls init before each data row too. Without the wipe, the second row would see
        // two queries where exactly one is expected.
        m_index.queries.clear();
        m_index.limits.clear();
        m_index.answer.clear();
    }

    void textHitsAreMerged_data()
    {
        QTest::addColumn<QStringList>("hits");
        QTest::addColumn<std::optional<FileCategory>>("category");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("appended after the name matches")
            << QStringList{"Pictures/receipt.png", "Documents/letter.pdf"} << std::optional<FileCategory>()
            << QStringList{"quokka notes.txt", "receipt.png", "letter.pdf"};
        QTest::newRow("a name match is not listed twice")
            << QStringList{"Documents/quokka notes.txt", "Pictures/receipt.png"} << std::optional<FileCategory>()
            << QStringList{"quokka notes.txt", "receipt.png"};
        // gone.png is never written to disk, so the index names a file that does not exist.
        QTest::newRow("a vanished file is dropped")
            << QStringList{"Pictures/gone.png", "Pictures/receipt.png"} << std::optional<FileCategory>()
            << QStringList{"quokka notes.txt", "receipt.png"};
        // The images facet removes letter.pdf, a text hit, and also quokka notes.txt, which
        // matches by name.
        QTest::newRow("the other facets still apply")
            << QStringList{"Pictures/receipt.png", "Documents/letter.pdf"}
            << std::optional<FileCategory>(FileCategory::images) << QStringList{"receipt.png"};
    }
    void textHitsAreMerged()
    {
        QFETCH(QStringList, hits);
        QFETCH(std::optional<FileCategory>, category);
        QFETCH(QStringList, expected);
        // Rows hold paths relative to the home, because its location is only known at run time.
        for (const QString& h : hits)
            m_index.answer.append(QUrl::fromLocalFile(home(h)));
        SearchFilter filter;
        filter.text = QStringLiteral("quokka");
        filter.category = category;
        auto search = m_store->performSearch(filter, 50);
        const QList<FileItem> found = QCoro::waitFor(std::move(search));
        QCOMPARE(StoreTestSupport::names(found), expected);
        // The query goes to the index as it was typed, for at most 200 files.
        QCOMPARE(m_index.queries, QStringList{"quokka"});
        // The caller's own limit of 50 is not what reaches the index.
        QCOMPARE(m_index.limits, QList<int>{200});
    }

    void noTextNoIndex()
    {
        // The fake would offer receipt.png if asked. The documents facet could hide that picture
        // by itself, so the empty query list below is what shows that a search without text leaves
        // the index alone.
        m_index.answer = {QUrl::fromLocalFile(home("Pictures/receipt.png"))};
        SearchFilter filter;
        filter.category = FileCategory::documents;
        auto search = m_store->performSearch(filter, 50);
        const QList<FileItem> found = QCoro::waitFor(std::move(search));
        QVERIFY(!StoreTestSupport::names(found).contains(QStringLiteral("receipt.png")));
        QVERIFY(m_index.queries.isEmpty());
    }
};

QTEST_MAIN(tst_LibraryTextSearch)
#include "tst_librarytextsearch.moc"
