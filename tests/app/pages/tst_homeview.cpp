// The Home page over a library of its own, offscreen: greeting, storage bar,
// cards, the two rows of files and what its controls do to the window's state.
#include "app/pages/HomeView.h"
#include "core/library/LibraryStore.h"
#include "core/model/AppState.h"
#include "core/model/Fmt.h"
#include "support/Contrast.h"
#include "support/Deadline.h"
#include "support/ShownWindows.h"
#include "support/StoreTestSupport.h"
#include "support/TestSupport.h"
#include "support/UrlSink.h"
#include "support/WindowFixture.h"
#include "ui/feature/FeatureList.h"
#include "ui/feature/FeatureRegistry.h"
#include "ui/theme/DesignColors.h"
#include "ui/theme/DesignTokensRoot.h"
#include "ui/theme/Theme.h"
#include "ui/widgets/CategoryCard.h"
#include "ui/widgets/FileContextMenu.h"
#include "ui/widgets/FileRow.h"
#include "ui/widgets/ProgressSpinner.h"
#include "ui/widgets/RecentTile.h"
#include "ui/widgets/SidewaysScrollArea.h"
#include "ui/widgets/SpotlightBanner.h"
#include "ui/widgets/StorageBar.h"
#include "ui/widgets/ThemedChip.h"

#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QDir>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

using namespace StoreTestSupport;

namespace {
const QStringList kSuggestions{"screenshots today", "pdfs from last week",           "videos larger than 1gb",
                               "images from slack", "installers older than 30 days", "zips in downloads"};
} // namespace

class tst_HomeView : public QObject, TestSupport::WindowFixture {
    Q_OBJECT
    // The application's features with their services; ends last.
    std::unique_ptr<FeatureSet> m_features;

    std::unique_ptr<QWidget> m_window;
    HomeView* m_view = nullptr;
    TestSupport::UrlSink m_sink;
    QString m_markupName;

    QString home(const QString& rel) const { return m_home->filePath(rel); }

private slots:
    void greeting_data();
    void greeting();
    void emptyRows();
    void suggestionsStandInOneScrollingRow();
    void opensNoWindowOfItsOwn();

    void initTestCase();
    void pageShowsTheLibrary();
    void controlsActOnTheWindow();
    void textsArePlain();
    void aFileLeavingTheRowsLeavesTheSelection();
    void eachRowIsOneTabStop_data();
    void eachRowIsOneTabStop();
    void cardsGoUpAndDownTheGrid();
    void keysActOnTheFocusedControl_data();
    void keysActOnTheFocusedControl();
    void showAllShowsTheKeys_data();
    void showAllShowsTheKeys();
    void cleanupTestCase();
};

void tst_HomeView::greeting_data()
{
    QTest::addColumn<QTime>("time");
    QTest::addColumn<QString>("greeting");
    QTest::newRow("midnight") << QTime(0, 0) << "Good morning";
    QTest::newRow("11:59") << QTime(11, 59, 59) << "Good morning";
    QTest::newRow("noon") << QTime(12, 0) << "Good afternoon";
    QTest::newRow("17:59") << QTime(17, 59, 59) << "Good afternoon";
    QTest::newRow("18:00") << QTime(18, 0) << "Good evening";
    QTest::newRow("23:59") << QTime(23, 59) << "Good evening";
}

void tst_HomeView::greeting()
{
    QFETCH(QTime, time);
    QFETCH(QString, greeting);
    QCOMPARE(HomeView::greeting(time), greeting);
}

void tst_HomeView::emptyRows()
{
    TestSupport::WindowFixture window;
    QVERIFY(window.makeHome());
    window.makeWindow({.search = true});
    LibraryStore& store = window.store();
    HomeView view(store, window.state(), window.search(), kSuggestions);
    // Not loading and nothing there.
    QCOMPARE(view.recentsRow()->emptyText(), QStringLiteral("Nothing yet"));
    QVERIFY(!view.recentsRow()->showsTiles());
    QVERIFY(!view.recentsRow()->showAllButton()); // the recents lead nowhere
    QVERIFY(view.downloadsRow()->showAllButton());
    // Nothing reported yet is not yet "no files".
    QCOMPARE(view.totalLabel()->text(), QStringLiteral("0 bytes across your folders"));
    QVERIFY(view.storageBar()->segments().isEmpty());
    // Every card is there before the library says anything: empty, loading.
    QCOMPARE(int(view.cards().size()), 8);
    for (CategoryCard* card : view.cards()) {
        QCOMPARE(card->countText(), QStringLiteral("0"));
        QVERIFY(!card->collection().isLoaded);
    }

    // While the library loads, the empty rows say so.
    Gate gate;
    store.healthProbe = [g = QPointer<Gate>(&gate)] { return answerWhenOpened(g, SpotlightHealth::healthy); };
    store.start();
    QVERIFY(store.isLoading());
    QCOMPARE(view.recentsRow()->emptyText(), QStringLiteral("Loading\u2026"));
    QCOMPARE(view.downloadsRow()->emptyText(), QStringLiteral("Loading\u2026"));
    QVERIFY(!view.loadingSpinner()->isHidden());
    emit gate.opened();
    QTRY_VERIFY_WITH_TIMEOUT(!store.isLoading(), TestSupport::kDeadlineMs);
    QCOMPARE(view.recentsRow()->emptyText(), QStringLiteral("Nothing yet"));
    QVERIFY(view.loadingSpinner()->isHidden());
}

// However narrow the page, the suggestions keep to one row, "Try:" first,
// which scrolls sideways to the chip that gets the keys.
void tst_HomeView::suggestionsStandInOneScrollingRow()
{
    TestSupport::WindowFixture window;
    QVERIFY(window.makeHome());
    window.makeWindow({.search = true});
    QWidget host;
    auto* layout = new QVBoxLayout(&host);
    auto* view = new HomeView(window.store(), window.state(), window.search(), kSuggestions);
    layout->addWidget(view);
    host.resize(420, 700);
    host.show();
    host.activateWindow();
    QVERIFY(TestSupport::windowActive(&host));

    QScrollArea* row = view->suggestionRow();
    QVERIFY(row);
    const QList<ThemedChip*>& chips = view->suggestionChips();
    QCOMPARE(int(chips.size()), int(kSuggestions.size()));
    QWidget* strip = row->widget();
    const auto centreIn = [strip](const QWidget* w) { return w->mapTo(strip, w->rect().center()); };
    int right = 0;
    for (ThemedChip* chip : chips) {
        QCOMPARE(chip->parentWidget(), strip);
        QCOMPARE(centreIn(chip).y(), centreIn(chips.first()).y());
        const QRect at(chip->mapTo(strip, QPoint(0, 0)), chip->size());
        QVERIFY2(at.left() > right, qPrintable(chip->accessibleName()));
        right = at.right();
    }
    // One chip high, and wider than the page: the last chips are out of sight.
    QVERIFY(row->height() < 2 * chips.first()->height());
    QVERIFY(strip->width() > row->viewport()->width());
    const auto shown = [row](const QWidget* w) {
        const QRect at(w->mapTo(row->viewport(), QPoint(0, 0)), w->size());
        return row->viewport()->rect().contains(at);
    };
    QVERIFY(!shown(chips.last()));
    QCOMPARE(row->horizontalScrollBar()->value(), 0);

    chips.last()->setFocus(Qt::TabFocusReason);
    QVERIFY(row->horizontalScrollBar()->value() > 0);
    QVERIFY(shown(chips.last()));
    chips.first()->setFocus(Qt::BacktabFocusReason);
    QVERIFY(shown(chips.first()));
}

// Made while the file index is off, the page shows its banner inside itself:
// none of its parts is shown as a window of its own, even for a moment (a
// window that comes and goes takes the keys from the main window).
void tst_HomeView::opensNoWindowOfItsOwn()
{
    TestSupport::WindowFixture window;
    QVERIFY(window.makeHome());
    window.makeWindow({.search = true}); // the probe answers "disabled"
    window.store().start();
    QTRY_COMPARE_WITH_TIMEOUT(window.store().health(), SpotlightHealth::disabled, TestSupport::kDeadlineMs);

    QWidget host;
    auto* layout = new QVBoxLayout(&host);
    host.resize(1180, 760);
    host.show();
    QVERIFY(TestSupport::windowExposed(&host));
    TestSupport::ShownWindows shown({&host});
    layout->addWidget(new HomeView(window.store(), window.state(), window.search(), kSuggestions));
    QCoreApplication::processEvents();
    // The banner is there, shown in the page.
    QTRY_VERIFY(host.findChild<SpotlightBanner*>() && host.findChild<SpotlightBanner*>()->isVisible());
    QVERIFY2(shown.names.isEmpty(), qPrintable(shown.names.join(QStringLiteral(", "))));
}

void tst_HomeView::initTestCase()
{
    // The features' pages (search, saved searches) are in the registry.
    m_features = FeatureList::install();
    m_features->makeServices();
    QVERIFY(makeHome());
    for (const char* dir : {"Desktop", "Documents", "Downloads", "Pictures", "Videos", "Music"})
        QVERIFY(QDir().mkpath(home(QLatin1String(dir))));
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    for (int i = 0; i < 3; ++i)
        TestSupport::writeFile(home(QStringLiteral("Pictures/photo-%1.png").arg(i)), QByteArray(1000 * (i + 1), 'p'));
    // Thirty downloads, a minute apart, the newest last.
    for (int i = 0; i < 30; ++i) {
        const QString path = TestSupport::writeFile(
            home(QStringLiteral("Downloads/file-%1.zip").arg(i, 2, 10, QLatin1Char('0'))), QByteArray(100, 'z'));
        QVERIFY(TestSupport::setTimes(path, now - 3600 + 60 * i));
    }
    m_markupName = QStringLiteral("<b>bold & <i>co.txt");
    TestSupport::writeFile(home(QStringLiteral("Documents/") + m_markupName), "text");

    // A chip's phrase sets the search text, which would run once more after
    // the pause; the pause is longer than the test, so only the chip runs it.
    makeWindow({.probe = answering(SpotlightHealth::healthy), .search = true, .searchPause = std::chrono::hours(1)});
    m_store->intervals.liveUpdates = std::chrono::milliseconds(100);
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &m_sink, "open");

    m_window = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(m_window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    m_view = new HomeView(*m_store, *m_state, *m_search, kSuggestions);
    layout->addWidget(m_view);
    DesignTokensRoot::apply(m_window.get(), *m_defaults);
    m_window->resize(1180, 760);
    m_window->show();
    QVERIFY(TestSupport::windowExposed(m_window.get()));

    m_store->start();
    QVERIFY(QTest::qWaitFor([&] { return !m_store->isLoading() && m_store->collections().size() == 8; }, 60000));
    QTRY_COMPARE(int(m_store->downloads().size()), 30);
    QTRY_VERIFY(!m_store->recents().isEmpty());
}

void tst_HomeView::pageShowsTheLibrary()
{
    const QTime before = QTime::currentTime();
    const QString greeting = m_view->greetingLabel()->text();
    QVERIFY(greeting == HomeView::greeting(before) || greeting == HomeView::greeting(QTime::currentTime()));

    // One card per category, in category order, with the library's figures.
    QCOMPARE(int(m_view->cards().size()), 8);
    for (int i = 0; i < 8; ++i)
        QCOMPARE(m_view->cards()[i]->category(), FileCategory::allCases()[i]);
    QCOMPARE(m_view->cards()[FileCategory::images]->countText(), QStringLiteral("3"));
    QCOMPARE(int(m_view->cards()[FileCategory::images]->previews().size()), 3);
    QCOMPARE(m_view->cards()[FileCategory::archives]->countText(), QStringLiteral("30"));
    QCOMPARE(int(m_view->cards()[FileCategory::archives]->previews().size()), 4);

    // The storage overview.
    QCOMPARE(m_view->totalLabel()->text(), Fmt::bytes(m_store->totalBytes()) + QStringLiteral(" across your folders"));
    QCOMPARE(m_view->dataSourceLabel()->text(), QStringLiteral("File index"));
    QVERIFY(m_view->loadingSpinner()->isHidden());
    const auto segments = m_view->storageBar()->segments();
    QVERIFY(!segments.isEmpty());
    QCOMPARE(StorageBar::segmentHelp(segments.first()),
             QStringLiteral("Images: ") + Fmt::bytes(m_store->collections().value(FileCategory::images).totalBytes));

    // The rows: the recents as the store orders them, the newest 24 downloads.
    const QList<RecentTile*> downloads = m_view->downloadsRow()->tiles();
    QCOMPARE(int(downloads.size()), HomeView::downloadsShown);
    for (int i = 0; i < downloads.size(); ++i)
        QCOMPARE(downloads[i]->item().path, m_store->downloads()[i].path);
    const QList<RecentTile*> recents = m_view->recentsRow()->tiles();
    QCOMPARE(recents.size(), m_store->recents().size());
    QCOMPARE(recents.first()->item().path, m_store->recents().first().path);
    QVERIFY(m_view->recentsRow()->showsTiles());

    // The tints of the suggestions: the accent first, green last.
    QCOMPARE(int(m_view->suggestionChips().size()), 6);
    const QPalette pal = m_view->palette();
    QCOMPARE(m_view->suggestionChips().first()->modifier().tint->rgba(), DesignColors::accent(pal).rgba());
    QCOMPARE(m_view->suggestionChips().last()->modifier().tint->rgba(),
             DesignColors::named(DesignColors::Named::green).rgba());
}

void tst_HomeView::controlsActOnTheWindow()
{
    // A chip runs its phrase as a search.
    QTest::mouseClick(m_view->suggestionChips()[3], Qt::LeftButton);
    QCOMPARE(m_search->searchText(), QStringLiteral("images from slack"));
    QCOMPARE(m_state->selection(), std::optional(SidebarItem::search()));

    // A card opens its category; "Show all" the Downloads page.
    CategoryCard* videos = m_view->cards()[FileCategory::videos];
    QTest::mouseClick(videos, Qt::LeftButton, {}, videos->surfaceRect().center().toPoint());
    QCOMPARE(m_state->selection(), std::optional(SidebarItem::category(FileCategory::videos)));
    m_view->downloadsRow()->showAllButton()->click();
    QCOMPARE(m_state->selection(), std::optional(SidebarItem::downloads()));

    // A click selects the tile's file alone and opens the inspector.
    m_state->setSelectedFileIDs({QStringLiteral("/a"), QStringLiteral("/b")});
    m_state->setShowInspector(false);
    RecentTile* tile = m_view->downloadsRow()->tiles()[2];
    QTest::mouseClick(tile, Qt::LeftButton, {}, QPoint(20, 20));
    QCOMPARE(m_state->selectedFileIDs(), QSet<QString>{tile->item().path});
    QVERIFY(m_state->showInspector());

    // A double click opens the file.
    m_sink.opened.clear();
    const QUrl tileUrl = tile->item().url();
    QTest::mouseDClick(tile, Qt::LeftButton, {}, QPoint(20, 20));
    QTRY_COMPARE(m_sink.opened, QList<QUrl>{tileUrl});

    // A right click gives the file context menu of that file alone.
    RecentTile* other = m_view->recentsRow()->tiles().first();
    const FileItem otherItem = other->item();
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(20, 20), other->mapToGlobal(QPoint(20, 20)));
    QApplication::sendEvent(other, &event);
    QPointer<FileContextMenu> menu = m_view->findChild<FileContextMenu*>();
    QVERIFY(menu);
    QCOMPARE(menu->items(), QList<FileItem>{otherItem});
    QTRY_VERIFY(menu && menu->isVisible());
    QAction* info = menu->action(QStringLiteral("Get Info"));
    QVERIFY(info);
    m_state->setShowInspector(false);
    info->trigger();
    QCOMPARE(m_state->selectedFileIDs(), QSet<QString>{otherItem.path});
    QVERIFY(m_state->showInspector());
    if (menu)
        menu->close();
}

void tst_HomeView::textsArePlain()
{
    // File names are drawn as they are, never as markup.
    RecentTile* markup = nullptr;
    for (RecentTile* t : m_view->recentsRow()->tiles())
        if (t->item().name == m_markupName)
            markup = t;
    QVERIFY(markup);
    QVERIFY(markup->nameText().contains(QStringLiteral("<b>"))
            || markup->nameText().contains(QStringLiteral("\u2026")));
    for (QLabel* label : m_view->findChildren<QLabel*>())
        QVERIFY2(label->textFormat() == Qt::PlainText, qPrintable(label->text()));
}

void tst_HomeView::aFileLeavingTheRowsLeavesTheSelection()
{
    // The file leaves the library for good: in a process of its own, so that
    // the other functions find every file of the home.
    if (!TestSupport::inProcessOfItsOwn())
        return;
    // The menus and the inspector never act on a file the page no longer shows.
    RecentTile* tile = m_view->recentsRow()->tiles().first();
    const FileItem leaving = tile->item();
    QTest::mouseClick(tile, Qt::LeftButton, {}, QPoint(20, 20));
    QCOMPARE(m_state->selectedFileIDs(), QSet<QString>{leaving.path});
    m_store->didRemove({leaving.url()});
    QTRY_VERIFY(m_state->selectedFileIDs().isEmpty());
}

namespace {
// The controls of one of the page's rows, in order.
QList<QWidget*> rowOf(const HomeView& view, const QString& name)
{
    QList<QWidget*> row;
    if (name == "suggestions")
        row = {view.suggestionChips().begin(), view.suggestionChips().end()};
    else if (name == "cards")
        row = {view.cards().begin(), view.cards().end()};
    else if (name == "recent files" || name == "latest downloads") {
        const FileRow* files = name == "recent files" ? view.recentsRow() : view.downloadsRow();
        for (RecentTile* tile : files->tiles())
            row << tile;
    }
    return row;
}
} // namespace

void tst_HomeView::eachRowIsOneTabStop_data()
{
    QTest::addColumn<QString>("row");
    for (const char* row : {"suggestions", "cards", "recent files", "latest downloads"})
        QTest::newRow(row) << QString::fromLatin1(row);
}

// One Tab goes past a whole row, however long; the arrows go along it,
// stopping at its ends, and Tab comes back to where they left it.
void tst_HomeView::eachRowIsOneTabStop()
{
    QFETCH(QString, row);
    const QList<QWidget*> controls = rowOf(*m_view, row);
    QVERIFY(controls.size() >= 3);
    QApplication::setActiveWindow(m_window.get());
    controls.first()->setFocus(Qt::TabFocusReason);
    QTRY_COMPARE(QApplication::focusWidget(), controls.first());

    QTest::keyClick(controls.first(), Qt::Key_Left);
    QCOMPARE(QApplication::focusWidget(), controls.first());
    QTest::keyClick(controls.first(), Qt::Key_End);
    QCOMPARE(QApplication::focusWidget(), controls.last());
    QTest::keyClick(controls.last(), Qt::Key_Right);
    QCOMPARE(QApplication::focusWidget(), controls.last());
    QTest::keyClick(controls.last(), Qt::Key_Home);
    QCOMPARE(QApplication::focusWidget(), controls.first());
    QTest::keyClick(controls.first(), Qt::Key_Right);
    QCOMPARE(QApplication::focusWidget(), controls.at(1));

    QTest::keyClick(controls.at(1), Qt::Key_Tab);
    QWidget* after = QApplication::focusWidget();
    QVERIFY(after && !controls.contains(after));
    QTest::keyClick(after, Qt::Key_Backtab);
    QCOMPARE(QApplication::focusWidget(), controls.at(1));
    QTest::keyClick(controls.at(1), Qt::Key_Backtab);
    QVERIFY(!controls.contains(QApplication::focusWidget()));
    // Tab comes back in from the other side to the same control.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), controls.at(1));
}

void tst_HomeView::cardsGoUpAndDownTheGrid()
{
    const QList<CategoryCard*> cards = m_view->cards();
    int columns = 0;
    while (columns < cards.size() && cards[columns]->y() == cards.first()->y())
        ++columns;
    QVERIFY2(columns > 1 && columns < cards.size(), qPrintable(QString::number(columns)));
    QApplication::setActiveWindow(m_window.get());
    cards[1]->setFocus(Qt::TabFocusReason);
    QTRY_COMPARE(QApplication::focusWidget(), cards[1]);
    QTest::keyClick(cards[1], Qt::Key_Down);
    QCOMPARE(QApplication::focusWidget(), cards[1 + columns]);
    QTest::keyClick(cards[1 + columns], Qt::Key_Up);
    QCOMPARE(QApplication::focusWidget(), cards[1]);
    QTest::keyClick(cards[1], Qt::Key_Up); // no line above
    QCOMPARE(QApplication::focusWidget(), cards[1]);
}

void tst_HomeView::keysActOnTheFocusedControl_data()
{
    QTest::addColumn<QString>("row");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("effect");
    QTest::newRow("suggestion, Return") << "suggestions" << 3 << int(Qt::Key_Return) << "search";
    QTest::newRow("suggestion, Space") << "suggestions" << 3 << int(Qt::Key_Space) << "search";
    QTest::newRow("card, Return") << "cards" << int(FileCategory::videos) << int(Qt::Key_Return) << "category";
    QTest::newRow("card, Space") << "cards" << int(FileCategory::videos) << int(Qt::Key_Space) << "category";
    QTest::newRow("file, Return") << "latest downloads" << 2 << int(Qt::Key_Return) << "open";
    QTest::newRow("file, Space") << "recent files" << 1 << int(Qt::Key_Space) << "inspect";
}

// Return and Space do what a click does: a suggestion searches, a card opens
// its category; on a file Return opens it (a double click) and Space shows
// it in the inspector (a click).
void tst_HomeView::keysActOnTheFocusedControl()
{
    QFETCH(QString, row);
    QFETCH(int, index);
    QFETCH(int, key);
    QFETCH(QString, effect);
    m_state->setSelection(SidebarItem::home());
    m_search->setSearchText({});
    m_state->setShowInspector(false);
    m_state->setSelectedFileIDs({});
    m_sink.opened.clear();
    QPointer<QWidget> control = rowOf(*m_view, row).value(index);
    QVERIFY(control);
    QApplication::setActiveWindow(m_window.get());
    control->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(control && QApplication::focusWidget() == control);
    QTest::keyClick(control, Qt::Key(key));
    if (effect == "search") {
        QCOMPARE(m_search->searchText(), QStringLiteral("images from slack"));
        QCOMPARE(m_state->selection(), std::optional(SidebarItem::search()));
    } else if (effect == "category") {
        QCOMPARE(m_state->selection(), std::optional(SidebarItem::category(FileCategory::videos)));
    } else if (effect == "open") {
        QVERIFY(control);
        const QUrl url = static_cast<RecentTile*>(control.data())->item().url();
        QTRY_COMPARE(m_sink.opened, QList<QUrl>{url});
    } else {
        QCOMPARE(m_state->selectedFileIDs(), QSet<QString>{static_cast<RecentTile*>(control.data())->item().path});
        QVERIFY(m_state->showInspector());
        QVERIFY(m_sink.opened.isEmpty());
    }
}

void tst_HomeView::showAllShowsTheKeys_data()
{
    QTest::addColumn<QString>("appearance");
    QTest::newRow("light") << QStringLiteral("light");
    QTest::newRow("dark") << QStringLiteral("dark");
}

// "Show all", reached with Tab, shows that it has the keys: a ring round it
// that stands out at 3:1 from what was there, all round.
void tst_HomeView::showAllShowsTheKeys()
{
    QFETCH(QString, appearance);
    Theme::shared().apply(appearance == QLatin1String("dark") ? ThemeStyle::dark : ThemeStyle::light);
    // Tall enough for the whole page: nothing scrolls between the pictures.
    m_window->resize(1180, 1600);
    const auto restore = qScopeGuard([this] {
        Theme::shared().apply(ThemeStyle::light);
        m_window->resize(1180, 760);
    });
    m_state->setSelection(SidebarItem::home());
    QApplication::setActiveWindow(m_window.get());
    QVERIFY(TestSupport::windowActive(m_window.get()));
    m_view->recentsRow()->tiles().first()->setFocus(Qt::TabFocusReason);
    QTRY_COMPARE(QApplication::focusWidget(), m_view->recentsRow()->tiles().first());
    const auto showAll = [this] { return m_view->downloadsRow()->showAllButton(); };
    QVERIFY(showAll() && showAll()->isVisible());
    QTest::keyClick(m_window->windowHandle(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), showAll());

    // The same place without the keys, then with them again.
    const int reach = 4;
    const QRect around = showAll()->rect().adjusted(-reach, -reach, reach, reach);
    QTest::keyClick(m_window->windowHandle(), Qt::Key_Backtab);
    QVERIFY(!showAll()->hasFocus());
    const QImage before = TestSupport::shownPixels(showAll(), around);
    QTest::keyClick(m_window->windowHandle(), Qt::Key_Tab);
    QVERIFY(showAll()->hasFocus());
    const QImage after = TestSupport::shownPixels(showAll(), around);
    QCOMPARE(m_view->scrollArea()->verticalScrollBar()->value(), 0);
    const double change = TestSupport::ringChange(before, after, QRect(QPoint(reach, reach), showAll()->size()), reach);
    QVERIFY2(change >= 3.0, qPrintable(QString::number(change, 'f', 2)));
}

void tst_HomeView::cleanupTestCase()
{
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    m_window.reset();
    dropWindow();
}

QTEST_MAIN(tst_HomeView)
#include "tst_homeview.moc"
