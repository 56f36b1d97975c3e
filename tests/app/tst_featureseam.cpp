/*
 * Runs the application's shell pieces (sidebar, page router, settings, menus, inspector, command
 * line, root window) against one fake feature and checks that what it contributes turns up in
 * them. initTestCase makes a home folder with one file and the fixture's objects, then puts the
 * fake feature into the registry, where it stays until cleanupTestCase. The tests share the store,
 * state, settings and that single feature object, which records its calls in plain members. They
 * therefore compare counts with an earlier value or clear a record before acting. Most build their
 * own view on the shared objects, so the view is composed from the features listed at that moment.
 */
#include "app/AppCommands.h"
#include "app/BrowserView.h"
#include "app/CommandLine.h"
#include "app/DetailRouter.h"
#include "app/GeneralSettings.h"
#include "app/RootView.h"
#include "app/SettingsView.h"
#include "app/SidebarView.h"
#include "app/pages/CategoryView.h"
#include "app/pages/InspectorView.h"
#include "core/library/LibraryStore.h"
#include "core/model/AppState.h"
#include "core/search/SearchController.h"
#include "core/services/SelfCheck.h"
#include "features/search/SearchView.h"
#include "support/Deadline.h"
#include "support/TestFeature.h"
#include "support/TestSupport.h"
#include "support/WindowFixture.h"
#include "ui/browser/FileBrowserView.h"
#include "ui/browser/FileGridView.h"
#include "ui/browser/FileItemDelegate.h"
#include "ui/feature/FeatureContext.h"
#include "ui/feature/FeatureRegistry.h"
#include "ui/feature/HookNotifier.h"
#include "ui/theme/DesignColors.h"
#include "ui/theme/Symbols.h"
#include "ui/widgets/FileContextMenu.h"
#include "ui/widgets/VisualStylePicker.h"

#include <QAbstractScrollArea>
#include <QCheckBox>
#include <QFormLayout>
#include <QMainWindow>
#include <QMenuBar>
#include <QTabWidget>
#include <QtTest>

#include <memory>

// QTest keeps the columns of a data table as meta-type values, so these types have to be
// registered before addColumn and QFETCH can carry them.
Q_DECLARE_METATYPE(std::optional<int>)
Q_DECLARE_METATYPE(std::optional<bool>)
Q_DECLARE_METATYPE(CommandLine::Mode)

// A feature defined here adds one of everything the shell composes; each
// contribution must show up in the shell, which names no feature.
class tst_FeatureSeam : public QObject, TestSupport::WindowFixture {
    Q_OBJECT

    std::shared_ptr<TestFeature> m_feature;
    // Held through a pointer so that the registration can begin in initTestCase and end in
    // cleanupTestCase rather than follow the lifetime of the test object.
    std::unique_ptr<FeatureRegistry::Override> m_features;

    // Builds an item by hand for views that take a list directly, without the store. Only path and
    // name are set, the rest keeps its defaults, and nothing is written to disk: "song.mp3"
    // becomes "/nowhere/song.mp3".
    static FileItem file(const QString& name)
    {
        FileItem item;
        item.path = QStringLiteral("/nowhere/") + name;
        item.name = name;
        return item;
    }

    // Guards the one call of start(). The store outlives the single test function, so a second
    // function that needs the library only waits below.
    bool m_started = false;

    // The library of the home, loaded (once for the test, by whichever
    // function needs it first).
    void loadLibrary()
    {
        if (!m_started) {
            m_store->start();
            m_started = true;
        }
        // Both conditions are awaited: a first revision has been published, and no load is still
        // running that could change the items under the test.
        QTRY_VERIFY_WITH_TIMEOUT(m_store->revision() >= 1 && !m_store->isLoading(), TestSupport::kDeadlineMs);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(makeHome());
        // This is the only file the test writes into the home, and later functions count on that:
        // one item in the library, and one line printed by the listing verb.
        TestSupport::writeFile(m_home->filePath(QStringLiteral("Documents/report.pdf")), "pdf");
        // Search is asked for because later functions dereference m_search when they build pages,
        // commands and root windows.
        makeWindow({.search = true});
        // The test and the registry share this one object, so what the shell calls on the feature
        // can be read back here through m_feature.
        m_feature = std::make_shared<TestFeature>();
        m_features = std::make_unique<FeatureRegistry::Override>(QList<std::shared_ptr<Feature>>{m_feature});
    }

    void cleanupTestCase()
    {
        // The registration ends while the fixture's objects still exist. The feature itself lives
        // on through m_feature.
        m_features.reset();
        dropWindow();
    }

    void startGivesTheContext()
    {
        // Only the store is filled in, which is enough both for the start tasks and for making a
        // search session.
        FeatureContext context;
        context.store = m_store.get();
        FeatureRegistry::startAll(context);
        FeatureRegistry::startAll(context);
        // The exact number holds because nothing has started the feature before: it was created
        // after the fixture's window, and QTest runs the functions in the order of their
        // declaration. A function placed earlier that starts the features would change the count.
        QCOMPARE(m_feature->starts, 2); // every start task, as the window shows again
        std::unique_ptr<QObject> owner = std::make_unique<QObject>();
        QVERIFY(context.makeSearchSession(owner.get()));
        QVERIFY(!FeatureContext().makeSearchSession(owner.get())); // no store, no session
    }

    // The feature's own tools: rows under "Tools" with the feature's title,
    // symbol and badge, and its page when chosen; a tool no feature has is
    // not offered.
    void sidebarRowsLeadToTheFeaturePages_data()
    {
        // The column "row" holds the expected title and symbol as one string, "title [symbol]". An
        // empty "page" also marks a tool that must not be offered.
        QTest::addColumn<SidebarItem>("item");
        QTest::addColumn<QString>("row");
        QTest::addColumn<qint64>("badge");
        QTest::addColumn<QString>("page");
        QTest::newRow("a tool with a count")
            << TestFeature::tool() << "Test Tool [hammer.fill]" << qint64(7) << "testToolPage";
        QTest::newRow("a tool without") << TestFeature::otherTool() << "Other Tool [globe]" << qint64(0)
                                        << "testOtherPage";
        QTest::newRow("a tool of no feature")
            << SidebarItem::tool(QStringLiteral("test.none")) << "" << qint64(0) << "";
    }
    void sidebarRowsLeadToTheFeaturePages()
    {
        QFETCH(SidebarItem, item);
        QFETCH(QString, row);
        QFETCH(qint64, badge);
        QFETCH(QString, page);
        // One flag drives the three questions that must agree: the sidebar's destinations, the
        // router's pages and the presence of a row.
        const bool offered = !page.isEmpty();
        QCOMPARE(SidebarView::destinations().contains(item), offered);
        QCOMPARE(DetailRouter::hasPage(item), offered);

        SidebarView sidebar(*m_store, *m_state);
        const int r = sidebar.rowOf(item);
        // A negative row means that the item is not in the list.
        QCOMPARE(r >= 0, offered);
        if (offered) {
            // The "Tools" header after the library's rows, then the tools in
            // the feature's order.
            const int tools = sidebar.rowOf(SidebarItem::category(FileCategory::allCases().last())) + 1;
            // The positions are counted from the last category. If that is at row 9, the header is
            // at 10, the first tool at 11 and the second at 12, so a row added in between fails
            // here.
            QCOMPARE(SidebarList::rowKind(sidebar.item(tools)), SidebarList::RowKind::header);
            QCOMPARE(sidebar.item(tools)->text(), QStringLiteral("Tools"));
            QCOMPARE(sidebar.rowOf(TestFeature::tool()), tools + 1);
            QCOMPARE(sidebar.rowOf(TestFeature::otherTool()), tools + 2);
            const QString shown = sidebar.item(r)->text() + QStringLiteral(" [")
                + sidebar.item(r)->data(SidebarList::SymbolRole).toString() + u']';
            QCOMPARE(shown, row);
            // An invalid QVariant also converts to 0, so the tool without a count compares equal
            // to 0 whether or not its row stores a value.
            QCOMPARE(sidebar.item(r)->data(SidebarList::CountRole).toLongLong(), badge);
        }

        QWidget parent;
        // The page is asked for even when the tool is not offered, because a selection can name an
        // item that has no page. The router then still has to return a widget.
        QWidget* made = DetailRouter::makePage(item, {*m_store, *m_state, *m_search}, &parent);
        if (offered)
            QCOMPARE(made->objectName(), page);
        else
            QVERIFY(qobject_cast<BrowserView*>(made)); // chosen anyway: the library's files
    }

    void settingsRowInTheGeneralPane()
    {
        // The value is stored before the view is made, since the check box is expected to show it
        // as soon as it is built, without any later change signal.
        m_defaults->setBool(TestFeature::rowKey, true);
        SettingsView view(*m_store, *m_defaults);
        auto* row = view.general()->findChild<QCheckBox*>(QStringLiteral("testRow"));
        QVERIFY(row);
        QVERIFY(row->isChecked()); // made over the window's settings
        // Under the shell's own rows.
        auto* form = qobject_cast<QFormLayout*>(row->parentWidget()->layout());
        QVERIFY(form);
        // getWidgetPosition reports its result through these variables, and a row of -1 means that
        // the widget is not in the form.
        int at = -1;
        QFormLayout::ItemRole role;
        form->getWidgetPosition(row, &at, &role);
        // Rows count from 0, so in a form of 6 rows the feature's row has to be at 5.
        QCOMPARE(at, form->rowCount() - 1);
        int picker = -1;
        form->getWidgetPosition(view.general()->visualStylePicker(), &picker, &role);
        QVERIFY(picker < at);
        // The settings are shared with the functions that follow, so the key is taken out again.
        m_defaults->remove(TestFeature::rowKey);
    }

    // The verbs are answered through the registry, as the entry point asks
    // it: the status ends the process, none goes on starting; whether a verb
    // needs a window decides the display.
    void commandLineVerbsAreAnswered_data()
    {
        // An empty status means that the process goes on, and an empty needsWindow means that no
        // verb was named. The two differ for "test-verb go on", which is a verb (false) but gives
        // no status.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<std::optional<int>>("status");
        QTest::addColumn<std::optional<bool>>("needsWindow");
        QTest::newRow("a verb that ends")
            << QStringList{"test-verb", "x"} << std::optional<int>(5) << std::optional<bool>(false);
        QTest::newRow("a verb that goes on")
            << QStringList{"test-verb", "go", "on"} << std::optional<int>() << std::optional<bool>(false);
        QTest::newRow("a verb with a window")
            << QStringList{"test-window"} << std::optional<int>(5) << std::optional<bool>(true);
        // Only the word directly after the program name can be a verb, so here the registry
        // answers neither question.
        QTest::newRow("a verb as a later word")
            << QStringList{"x", "test-verb"} << std::optional<int>() << std::optional<bool>();
        QTest::newRow("no verb") << QStringList{} << std::optional<int>() << std::optional<bool>();
    }
    void commandLineVerbsAreAnswered()
    {
        QFETCH(QStringList, arguments);
        QFETCH(std::optional<int>, status);
        QFETCH(std::optional<bool>, needsWindow);
        // The registry expects the whole argument list with the program name first, as main
        // receives it.
        const QStringList all = QStringList{QStringLiteral("selvane")} + arguments;
        // The feature keeps the arguments of its last run. Without clearing them, a row that names
        // no verb would see those of the row before.
        m_feature->verbArguments.clear();
        QCOMPARE(FeatureRegistry::commandNeedsWindow(all), needsWindow);
        QCOMPARE(FeatureRegistry::runCommand(all), status);
        // A verb is run exactly when one is named.
        QCOMPARE(m_feature->verbArguments, needsWindow.has_value() ? all : QStringList());
        // This does not depend on the row's arguments: the feature's verbs are listed in its own
        // order, with the optional words as part of the usage text.
        QCOMPARE(FeatureRegistry::commandLineVerbs().first().usage, QStringLiteral("test-verb [go on]"));
    }

    // A verb that says it reads the library finds it in its context, loaded
    // before it runs: it prints the fixture's one file. The others get none.
    void verbsGetTheLibraryTheyNeed()
    {
        const QStringList list{QStringLiteral("selvane"), QStringLiteral("test-list")};
        // The settings are passed along for a verb that needs the library. There is no wait
        // afterwards, so the load and the printing have to be finished when the status is
        // returned.
        QCOMPARE(FeatureRegistry::runCommand(list, m_defaults.get()), std::optional<int>(0));
        QCOMPARE(m_feature->printed, m_home->filePath(QStringLiteral("Documents/report.pdf")) + u'\n');

        // Set to true first, so that the false checked below can only have been written by the run
        // itself.
        m_feature->verbHadLibrary = true;
        const QStringList other{QStringLiteral("selvane"), QStringLiteral("test-verb")};
        QCOMPARE(FeatureRegistry::runCommand(other, m_defaults.get()), std::optional<int>(5));
        QVERIFY(!m_feature->verbHadLibrary);
    }

    // The executable's own options and the features' verbs, as the entry
    // point reads them before anything is made.
    void commandLineIsRead_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<CommandLine::Mode>("mode");
        QTest::addColumn<bool>("mayShowWindow");
        QTest::addColumn<QString>("error");
        using M = CommandLine::Mode;
        QTest::newRow("nothing") << QStringList{} << M::window << true << QString();
        QTest::newRow("help") << QStringList{"--help"} << M::help << false << QString();
        // Help wins over whatever follows it, while --version and --background in the rows below
        // turn further arguments into an error.
        QTest::newRow("short help before a mistake")
            << QStringList{"-h", "--frobnicate"} << M::help << false << QString();
        QTest::newRow("version") << QStringList{"--version"} << M::version << false << QString();
        QTest::newRow("version with more") << QStringList{"--version", "--bogus"} << M::invalid << false
                                           << QStringLiteral("--version takes no arguments");
        QTest::newRow("background") << QStringList{"--background"} << M::background << true << QString();
        QTest::newRow("background with more") << QStringList{"--background", "x"} << M::invalid << false
                                              << QStringLiteral("--background takes no arguments");
        // The option is looked for in every position, so the "x" before it is not reported as an
        // unknown command.
        QTest::newRow("self-check anywhere") << QStringList{"x", "--self-check"} << M::selfCheck << false << QString();
        QTest::newRow("self-check only whole")
            << QStringList{"--self-checkx"} << M::invalid << false << QStringLiteral("unknown option: --self-checkx");
        QTest::newRow("a feature's verb") << QStringList{"test-verb", "go"} << M::verb << false << QString();
        QTest::newRow("a feature's window verb") << QStringList{"test-window"} << M::verb << true << QString();
        QTest::newRow("unknown command") << QStringList{"frobnicate"} << M::invalid << false
                                         << QStringLiteral("unknown command: frobnicate");
        // A bare word is read as a command, never as a file to open. Words that begin with a dash
        // are reported as options instead, as in the row for --self-checkx.
        QTest::newRow("a file name") << QStringList{"notes.txt"} << M::invalid << false
                                     << QStringLiteral("unknown command: notes.txt");
    }
    void commandLineIsRead()
    {
        QFETCH(QStringList, arguments);
        QFETCH(CommandLine::Mode, mode);
        QFETCH(bool, mayShowWindow);
        QFETCH(QString, error);
        const CommandLine::Request request = CommandLine::parse(QStringList{QStringLiteral("selvane")} + arguments);
        QCOMPARE(request.mode, mode);
        // Asked of the parsed request, not of the mode alone: two requests with the mode "verb"
        // differ here, since test-window needs a window and test-verb does not.
        QCOMPARE(CommandLine::mayShowWindow(request), mayShowWindow);
        QCOMPARE(request.error, error);
        // The verb is present exactly in verb mode, so code that handles that mode may read it
        // without another check.
        QCOMPARE(request.verb.has_value(), mode == CommandLine::Mode::verb);
    }

    // A feature's verb is listed in the usage and the help with what it does,
    // between the plain start and the application's own options.
    void commandLineHelpListsTheFeaturesVerbs()
    {
        // Empty parts are skipped so that a newline at the end of the usage does not become its
        // last line, which is compared below.
        const QStringList usage = CommandLine::usage().split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(usage.first(), QStringLiteral("usage: selvane [--background]"));
        QCOMPARE(usage.at(1), QStringLiteral("       selvane test-verb [go on]"));
        QCOMPARE(usage.at(2), QStringLiteral("       selvane test-window"));
        QCOMPARE(usage.last(), QStringLiteral("       selvane --help | --version"));
        const QString help = CommandLine::help();
        QVERIFY(help.startsWith(CommandLine::usage() + u'\n'));
        // The match includes the layout: the verb is indented by two spaces, and its description
        // stands on the next line, indented by six.
        QVERIFY(help.contains(QStringLiteral("\n  test-verb [go on]\n      Ends with status 5.\n")));
        QVERIFY(help.contains(QStringLiteral("\nOptions:\n  --background\n")));
    }

    void settingsPaneTakesItsPlace()
    {
        SettingsView view(*m_store, *m_defaults);
        QStringList titles;
        for (int i = 0; i < view.tabs()->count(); ++i)
            titles << view.tabs()->tabText(i);
        // The extra parentheses keep the commas of the braced list from being read as separate
        // macro arguments.
        QCOMPARE(titles, (QStringList{"General", "Folders", "Test Pane", "About"}));
        // Index 2 is where "Test Pane" stands in the list above, so the title and the widget are
        // checked to belong to the same tab.
        QCOMPARE(view.tabs()->widget(2)->objectName(), QStringLiteral("testPane"));
    }

    void menuCommandRunsFromItsMenu()
    {
        QMainWindow window;
        AppCommands commands(*m_store, *m_state, *m_search);
        // Installing fills the window's menu bar, so the search for the View menu has to come
        // after it.
        commands.install(&window, nullptr, nullptr);
        QAction* a = commands.action(QStringLiteral("Test Command"));
        QVERIFY(a);
        QCOMPARE(a->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_T));
        QMenu* view = nullptr;
        // The ampersand that marks a menu's access key is part of its text and is removed before
        // comparing, so "&View" matches as "View".
        for (QAction* m : window.menuBar()->actions())
            if (m->text().remove('&') == QLatin1String("View"))
                view = m->menu();
        // The menu must hold the very action that was found by name. Triggering it below is then
        // the same as choosing it from the menu.
        QVERIFY(view && view->actions().contains(a));
        // The feature counts its runs over the whole test, so only the difference is compared.
        const int before = m_feature->commandRuns;
        a->trigger();
        QCOMPARE(m_feature->commandRuns, before + 1);
    }

    void inspectorSectionShowsTheFile()
    {
        loadLibrary();
        const QList<FileItem> all = m_store->allItems();
        QCOMPARE(all.size(), 1);
        const FileItem one = all.first();
        InspectorView inspector({*m_store, *m_state, *m_search});
        // The selection names the file by its id, which the inspector can only resolve when the
        // library is loaded. That is why loadLibrary comes first.
        m_state->setSelectedFileIDs({one.id()});
        inspector.show();
        // The section may appear only after events have been processed, so it is awaited instead
        // of expected right after show().
        QTRY_VERIFY(inspector.findChild<TestFeature::Section*>());
        QCOMPARE(inspector.findChild<TestFeature::Section*>()->label->text(), one.name);
    }

    // Clicks the same spot in two cells, one whose file has the action and one whose file has
    // none, and checks that a click either runs the action or selects the file, never both.
    void cellActionRunsInsteadOfSelecting()
    {
        BrowserState state;
        state.setViewMode(ViewMode::grid);
        FileBrowserView browser(state, {file(QStringLiteral("song.mp3")), file(QStringLiteral("notes.txt"))}, QString(),
                                QString(), QString(), false);
        browser.resize(800, 600);
        browser.show();
        // The click positions come from the laid out grid, so the window has to be on screen
        // before they are computed.
        QVERIFY(TestSupport::windowExposed(&browser));
        FileGridView* grid = browser.gridView();
        FileItemDelegate* delegate = grid->delegate();
        for (int row = 0; row < 2; ++row) {
            const QModelIndex index = grid->model()->index(row, 0);
            // The item is read from what the browser displays, because its order may differ from
            // that of the list passed in.
            const FileItem item = browser.displayedItems().at(row);
            const bool playable = item.name.endsWith(QLatin1String(".mp3"));
            QCOMPARE(bool(delegate->cellActionFor(item)), playable);
            // The rectangle is computed for notes.txt as well, although no button belongs there.
            // This shows that the place is an ordinary part of the cell when the file has no
            // action.
            const QPoint on = delegate->cellActionRect(grid->visualRect(index)).center().toPoint();
            m_feature->triggered.clear();
            // The selection is emptied before each click, so a file selected in the first round
            // cannot affect the second.
            state.setSelectedFileIDs({});
            QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, on);
            if (playable) {
                QCOMPARE(m_feature->triggered, QStringList{item.name});
                // The action is handed the whole displayed list along with the clicked file, hence
                // 2 and not 1.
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
        QVERIFY(TestSupport::windowExposed(&browser));
        FileGridView* grid = browser.gridView();
        QWidget* viewport = grid->viewport();

        HookNotifier changes;
        QString lit;
        QStringList asked;
        CellAction action;
        action.id = QStringLiteral("test.state");
        action.symbol = QStringLiteral("play.fill");
        action.trigger = [](const FileItem&, const QList<FileItem>&) {};
        // The symbol depends on the captured name in lit, so the test changes the look by
        // assigning that string. Each question is also recorded in asked.
        action.symbolFor = [&](const FileItem& item) {
            asked << item.name;
            return item.name == lit ? QStringLiteral("pause.fill") : QStringLiteral("play.fill");
        };
        action.highlighted = [&](const FileItem& item) { return item.name == lit; };
        action.changes = &changes;
        // Replaces the delegate's actions with this one, so the button drawn in the cell is the
        // one controlled here.
        grid->delegate()->setCellActions({action});

        // A point inside the button's circle and outside its symbol.
        const QRectF button = grid->delegate()->cellActionRect(grid->visualRect(grid->model()->index(0, 0)));
        // The point lies 0.38 of the button's height below its centre. For a button 30 high that
        // is 11.4 down, while the circle ends at 15.
        const QPoint ring = (button.center() + QPointF(0, button.height() * 0.38)).toPoint();
        const QColor accent = DesignColors::accent(viewport->palette());
        // Paints the viewport into an image and compares one pixel with the accent colour. The
        // differences of the three channels are added up and must stay below 12: 3, 4 and 4 still
        // pass, 4, 4 and 4 do not.
        const auto isAccent = [&] {
            const QColor c = viewport->grab().toImage().pixelColor(ring);
            return qAbs(c.red() - accent.red()) + qAbs(c.green() - accent.green()) + qAbs(c.blue() - accent.blue())
                < 12;
        };
        QVERIFY(!isAccent());
        // The grab in isAccent paints at once, so the question for this file has been recorded by
        // now.
        QVERIFY(asked.contains(QStringLiteral("song.mp3")));

        struct PaintCounter : QObject {
            int paints = 0;
            // Counts the paint events and returns false, so each event still reaches the viewport
            // and the view is drawn as usual.
            bool eventFilter(QObject*, QEvent* e) override
            {
                if (e->type() == QEvent::Paint)
                    ++paints;
                return false;
            }
        } counter;
        // Lets the paints left over from showing the window and setting the actions pass before
        // counting starts. Otherwise they could be taken for the answer to the signal.
        QTest::qWait(100);
        viewport->installEventFilter(&counter);
        lit = QStringLiteral("song.mp3");
        emit changes.changed();
        // The count is checked before the colour because isAccent paints by itself. It would show
        // the new state even if the view had ignored the signal.
        QTRY_VERIFY(counter.paints > 0);
        QVERIFY(isAccent());

        // Actions set later are followed the same way.
        HookNotifier later;
        action.changes = &later;
        grid->delegate()->setCellActions({action});
        lit.clear();
        // Paints counted so far, including those from the last colour check, must not satisfy the
        // wait below.
        counter.paints = 0;
        emit later.changed();
        QTRY_VERIFY(counter.paints > 0);
        QVERIFY(!isAccent());
        viewport->removeEventFilter(&counter);
    }

    // Checks that the feature's bar floats over the page without a wider invisible area around it
    // that would swallow clicks meant for the page.
    void overlayBarTakesClicksAndTheRestReachesThePage()
    {
        RootView root(*m_store, *m_state, *m_search);
        root.resize(1000, 700);
        root.show();
        QVERIFY(TestSupport::windowExposed(&root));
        auto* bar = root.findChild<QPushButton*>(QStringLiteral("testBar"));
        QVERIFY(bar);
        // The bar gets its size from the layout, so its geometry is only used once it is visible
        // and has a width.
        QTRY_VERIFY(bar->isVisible() && bar->width() > 0);
        QWidget* detail = bar->parentWidget();
        // childAt returns the topmost visible child at a point, so nothing may lie over the centre
        // of the bar.
        QCOMPARE(detail->childAt(bar->geometry().center()), bar);
        // Beside the bar, at its height, nothing floating takes the click.
        const QPoint beside(2, bar->geometry().center().y());
        // The point is 2 pixels from the left edge. A null result means that only the container
        // itself is there, which is as good as the page or a widget inside it.
        QWidget* there = detail->childAt(beside);
        QVERIFY(!there || there == root.page() || root.page()->isAncestorOf(there));
        QSignalSpy clicked(bar, &QPushButton::clicked);
        QTest::mouseClick(bar, Qt::LeftButton);
        QCOMPARE(clicked.count(), 1);
    }

    // While the bar shows, the page's scrolling ends above it, on every page
    // the window shows (and on one shown after the bar); hidden, it keeps none.
    void pageScrollsClearOfTheOverlayBar_data()
    {
        QTest::addColumn<SidebarItem>("page");
        QTest::addColumn<bool>("asList");
        QTest::newRow("Home") << SidebarItem::home() << false;
        QTest::newRow("Documents as a grid") << SidebarItem::category(FileCategory::documents) << false;
        QTest::newRow("Documents as a list") << SidebarItem::category(FileCategory::documents) << true;
    }
    void pageScrollsClearOfTheOverlayBar()
    {
        QFETCH(SidebarItem, page);
        QFETCH(bool, asList);
        // A category page shows its files (in a grid or a list that scrolls).
        loadLibrary();
        m_state->setViewMode(asList ? ViewMode::list : ViewMode::grid);
        RootView root(*m_store, *m_state, *m_search);
        root.resize(900, 600);
        root.show();
        QVERIFY(TestSupport::windowExposed(&root));
        // The page is selected after the window is shown, so it may be created when the bar is
        // already in place and still has to make room for it.
        m_state->setSelection(page);
        auto* bar = root.findChild<QPushButton*>(QStringLiteral("testBar"));
        QVERIFY(bar);
        QTRY_VERIFY(bar->isVisible() && bar->width() > 0);
        QWidget* detail = bar->parentWidget();
        // Walks up from the parent of an area to the page and reports whether another scroll area
        // lies between them. Such an inner area moves with the outer one, so its lower edge says
        // nothing about where the page's scrolling ends.
        const auto nested = [&](QWidget* a) {
            for (QWidget* w = a->parentWidget(); w && w != root.page(); w = w->parentWidget())
                if (qobject_cast<QAbstractScrollArea*>(w))
                    return true;
            return false;
        };
        // Areas of the page that scroll down to where the bar floats.
        QList<QAbstractScrollArea*> areas;
        // Areas whose vertical bar is always off do not scroll down and are left out, as are
        // hidden ones.
        for (QAbstractScrollArea* a : root.page()->findChildren<QAbstractScrollArea*>())
            if (a->isVisible() && a->verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff && !nested(a))
                areas << a;
        // Without an area the loops below would pass without having checked anything.
        QVERIFY(!areas.isEmpty());
        // Gives the lower edge of the viewport in the coordinates of the bar's parent. A viewport
        // 500 high that starts at y 40 ends at 540, so the bar may not begin above 540.
        const auto scrollEnd = [&](QAbstractScrollArea* a) {
            return a->viewport()->mapTo(detail, QPoint(0, a->viewport()->height())).y();
        };
        // The page may be laid out anew only when events run, so each area is given time. The
        // message carries both positions for a failure.
        for (QAbstractScrollArea* a : areas)
            QTRY_VERIFY2(scrollEnd(a) <= bar->geometry().top(),
                         qPrintable(QStringLiteral("scrolling ends at %1, the bar starts at %2")
                                        .arg(scrollEnd(a))
                                        .arg(bar->geometry().top())));
        // Hidden, the bar leaves the page the whole height.
        bar->hide();
        // A margin of less than 12 pixels is allowed at the bottom: in a detail area 600 high the
        // scrolling must end below 588.
        for (QAbstractScrollArea* a : areas)
            QTRY_VERIFY(scrollEnd(a) > detail->height() - 12);
        bar->show();
    }

    // A page with a sort of its own shows its files that way while it is
    // shown, and the toolbar's sort changes it there alone: the next page
    // shows the window's sort, which the settings kept.
    void pageShowsItsOwnSort()
    {
        // Sets the window's sort to known values before the root view exists, so the returns to it
        // below have something definite to compare with.
        m_state->setSortKey(SortKey::name);
        m_state->setSortAscending(true);
        RootView root(*m_store, *m_state, *m_search);
        // Key and direction are read together, so each comparison also catches a change of only
        // one of them.
        const auto shown = [&] { return std::pair(m_state->sortKey(), m_state->sortAscending()); };

        m_state->setSelection(TestFeature::otherTool());
        QCOMPARE(shown(), std::pair(TestFeature::otherToolSort.key, TestFeature::otherToolSort.ascending));
        // Stands in for the toolbar. The live state takes the new key, while the stored settings
        // must still hold "name" and ascending.
        m_state->setSortKey(SortKey::kind);
        QCOMPARE(m_state->sortKey(), SortKey::kind);
        QCOMPARE(m_defaults->string(AppState::sortKeyKey), QStringLiteral("name"));
        QCOMPARE(m_defaults->boolValue(AppState::sortAscendingKey), true);

        // A page without its own: the window's sort, as it was.
        m_state->setSelection(TestFeature::tool());
        QCOMPARE(shown(), std::pair(SortKey(SortKey::name), true));
        // Back on the page: its own sort again.
        m_state->setSelection(TestFeature::otherTool());
        // The page's declared sort is back, not the kind chosen on the last visit: a change made
        // on such a page does not outlast leaving it.
        QCOMPARE(shown(), std::pair(TestFeature::otherToolSort.key, TestFeature::otherToolSort.ascending));
        m_state->setSelection(SidebarItem::home());
        QCOMPARE(shown(), std::pair(SortKey(SortKey::name), true));
        // The state is shared with the functions that follow. The home page is selected by now, so
        // these calls set the window's sort and not that of the feature's page.
        m_state->setSortKey(SortKey::date);
        m_state->setSortAscending(false);
    }

    // The feature's entry is in the files' context menu when it applies to
    // all of them, after the menu's own entries and before the Trash, and runs
    // on the files the menu is for.
    void contextMenuEntryRunsOnTheFiles_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<bool>("offered");
        QTest::newRow("a file it applies to") << QStringList{"report.pdf"} << true;
        QTest::newRow("two") << QStringList{"a.pdf", "b.pdf"} << true;
        QTest::newRow("one it does not apply to") << QStringList{"song.mp3"} << false;
        QTest::newRow("one of two") << QStringList{"a.pdf", "song.mp3"} << false;
    }
    void contextMenuEntryRunsOnTheFiles()
    {
        QFETCH(QStringList, names);
        QFETCH(bool, offered);
        QList<FileItem> items;
        for (const QString& name : names)
            items << file(name);
        BrowserState state;
        // The listener is connected before the menu is built, and does nothing, so no file is
        // touched.
        connect(&state, &BrowserState::trashRequested, this, [] {});
        FileContextMenu menu(items, state);
        QAction* entry = menu.action(QStringLiteral("Test Entry"));
        QCOMPARE(entry != nullptr, offered);
        // The remaining checks use the entry itself, which is null when the menu does not offer
        // it.
        if (!offered)
            return;
        const QList<QAction*> actions = menu.actions();
        QVERIFY(actions.indexOf(entry) > actions.indexOf(menu.action(QStringLiteral("Copy Path"))));
        // A missing trash entry would give the index -1 and fail here, so this also proves that
        // the menu has one.
        QVERIFY(actions.indexOf(entry) < actions.indexOf(menu.action(QStringLiteral("Move to Trash"))));
        QVERIFY(!entry->icon().isNull());
        m_feature->ranOn.clear();
        entry->trigger();
        // The names are compared as a list: the entry must receive every file of the menu, in the
        // order given.
        QCOMPARE(m_feature->ranOn, names);
    }

    // The feature's symbol name is found as the table's own are while the
    // feature is listed, and gone with it; a name of the table keeps its icon.
    void symbolResolvesWhileListed()
    {
        QCOMPARE(Symbols::themeName(TestFeature::symbol), TestFeature::symbolIcon);
        // The feature's symbol is looked up in the icon theme, not drawn by the application.
        QVERIFY(!Symbols::isDrawn(TestFeature::symbol));
        QVERIFY(Symbols::symbolNames().contains(TestFeature::symbol));
        QCOMPARE(Symbols::themeName(QStringLiteral("trash")), QStringLiteral("user-trash-symbolic"));
        QCOMPARE(Symbols::symbolNames().count(QStringLiteral("trash")), 1);
        {
            // An override with an empty list hides the outer one for this block. Its end brings
            // the feature back, which the last check of the function confirms.
            FeatureRegistry::Override none(QList<std::shared_ptr<Feature>>{});
            QVERIFY(Symbols::themeName(TestFeature::symbol).isEmpty());
            QVERIFY(!Symbols::symbolNames().contains(TestFeature::symbol));
        }
        QCOMPARE(Symbols::themeName(TestFeature::symbol), TestFeature::symbolIcon);
    }

    // Builds two category pages from the same store and state, so the category is the only thing
    // that can decide about the button. Neither page is shown, as the header is complete once the
    // page is constructed.
    void headerActionOnItsPageOnly()
    {
        CategoryView music(FileCategory::music, *m_store, *m_state);
        CategoryView images(FileCategory::images, *m_store, *m_state);
        QVERIFY(music.findChild<QPushButton*>(QStringLiteral("testHeaderAction")));
        QVERIFY(!images.findChild<QPushButton*>(QStringLiteral("testHeaderAction")));
    }

    // The accessory has to be there as soon as the page is constructed, before any search has been
    // made.
    void searchAccessoryOnTheSearchPage()
    {
        SearchView view(*m_store, *m_state, *m_search, std::nullopt);
        QVERIFY(view.findChild<QLabel*>(QStringLiteral("testStrip")));
    }

    void selfCheckRecordIsRegistered()
    {
        FeatureRegistry::registerSelfChecks();
        bool found = false;
        // The list may hold checks from elsewhere, so it is searched for one record with both the
        // expected name and order, and neither its length nor a position is assumed.
        for (const SelfCheck::FeatureCheck& c : SelfCheck::featureChecks())
            found = found || (c.name == QLatin1String("test-feature") && c.order == 5);
        QVERIFY(found);
    }
};

// Creates the application object before the tests run, which the widgets in them need. The moc
// output is included below because the class with Q_OBJECT is declared in a source file and not in
// a header.
QTEST_MAIN(tst_FeatureSeam)
#include "tst_featureseam.moc"
