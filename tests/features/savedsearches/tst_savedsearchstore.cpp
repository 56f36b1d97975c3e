/*
 * Checks how saved searches are turned into JSON, read back and kept in step with the settings.
 * The first tests work on the encoding alone: what goes in comes out equal, and a malformed entry
 * is dropped without harm to its neighbours. The others build a store on private settings, change
 * the list through the store or behind its back, and compare its items with the bytes under the
 * settings key. Loading leaves those bytes alone, while saving and removing rewrite them, and that
 * difference runs through the tests.
 */
#include "features/savedsearches/SavedSearch.h"
#include "features/savedsearches/SavedSearchStore.h"
#include "platform/defaults/UserDefaults.h"
#include "support/Deadline.h"
#include "support/TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

// The settings key the store reads and writes. It is spelled out here, so a renamed key, which
// would lose the lists users already have, makes these tests fail.
const QString kKey = QStringLiteral("search.saved");

// Sets each facet to something other than its default, so a facet forgotten in writing or reading
// makes the comparison fail. The upper size, 5000000000, is beyond 32 bits (4294967295 at most),
// and the text has curly quotes to take non-ASCII characters through the encoding.
SearchFilter fullFilter()
{
    SearchFilter f;
    f.text = QStringLiteral("invoice \u201Cq\u201D");
    f.category = FileCategory::documents;
    f.extensions = {QStringLiteral("pdf"), QStringLiteral("docx")};
    f.kindLabel = QStringLiteral("PDFs");
    f.date = DateFilter::lastDays(45);
    f.size = SizeFilter::between(1000000, 5000000000LL);
    f.source = QStringLiteral("gmail");
    f.folder = FolderScope::downloads;
    return f;
}

// Builds stored bytes without going through the store's own encoder, so reading is tested against
// JSON that the encoder did not make.
QByteArray json(const QJsonArray& a) { return QJsonDocument(a).toJson(QJsonDocument::Compact); }

// A complete entry that the reader accepts. The query is the name in lower case ("B" gives "b"),
// so a reader that mixed up the two fields would be noticed.
QJsonObject goodEntry(const QString& id, const QString& name)
{
    return QJsonObject{{"id", id},
                       {"name", name},
                       {"query", name.toLower()},
                       {"filter", QJsonObject{{"text", name}, {"extensions", QJsonArray{}}}}};
}

const QString kId1 = QStringLiteral("6F2B4A0E-1C3D-4E5F-8A9B-0C1D2E3F4A5B");
const QString kId2 = QStringLiteral("0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d"); // lower case reads too

} // namespace

// Qt Test runs the private slots in the order they are declared and takes the rows for a test from
// the slot of the same name ending in _data.
class tst_SavedSearchStore : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void roundTrip_data();
    void roundTrip();
    void writtenForm();
    void badEntry_data();
    void badEntry();

    void loadKeepsGoodEntries();
    void unreadableValue_data();
    void unreadableValue();
    void saveAppendsAndPersists();
    void relaunchRestoresList();
    void removeKeepsOthersInOrder();
    void removeAbsentRewritesList();
    void followsChangesMadeElsewhere();
    void followsChangesFromAnotherProcess();

private:
    std::unique_ptr<TestSupport::PrivateDefaults> m_defaults;
};

// Runs before each test and each data row, so each one starts with settings in which no list is
// stored.
void tst_SavedSearchStore::init() { m_defaults = std::make_unique<TestSupport::PrivateDefaults>(); }

void tst_SavedSearchStore::cleanup() { m_defaults.reset(); }

void tst_SavedSearchStore::roundTrip_data()
{
    QTest::addColumn<SavedSearch>("search");
    QTest::newRow("empty filter, empty query")
        << SavedSearch{QUuid::createUuid(), QStringLiteral("Search"), QString(), SearchFilter{}};
    QTest::newRow("every facet") << SavedSearch{QUuid::createUuid(), QStringLiteral("PDFs \u00B7 Past 45 days"),
                                                QStringLiteral("pdfs from gmail"), fullFilter()};
    SearchFilter older;
    older.date = DateFilter::olderThanDays(180);
    // 2147483647 * 4 is 8589934588 bytes. The LL makes the multiplication 64 bits wide; in 32 bits
    // it would overflow.
    older.size = SizeFilter::over(std::numeric_limits<qint32>::max() * 4LL);
    QTest::newRow("large byte count, non-ASCII name") << SavedSearch{
        QUuid::createUuid(), QStringLiteral("Alte Dateien \u00E4\u00F6 \U0001F4C1"), QStringLiteral("old"), older};
}

void tst_SavedSearchStore::roundTrip()
{
    QFETCH(SavedSearch, search);
    // Through the stored bytes, as a relaunch reads them.
    const QList<SavedSearch> back = SavedSearchStore::decode(SavedSearchStore::encode({search}));
    // Checked before first(), which must not be called on an empty list, and that is what a
    // refused entry would leave.
    QCOMPARE(back.size(), 1);
    QVERIFY(back.first() == search);
}

void tst_SavedSearchStore::writtenForm()
{
    const QUuid id = QUuid::fromString(kId1);
    const QJsonObject o = SavedSearch{id, QStringLiteral("n"), QStringLiteral("q"), SearchFilter{}}.toJson();
    // QJsonObject keeps its keys sorted, so the expected list is alphabetical and not in the order
    // of writing.
    QCOMPARE(o.keys(), (QStringList{"filter", "id", "name", "query"}));
    // QUuid writes lower case with braces by default, so the stored form has to be made on
    // purpose.
    QCOMPARE(o.value("id").toString(), kId1); // canonical, upper case
    // Facets that are not set are left out altogether, while text and extensions are written even
    // when empty. Reading relies on the text: a filter without it is refused below.
    QCOMPARE(o.value("filter").toObject(), (QJsonObject{{"text", ""}, {"extensions", QJsonArray{}}}));
}

// The rows after the first start from a good entry and spoil one thing, so a refusal can be put
// down to that one thing.
void tst_SavedSearchStore::badEntry_data()
{
    QTest::addColumn<QJsonValue>("entry");
    const QJsonObject good = goodEntry(kId1, QStringLiteral("A"));
    // Both helpers change a copy, which leaves the good entry whole for the next row.
    auto without = [&good](const char* key) {
        QJsonObject o = good;
        o.remove(QLatin1String(key));
        return QJsonValue(o);
    };
    auto with = [&good](const char* key, const QJsonValue& v) {
        QJsonObject o = good;
        o.insert(QLatin1String(key), v);
        return QJsonValue(o);
    };
    QTest::newRow("not an object") << QJsonValue(QStringLiteral("search"));
    QTest::newRow("no id") << without("id");
    QTest::newRow("no name") << without("name");
    QTest::newRow("no query") << without("query");
    QTest::newRow("no filter") << without("filter");
    // A null is a present key with an unusable value, so it is checked apart from the missing key
    // above.
    QTest::newRow("null filter") << with("filter", QJsonValue::Null);
    QTest::newRow("id is a number") << with("id", 42);
    // QUuid itself would read this one, braces being optional there. The stored form is stricter,
    // so a successful QUuid parse isn't enough to accept an id.
    QTest::newRow("id in braces") << with("id", QStringLiteral("{6F2B4A0E-1C3D-4E5F-8A9B-0C1D2E3F4A5B}"));
    // The last group has 11 digits where 12 are needed.
    QTest::newRow("id too short") << with("id", QStringLiteral("6F2B4A0E-1C3D-4E5F-8A9B-0C1D2E3F4A5"));
    QTest::newRow("id not hex") << with("id", QStringLiteral("6F2B4A0E-1C3D-4E5F-8A9B-0C1D2E3F4AZZ"));
    QTest::newRow("id without dashes") << with("id", QStringLiteral("6F2B4A0E1C3D4E5F8A9B0C1D2E3F4A5B"));
    // Worth a row of its own because "$" in a regular expression also matches just before a final
    // newline.
    QTest::newRow("id trailing newline") << with("id", kId1 + QLatin1Char('\n'));
    QTest::newRow("name is null") << with("name", QJsonValue::Null);
    QTest::newRow("filter without text") << with("filter", QJsonObject{{"extensions", QJsonArray{}}});
    QTest::newRow("filter with unknown folder")
        << with("filter", QJsonObject{{"text", ""}, {"extensions", QJsonArray{}}, {"folder", "Desktop"}});
    // A date filter is one case, named by its key. With two keys there is no telling which is
    // meant, so the whole entry is refused.
    QTest::newRow("filter with two date cases")
        << with("filter",
                QJsonObject{{"text", ""},
                            {"extensions", QJsonArray{}},
                            {"date", QJsonObject{{"today", QJsonObject{}}, {"yesterday", QJsonObject{}}}}});
}

// A bad entry between two good ones is skipped; the good ones load in order.
void tst_SavedSearchStore::badEntry()
{
    QFETCH(QJsonValue, entry);
    QVERIFY(!SavedSearch::fromJson(entry));
    const QList<SavedSearch> loaded = SavedSearchStore::decode(
        json(QJsonArray{goodEntry(kId1, QStringLiteral("A")), entry, goodEntry(kId2, QStringLiteral("B"))}));
    // Two, not three or one: the bad entry is gone and reading went on after it. The second id is
    // stored in lower case and still gives the same QUuid.
    QCOMPARE(loaded.size(), 2);
    QCOMPARE(loaded[0].id, QUuid::fromString(kId1));
    QCOMPARE(loaded[1].id, QUuid::fromString(kId2));
    QCOMPARE(loaded[1].name, QStringLiteral("B"));
    QCOMPARE(loaded[1].query, QStringLiteral("b"));
    QCOMPARE(loaded[1].filter.text, QStringLiteral("B"));
}

void tst_SavedSearchStore::loadKeepsGoodEntries()
{
    // B comes before A, so the checks below would catch a store that sorted its list by name.
    const QByteArray stored = json(QJsonArray{QJsonObject{{"id", "nope"}}, goodEntry(kId2, QStringLiteral("B")),
                                              goodEntry(kId1, QStringLiteral("A"))});
    m_defaults->setData(kKey, stored);
    SavedSearchStore store(*m_defaults);
    QCOMPARE(store.items().size(), 2);
    QCOMPARE(store.items()[0].name, QStringLiteral("B"));
    QCOMPARE(store.items()[1].name, QStringLiteral("A"));
    // Loading leaves the stored value as it was.
    QCOMPARE(m_defaults->data(kKey), std::optional<QByteArray>(stored));
}

void tst_SavedSearchStore::unreadableValue_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::newRow("not JSON") << QVariant(QByteArray("[{\"id\": "));
    // Turns "[]" into "{}", which is valid JSON with the wrong outermost type.
    QTest::newRow("JSON object, not array") << QVariant(json(QJsonArray{}).replace('[', '{').replace(']', '}'));
    QTest::newRow("empty data") << QVariant(QByteArray());
    // The text itself is a readable list, but it is stored as a string. Only a value stored as
    // data is read.
    QTest::newRow("string instead of data") << QVariant(QString::fromUtf8(json(QJsonArray{goodEntry(kId1, "A")})));
    QTest::newRow("number") << QVariant(qint64(7));
}

void tst_SavedSearchStore::unreadableValue()
{
    QFETCH(QVariant, stored);
    m_defaults->setValue(kKey, stored);
    // Read back from the settings, so that the later comparison is between two values that took
    // the same path.
    const QVariant before = m_defaults->value(kKey);
    SavedSearchStore store(*m_defaults);
    QVERIFY(store.items().isEmpty());
    QCOMPARE(m_defaults->value(kKey), before);
    // The store keeps working: the first save writes a readable list.
    store.save(QStringLiteral("n"), QString(), fullFilter());
    QCOMPARE(SavedSearchStore::decode(m_defaults->data(kKey).value_or(QByteArray())), store.items());
}

void tst_SavedSearchStore::saveAppendsAndPersists()
{
    SavedSearchStore store(*m_defaults);
    QSignalSpy changed(&store, &SavedSearchStore::itemsChanged);
    store.save(QStringLiteral("invoices"), QStringLiteral("invoices"), fullFilter());
    // The same search saved twice makes two entries: nothing is merged, each gets an id of its
    // own, and each save signals once.
    store.save(QStringLiteral("invoices"), QStringLiteral("invoices"), fullFilter());
    QCOMPARE(changed.count(), 2);
    QCOMPARE(store.items().size(), 2);
    QVERIFY(store.items()[0].id != store.items()[1].id);
    QVERIFY(!store.items()[0].id.isNull());
    QCOMPARE(store.items()[1].filter, fullFilter());
    QCOMPARE(store.search(store.items()[1].id), std::optional<SavedSearch>(store.items()[1]));
    QVERIFY(!store.search(QUuid::createUuid()));

    const QJsonDocument doc = QJsonDocument::fromJson(m_defaults->data(kKey).value_or(QByteArray()));
    QVERIFY(doc.isArray());
    QCOMPARE(doc.array().size(), 2);
    // Looks at the stored JSON directly. Comparing through decode would not notice an id written
    // in lower case, since that reads too.
    QCOMPARE(doc.array()[0].toObject().value("id").toString(),
             store.items()[0].id.toString(QUuid::WithoutBraces).toUpper());
}

void tst_SavedSearchStore::relaunchRestoresList()
{
    QList<SavedSearch> before;
    {
        SavedSearchStore store(*m_defaults);
        store.save(QStringLiteral("first"), QStringLiteral("q1"), SearchFilter{});
        store.save(QStringLiteral("second"), QString(), fullFilter());
        SearchFilter text;
        text.text = QStringLiteral("x");
        store.save(QStringLiteral("third"), QStringLiteral("q3"), text);
        // Copied out because the store ends with this block, as it would when the program quits.
        before = store.items();
    }
    // Puts pending settings into the file before a second settings object opens it; without this
    // the new one might read an older state.
    m_defaults->flush();
    UserDefaults reopened(m_defaults->filePath());
    SavedSearchStore store(reopened);
    QCOMPARE(store.items(), before);
}

void tst_SavedSearchStore::removeKeepsOthersInOrder()
{
    SavedSearchStore store(*m_defaults);
    for (const char* name : {"a", "b", "c"})
        store.save(QLatin1String(name), QString(), SearchFilter{});
    // A copy of the id, not a reference into the list that remove() is about to change.
    const QUuid middle = store.items()[1].id;
    // Attached only after the three saves, so the count is that of the removal alone.
    QSignalSpy changed(&store, &SavedSearchStore::itemsChanged);
    store.remove(middle);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(store.items().size(), 2);
    QCOMPARE(store.items()[0].name, QStringLiteral("a"));
    QCOMPARE(store.items()[1].name, QStringLiteral("c"));
    QVERIFY(!store.search(middle));
    QCOMPARE(SavedSearchStore::decode(m_defaults->data(kKey).value_or(QByteArray())), store.items());
}

void tst_SavedSearchStore::removeAbsentRewritesList()
{
    // An unreadable entry is dropped when the list is next written.
    m_defaults->setData(kKey, json(QJsonArray{goodEntry(kId1, "A"), QJsonObject{{"id", kId2}}}));
    SavedSearchStore store(*m_defaults);
    const QList<SavedSearch> before = store.items();
    // An id that no entry has leaves the items as they were, yet the list is still written. That
    // write is what clears the unreadable entry out of the settings.
    store.remove(QUuid::createUuid());
    QCOMPARE(store.items(), before);
    QCOMPARE(m_defaults->data(kKey), std::optional<QByteArray>(SavedSearchStore::encode(before)));
}

void tst_SavedSearchStore::followsChangesMadeElsewhere()
{
    // Two stores on one settings object: a change made through either has to reach the other
    // without a reload being asked for.
    SavedSearchStore a(*m_defaults);
    SavedSearchStore b(*m_defaults);
    QSignalSpy changedA(&a, &SavedSearchStore::itemsChanged);
    QSignalSpy changedB(&b, &SavedSearchStore::itemsChanged);
    b.save(QStringLiteral("from b"), QString(), fullFilter());
    QCOMPARE(changedB.count(), 1); // its own write is not read back as a second change
    QCOMPARE(changedA.count(), 1);
    QCOMPARE(a.items(), b.items());

    // Removing the key empties both lists, so a missing value counts as an empty list and not as a
    // reason to keep the old one.
    m_defaults->remove(kKey);
    QVERIFY(a.items().isEmpty());
    QVERIFY(b.items().isEmpty());
}

void tst_SavedSearchStore::followsChangesFromAnotherProcess()
{
    SavedSearchStore store(*m_defaults);
    // A second settings object on the same file stands for another process.
    UserDefaults other(m_defaults->filePath());
    other.setData(kKey, json(QJsonArray{goodEntry(kId1, QStringLiteral("elsewhere"))}));
    // Word of the change comes in through the event loop, which this macro keeps running while it
    // waits; a plain comparison here would be too early.
    QTRY_COMPARE_WITH_TIMEOUT(store.items().size(), 1, TestSupport::kDeadlineMs);
    QCOMPARE(store.items()[0].name, QStringLiteral("elsewhere"));
}

// Nothing here needs a window, so a core application without a display is enough. It still brings
// the event loop that the test above waits on.
QTEST_GUILESS_MAIN(tst_SavedSearchStore)
#include "tst_savedsearchstore.moc"
