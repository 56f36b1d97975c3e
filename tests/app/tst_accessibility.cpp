#include "app/RootView.h"
#include "app/SidebarView.h"
#include "app/pages/HomeView.h"
#include "core/library/LibraryStore.h"
#include "core/model/AppState.h"
#include "core/search/SearchController.h"
#include "core/search/SearchSession.h"
#include "features/duplicates/DuplicateFinder.h"
#include "features/duplicates/DuplicateGroupView.h"
#include "support/Deadline.h"
#include "support/TestSupport.h"
#include "support/UrlSink.h"
#include "support/WindowFixture.h"
#include "ui/browser/FileBrowserView.h"
#include "ui/browser/FileGridView.h"
#include "ui/feature/FeatureList.h"
#include "ui/feature/FeatureRegistry.h"
#include "ui/theme/DesignStyle.h"
#include "ui/widgets/CategoryCard.h"
#include "ui/widgets/FileRow.h"
#include "ui/widgets/RecentTile.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QDesktopServices>
#include <QImage>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QtTest>

#include <memory>

Q_DECLARE_METATYPE(std::optional<SidebarItem>)

namespace {

QString describe(QAccessibleInterface* iface)
{
    QObject* o = iface->object();
    QString where;
    for (QAccessibleInterface* p = iface; p; p = p->parent()) {
        if (QObject* po = p->object(); po && !po->objectName().isEmpty()) {
            where = po->objectName();
            break;
        }
        if (p->object() && p != iface) {
            where = QString::fromLatin1(p->object()->metaObject()->className());
            break;
        }
    }
    return QStringLiteral("%1 (role %2, in %3)")
        .arg(o ? QString::fromLatin1(o->metaObject()->className()) : QStringLiteral("item"))
        .arg(int(iface->role()))
        .arg(where);
}

// Every control that can take the keys, from `iface` down: each must say what
// it is (a role other than none or a plain client area) and be named.
void walk(QAccessibleInterface* iface, QStringList& faults, int& controls, int depth = 0)
{
    if (!iface || !iface->isValid() || depth > 40)
        return;
    const QAccessible::State state = iface->state();
    if (state.invisible || state.offscreen)
        return;
    if (state.focusable) {
        ++controls;
        const QAccessible::Role role = iface->role();
        if (role == QAccessible::NoRole || role == QAccessible::Client)
            faults << QStringLiteral("no role: ") + describe(iface);
        if (iface->text(QAccessible::Name).trimmed().isEmpty())
            faults << QStringLiteral("no name: ") + describe(iface);
    }
    for (int i = 0; i < iface->childCount(); ++i)
        walk(iface->child(i), faults, controls, depth + 1);
}

} // namespace

// The window as a screen reader meets it: on every page each control that
// takes the keys has a name and a role, and the file or row the keys move to
// is announced.
class tst_Accessibility : public QObject, TestSupport::WindowFixture {
    Q_OBJECT
    // The application's features with their services; ends last.
    std::unique_ptr<FeatureSet> m_features;
    std::unique_ptr<RootView> m_view;

    // Makes `window` the active one as the desktop does, and waits until it
    // is: one set active by hand is undone by news of a window an earlier
    // function showed and closed, which leaves none active.
    [[nodiscard]] static bool activate(QWidget* window)
    {
        window->activateWindow();
        return TestSupport::windowActive(window);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(makeHome());
        QImage picture(64, 48, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        QVERIFY(QDir().mkpath(m_home->filePath(QStringLiteral("Pictures"))));
        QVERIFY(picture.save(m_home->filePath(QStringLiteral("Pictures/beach.png"))));
        TestSupport::writeFile(m_home->filePath(QStringLiteral("Documents/report.pdf")), "%PDF-1.4\n");
        TestSupport::writeFile(m_home->filePath(QStringLiteral("Documents/notes.txt")), "notes");
        TestSupport::writeFile(m_home->filePath(QStringLiteral("Downloads/setup.deb")), "!<arch>\n");
        TestSupport::writeFile(m_home->filePath(QStringLiteral("Downloads/song.mp3")), "ID3");
        TestSupport::writeFile(m_home->filePath(QStringLiteral("Downloads/song copy.mp3")), "ID3");
        m_features = FeatureList::install();
        m_features->makeServices();
        makeWindow({.search = true});
        m_store->start();
        QTRY_VERIFY_WITH_TIMEOUT(m_store->revision() >= 1 && !m_store->isLoading(), TestSupport::kDeadlineMs);

        // The application's own style, as the window draws with it.
        DesignStyle::install();
        // The offscreen platform keeps the tree too: a screen reader's view.
        QAccessible::setActive(true);

        m_view = std::make_unique<RootView>(*m_store, *m_state, *m_search);
        m_view->resize(1280, 820);
        m_view->show();
        QVERIFY(TestSupport::windowExposed(m_view.get()));
        QAccessibleInterface* root = QAccessible::queryAccessibleInterface(m_view.get());
        QVERIFY(root);
        QVERIFY(root->childCount() > 0);
    }

    // What a function changed of the shared window's state goes back: no
    // file chosen, no inspector.
    void init()
    {
        m_state->setSelectedFileIDs({});
        m_state->setShowInspector(false);
    }

    void cleanupTestCase()
    {
        m_view.reset();
        dropWindow();
    }

    void everyControlHasANameAndARole_data()
    {
        QTest::addColumn<std::optional<SidebarItem>>("page");
        QTest::addColumn<QString>("search");
        QTest::addColumn<ViewMode>("mode");
        QTest::newRow("home") << std::optional<SidebarItem>() << QString() << ViewMode(ViewMode::grid);
        QTest::newRow("downloads, grid") << std::optional(SidebarItem::downloads()) << QString()
                                         << ViewMode(ViewMode::grid);
        QTest::newRow("downloads, list") << std::optional(SidebarItem::downloads()) << QString()
                                         << ViewMode(ViewMode::list);
        QTest::newRow("documents") << std::optional(SidebarItem::category(FileCategory::documents)) << QString()
                                   << ViewMode(ViewMode::grid);
        QTest::newRow("search") << std::optional<SidebarItem>() << QStringLiteral("report") << ViewMode(ViewMode::grid);
        QTest::newRow("search, nothing found")
            << std::optional<SidebarItem>() << QStringLiteral("zebra") << ViewMode(ViewMode::grid);
        for (const SidebarEntry& tool : FeatureRegistry::sidebarEntries())
            QTest::addRow("%s", qPrintable(tool.title))
                << std::optional(tool.item) << QString() << ViewMode(ViewMode::grid);
    }
    void everyControlHasANameAndARole()
    {
        QFETCH(std::optional<SidebarItem>, page);
        QFETCH(QString, search);
        QFETCH(ViewMode, mode);
        m_state->setViewMode(mode);
        if (!search.isEmpty()) {
            m_search->runSearch(search);
            QTRY_VERIFY_WITH_TIMEOUT(!m_search->session().isSearching(), TestSupport::kDeadlineMs);
        } else {
            m_state->setSelection(page);
        }
        // Whatever the page loads when it comes on screen.
        QTest::qWait(300);
        QStringList faults;
        int controls = 0;
        walk(QAccessible::queryAccessibleInterface(m_view.get()), faults, controls);
        QVERIFY(controls > 5); // the toolbar's and the sidebar's at least
        faults.removeDuplicates();
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }

    // Every Tab stop on a page shows where the focus is: focus on it changes
    // what the page draws. (A stop that changes nothing is a stop the user
    // cannot see; a container that scrolls is no stop of its own.)
    void everyTabStopShowsWhereFocusIs_data()
    {
        QTest::addColumn<QString>("page");
        QTest::newRow("home") << "home";
        QTest::newRow("duplicates") << "duplicates";
        QTest::newRow("a group of duplicates") << "group";
    }
    void everyTabStopShowsWhereFocusIs()
    {
        QFETCH(QString, page);
        // The caret stays drawn, so a text field's focus is seen in any frame.
        const int flash = QApplication::cursorFlashTime();
        QApplication::setCursorFlashTime(0);
        const auto restore = qScopeGuard([flash] { QApplication::setCursorFlashTime(flash); });
        DuplicateFinder finder(*m_defaults);
        std::unique_ptr<DuplicateGroupView> group;
        QWidget* root = nullptr;
        if (page == QLatin1String("group")) {
            DuplicateGroup g;
            g.id = QStringLiteral("g");
            g.kind = DuplicateGroup::Kind::exact;
            for (const char* name : {"IMG_4103.jpg", "IMG_4103 copy.jpg"}) {
                FileItem f = FileItem::fromPath(QStringLiteral("/photos/") + name);
                f.size = 2'400'000;
                g.items << f;
            }
            group = std::make_unique<DuplicateGroupView>(g, finder);
            group->resize(900, 320);
            group->show();
            QVERIFY(TestSupport::windowExposed(group.get()));
            QVERIFY(activate(group.get()));
            root = group.get();
        } else {
            m_state->setSelection(page == QLatin1String("home") ? SidebarItem::home()
                                                                : SidebarItem::tool(QStringLiteral("duplicates")));
            QVERIFY(activate(m_view.get()));
            QTRY_VERIFY(m_view->page());
            // Whatever the page loads when it comes on screen.
            QTest::qWait(300);
            root = m_view->page();
        }
        QStringList silent;
        int stops = 0;
        for (QWidget* w : root->findChildren<QWidget*>()) {
            if (!w->isVisible() || !w->isEnabled() || !(w->focusPolicy() & Qt::TabFocus) || w->focusProxy()
                || w->visibleRegion().isEmpty())
                continue;
            w->setFocus(Qt::TabFocusReason);
            if (!w->hasFocus())
                continue;
            // As the Tab key leaves it: the window shows keyboard focus.
            w->window()->setAttribute(Qt::WA_KeyboardFocusChange);
            ++stops;
            // Seen on the control or in a ring around it (what changes
            // elsewhere on the page meanwhile, a clock, is no sign of focus).
            const int ring = 6;
            const QRect around = QRect(w->mapTo(root, QPoint()), w->size()).adjusted(-ring, -ring, ring, ring);
            const QImage focused = root->grab(around).toImage();
            w->clearFocus();
            if (focused == root->grab(around).toImage())
                silent << QString::fromLatin1(w->metaObject()->className()) + QLatin1Char(' ')
                        + (qobject_cast<QAbstractButton*>(w) ? qobject_cast<QAbstractButton*>(w)->text()
                                                             : w->accessibleName());
        }
        QVERIFY(stops > 0);
        QVERIFY2(silent.isEmpty(), qPrintable(silent.join(QLatin1Char('\n'))));
    }

    // The arrow keys move the current file of the grid and the current row
    // of the sidebar: the item a screen reader is told has the focus is that
    // one, under its name (Qt announces the focused item as it changes).
    void theCurrentItemIsAnnouncedAsTheKeysMove()
    {
        m_state->setViewMode(ViewMode::grid);
        m_state->setSelection(SidebarItem::downloads());
        QVERIFY(activate(m_view.get()));
        QPointer<FileBrowserView> browser = m_view->page()->findChild<FileBrowserView*>();
        QVERIFY(browser);
        QTRY_VERIFY(browser && browser->displayedItems().size() == 3);
        QPointer<FileGridView> grid = browser->gridView();
        grid->setFocus();
        QTRY_VERIFY(grid && grid->hasFocus());
        QAccessibleInterface* gridAccess = QAccessible::queryAccessibleInterface(grid);
        QVERIFY(gridAccess);
        const QList<FileItem> shown = browser->displayedItems();
        // The first arrow selects the marked file, the next ones move on.
        QList<int> rows;
        for (int step = 0; step < 3; ++step) {
            QTest::keyClick(grid, Qt::Key_Right);
            const int row = grid->currentIndex().row();
            QVERIFY(row >= 0);
            rows << row;
            QAccessibleInterface* focused = gridAccess->focusChild();
            QVERIFY(focused);
            QCOMPARE(focused->text(QAccessible::Name), shown.at(row).name);
            QVERIFY(focused->state().focused);
            // Its kind, size and age follow the name.
            QVERIFY(focused->text(QAccessible::Description).contains(QStringLiteral("Added")));
        }
        QCOMPARE(rows.last(), rows.first() + 2);

        SidebarView* sidebar = m_view->sidebar();
        sidebar->setFocus();
        QTRY_VERIFY(sidebar->hasFocus());
        QAccessibleInterface* sidebarAccess = QAccessible::queryAccessibleInterface(sidebar);
        QTest::keyClick(sidebar, Qt::Key_Down);
        QAccessibleInterface* row = sidebarAccess->focusChild();
        QVERIFY(row);
        QCOMPARE(row->text(QAccessible::Name), SidebarView::title(*m_state->selection()));
    }

    // Tab goes through the window's parts as they are seen: from the sidebar
    // into the page, then the mini player floating at the page's foot, the
    // inspector, and round by the toolbar; Shift+Tab the other way.
    void tabGoesThroughThePartsInOrder_data()
    {
        QTest::addColumn<bool>("forward");
        QTest::addColumn<QStringList>("parts");
        QTest::newRow("Tab") << true << QStringList{"page", "mini player", "inspector", "toolbar"};
        QTest::newRow("Shift+Tab") << false << QStringList{"toolbar", "inspector", "mini player", "page"};
    }
    void tabGoesThroughThePartsInOrder()
    {
        QFETCH(bool, forward);
        QFETCH(QStringList, parts);
        m_state->setSelection(SidebarItem::home());
        QTRY_VERIFY(qobject_cast<HomeView*>(m_view->page()));
        // The inspector on a file, with its buttons.
        m_state->setSelectedFileIDs({m_store->recents().first().id()});
        m_state->setShowInspector(true);
        QTRY_VERIFY(m_view->inspectorColumn()->isVisible());
        auto inspectorButtons = [this] {
            int shown = 0;
            for (QPushButton* b : m_view->inspectorColumn()->findChildren<QPushButton*>())
                shown += b->isVisible();
            return shown;
        };
        QTRY_VERIFY(inspectorButtons() > 0);
        // The mini player, as while something plays.
        const QList<QWidget*> bars = m_view->overlayBars();
        QCOMPARE(bars.size(), 1);
        QWidget* player = bars.first();
        player->show();
        auto hide = qScopeGuard([player] { player->hide(); });

        auto partOf = [&](QWidget* w) {
            auto in = [w](QWidget* part) { return part && (part == w || part->isAncestorOf(w)); };
            if (in(m_view->sidebar()))
                return QStringLiteral("sidebar");
            if (in(player))
                return QStringLiteral("mini player");
            if (in(m_view->inspectorColumn()))
                return QStringLiteral("inspector");
            if (in(m_view->page()))
                return QStringLiteral("page");
            return QStringLiteral("toolbar");
        };
        QVERIFY(activate(m_view.get()));
        m_view->sidebar()->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(m_view->sidebar()->hasFocus());
        QStringList reached;
        for (int press = 0; press < 200; ++press) {
            QTest::keyClick(QApplication::focusWidget(), forward ? Qt::Key_Tab : Qt::Key_Backtab);
            QWidget* focus = QApplication::focusWidget();
            QVERIFY(focus);
            const QString part = partOf(focus);
            if (part == QLatin1String("sidebar"))
                break;
            if (reached.isEmpty() || reached.last() != part)
                reached << part;
        }
        QCOMPARE(reached.join(QStringLiteral(", ")), parts.join(QStringLiteral(", ")));
        m_state->setShowInspector(false);
    }

    // On the music page Tab reaches Play All and Shuffle, beside the title,
    // before the list under them, as they are seen.
    void tabReachesPlayAllBeforeTheList()
    {
        m_state->setSelection(SidebarItem::category(FileCategory::music));
        QTRY_VERIFY(m_view->page() && m_view->page()->findChild<QPushButton*>(QStringLiteral("playAll")));
        QTRY_VERIFY(m_view->page()->findChild<QPushButton*>(QStringLiteral("playAll"))->isEnabled());
        QVERIFY(activate(m_view.get()));
        m_view->sidebar()->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(m_view->sidebar()->hasFocus());
        QStringList reached;
        for (int press = 0; press < 20 && reached.size() < 3; ++press) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget* focus = QApplication::focusWidget();
            QVERIFY(focus);
            if (!m_view->page()->isAncestorOf(focus))
                continue;
            reached << (qobject_cast<QAbstractItemView*>(focus) ? QStringLiteral("list") : focus->objectName());
        }
        QCOMPARE(reached, (QStringList{"playAll", "shuffleAll", "list"}));
    }

    // A screen reader names a duplicate group by what it holds, as plain text.
    void duplicateGroupsAreNamedByWhatTheyHold_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QString>("spoken");
        const QStringList three{"IMG_4103.jpg", "IMG_4103 copy.jpg", "IMG_4103 (2).jpg"};
        QTest::newRow("copies") << int(DuplicateGroup::Kind::exact) << three << qint64(2'400'000)
                                << "3 copies of IMG_4103.jpg, 2.4 MB each";
        QTest::newRow("look-alike photos")
            << int(DuplicateGroup::Kind::similar) << (QStringList(three) << "IMG_4104.jpg") << qint64(2'400'000)
            << "4 look-alike photos, like IMG_4103.jpg";
        QTest::newRow("a name like markup")
            << int(DuplicateGroup::Kind::exact) << QStringList{"<b>a & b.txt", "<b>a & b copy.txt"} << qint64(512)
            << "2 copies of <b>a & b.txt, 512 bytes each";
    }
    void duplicateGroupsAreNamedByWhatTheyHold()
    {
        QFETCH(int, kind);
        QFETCH(QStringList, names);
        QFETCH(qint64, size);
        QFETCH(QString, spoken);
        DuplicateGroup group;
        group.id = QStringLiteral("g");
        group.kind = DuplicateGroup::Kind(kind);
        for (const QString& name : names) {
            FileItem f = FileItem::fromPath(QStringLiteral("/photos/") + name);
            f.size = size;
            group.items << f;
        }
        DuplicateFinder finder(*m_defaults);
        DuplicateGroupView view(group, finder);
        view.show();
        auto* strip = view.findChild<QScrollArea*>();
        QVERIFY(strip);
        QAccessibleInterface* access = QAccessible::queryAccessibleInterface(strip);
        QVERIFY(access);
        QCOMPARE(access->text(QAccessible::Name), spoken);
    }

    // Home's rows of files as the keys and a screen reader meet them: Tab
    // goes from the cards above to each row once (the recent files, "Show
    // all" of the downloads, the downloads), into its first tile; each tile
    // is a list item named by its file, in a list named by its row; Space
    // selects its file for the inspector (as a click does), Return opens it
    // (as a double click does).
    void homeTilesTakeTheKeys()
    {
        TestSupport::UrlSink sink;
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &sink, "open");
        auto unhandle = qScopeGuard([] { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); });
        m_state->setSelection(SidebarItem::home());
        QVERIFY(activate(m_view.get()));
        QTRY_VERIFY(qobject_cast<HomeView*>(m_view->page()));
        auto* home = qobject_cast<HomeView*>(m_view->page());
        const QList<FileRow*> rows = home->findChildren<FileRow*>();
        QCOMPARE(rows.size(), 2);
        QList<RecentTile*> tiles;
        for (FileRow* row : rows) {
            QTRY_VERIFY(row->showsTiles());
            tiles << row->tiles();
            QAccessibleInterface* list = QAccessible::queryAccessibleInterface(row->tiles().first()->parentWidget());
            QVERIFY(list);
            QCOMPARE(list->role(), QAccessible::List);
            QVERIFY(!list->text(QAccessible::Name).isEmpty());
        }
        QVERIFY(tiles.size() >= 4);

        QList<CategoryCard*> cards = home->findChildren<CategoryCard*>();
        QVERIFY(!cards.isEmpty());
        cards.last()->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(cards.last()->hasFocus());
        FileRow* downloads = rows[0]->showAllButton() ? rows[0] : rows[1];
        FileRow* recents = downloads == rows[0] ? rows[1] : rows[0];
        const QList<QWidget*> expected{recents->tiles().first(), downloads->showAllButton(),
                                       downloads->tiles().first()};
        QList<QWidget*> reached;
        while (reached.size() < expected.size()) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            reached << QApplication::focusWidget();
            if (auto* tile = qobject_cast<RecentTile*>(reached.last())) {
                QAccessibleInterface* access = QAccessible::queryAccessibleInterface(tile);
                QVERIFY(access);
                QCOMPARE(access->role(), QAccessible::ListItem);
                QCOMPARE(access->text(QAccessible::Name), tile->item().name);
                QVERIFY(access->text(QAccessible::Description).startsWith(QStringLiteral("Added")));
                QVERIFY(access->state().focused);
            }
        }
        QCOMPARE(reached, expected);
        // The arrow keys go along a row, and stop at its ends.
        const QList<RecentTile*> row = downloads->tiles();
        row.first()->setFocus(Qt::TabFocusReason);
        QTest::keyClick(row.first(), Qt::Key_Left);
        QCOMPARE(QApplication::focusWidget(), row.first());
        QTest::keyClick(row.first(), Qt::Key_Right);
        QCOMPARE(QApplication::focusWidget(), row.at(1));
        QTest::keyClick(row.at(1), Qt::Key_End);
        QCOMPARE(QApplication::focusWidget(), row.last());

        RecentTile* pdf = nullptr;
        for (RecentTile* tile : std::as_const(tiles))
            if (tile->item().name == QStringLiteral("report.pdf"))
                pdf = tile;
        QVERIFY(pdf);
        m_state->setShowInspector(false);
        pdf->setFocus(Qt::TabFocusReason);
        QTest::keyClick(pdf, Qt::Key_Space);
        QCOMPARE(m_state->selectedFileIDs(), QSet<QString>{pdf->item().id()});
        QVERIFY(m_state->showInspector());
        QVERIFY(sink.opened.isEmpty());
        const QUrl pdfUrl = pdf->item().url();
        QTest::keyClick(pdf, Qt::Key_Return);
        QTRY_COMPARE(sink.opened, QList<QUrl>{pdfUrl});
        // A screen reader's press is what Space does.
        m_state->setSelectedFileIDs({});
        QAccessible::queryAccessibleInterface(pdf)->actionInterface()->doAction(
            QAccessibleActionInterface::pressAction());
        QCOMPARE(m_state->selectedFileIDs(), QSet<QString>{pdf->item().id()});
    }
};

QTEST_MAIN(tst_Accessibility)
#include "tst_accessibility.moc"
