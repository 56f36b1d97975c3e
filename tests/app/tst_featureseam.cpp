#include "app/AppCommands.h"
#include "app/DetailRouter.h"
#include "app/RootView.h"
#include "app/SettingsView.h"
#include "app/SidebarView.h"
#include "app/pages/CategoryView.h"
#include "app/pages/InspectorView.h"
#include "core/hooks/FeatureContext.h"
#include "core/hooks/HookNotifier.h"
#include "core/library/LibraryStore.h"
#include "core/model/AppState.h"
#include "core/search/SearchController.h"
#include "core/services/SelfCheck.h"
#include "features/search/SearchView.h"
#include "support/TestFeature.h"
#include "support/TestSupport.h"
#include "support/WindowFixture.h"
#include "ui/browser/FileBrowserView.h"
#include "ui/browser/FileGridView.h"
#include "ui/browser/FileItemDelegate.h"
#include "ui/feature/FeatureCatalog.h"
#include "ui/theme/DesignColors.h"

#include <QMainWindow>
#include <QMenuBar>
#include <QTabWidget>
#include <QtTest>

#include <memory>

// A feature defined here adds one of everything the shell composes; each
// contribution must show up in the shell, which names no feature.
class tst_FeatureSeam : public QObject, TestSupport::WindowFixture {
    Q_OBJECT

    std::shared_ptr<TestFeature> m_feature;
    std::unique_ptr<FeatureCatalog::Override> m_features;

    static FileItem file(const QString& name)
    {
        FileItem item;
        item.path = QStringLiteral("/nowhere/") + name;
        item.name = name;
        return item;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(makeHome());
        TestSupport::writeFile(m_home->filePath(QStringLiteral("Documents/report.pdf")), "pdf");
        makeWindow({.search = true});
        m_feature = std::make_shared<TestFeature>();
        m_features = std::make_unique<FeatureCatalog::Override>(QList<std::shared_ptr<Feature>>{m_feature});
    }

    void cleanupTestCase()
    {
        m_features.reset();
        dropWindow();
    }

    void startGivesTheContext()
    {
        FeatureContext context;
        context.store = m_store.get();
        FeatureCatalog::startAll(context);
        FeatureCatalog::startAll(context);
        QCOMPARE(m_feature->starts, 2); // every start task, as the window shows again
        std::unique_ptr<QObject> owner = std::make_unique<QObject>();
        QVERIFY(context.makeSearchSession(owner.get()));
        QVERIFY(!FeatureContext().makeSearchSession(owner.get())); // no store, no session
    }

    void sidebarRowsLeadToTheFeaturePages_data()
    {
        QTest::addColumn<SidebarItem>("item");
        QTest::addColumn<QString>("page");
        QTest::newRow("Duplicates") << SidebarItem::duplicates() << "testDuplicatesPage";
        QTest::newRow("Clean Up") << SidebarItem::cleanup() << "testCleanupPage";
        QTest::newRow("Sources") << SidebarItem::sources() << "testSourcesPage";
    }
    void sidebarRowsLeadToTheFeaturePages()
    {
        QFETCH(SidebarItem, item);
        QFETCH(QString, page);
        QVERIFY(SidebarView::destinations().contains(item));
        QVERIFY(DetailRouter::hasPage(item));
        QWidget parent;
        QWidget* made = DetailRouter::makePage(item, {*m_store, *m_state, *m_search}, &parent);
        QCOMPARE(made->objectName(), page);
    }

    void settingsPaneTakesItsPlace()
    {
        SettingsView view(*m_store, *m_defaults);
        QStringList titles;
        for (int i = 0; i < view.tabs()->count(); ++i)
            titles << view.tabs()->tabText(i);
        QCOMPARE(titles, (QStringList{"General", "Folders", "Test Pane", "About"}));
        QCOMPARE(view.tabs()->widget(2)->objectName(), QStringLiteral("testPane"));
    }

    void menuCommandRunsFromItsMenu()
    {
        QMainWindow window;
        AppCommands commands(*m_store, *m_state);
        commands.install(&window, nullptr, nullptr);
        QAction* a = commands.action(QStringLiteral("Test Command"));
        QVERIFY(a);
        QCOMPARE(a->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_T));
        QMenu* view = nullptr;
        for (QAction* m : window.menuBar()->actions())
            if (m->text().remove('&') == QLatin1String("View"))
                view = m->menu();
        QVERIFY(view && view->actions().contains(a));
        const int before = m_feature->commandRuns;
        a->trigger();
        QCOMPARE(m_feature->commandRuns, before + 1);
    }

    void inspectorSectionShowsTheFile()
    {
        m_store->start();
        QTRY_VERIFY_WITH_TIMEOUT(m_store->revision() >= 1 && !m_store->isLoading(), 30000);
        const QList<FileItem> all = m_store->allItems();
        QCOMPARE(all.size(), 1);
        const FileItem one = all.first();
        InspectorView inspector(*m_store, *m_state);
        m_state->setSelectedFileIDs({one.id()});
        inspector.show();
        QTRY_VERIFY(inspector.findChild<TestFeature::Section*>());
        QCOMPARE(inspector.findChild<TestFeature::Section*>()->label->text(), one.name);
    }

    void cellActionRunsInsteadOfSelecting()
    {
        BrowserState state;
        state.setViewMode(ViewMode::grid);
        FileBrowserView browser(state, {file(QStringLiteral("song.mp3")), file(QStringLiteral("notes.txt"))}, QString(),
                                QString(), QString(), false);
        browser.resize(800, 600);
        browser.show();
        QVERIFY(QTest::qWaitForWindowExposed(&browser));
        FileGridView* grid = browser.gridView();
        FileItemDelegate* delegate = grid->delegate();
        for (int row = 0; row < 2; ++row) {
            const QModelIndex index = grid->model()->index(row, 0);
            const FileItem item = browser.displayedItems().at(row);
            const bool playable = item.name.endsWith(QLatin1String(".mp3"));
            QCOMPARE(bool(delegate->cellActionFor(item)), playable);
            const QPoint on = delegate->cellActionRect(grid->visualRect(index)).center().toPoint();
            m_feature->triggered.clear();
            state.setSelectedFileIDs({});
            QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, on);
            if (playable) {
                QCOMPARE(m_feature->triggered, QStringList{item.name});
                QCOMPARE(m_feature->displayedWhenTriggered, 2);
                QVERIFY(state.selectedFileIDs().isEmpty());
            } else {
                QVERIFY(m_feature->triggered.isEmpty());
                QCOMPARE(state.selectedFileIDs(), QSet<QString>{item.id()});
            }
        }
    }

    // A button whose look follows a state (play or pause): its symbol and
    // tint are asked per file when painting, and the view paints again when
    // the action says the state changed.
    void cellActionButtonFollowsItsState()
    {
        BrowserState state;
        state.setViewMode(ViewMode::grid);
        FileBrowserView browser(state, {file(QStringLiteral("song.mp3"))}, QString(), QString(), QString(), false);
        browser.resize(800, 600);
        browser.show();
        QVERIFY(QTest::qWaitForWindowExposed(&browser));
        FileGridView* grid = browser.gridView();
        QWidget* viewport = grid->viewport();

        HookNotifier changes;
        QString lit;
        QStringList asked;
        CellAction action;
        action.id = QStringLiteral("test.state");
        action.symbol = QStringLiteral("play.fill");
        action.trigger = [](const FileItem&, const QList<FileItem>&) {};
        action.symbolFor = [&](const FileItem& item) {
            asked << item.name;
            return item.name == lit ? QStringLiteral("pause.fill") : QStringLiteral("play.fill");
        };
        action.highlighted = [&](const FileItem& item) { return item.name == lit; };
        action.changes = &changes;
        grid->delegate()->setCellActions({action});

        // A point inside the button's circle and outside its symbol.
        const QRectF button = grid->delegate()->cellActionRect(grid->visualRect(grid->model()->index(0, 0)));
        const QPoint ring = (button.center() + QPointF(0, button.height() * 0.38)).toPoint();
        const QColor accent = DesignColors::accent(viewport->palette());
        const auto isAccent = [&] {
            const QColor c = viewport->grab().toImage().pixelColor(ring);
            return qAbs(c.red() - accent.red()) + qAbs(c.green() - accent.green()) + qAbs(c.blue() - accent.blue()) < 12;
        };
        QVERIFY(!isAccent());
        QVERIFY(asked.contains(QStringLiteral("song.mp3")));

        struct PaintCounter : QObject {
            int paints = 0;
            bool eventFilter(QObject*, QEvent* e) override
            {
                if (e->type() == QEvent::Paint)
                    ++paints;
                return false;
            }
        } counter;
        QTest::qWait(100);
        viewport->installEventFilter(&counter);
        lit = QStringLiteral("song.mp3");
        emit changes.changed();
        QTRY_VERIFY(counter.paints > 0);
        QVERIFY(isAccent());

        // Actions set later are followed the same way.
        HookNotifier later;
        action.changes = &later;
        grid->delegate()->setCellActions({action});
        lit.clear();
        counter.paints = 0;
        emit later.changed();
        QTRY_VERIFY(counter.paints > 0);
        QVERIFY(!isAccent());
        viewport->removeEventFilter(&counter);
    }

    void overlayBarTakesClicksAndTheRestReachesThePage()
    {
        RootView root(*m_store, *m_state, *m_search);
        root.resize(1000, 700);
        root.show();
        QVERIFY(QTest::qWaitForWindowExposed(&root));
        auto* bar = root.findChild<QPushButton*>(QStringLiteral("testBar"));
        QVERIFY(bar);
        QTRY_VERIFY(bar->isVisible() && bar->width() > 0);
        QWidget* detail = bar->parentWidget();
        QCOMPARE(detail->childAt(bar->geometry().center()), bar);
        // Beside the bar, at its height, the overlay takes nothing.
        const QPoint beside(2, bar->geometry().center().y());
        QWidget* there = detail->childAt(beside);
        QVERIFY(there != root.overlay());
        QSignalSpy clicked(bar, &QPushButton::clicked);
        QTest::mouseClick(bar, Qt::LeftButton);
        QCOMPARE(clicked.count(), 1);
    }

    void headerActionOnItsPageOnly()
    {
        CategoryView music(FileCategory::music, *m_store, *m_state);
        CategoryView images(FileCategory::images, *m_store, *m_state);
        QVERIFY(music.findChild<QPushButton*>(QStringLiteral("testHeaderAction")));
        QVERIFY(!images.findChild<QPushButton*>(QStringLiteral("testHeaderAction")));
    }

    void searchAccessoryOnTheSearchPage()
    {
        SearchView view(*m_store, *m_state, *m_search, std::nullopt);
        QVERIFY(view.findChild<QLabel*>(QStringLiteral("testStrip")));
    }

    void selfCheckRecordIsRegistered()
    {
        FeatureCatalog::registerSelfChecks();
        bool found = false;
        for (const SelfCheck::FeatureCheck& c : SelfCheck::featureChecks())
            found = found || (c.name == QLatin1String("test-feature") && c.order == 5);
        QVERIFY(found);
    }
};

QTEST_MAIN(tst_FeatureSeam)
#include "tst_featureseam.moc"
