/*
 * Checks the application state object and the value types it holds: its defaults, settings read
 * from and written to a private defaults store, change signals, toast timing, sidebar identifiers
 * and sort orders. Most tests build an AppState on the defaults made by init, act on it and
 * compare its getters, its signals or the stored keys. The sort tests need no state: they pick
 * files by name from a shared pool and compare the names that come back. Many tests are data
 * driven, with a _data method supplying the rows its partner fetches.
 */
#include "core/model/AppState.h"
#include "platform/defaults/UserDefaults.h"
#include "support/TestSupport.h"

#include <QMetaProperty>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

// A fixed instant in UTC, so that dates in the pool depend neither on the clock nor on the
// machine's time zone.
const QDateTime kBase(QDate(2024, 3, 1), QTime(12, 0), Qt::UTC);

// Days are counted from kBase: an addedDay of 9 gives noon UTC on 10 March 2024. A day left out
// leaves that date as fromPath set it.
FileItem file(const QString& name, qint64 size = 0, std::optional<int> addedDay = std::nullopt,
              std::optional<int> modifiedDay = std::nullopt)
{
    FileItem item = FileItem::fromPath(QStringLiteral("/library/") + name);
    item.size = size;
    if (addedDay)
        item.dateAdded = kBase.addDays(*addedDay);
    if (modifiedDay)
        item.modified = kBase.addDays(*modifiedDay);
    return item;
}

// The files the sort cases pick from, by name.
const QHash<QString, FileItem>& pool()
{
    // Built on the first call and shared from then on. Callers get a const reference, so no test
    // can change the files another one uses.
    static const QHash<QString, FileItem> items = [] {
        QHash<QString, FileItem> h;
        for (const FileItem& f : {
                 // The twins share size 50 and day 3, so they tie under both date and size and
                 // only their names can order them.
                 file("old.txt", 10, 1),
                 file("mid.txt", 30, 5),
                 file("new.txt", 20, 9),
                 file("twinA.txt", 50, 3),
                 file("twinB.txt", 50, 3),
                 file("modifiedOnly.txt", 1, std::nullopt, 7), // effective date from `modified`
                 file("addedBeatsModified.txt", 1, 2, 99),     // dateAdded wins over a later modified
                 file("undated.txt", 5),
                 file("File 2"),
                 file("File 10"),
                 file("apple"),
                 file("Banana"),
                 file("B.pdf"),
                 file("a.PDF"),
                 file("c.doc"),
                 file("noext"),
             })
            h.insert(f.name, f);
        return h;
    }();
    return items;
}

// Keeps the order of the names given, which the sort rows rely on for their input. A name the pool
// lacks yields a default-constructed item, not an error, so spell names exactly as in the pool.
QList<FileItem> filesNamed(const QStringList& names)
{
    QList<FileItem> out;
    for (const QString& n : names)
        out.append(pool().value(n));
    return out;
}

QStringList namesOf(const QList<FileItem>& items)
{
    QStringList out;
    for (const FileItem& i : items)
        out.append(i.name);
    return out;
}

} // namespace

class tst_AppState : public QObject {
    Q_OBJECT

    std::unique_ptr<TestSupport::PrivateDefaults> m_defaults;

private slots:
    // Runs before every test function and every data row, so a value stored by one never shows up
    // in the next. The states are locals of the tests and are gone before cleanup drops the store
    // they were built on.
    void init() { m_defaults = std::make_unique<TestSupport::PrivateDefaults>(); }
    void cleanup() { m_defaults.reset(); }

    void firstLaunchState()
    {
        AppState state(*m_defaults);
        QCOMPARE(state.selection(), std::optional(SidebarItem::home()));
        QVERIFY(state.selectedFileIDs().isEmpty());
        QVERIFY(!state.showInspector());
        QCOMPARE(state.searchFilter(), SearchFilter());
        QVERIFY(!state.toast());
        QVERIFY(state.trashCandidates().isEmpty());
        QCOMPARE(state.viewMode(), ViewMode::grid);
        QCOMPARE(state.sortKey(), SortKey::date);
        QVERIFY(!state.sortAscending());
        QCOMPARE(state.gridSize(), 150.0);
        // Reading the settings writes nothing back.
        for (const QString& key :
             {AppState::viewModeKey, AppState::sortKeyKey, AppState::sortAscendingKey, AppState::gridSizeKey})
            QVERIFY2(!m_defaults->contains(key), qPrintable(key));
    }

    // Each row stores one raw value under one key and names the property that should reflect it. A
    // value of the wrong type or out of range must give the first-launch default: grid, date,
    // false or 150.
    void storedSettings_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QString>("property");
        QTest::addColumn<QVariant>("expected");

        const QString vm = AppState::viewModeKey, sk = AppState::sortKeyKey, sa = AppState::sortAscendingKey,
                      gs = AppState::gridSizeKey;
        // The constant is wrapped in ViewMode so that the QVariant holds the type the property
        // returns. Variants of different types would not compare as intended.
        QTest::newRow("viewMode list") << vm << QVariant("list") << "viewMode"
                                       << QVariant::fromValue(ViewMode(ViewMode::list));
        // Stored words are matched with their case: "List" is not "list", so the view falls back
        // to grid.
        QTest::newRow("viewMode List") << vm << QVariant("List") << "viewMode"
                                       << QVariant::fromValue(ViewMode(ViewMode::grid));
        QTest::newRow("viewMode other word")
            << vm << QVariant("tiles") << "viewMode" << QVariant::fromValue(ViewMode(ViewMode::grid));
        QTest::newRow("viewMode not a string")
            << vm << QVariant(true) << "viewMode" << QVariant::fromValue(ViewMode(ViewMode::grid));
        QTest::newRow("sortKey name") << sk << QVariant("name") << "sortKey"
                                      << QVariant::fromValue(SortKey(SortKey::name));
        QTest::newRow("sortKey kind") << sk << QVariant("kind") << "sortKey"
                                      << QVariant::fromValue(SortKey(SortKey::kind));
        QTest::newRow("sortKey Name") << sk << QVariant("Name") << "sortKey"
                                      << QVariant::fromValue(SortKey(SortKey::date));
        // A number is not taken as an index into the sort keys. Only the key's word counts, so 2
        // gives date.
        QTest::newRow("sortKey number") << sk << QVariant(2) << "sortKey"
                                        << QVariant::fromValue(SortKey(SortKey::date));
        QTest::newRow("sortAscending true") << sa << QVariant(true) << "sortAscending" << QVariant(true);
        // Only a real boolean is accepted. The text "true" is not converted and leaves the
        // default, false.
        QTest::newRow("sortAscending as text") << sa << QVariant("true") << "sortAscending" << QVariant(false);
        QTest::newRow("gridSize 40") << gs << QVariant(40.0) << "gridSize" << QVariant(40.0);
        // Large sizes are kept as stored: 1000 is not cut down to some maximum, just as 40 above
        // is not raised to a minimum.
        QTest::newRow("gridSize 1000") << gs << QVariant(1000.0) << "gridSize" << QVariant(1000.0);
        // An integer is still a number, so 200 is read as 200.0, unlike the text "80" below, which
        // gives 150.
        QTest::newRow("gridSize integer") << gs << QVariant(qint64(200)) << "gridSize" << QVariant(200.0);
        // Zero and negative sizes count as no size at all and give 150, rather than being moved to
        // the nearest allowed value.
        QTest::newRow("gridSize 0") << gs << QVariant(0.0) << "gridSize" << QVariant(150.0);
        QTest::newRow("gridSize -20") << gs << QVariant(-20.0) << "gridSize" << QVariant(150.0);
        QTest::newRow("gridSize as text") << gs << QVariant("80") << "gridSize" << QVariant(150.0);
    }
    void storedSettings()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, stored);
        QFETCH(QString, property);
        QFETCH(QVariant, expected);
        // Must come before the state is built, so that the value is already there when the state
        // reads its settings.
        m_defaults->setValue(key, stored);
        AppState state(*m_defaults);
        // Reading through the Qt property by name lets one body serve settings of different types.
        QCOMPARE(state.property(qPrintable(property)), expected);
    }

    // Every field: a different value tells observers once; the same value again tells nobody.
    void notifiesOnlyOnChange_data()
    {
        // Every value here has to differ from what a new state holds, such as 220 against the
        // default grid size of 150. An equal value would send no signal and the first count of 1
        // would fail. A new observable field needs a row here.
        QTest::addColumn<QString>("property");
        QTest::addColumn<QVariant>("value");

        SearchFilter filter;
        filter.text = QStringLiteral("invoice");
        QTest::newRow("selection") << "selection" << QVariant::fromValue(std::optional(SidebarItem::downloads()));
        QTest::newRow("selection none") << "selection" << QVariant::fromValue(std::optional<SidebarItem>());
        QTest::newRow("selectedFileIDs") << "selectedFileIDs" << QVariant::fromValue(QSet<QString>{"/a", "/b"});
        QTest::newRow("showInspector") << "showInspector" << QVariant(true);
        QTest::newRow("searchFilter") << "searchFilter" << QVariant::fromValue(filter);
        // The id is made once, when the row is built, so both writes carry the same toast and the
        // second one counts as no change.
        QTest::newRow("toast") << "toast"
                               << QVariant::fromValue(
                                      std::optional(AppState::Toast{QUuid::createUuid(), "Moved", "trash"}));
        QTest::newRow("trashCandidates") << "trashCandidates"
                                         << QVariant::fromValue(filesNamed({"old.txt", "new.txt"}));
        QTest::newRow("viewMode") << "viewMode" << QVariant::fromValue(ViewMode(ViewMode::list));
        QTest::newRow("sortKey") << "sortKey" << QVariant::fromValue(SortKey(SortKey::size));
        QTest::newRow("sortAscending") << "sortAscending" << QVariant(true);
        QTest::newRow("gridSize") << "gridSize" << QVariant(220.0);
    }
    void notifiesOnlyOnChange()
    {
        QFETCH(QString, property);
        QFETCH(QVariant, value);
        AppState state(*m_defaults);
        if (property == QLatin1String("selection") && !value.value<std::optional<SidebarItem>>())
            state.setSelection(SidebarItem::search()); // start from a present selection

        // A property name that does not exist gives index -1 and an invalid QMetaProperty, which
        // the next check catches before its notify signal is used.
        const QMetaProperty prop =
            state.metaObject()->property(state.metaObject()->indexOfProperty(qPrintable(property)));
        QVERIFY(prop.isValid());
        // Attached after the starting selection is set, so that change is not counted.
        QSignalSpy spy(&state, prop.notifySignal());
        QVERIFY(prop.write(&state, value));
        QCOMPARE(spy.count(), 1);
        QCOMPARE(prop.read(&state), value);
        // The second write succeeds as well, but the count stays at 1 because the value is equal
        // to the one held.
        QVERIFY(prop.write(&state, value));
        QCOMPARE(spy.count(), 1);
    }

    void equalValuesAreStoredSilently()
    {
        AppState state(*m_defaults);

        // File records compare by path, size, modification date and name only; a
        // record that differs elsewhere is equal, yet the new one is kept.
        FileItem a = pool().value("old.txt");
        state.setTrashCandidates({a});
        // The spy starts after the first assignment, so it only sees what the equal record causes.
        QSignalSpy trashSpy(&state, &AppState::trashCandidatesChanged);
        FileItem a2 = a;
        a2.categories = FileCategorySet{FileCategory::documents, FileCategory::screenshots};
        state.setTrashCandidates({a2});
        QCOMPARE(trashSpy.count(), 0);
        // Silence must not mean that the assignment was skipped: the categories come from a2, so
        // the list was replaced although no signal went out.
        QCOMPARE(state.trashCandidates().first().categories, a2.categories);
    }

    void persistedFieldsWriteOnEveryAssignment()
    {
        AppState state(*m_defaults);
        QSignalSpy spy(&state, &AppState::viewModeChanged);
        // The key is absent on first launch, so finding "grid" stored below shows that this
        // assignment wrote it even though nothing changed.
        state.setViewMode(ViewMode::grid); // the current value
        QCOMPARE(spy.count(), 0);
        QCOMPARE(m_defaults->string(AppState::viewModeKey), std::optional<QString>("grid"));

        state.setSortKey(SortKey::kind);
        state.setSortAscending(true);
        state.setGridSize(64);
        QCOMPARE(m_defaults->string(AppState::sortKeyKey), std::optional<QString>("kind"));
        QCOMPARE(m_defaults->boolValue(AppState::sortAscendingKey), std::optional<bool>(true));
        QCOMPARE(m_defaults->doubleValue(AppState::gridSizeKey), std::optional<double>(64));

        // A new state reads back what was written.
        AppState again(*m_defaults);
        // Reads through a second state on the same defaults, so the values can only have come from
        // the store and not from the first object's memory.
        QCOMPARE(again.sortKey(), SortKey::kind);
        QVERIFY(again.sortAscending());
        QCOMPARE(again.gridSize(), 64.0);
    }

    void toastReplacedAndExpires()
    {
        AppState state(*m_defaults);
        QSignalSpy spy(&state, &AppState::toastChanged);

        state.showToast(QStringLiteral("Moved 1 file to the Trash"), QStringLiteral("trash"), 2.5);
        QVERIFY(state.toast());
        // Copied out now, because the next showToast replaces the toast this id belongs to.
        const QUuid first = state.toast()->id;
        // The same message again is a new toast, so observers hear of it.
        state.showToast(QStringLiteral("Moved 1 file to the Trash"), QStringLiteral("trash"), 60);
        QCOMPARE(spy.count(), 2);
        QVERIFY(state.toast()->id != first);
        // The newer toast has its own time, which the first one's does not cut.
        QCOMPARE(state.toastDuration(), 60000);

        // A toast disappears by itself once its time is up.
        state.showToast(QStringLiteral("Done"), QStringLiteral("checkmark"), 0.05);
        // The 0.05 seconds asked for is below the reading time, so the toast stays longer than
        // that. The "no time asked" row puts the same message at 2500 to 3000 ms, which fits the
        // five seconds QTRY_VERIFY waits by default. Raising the minimum stay beyond that would
        // make this check time out.
        QTRY_VERIFY(!state.toast());
    }

    // A toast stays at least as long as it takes to read: a few seconds plus
    // its length, whatever shorter time its caller gave.
    void toastStaysLongEnoughToRead_data()
    {
        // Times are asked for in seconds, while toastDuration answers in milliseconds. Each row
        // gives a range, so the exact reading speed can be tuned without touching the rows.
        QTest::addColumn<QString>("message");
        QTest::addColumn<double>("asked");
        QTest::addColumn<int>("atLeast"); // ms
        QTest::addColumn<int>("atMost");  // ms
        QTest::newRow("short, as asked") << "Moved to Trash" << 2.5 << 2500 << 3500;
        // The same 2.5 seconds as in the row above, but the length of the message now decides: the
        // toast must get at least 7000 ms.
        QTest::newRow("a sentence of 70 characters")
            << "Couldn\u2019t open \u201cquarterly-report.pages\u201d: no application opens this kind of file" << 2.5
            << 7000 << 9500;
        // Both bounds are 8000, so a time longer than the reading time is used exactly, with
        // nothing added to it.
        QTest::newRow("a longer time asked stays") << "Done" << 8.0 << 8000 << 8000;
        // A negative time stands for no wish of the caller and leaves just the reading time of a
        // short message.
        QTest::newRow("no time asked") << "Done" << -1.0 << 2500 << 3000;
    }
    void toastStaysLongEnoughToRead()
    {
        QFETCH(QString, message);
        QFETCH(double, asked);
        QFETCH(int, atLeast);
        QFETCH(int, atMost);
        AppState state(*m_defaults);
        state.showToast(message, QStringLiteral("trash"), asked);
        // The message prints the actual duration, since a failed range check alone would not tell
        // which bound was missed.
        QVERIFY2(state.toastDuration() >= atLeast && state.toastDuration() <= atMost,
                 qPrintable(QString::number(state.toastDuration())));
    }

    // While the pointer is over a toast it stays; let go after its time, it
    // stays a moment more, then goes.
    void aHeldToastStays()
    {
        // Calls toastTimeUp directly instead of waiting for the timer, so the order of holding,
        // expiry and release is exact and the test does not sleep.
        AppState state(*m_defaults);
        state.showToast(QStringLiteral("Couldn\u2019t open \u201ca.pages\u201d"), QStringLiteral("trash"), 2.5);
        state.holdToast(true);
        // The time runs out while the toast is held. It stays, but the expiry is remembered and
        // decides what the release does.
        state.toastTimeUp();
        QVERIFY(state.toast());
        state.holdToast(false);
        QVERIFY(state.toast());
        // After a late release the duration is the linger time, no longer the toast's own, and the
        // next expiry removes it.
        QCOMPARE(state.toastDuration(), int(AppState::lingerSeconds * 1000));
        state.toastTimeUp();
        QVERIFY(!state.toast());

        // Let go before its time: it keeps its own time.
        state.showToast(QStringLiteral("Moved to Trash"), QStringLiteral("trash"), 2.5);
        // No expiry falls between hold and release this time, so the duration must come back
        // unchanged and not become the linger time.
        const int own = state.toastDuration();
        state.holdToast(true);
        state.holdToast(false);
        QCOMPARE(state.toastDuration(), own);
        state.toastTimeUp();
        QVERIFY(!state.toast());

        // A toast that went while held leaves the next one free to go.
        state.showToast(QStringLiteral("One"), QStringLiteral("trash"), 2.5);
        state.holdToast(true);
        // Clearing the toast has to end the hold too, with no holdToast(false) sent. If the hold
        // carried over, "Two" would survive its own expiry below.
        state.setToast(std::nullopt);
        state.showToast(QStringLiteral("Two"), QStringLiteral("trash"), 2.5);
        state.toastTimeUp();
        QVERIFY(!state.toast());
    }

    // These strings are exact: categories take the prefix "cat.", saved searches take "saved.",
    // and tools use their bare id.
    void sidebarIdentifiers_data()
    {
        QTest::addColumn<SidebarItem>("item");
        QTest::addColumn<QString>("id");
        QTest::newRow("home") << SidebarItem::home() << "home";
        QTest::newRow("images") << SidebarItem::category(FileCategory::images) << "cat.images";
        QTest::newRow("screenshots") << SidebarItem::category(FileCategory::screenshots) << "cat.screenshots";
        QTest::newRow("downloads") << SidebarItem::downloads() << "downloads";
        QTest::newRow("duplicates") << SidebarItem::tool(QStringLiteral("duplicates")) << "duplicates";
        QTest::newRow("cleanup") << SidebarItem::tool(QStringLiteral("cleanup")) << "cleanup";
        QTest::newRow("sources") << SidebarItem::tool(QStringLiteral("sources")) << "sources";
        // The UUID is given with braces and in lower case, and comes out without braces and in
        // upper case. The comparison is of text, so the case matters.
        QTest::newRow("saved search") << SidebarItem::savedSearch(
            QUuid(QStringLiteral("{0f8fad5b-d9cb-469f-a165-70867728950e}")))
                                      << "saved.0F8FAD5B-D9CB-469F-A165-70867728950E";
        QTest::newRow("search") << SidebarItem::search() << "search";
    }
    void sidebarIdentifiers()
    {
        QFETCH(SidebarItem, item);
        QFETCH(QString, id);
        QCOMPARE(item.id(), id);
    }

    void sidebarEquality()
    {
        const QUuid u = QUuid::createUuid();
        QCOMPARE(SidebarItem::savedSearch(u), SidebarItem::savedSearch(u));
        // Equal items must hash alike, or a QSet would keep both. The set check at the end of this
        // test depends on it.
        QCOMPARE(qHash(SidebarItem::savedSearch(u)), qHash(SidebarItem::savedSearch(u)));
        QVERIFY(SidebarItem::savedSearch(u) != SidebarItem::savedSearch(QUuid::createUuid()));
        QCOMPARE(SidebarItem::category(FileCategory::music), SidebarItem::category(FileCategory::music));
        QVERIFY(SidebarItem::category(FileCategory::images) != SidebarItem::category(FileCategory::videos));
        QVERIFY(SidebarItem::home() != SidebarItem::search());
        // Tools are told apart by their ids, and one is never a built-in case.
        QCOMPARE(SidebarItem::tool(QStringLiteral("a")), SidebarItem::tool(QStringLiteral("a")));
        QCOMPARE(qHash(SidebarItem::tool(QStringLiteral("a"))), qHash(SidebarItem::tool(QStringLiteral("a"))));
        QVERIFY(SidebarItem::tool(QStringLiteral("a")) != SidebarItem::tool(QStringLiteral("b")));
        // A tool's identifier is its bare id, so the text alone cannot separate these two.
        // Equality has to look at the kind of item as well.
        QVERIFY(SidebarItem::tool(QStringLiteral("downloads")) != SidebarItem::downloads());
        QCOMPARE(SidebarItem::tool(QStringLiteral("a")).toolId(), std::optional<QString>(QStringLiteral("a")));
        QCOMPARE(SidebarItem::home().toolId(), std::optional<QString>());
        // Three items go in and the second home is dropped as a duplicate, which leaves 2.
        QCOMPARE(QSet<SidebarItem>({SidebarItem::home(), SidebarItem::home(), SidebarItem::savedSearch(u)}).size(), 2);
    }

    void rawValues()
    {
        // QList compares in order, so this fixes the sequence of the cases as well as their
        // number.
        QCOMPARE(SortKey::allCases(),
                 (QList<SortKey>{SortKey::date, SortKey::modified, SortKey::name, SortKey::size, SortKey::kind}));
        QCOMPARE(SortKey::fromRawValue(u"modified"), std::optional<SortKey>(SortKey::modified));
        QCOMPARE(ViewMode::allCases(), (QList<ViewMode>{ViewMode::grid, ViewMode::list}));
        QCOMPARE(SortKey::fromRawValue(u"size"), std::optional<SortKey>(SortKey::size));
        // The lookup is case-sensitive and gives an empty optional for an unknown word. It picks
        // no default itself; AppState does that when it reads a setting.
        QCOMPARE(SortKey::fromRawValue(u"Size"), std::optional<SortKey>());
        QCOMPARE(ViewMode::fromRawValue(u"list"), std::optional<ViewMode>(ViewMode::list));
        QCOMPARE(ViewMode::fromRawValue(u""), std::optional<ViewMode>());
    }

    void sorted_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("ascending");
        QTest::addColumn<QStringList>("input");
        QTest::addColumn<QStringList>("expected");

        // The keys travel through the table as plain ints, because the column is of type int. The
        // test body casts them back to SortKey::Value.
        const int date = SortKey::date, name = SortKey::name, size = SortKey::size, kind = SortKey::kind;
        QTest::newRow("empty") << date << false << QStringList{} << QStringList{};
        QTest::newRow("single") << name << true << QStringList{"old.txt"} << QStringList{"old.txt"};
        QTest::newRow("date newest first") << date << false << QStringList{"old.txt", "new.txt", "mid.txt"}
                                           << QStringList{"new.txt", "mid.txt", "old.txt"};
        QTest::newRow("date oldest first") << date << true << QStringList{"old.txt", "new.txt", "mid.txt"}
                                           << QStringList{"old.txt", "mid.txt", "new.txt"};
        // Equal keys follow the names, A to Z in either direction, whatever
        // order the files came in.
        QTest::newRow("date ties by name")
            << date << false << QStringList{"twinB.txt", "twinA.txt"} << QStringList{"twinA.txt", "twinB.txt"};
        QTest::newRow("date ties by name when ascending")
            << date << true << QStringList{"twinB.txt", "twinA.txt"} << QStringList{"twinA.txt", "twinB.txt"};
        // Neither file has a date, so they tie and the name decides. Digits compare as numbers, 2
        // before 10, where a comparison by character would put "10" first.
        QTest::newRow("date ties: digits by value")
            << date << false << QStringList{"File 10", "File 2"} << QStringList{"File 2", "File 10"};
        QTest::newRow("date: undated last")
            << date << false << QStringList{"undated.txt", "old.txt"} << QStringList{"old.txt", "undated.txt"};
        // The days used are 7 for modifiedOnly, 5 for mid and 2 for addedBeatsModified. If its
        // modified day of 99 counted, the last one would come first.
        QTest::newRow("date: added, else modified")
            << date << false << QStringList{"addedBeatsModified.txt", "modifiedOnly.txt", "mid.txt"}
            << QStringList{"modifiedOnly.txt", "mid.txt", "addedBeatsModified.txt"};
        QTest::newRow("size largest first") << size << false << QStringList{"old.txt", "mid.txt", "new.txt"}
                                            << QStringList{"mid.txt", "new.txt", "old.txt"};
        // Size 10 comes first, then the twins at 50, with A before B.
        QTest::newRow("size ties by name when ascending")
            << size << true << QStringList{"twinB.txt", "old.txt", "twinA.txt"}
            << QStringList{"old.txt", "twinA.txt", "twinB.txt"};
        // Descending turns the sizes round but not the tie: the twins still read A, B. Reversing
        // an ascending result would get this wrong.
        QTest::newRow("size ties by name") << size << false << QStringList{"twinB.txt", "old.txt", "twinA.txt"}
                                           << QStringList{"twinA.txt", "twinB.txt", "old.txt"};
        QTest::newRow("name: digits by value")
            << name << true << QStringList{"File 10", "File 2"} << QStringList{"File 2", "File 10"};
        // Here the name is the key itself and not the tie-breaker, so descending does reverse it.
        QTest::newRow("name: descending")
            << name << false << QStringList{"File 2", "File 10"} << QStringList{"File 10", "File 2"};
        // By character code "B" sorts before "a", so a case-sensitive comparison would put Banana
        // first.
        QTest::newRow("name: ignores case")
            << name << true << QStringList{"Banana", "apple"} << QStringList{"apple", "Banana"};
        // No extension comes first, then doc, then pdf. B.pdf precedes a.PDF against the order of
        // their names, so "pdf" and "PDF" are different keys here and not a tie.
        QTest::newRow("kind ascending") << kind << true << QStringList{"a.PDF", "B.pdf", "c.doc", "noext"}
                                        << QStringList{"noext", "c.doc", "B.pdf", "a.PDF"};
        QTest::newRow("kind descending") << kind << false << QStringList{"a.PDF", "B.pdf", "c.doc", "noext"}
                                         << QStringList{"a.PDF", "B.pdf", "c.doc", "noext"};
    }
    void sorted()
    {
        QFETCH(int, key);
        QFETCH(bool, ascending);
        QFETCH(QStringList, input);
        QFETCH(QStringList, expected);
        const QList<FileItem> items = filesNamed(input);
        QCOMPARE(namesOf(SortKey(SortKey::Value(key)).sorted(items, ascending)), expected);
        // The sort returns a new list. Callers can go on using the one they passed in, in its old
        // order.
        QCOMPARE(namesOf(items), input); // the argument is left as it was
    }
};

// No widgets are needed, so this runs on a QCoreApplication, whose event loop is enough for the
// toast's timer to fire.
QTEST_GUILESS_MAIN(tst_AppState)
#include "tst_appstate.moc"
