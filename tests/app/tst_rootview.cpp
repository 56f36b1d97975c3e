#include "app/RootView.h"
#include "app/SidebarView.h"
#include "app/pages/HomeView.h"
#include "ui/feature/FeatureList.h"
#include "ui/feature/FeatureRegistry.h"

#include "core/library/LibraryStore.h"
#include "core/model/AppState.h"
#include "core/search/NaturalQueryParser.h"
#include "core/search/SearchController.h"
#include "core/search/SearchSession.h"
#include "platform/defaults/UserDefaults.h"
#include "support/Deadline.h"
#include "support/ShownWindows.h"
#include "support/TestSupport.h"
#include "support/TextFit.h"
#include "support/WindowFixture.h"
#include "ui/browser/FileBrowserView.h"
#include "ui/browser/FileListView.h"
#include "ui/theme/DesignStyle.h"
#include "ui/widgets/SidewaysScrollArea.h"
#include "ui/widgets/ToastView.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSlider>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QToolButton>
#include <QWheelEvent>
#include <QWindow>
#include <QtTest>

#include <memory>

Q_DECLARE_METATYPE(std::optional<SidebarItem>)

namespace {

QString trashFiles()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Trash/files");
}

FileItem named(const QString& name)
{
    FileItem item = FileItem::fromPath(QStringLiteral("/nowhere/") + name);
    return item;
}

} // namespace

class tst_RootView : public QObject, TestSupport::WindowFixture {
    Q_OBJECT
    // The application's features with their services; ends last.
    std::unique_ptr<FeatureSet> m_features;

    std::unique_ptr<RootView> m_view;
    std::unique_ptr<QTemporaryDir> m_files;

    QLineEdit* field() const { return m_view->searchField(); }

    // Types into the field as the user does, in one burst.
    void type(const QString& text) { QTest::keyClicks(field(), text); }
    void clearField()
    {
        field()->selectAll();
        QTest::keyClick(field(), Qt::Key_Backspace);
    }

    // A turn of the wheel with the pointer at `at` (in the window), as the
    // window system gives it to the window: a spontaneous event (which goes
    // on to the parents of a widget that leaves it), given as QTest gives keys.
    void wheel(const QPoint& at, const QPoint& angle, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QWheelEvent e(QPointF(at), QPointF(m_view->mapToGlobal(at)), QPoint(), angle, Qt::NoButton, modifiers,
                      Qt::NoScrollPhase, false);
        QSpontaneKeyEvent::setSpontaneous(&e);
        qApp->notify(m_view->windowHandle(), &e);
    }

    QPushButton* button(const QString& text) const
    {
        for (QAbstractButton* b : m_view->trashConfirmation()->buttons())
            if (b->text() == text)
                return qobject_cast<QPushButton*>(b);
        return nullptr;
    }

    QString file(const QString& name)
    {
        return TestSupport::writeFile(m_files->path() + QLatin1Char('/') + name, name.toUtf8());
    }

    static QList<FileItem> itemsOf(const QStringList& paths)
    {
        QList<FileItem> out;
        for (const QString& p : paths)
            out << FileItem::fromDisk(p).value_or(FileItem::fromPath(p));
        return out;
    }

private slots:
    void initTestCase()
    {
        // The features' pages (search, saved searches) are in the registry.
        m_features = FeatureList::install();
        m_features->makeServices();
        // Moves go to the private home's Trash: the files live in that home.
        QVERIFY(trashFiles().startsWith(QDir::homePath() + QLatin1Char('/')));
    }

    void init()
    {
        makeWindow({.search = true});
        m_view = std::make_unique<RootView>(*m_store, *m_state, *m_search);
        m_view->show();
        QVERIFY(TestSupport::windowExposed(m_view.get()));
        m_files = std::make_unique<QTemporaryDir>(QDir::homePath() + QStringLiteral("/files-XXXXXX"));
        QVERIFY(m_files->isValid());
    }

    void cleanup()
    {
        m_view.reset();
        dropWindow();
    }

    void typingSearchesOnceAfterThePause()
    {
        QSignalSpy filters(m_state.get(), &AppState::searchFilterChanged);
        type(QStringLiteral("  budget  "));
        QCOMPARE(m_search->searchText(), QStringLiteral("  budget  "));
        // Nothing yet: the search waits for the pause.
        QCOMPARE(filters.count(), 0);
        QCOMPARE(m_state->selection(), std::optional<SidebarItem>(SidebarItem::home()));

        QTRY_COMPARE(m_state->selection(), std::optional<SidebarItem>(SidebarItem::search()));
        QCOMPARE(filters.count(), 1);
        QCOMPARE(m_state->searchFilter(), NaturalQueryParser::parse(QStringLiteral("budget")));
        QCOMPARE(m_state->searchFilter().text, QStringLiteral("budget"));
        // The window's search session runs it.
        QCOMPARE(m_search->session().filter(), m_state->searchFilter());

        // No second search follows.
        m_state->setSelection(SidebarItem::home());
        QTest::qWait(600);
        QCOMPARE(m_state->selection(), std::optional<SidebarItem>(SidebarItem::home()));
        QCOMPARE(filters.count(), 1);
    }

    void returnSearchesAtOnce()
    {
        type(QStringLiteral("invoice"));
        QTest::keyClick(field(), Qt::Key_Return);
        QCOMPARE(m_state->selection(), std::optional<SidebarItem>(SidebarItem::search()));
        QCOMPARE(m_state->searchFilter(), NaturalQueryParser::parse(QStringLiteral("invoice")));
    }

    void clearingOnTheSearchPageResetsTheFilter_data()
    {
        QTest::addColumn<QString>("cleared");
        QTest::newRow("field emptied") << QString();
        QTest::newRow("empty") << QStringLiteral("");
        QTest::newRow("spaces only") << QStringLiteral("   ");
        QTest::newRow("tab and space") << QStringLiteral("\t ");
    }

    void clearingOnTheSearchPageResetsTheFilter()
    {
        QFETCH(QString, cleared);
        type(QStringLiteral("budget"));
        QTRY_COMPARE(m_state->selection(), std::optional<SidebarItem>(SidebarItem::search()));
        QVERIFY(!m_state->searchFilter().isEmpty());

        // Typing more, then clearing before the pause ends.
        type(QStringLiteral(" report"));
        if (cleared.isNull())
            clearField();
        else
            m_search->setSearchText(cleared);
        QCOMPARE(field()->text(), cleared);
        // At once, without waiting for a pause.
        QCOMPARE(m_state->searchFilter(), SearchFilter());
        QCOMPARE(m_search->session().filter(), SearchFilter());
        QCOMPARE(m_state->selection(), std::optional<SidebarItem>(SidebarItem::search()));
        // And the typed text is never searched.
        QTest::qWait(600);
        QCOMPARE(m_state->searchFilter(), SearchFilter());
    }

    void clearingElsewhereCancelsThePendingSearch()
    {
        type(QStringLiteral("budget"));
        QTRY_COMPARE(m_state->selection(), std::optional<SidebarItem>(SidebarItem::search()));
        const SearchFilter last = m_state->searchFilter();
        m_state->setSelection(SidebarItem::downloads());

        type(QStringLiteral(" report"));
        clearField();
        QTest::qWait(600);
        // The typed text was never searched and the last filter stays.
        QCOMPARE(m_state->selection(), std::optional<SidebarItem>(SidebarItem::downloads()));
        QCOMPARE(m_state->searchFilter(), last);
    }

    void anotherPageClearsTheSelectionButKeepsTheSearch()
    {
        type(QStringLiteral("budget"));
        QTRY_COMPARE(m_state->selection(), std::optional<SidebarItem>(SidebarItem::search()));
        const SearchFilter filter = m_state->searchFilter();
        QWidget* searchPage = m_view->page();
        m_state->setSelectedFileIDs({QStringLiteral("/nowhere/a.txt")});

        m_state->setSelection(SidebarItem::downloads());
        QVERIFY(m_state->selectedFileIDs().isEmpty());
        QVERIFY(m_view->page() != searchPage);
        QCOMPARE(m_search->searchText(), QStringLiteral("budget"));
        QCOMPARE(m_state->searchFilter(), filter);
    }

    // The search field's keys: Ctrl+F and Ctrl+L reach it from anywhere in
    // the window, typing in the browser starts a search there, Escape clears
    // it and, once empty, hands the keys back to the page.
    void searchFieldKeys()
    {
        m_state->setSelection(SidebarItem::downloads());
        m_view->activateWindow();
        QVERIFY(TestSupport::windowActive(m_view.get()));
        QWidget* page = m_view->page();
        auto pageHasFocus = [&] {
            return QApplication::focusWidget() && page->isAncestorOf(QApplication::focusWidget());
        };
        auto focusPage = [&] {
            for (QWidget* w : page->findChildren<QWidget*>())
                if (w->isVisible() && (w->focusPolicy() & Qt::TabFocus)) {
                    w->setFocus();
                    return w;
                }
            return static_cast<QWidget*>(nullptr);
        };
        QWidget* inPage = focusPage();
        QVERIFY(inPage);
        QVERIFY(pageHasFocus());

        field()->setText(QStringLiteral("old words"));
        m_search->setSearchText(QStringLiteral("old words"));
        for (const QKeyCombination keys :
             {QKeyCombination(Qt::CTRL, Qt::Key_F), QKeyCombination(Qt::CTRL, Qt::Key_L)}) {
            inPage->setFocus();
            QTest::keyClick(inPage, keys.key(), keys.keyboardModifiers());
            QVERIFY(field()->hasFocus());
            QCOMPARE(field()->selectedText(), QStringLiteral("old words"));
        }

        // Typing where nothing takes text: a new search, in the field.
        inPage->setFocus();
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Pdf"));
        QVERIFY(field()->hasFocus());
        QCOMPARE(field()->text(), QStringLiteral("Pdf"));
        QCOMPARE(m_search->searchText(), QStringLiteral("Pdf"));

        // Escape clears it (the search never runs); again, the page has the keys.
        QTest::keyClick(field(), Qt::Key_Escape);
        QCOMPARE(field()->text(), QString());
        QCOMPARE(m_search->searchText(), QString());
        QVERIFY(field()->hasFocus());
        QTest::keyClick(field(), Qt::Key_Escape);
        QVERIFY(pageHasFocus());
        QTest::qWait(500);
        QCOMPARE(m_state->selection(), std::optional<SidebarItem>(SidebarItem::downloads()));
    }

    void thumbnailSizeOnlyInGrid()
    {
        m_state->setGridSize(200);
        m_view->viewModeButton(int(ViewMode::list))->click();
        QCOMPARE(m_state->viewMode(), ViewMode(ViewMode::list));
        QVERIFY(m_view->thumbnailSizeSlider()->isHidden());
        QVERIFY(m_view->viewModeButton(int(ViewMode::list))->isChecked());

        m_view->viewModeButton(int(ViewMode::grid))->click();
        QCOMPARE(m_state->viewMode(), ViewMode(ViewMode::grid));
        QVERIFY(!m_view->thumbnailSizeSlider()->isHidden());
        QCOMPARE(m_view->thumbnailSizeSlider()->value(), 200);
        m_view->thumbnailSizeSlider()->setValue(120);
        QCOMPARE(m_state->gridSize(), 120.0);
        QCOMPARE(m_view->thumbnailSizeSlider()->minimum(), 80);
        QCOMPARE(m_view->thumbnailSizeSlider()->maximum(), 280);
    }

    // The browser's controls act on pages that list files; on a page of its
    // own cards (clean-up suggestions, groups of duplicates) they would do
    // nothing, and are disabled there.
    void viewControlsOnEachPage_data()
    {
        QTest::addColumn<std::optional<SidebarItem>>("page");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("home") << std::optional<SidebarItem>() << true;
        QTest::newRow("downloads") << std::optional(SidebarItem::downloads()) << true;
        QTest::newRow("a category") << std::optional(SidebarItem::category(FileCategory::images)) << true;
        QTest::newRow("search") << std::optional(SidebarItem::search()) << true;
        QTest::newRow("sources") << std::optional(SidebarItem::tool(QStringLiteral("sources"))) << true;
        QTest::newRow("clean up") << std::optional(SidebarItem::tool(QStringLiteral("cleanup"))) << false;
        QTest::newRow("duplicates") << std::optional(SidebarItem::tool(QStringLiteral("duplicates"))) << false;
    }
    void viewControlsOnEachPage()
    {
        QFETCH(std::optional<SidebarItem>, page);
        QFETCH(bool, enabled);
        // From a page where they act, and back.
        for (const std::optional<SidebarItem>& at : {std::optional(SidebarItem::downloads()), page}) {
            m_state->setSelection(at);
            const bool expected = at == page ? enabled : true;
            for (ViewMode mode : ViewMode::allCases())
                QCOMPARE(m_view->viewModeButton(int(mode))->isEnabled(), expected);
            QCOMPARE(m_view->thumbnailSizeSlider()->isEnabled(), expected);
            QCOMPARE(m_view->sortButton()->isEnabled(), expected);
            // The rest of the toolbar acts everywhere.
            QVERIFY(m_view->refreshButton()->isEnabled());
            QVERIFY(m_view->inspectorButton()->isEnabled());
        }
    }

    // Each page opens inside the window, with the file index off (its banner
    // shown): no part of it comes up as a window of its own on the way.
    void everyPageOpensInsideTheWindow_data()
    {
        QTest::addColumn<std::optional<SidebarItem>>("page");
        QTest::newRow("home") << std::optional<SidebarItem>();
        QTest::newRow("a category") << std::optional(SidebarItem::category(FileCategory::images));
        QTest::newRow("search") << std::optional(SidebarItem::search());
        for (const SidebarEntry& tool : FeatureRegistry::sidebarEntries())
            QTest::addRow("%s", qPrintable(tool.title)) << std::optional(tool.item);
    }
    void everyPageOpensInsideTheWindow()
    {
        QFETCH(std::optional<SidebarItem>, page);
        m_store->start();
        QTRY_COMPARE_WITH_TIMEOUT(m_store->health(), SpotlightHealth::disabled, TestSupport::kDeadlineMs);
        m_state->setSelection(SidebarItem::downloads());
        QCoreApplication::processEvents();
        TestSupport::ShownWindows shown({m_view.get()});
        m_state->setSelection(page);
        QCoreApplication::processEvents();
        QVERIFY(m_view->page());
        QVERIFY2(shown.names.isEmpty(), qPrintable(shown.names.join(QStringLiteral(", "))));
    }

    // A click on a sidebar row opens its page and leaves the keys in the
    // sidebar, so the arrow keys go on through the rows.
    void sidebarKeepsTheKeysAfterAClick_data()
    {
        QTest::addColumn<SidebarItem>("row");
        QTest::newRow("downloads") << SidebarItem::downloads();
        QTest::newRow("a category") << SidebarItem::category(FileCategory::documents);
        QTest::newRow("duplicates") << SidebarItem::tool(QStringLiteral("duplicates"));
    }
    void sidebarKeepsTheKeysAfterAClick()
    {
        QFETCH(SidebarItem, row);
        file(QStringLiteral("notes.txt"));
        QApplication::setActiveWindow(m_view.get());
        QVERIFY(TestSupport::windowActive(m_view.get()));
        SidebarView* sidebar = m_view->sidebar();
        const int r = sidebar->rowOf(row);
        QVERIFY(r >= 0);
        const QRect rect = sidebar->visualItemRect(sidebar->item(r));
        QTest::mouseClick(sidebar->viewport(), Qt::LeftButton, {}, rect.center());
        QCOMPARE(m_state->selection(), std::optional(row));
        QTRY_VERIFY(m_view->page()->isVisible());
        QCoreApplication::processEvents();
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(sidebar));
        QTest::keyClick(sidebar, Qt::Key_Down);
        QVERIFY(m_state->selection() != std::optional(row));
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(sidebar));
    }

    void sortMenuSetsKeyAndOrder()
    {
        QMenu* menu = m_view->sortButton()->menu();
        QVERIFY(menu);
        QStringList titles;
        QAction* reverse = nullptr;
        for (QAction* a : menu->actions()) {
            if (a->objectName() == QLatin1String("reverseOrder"))
                reverse = a;
            else if (a->isCheckable())
                titles << a->text();
        }
        QCOMPARE(titles, (QStringList{"Date Added", "Date Modified", "Name", "Size", "Kind"}));
        for (QAction* a : menu->actions())
            if (a->text() == QLatin1String("Size"))
                a->trigger();
        QCOMPARE(m_state->sortKey(), SortKey(SortKey::size));
        QVERIFY(reverse);
        QCOMPARE(reverse->text(), QStringLiteral("Reverse order"));
        reverse->trigger();
        QVERIFY(m_state->sortAscending());
        // Set elsewhere, the menu follows.
        m_state->setSortKey(SortKey::kind);
        for (QAction* a : menu->actions())
            if (a->isCheckable() && a != reverse)
                QCOMPARE(a->isChecked(), a->text() == QLatin1String("Kind"));
    }

    // The Sort menu's "Sort by" title stands off the menu's top edge: its
    // row is taller than its text by the design's small spacing, the text
    // drawn in its middle.
    void sortMenuTitleStandsOffTheEdge()
    {
        QMenu* menu = m_view->sortButton()->menu();
        DesignStyle style(QStringLiteral("Fusion"));
        menu->setStyle(&style);
        const auto restore = qScopeGuard([menu] { menu->setStyle(nullptr); });
        QAction* title = menu->actions().first();
        QVERIFY(title->isSeparator());
        QCOMPARE(title->text(), QStringLiteral("Sort by"));
        const int text = QFontMetrics(menu->font()).height();
        QVERIFY2(menu->actionGeometry(title).height() >= text + DesignStyle::iconTextGap(menu),
                 qPrintable(QString::number(menu->actionGeometry(title).height())));
    }

    void inspectorColumnFollowsTheToggle()
    {
        QVERIFY(!m_state->showInspector());
        QVERIFY(m_view->inspectorColumn()->isHidden());
        m_view->inspectorButton()->click();
        QVERIFY(m_state->showInspector());
        QVERIFY(!m_view->inspectorColumn()->isHidden());
        QCoreApplication::processEvents();
        QVERIFY(m_view->inspectorColumn()->width() >= 240);
        QVERIFY(m_view->inspectorColumn()->maximumWidth() <= 420);
        m_view->inspectorButton()->click();
        QVERIFY(m_view->inspectorColumn()->isHidden());
    }

    // A narrow window: the inspector gives up its room before the page does,
    // then steps aside, and comes back as the window widens.
    void narrowWindowInspectorYields_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<int>("least"); // the inspector's least width, when shown
        QTest::addColumn<int>("most");  // and its greatest
        QTest::newRow("wide") << 1400 << true << 290 << 290;
        QTest::newRow("a little narrow") << 975 << true << 240 << 289;
        QTest::newRow("900") << 900 << false << 0 << 0;
        QTest::newRow("860") << 860 << false << 0 << 0;
    }
    void narrowWindowInspectorYields()
    {
        QFETCH(int, width);
        QFETCH(bool, shown);
        QFETCH(int, least);
        QFETCH(int, most);
        m_view->resize(1400, 700);
        m_view->inspectorButton()->click();
        QVERIFY(m_state->showInspector());
        m_view->resize(width, 700);
        QCoreApplication::processEvents();
        QWidget* inspector = m_view->inspectorColumn();
        QWidget* detail = m_view->page()->parentWidget();
        QCOMPARE(inspector->isVisible(), shown);
        QVERIFY2(detail->width() >= RootView::pageFloorWidth, qPrintable(QString::number(detail->width())));
        if (shown) {
            QVERIFY2(inspector->width() >= least && inspector->width() <= most,
                     qPrintable(QString::number(inspector->width())));
        }
        // The toggle still says what the user asked for; widening brings the inspector back.
        QVERIFY(m_state->showInspector());
        m_view->resize(1400, 700);
        QCoreApplication::processEvents();
        QVERIFY(inspector->isVisible());
        QCOMPARE(inspector->width(), 290);
    }

    // The window can be made narrow enough to tile to half a screen: at most
    // 640 wide at the default font and 800 at a quarter larger, with the
    // inspector asked for. That least width is one figure on every page, so
    // that going to another page never widens the window, and no page cuts
    // anything at it: every widget gets its least width and stays inside
    // what holds it, every text fits or is elided.
    void oneLeastWidthOnEveryPage_data()
    {
        QTest::addColumn<double>("scale");
        QTest::addColumn<int>("most");
        QTest::newRow("1.00x") << 1.0 << 640;
        QTest::newRow("1.25x") << 1.25 << 800;
    }
    void oneLeastWidthOnEveryPage()
    {
        QFETCH(double, scale);
        QFETCH(int, most);
        m_view.reset();
        const QFont before = QApplication::font();
        auto restore = qScopeGuard([&] { QApplication::setFont(before); });
        QFont font = before;
        font.setPointSizeF(before.pointSizeF() * scale);
        QApplication::setFont(font);
        m_state->setShowInspector(true);
        m_view = std::make_unique<RootView>(*m_store, *m_state, *m_search);
        m_view->resize(1400, 700);
        m_view->show();
        QVERIFY(TestSupport::windowExposed(m_view.get()));
        QList<std::optional<SidebarItem>> pages{std::nullopt, SidebarItem::search()};
        for (const SidebarItem& item : SidebarView::destinations())
            pages << item;
        int least = 0;
        for (const std::optional<SidebarItem>& page : pages) {
            const QString name = page ? SidebarView::title(*page) : QStringLiteral("no page");
            m_state->setSelection(page);
            QCoreApplication::processEvents();
            // As narrow as it goes (once the inspector has stepped aside).
            for (int i = 0; i < 3; ++i) {
                m_view->resize(100, 700);
                QCoreApplication::processEvents();
            }
            if (least == 0)
                least = m_view->width();
            QVERIFY2(m_view->width() == least,
                     qPrintable(QStringLiteral("%1: %2 px, not %3").arg(name).arg(m_view->width()).arg(least)));
            const QStringList faults =
                TestSupport::layoutFaults(m_view->page()) + TestSupport::textFitFaults(m_view->page());
            QVERIFY2(faults.isEmpty(), qPrintable(name + QStringLiteral(": ") + faults.join(QStringLiteral("; "))));
            QVERIFY(m_view->sidebar()->isVisible());
        }
        QVERIFY2(least <= most, qPrintable(QString::number(least)));
        // From page to page at that width, the window keeps its width.
        for (const std::optional<SidebarItem>& page : pages) {
            m_state->setSelection(page);
            QCoreApplication::processEvents();
            QCOMPARE(m_view->width(), least);
        }
    }

    // Asked for in a window too narrow for it, the inspector widens the
    // window; hidden again, it leaves the window as wide as it was, unless
    // the user has resized the window meanwhile, whose width then stays.
    void inspectorWidensTheWindowOnlyWhileShown_data()
    {
        QTest::addColumn<int>("resizedTo"); // 0: not resized meanwhile
        QTest::newRow("left alone") << 0;
        QTest::newRow("resized meanwhile") << 1000;
    }
    void inspectorWidensTheWindowOnlyWhileShown()
    {
        QFETCH(int, resizedTo);
        for (int i = 0; i < 3; ++i) {
            m_view->resize(100, 700);
            QCoreApplication::processEvents();
        }
        const int least = m_view->width();
        auto clickToggle = [this] {
            const QPoint at =
                m_view->inspectorButton()->mapTo(m_view.get(), m_view->inspectorButton()->rect().center());
            QTest::mouseClick(m_view->windowHandle(), Qt::LeftButton, {}, at);
            QCoreApplication::processEvents();
        };
        clickToggle();
        QVERIFY(m_view->inspectorColumn()->isVisible());
        QVERIFY2(m_view->width() > least, qPrintable(QString::number(m_view->width())));
        if (resizedTo > 0) {
            m_view->resize(resizedTo, 700);
            QCoreApplication::processEvents();
        }
        clickToggle();
        QVERIFY(!m_state->showInspector());
        QCOMPARE(m_view->width(), resizedTo > 0 ? resizedTo : least);
    }

    // Asked for in a narrow window, the inspector shows at its least width.
    void inspectorAskedForInANarrowWindow()
    {
        m_view->resize(900, 700);
        QCoreApplication::processEvents();
        m_view->inspectorButton()->click();
        QCoreApplication::processEvents();
        QVERIFY(m_view->inspectorColumn()->isVisible());
        QCOMPARE(m_view->inspectorColumn()->width(), 240);
        // Another resize that stays narrow keeps it.
        m_view->resize(910, 700);
        QCoreApplication::processEvents();
        QVERIFY(m_view->inspectorColumn()->isVisible());
    }

    void toastFloatsAboveTheBottomOfThePage()
    {
        QVERIFY(m_view->minimumSize().height() >= 540);
        m_state->showToast(QStringLiteral("<b>Moved</b> to Trash"), QStringLiteral("trash"), 2.5);
        QTRY_VERIFY(m_view->toast()->isVisible());
        QCOMPARE(m_view->toast()->message(), QStringLiteral("<b>Moved</b> to Trash")); // drawn as text, never markup
        QWidget* page = m_view->page();
        const QRect toast(m_view->toast()->mapTo(page->parentWidget(), QPoint(0, 0)), m_view->toast()->size());
        const QRect detail = page->parentWidget()->rect();
        QCOMPARE(detail.bottom() - toast.bottom(), 12);
        QVERIFY(qAbs(toast.center().x() - detail.center().x()) <= 1);
    }

    // A toast under the pointer stays past its time, and goes a moment
    // after the pointer leaves it; beside it, at its height, the pointer is
    // over the page.
    void theToastStaysWhileThePointerIsOverIt()
    {
        m_view->resize(1000, 700);
        m_state->showToast(QStringLiteral("Couldn\u2019t open \u201ca.pages\u201d"), QStringLiteral("trash"), 2.5);
        QTRY_VERIFY(m_view->toast()->isVisible());
        const auto toastCentre = [this] {
            const ToastView* toast = m_view->toast();
            return toast->mapTo(m_view.get(), toast->rect().center());
        };
        const QPoint beside(m_view->page()->mapTo(m_view.get(), QPoint(4, 0)).x(), toastCentre().y());
        QVERIFY(!m_view->toast()->geometry().contains(m_view->toast()->parentWidget()->mapFrom(m_view.get(), beside)));

        QTest::mouseMove(m_view->windowHandle(), toastCentre());
        QTRY_VERIFY(m_view->toast()->underMouse());
        m_state->toastTimeUp();
        QVERIFY(m_state->toast());
        QVERIFY(m_view->toast()->isVisible());

        QTest::mouseMove(m_view->windowHandle(), beside);
        QWidget* under = m_view->childAt(beside);
        QVERIFY(under);
        QVERIFY2(under == m_view->page() || m_view->page()->isAncestorOf(under), under->metaObject()->className());
        QVERIFY(m_state->toast()); // it lingers a moment
        m_state->toastTimeUp();
        QVERIFY(!m_state->toast());
        QVERIFY(!m_view->toast()->isVisible());
    }

    // Home's row of suggestions has no scroll bar at any width of the
    // window. Where it runs past the page, a sideways turn of the wheel over
    // it (or the wheel with Shift) scrolls it, and the plain wheel is the
    // page's.
    void suggestionsScrollWithoutABar_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("1180 px") << 1180;
        QTest::newRow("960 px, half a 1920 px screen") << 960;
        QTest::newRow("900 px") << 900;
        QTest::newRow("632 px, half a 1280 px screen") << 632;
    }
    void suggestionsScrollWithoutABar()
    {
        QFETCH(int, width);
        m_state->setSelection(SidebarItem::home());
        m_view->resize(width, 700);
        QCoreApplication::processEvents();
        const auto row = [this] {
            auto* home = qobject_cast<HomeView*>(m_view->page());
            return home ? home->suggestionRow() : nullptr;
        };
        QVERIFY(row() && row()->isVisible());
        QVERIFY(!row()->horizontalScrollBar()->isVisible());
        QCOMPARE(row()->height(), row()->widget()->sizeHint().height()); // no room kept for a bar either
        if (row()->widget()->width() <= row()->viewport()->width())
            return; // the chips fit: nothing scrolls

        const QPoint over = row()->mapTo(m_view.get(), row()->rect().center());
        wheel(over, QPoint(-120, 0));
        QVERIFY(row()->horizontalScrollBar()->value() > 0);
        row()->horizontalScrollBar()->setValue(0);
        wheel(over, QPoint(0, -120), Qt::ShiftModifier);
        const int scrolled = row()->horizontalScrollBar()->value();
        QVERIFY(scrolled > 0);
        wheel(over, QPoint(0, -120));
        QCOMPARE(row()->horizontalScrollBar()->value(), scrolled);
    }

    void trashTitleNamesOneFileOrCounts_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("title");
        QTest::newRow("one") << QStringList{"Report.pdf"}
                             << QStringLiteral("Move \u201cReport.pdf\u201d to the Trash?");
        QTest::newRow("two") << QStringList{"a.txt", "b.txt"} << QStringLiteral("Move 2 items to the Trash?");
        QTest::newRow("three") << QStringList{"a.txt", "b.txt", "c.txt"}
                               << QStringLiteral("Move 3 items to the Trash?");
        QTest::newRow("quotes in the name") << QStringList{"say \u201chi\u201d.txt"}
                                            << QStringLiteral("Move \u201csay \u201chi\u201d.txt\u201d to the Trash?");
    }

    void trashTitleNamesOneFileOrCounts()
    {
        QFETCH(QStringList, names);
        QFETCH(QString, title);
        QList<FileItem> items;
        for (const QString& n : names)
            items << named(n);
        QVERIFY(!m_view->trashConfirmation() || !m_view->trashConfirmation()->isVisible());
        m_state->setTrashCandidates(items);
        QCOMPARE(m_view->trashTitle(), title);
        QMessageBox* box = m_view->trashConfirmation();
        QVERIFY(box);
        QTRY_VERIFY(box->isVisible());
        QCOMPARE(box->text(), title);
        QCOMPARE(box->informativeText(), QStringLiteral("You can restore items from the Trash in your file manager."));
        QList<QString> buttons;
        for (QAbstractButton* b : box->buttons())
            buttons << b->text();
        QVERIFY(buttons.contains(QStringLiteral("Move to Trash")));
        QVERIFY(buttons.contains(QStringLiteral("Cancel")));
        QCOMPARE(box->buttonRole(button(QStringLiteral("Move to Trash"))), QMessageBox::DestructiveRole);
        QCOMPARE(box->buttonRole(button(QStringLiteral("Cancel"))), QMessageBox::RejectRole);
        // Return alone never moves anything.
        QCOMPARE(box->defaultButton(), button(QStringLiteral("Cancel")));
        QCOMPARE(box->escapeButton(), static_cast<QAbstractButton*>(button(QStringLiteral("Cancel"))));
    }

    // The keys on the question: Return and Escape cancel; the files stay.
    void keysOnTheQuestionCancel_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("Return") << int(Qt::Key_Return);
        QTest::newRow("Enter") << int(Qt::Key_Enter);
        QTest::newRow("Escape") << int(Qt::Key_Escape);
    }
    void keysOnTheQuestionCancel()
    {
        QFETCH(int, key);
        const QString a = file(QStringLiteral("keep.txt"));
        m_state->setTrashCandidates(itemsOf({a}));
        QMessageBox* box = m_view->trashConfirmation();
        QTRY_VERIFY(box && box->isVisible());
        QTest::keyClick(box, Qt::Key(key));
        QTRY_VERIFY(!box->isVisible());
        QVERIFY(m_state->trashCandidates().isEmpty());
        QVERIFY(QFile::exists(a));
        QVERIFY(!m_state->toast());
    }

    // The question is wide enough for the window manager to show its title
    // whole ("Move to Trash — Selvane" in a bold face) beside the title bar's
    // icon and buttons, for a short question too and at a larger font; asked
    // again, it stays so.
    void questionKeepsRoomForItsTitle_data()
    {
        QTest::addColumn<double>("scale");
        QTest::newRow("1.00x") << 1.0;
        QTest::newRow("1.25x") << 1.25;
    }
    void questionKeepsRoomForItsTitle()
    {
        QFETCH(double, scale);
        const QFont before = QApplication::font();
        auto restore = qScopeGuard([&] { QApplication::setFont(before); });
        QFont font = before;
        font.setPointSizeF(before.pointSizeF() * scale);
        QApplication::setFont(font);
        const QString name = QGuiApplication::applicationDisplayName();
        QGuiApplication::setApplicationDisplayName(QStringLiteral("Selvane"));
        auto restoreName = qScopeGuard([&] { QGuiApplication::setApplicationDisplayName(name); });
        for (const QStringList& names : {QStringList{QStringLiteral("a")}, QStringList{"b", "c"}}) {
            m_state->setTrashCandidates(itemsOf(names));
            QMessageBox* box = m_view->trashConfirmation();
            QTRY_VERIFY(box && box->isVisible());
            QFont bold = box->font();
            bold.setBold(true);
            const QFontMetrics fm(bold);
            // The title, and an icon and three buttons of two lines each.
            const int needs =
                fm.horizontalAdvance(box->windowTitle() + QStringLiteral(" \u2014 Selvane")) + 8 * fm.height();
            QVERIFY2(box->width() >= needs, qPrintable(QStringLiteral("%1 < %2").arg(box->width()).arg(needs)));
        }
        m_state->setTrashCandidates({});
        QTRY_VERIFY(!m_view->trashConfirmation()->isVisible());
    }

    void cancelLeavesTheFilesAndEmptiesTheRequest()
    {
        const QString a = file(QStringLiteral("keep.txt"));
        m_state->setTrashCandidates(itemsOf({a}));
        QTRY_VERIFY(m_view->trashConfirmation() && m_view->trashConfirmation()->isVisible());
        button(QStringLiteral("Cancel"))->click();
        QTRY_VERIFY(!m_view->trashConfirmation()->isVisible());
        QVERIFY(m_state->trashCandidates().isEmpty());
        QVERIFY(QFile::exists(a));
        QVERIFY(!m_state->toast());

        // Dismissed any other way: the same.
        m_state->setTrashCandidates(itemsOf({a}));
        QTRY_VERIFY(m_view->trashConfirmation()->isVisible());
        m_view->trashConfirmation()->reject();
        QTRY_VERIFY(m_state->trashCandidates().isEmpty());
        QVERIFY(QFile::exists(a));

        // Emptied by someone else: the dialog goes away.
        m_state->setTrashCandidates(itemsOf({a}));
        QTRY_VERIFY(m_view->trashConfirmation()->isVisible());
        m_state->setTrashCandidates({});
        QTRY_VERIFY(!m_view->trashConfirmation()->isVisible());
        QVERIFY(QFile::exists(a));
    }

    // After a move to the Trash the selection goes on to the next file of the
    // page (the one before, when the last ones went), and the keys go on
    // from there.
    void trashMovesTheSelectionToTheNextFile_data()
    {
        QTest::addColumn<QStringList>("trashed");
        QTest::addColumn<QString>("next");
        QTest::newRow("the first") << QStringList{"a.txt"} << "b.txt";
        QTest::newRow("a middle one") << QStringList{"c.txt"} << "d.txt";
        QTest::newRow("the last") << QStringList{"e.txt"} << "d.txt";
        QTest::newRow("two apart") << QStringList{"b.txt", "d.txt"} << "c.txt";
        QTest::newRow("the last two") << QStringList{"d.txt", "e.txt"} << "c.txt";
        QTest::newRow("all") << QStringList{"a.txt", "b.txt", "c.txt", "d.txt", "e.txt"} << "";
    }
    void trashMovesTheSelectionToTheNextFile()
    {
        QFETCH(QStringList, trashed);
        QFETCH(QString, next);
        const QString downloads = QDir::homePath() + QStringLiteral("/Downloads");
        QDir(downloads).removeRecursively();
        QStringList names{"a.txt", "b.txt", "c.txt", "d.txt", "e.txt"};
        for (const QString& n : names)
            TestSupport::writeFile(downloads + QLatin1Char('/') + n, n.toUtf8());
        m_state->setSortKey(SortKey::name);
        m_state->setSortAscending(true);
        m_state->setViewMode(ViewMode::list);
        m_store->start();
        QTRY_VERIFY_WITH_TIMEOUT(m_store->downloads().size() == names.size() && !m_store->isLoading(),
                                 TestSupport::kDeadlineMs);
        m_state->setSelection(SidebarItem::downloads());
        QPointer<FileBrowserView> browser = m_view->page()->findChild<FileBrowserView*>();
        QVERIFY(browser);
        QTRY_VERIFY(browser && browser->displayedItems().size() == names.size());

        QStringList paths;
        for (const QString& n : trashed)
            paths << downloads + QLatin1Char('/') + n;
        m_state->setSelectedFileIDs(QSet<QString>(paths.begin(), paths.end()));
        m_state->setTrashCandidates(browser->selectedItems());
        QTRY_VERIFY(m_view->trashConfirmation() && m_view->trashConfirmation()->isVisible());
        button(QStringLiteral("Move to Trash"))->click();
        QTRY_VERIFY(!m_view->trashConfirmation()->isVisible());
        QTRY_VERIFY(browser && browser->displayedItems().size() == names.size() - trashed.size());

        if (next.isEmpty()) {
            QVERIFY(m_state->selectedFileIDs().isEmpty());
            return;
        }
        const QString nextPath = downloads + QLatin1Char('/') + next;
        QCOMPARE(m_state->selectedFileIDs(), QSet<QString>{nextPath});
        // The arrow keys go on from it.
        const QModelIndex current = browser->listView()->currentIndex();
        QVERIFY(current.isValid());
        QCOMPARE(browser->displayedItems().at(current.row()).path, nextPath);
    }

    void movingToTheTrash_data()
    {
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QStringList>("missing");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("symbol");
        QTest::newRow("one") << QStringList{"one.txt"} << QStringList{} << QStringLiteral("Moved to Trash") << "trash";
        QTest::newRow("two") << QStringList{"one.txt", "two.txt"} << QStringList{}
                             << QStringLiteral("Moved 2 items to Trash") << "trash";
        QTest::newRow("two moved, one failed")
            << QStringList{"one.txt", "two.txt"} << QStringList{"gone.txt"}
            << QStringLiteral("Couldn\u2019t move 1 item(s) to Trash") << "exclamationmark.triangle.fill";
        QTest::newRow("all failed") << QStringList{} << QStringList{"gone.txt", "lost.txt"}
                                    << QStringLiteral("Couldn\u2019t move 2 item(s) to Trash")
                                    << "exclamationmark.triangle.fill";
    }

    void movingToTheTrash()
    {
        QFETCH(QStringList, present);
        QFETCH(QStringList, missing);
        QFETCH(QString, message);
        QFETCH(QString, symbol);
        QStringList moved;
        for (const QString& n : present)
            moved << file(n);
        QStringList failed;
        for (const QString& n : missing)
            failed << m_files->path() + QLatin1Char('/') + n;
        const QString bystander = file(QStringLiteral("bystander.txt"));

        QSet<QString> selected(moved.begin(), moved.end());
        for (const QString& f : failed)
            selected.insert(f);
        selected.insert(bystander);
        m_state->setSelectedFileIDs(selected);
        const qint64 revision = m_store->revision();
        const qsizetype inTrash = QDir(trashFiles()).entryList(QDir::Files).size();

        m_state->setTrashCandidates(itemsOf(moved + failed));
        QTRY_VERIFY(m_view->trashConfirmation() && m_view->trashConfirmation()->isVisible());
        button(QStringLiteral("Move to Trash"))->click();

        QTRY_VERIFY(!m_view->trashConfirmation()->isVisible());
        QVERIFY(m_state->trashCandidates().isEmpty());
        for (const QString& p : moved)
            QVERIFY2(!QFile::exists(p), qPrintable(p));
        QCOMPARE(QDir(trashFiles()).entryList(QDir::Files).size(), inTrash + moved.size());
        QVERIFY(QFile::exists(bystander));
        // The moved files leave the selection; failed ones and the rest stay.
        QSet<QString> expected(failed.begin(), failed.end());
        expected.insert(bystander);
        QCOMPARE(m_state->selectedFileIDs(), expected);
        QVERIFY(m_state->toast());
        QCOMPARE(m_state->toast()->message, message);
        QCOMPARE(m_state->toast()->symbol, symbol);
        // The library heard of the move.
        QCOMPARE(m_store->revision(), revision + 1);
    }
};

QTEST_MAIN(tst_RootView)
#include "tst_rootview.moc"
