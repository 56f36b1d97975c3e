#include "core/hooks/FeatureRegistry.h"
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
class FakeTextIndex : public TextIndexing {
public:
    QList<QUrl> answer;
    QStringList queries;
    QList<int> limits;

    bool isEnabled() const override { return true; }
    bool isIndexing() const override { return false; }
    void start(LibraryStore*) override {}
    QCoro::Task<QList<QUrl>> search(QString query, int limit) override
    {
        queries.append(query);
        limits.append(limit);
        co_return answer;
    }
    QCoro::Task<> refreshStats() override { co_return; }
    QCoro::Task<std::optional<QString>> indexedText(QUrl) override { co_return std::nullopt; }
};

FakeTextIndex& fakeIndex()
{
    static FakeTextIndex index;
    return index;
}

} // namespace

// The library search merges the files whose recognised text matches.
class tst_LibraryTextSearch : public QObject, TestSupport::WindowFixture {
    Q_OBJECT

    QString home(const QString& rel) const { return m_home->filePath(rel); }

private slots:
    void initTestCase()
    {
        FeatureRegistry::setMaker([] { return new FeatureRegistry(&fakeIndex(), nullptr, nullptr, nullptr, nullptr, nullptr); });
        QCOMPARE(FeatureRegistry::shared().textIndex, &fakeIndex());

        QVERIFY(makeHome());
        for (const char* dir : {"Desktop", "Documents", "Downloads", "Pictures", "Videos", "Music"})
            QVERIFY(QDir().mkpath(home(QLatin1String(dir))));
        // One file named after the word, and pictures whose word is only in
        // their text.
        TestSupport::writeFile(home("Documents/quokka notes.txt"), "x");
        TestSupport::writeFile(home("Pictures/receipt.png"), "png");
        TestSupport::writeFile(home("Pictures/Screenshots/shot.png"), "png");
        TestSupport::writeFile(home("Documents/letter.pdf"), "pdf");
        // Walk mode (the fixture's store): the search filters the last folder walk.
        makeWindow({.state = false});
        QVERIFY(StoreTestSupport::load(*m_store));
    }
    void cleanupTestCase() { dropWindow(); }

    void init()
    {
        fakeIndex().queries.clear();
        fakeIndex().limits.clear();
        fakeIndex().answer.clear();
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
        QTest::newRow("a vanished file is dropped")
            << QStringList{"Pictures/gone.png", "Pictures/receipt.png"} << std::optional<FileCategory>()
            << QStringList{"quokka notes.txt", "receipt.png"};
        QTest::newRow("the other facets still apply")
            << QStringList{"Pictures/receipt.png", "Documents/letter.pdf"} << std::optional<FileCategory>(FileCategory::images)
            << QStringList{"receipt.png"};
    }
    void textHitsAreMerged()
    {
        QFETCH(QStringList, hits);
        QFETCH(std::optional<FileCategory>, category);
        QFETCH(QStringList, expected);
        for (const QString& h : hits)
            fakeIndex().answer.append(QUrl::fromLocalFile(home(h)));
        SearchFilter filter;
        filter.text = QStringLiteral("quokka");
        filter.category = category;
        auto search = m_store->performSearch(filter, 50);
        const QList<FileItem> found = QCoro::waitFor(std::move(search));
        QCOMPARE(StoreTestSupport::names(found), expected);
        // The query goes to the index as it was typed, for at most 200 files.
        QCOMPARE(fakeIndex().queries, QStringList{"quokka"});
        QCOMPARE(fakeIndex().limits, QList<int>{200});
    }

    void noTextNoIndex()
    {
        fakeIndex().answer = {QUrl::fromLocalFile(home("Pictures/receipt.png"))};
        SearchFilter filter;
        filter.category = FileCategory::documents;
        auto search = m_store->performSearch(filter, 50);
        const QList<FileItem> found = QCoro::waitFor(std::move(search));
        QVERIFY(!StoreTestSupport::names(found).contains(QStringLiteral("receipt.png")));
        QVERIFY(fakeIndex().queries.isEmpty());
    }
};

QTEST_MAIN(tst_LibraryTextSearch)
#include "tst_librarytextsearch.moc"
