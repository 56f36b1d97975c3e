/*
 * Tests the main window's menu commands by triggering their actions and sending keys, then reading
 * back the library store, the app state, the files opened and the text shown. Before each test and
 * each data row, init() builds a store, state and search through the window fixture, then a window
 * and the commands on top, and cleanup() takes them down in reverse. The features, the private
 * home with two files in Downloads and the handler that catches opened file URLs are made once and
 * shared by all tests. Tests that need file items therefore refresh Downloads first and wait until
 * both files are listed.
 */
#include "app/AppCommands.h"

#include "app/AboutSettings.h"
#include "app/AppDelegate.h"
#include "core/library/LibraryStore.h"
#include "core/model/AppState.h"
#include "core/model/Brand.h"
#include "core/search/SearchController.h"
#include "features/player/PlayerFakes.h"
#include "features/player/PlayerFeature.h"
#include "features/player/PlayerService.h"
#include "features/quicksearch/QuickSearchPanel.h"
#include "features/quicksearch/QuickSearchPanelController.h"
#include "features/quicksearch/QuickSearchService.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/quicklook/PreviewPanel.h"
#include "support/TestSupport.h"
#include "support/UrlSink.h"
#include "support/WindowFixture.h"
#include "ui/feature/FeatureList.h"
#include "ui/feature/FeatureRegistry.h"
#include "ui/feature/QuickSearchControlling.h"
#include "ui/widgets/FileContextMenu.h"

#include <QAction>
#include <QDesktopServices>
#include <QDir>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QScopeGuard>
#include <QtTest>

#include <memory>

namespace {

// The items of a menu by title, separators as "-".
QStringList titles(const QMenu* menu)
{
    QStringList out;
    for (const QAction* a : menu->actions())
        out << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return out;
}

} // namespace

// The fixture base supplies the private home and the store, state, search and defaults used below.
// Members are destroyed in reverse order of declaration, so the features, declared first, outlive
// the window and the commands.
class tst_AppCommands : public QObject, TestSupport::WindowFixture {
    Q_OBJECT
    // The application's features with their services; ends last.
    std::unique_ptr<FeatureSet> m_features;

    // Carries the menu bar the commands are installed into, so it is made before them and reset
    // after them.
    std::unique_ptr<QMainWindow> m_window;
    std::unique_ptr<AppCommands> m_commands;
    // Receives each file URL handed to QDesktopServices, so "Open" is checked without starting an
    // application.
    TestSupport::UrlSink m_sink;
    // Counts the calls of the store's probe, which is how the refresh test sees that a reload
    // began.
    int m_probes = 0;
    QString m_downloads;

    // Finds a menu by its title as written, mnemonic included: "&File" matches and "File" does
    // not. Gives null when there is none, so the order test checks each menu before titles() goes
    // through it.
    QMenu* menu(const QString& title) const
    {
        for (QAction* a : m_window->menuBar()->actions())
            if (a->menu() && a->text() == title)
                return a->menu();
        return nullptr;
    }

    QAction* action(const QString& title) const { return m_commands->action(title); }

private slots:
    void initTestCase()
    {
        // No desktop is reached: the session bus is out of sight and opened
        // URLs land in the sink.
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        // The features' commands (Quick Search) are in the menus.
        m_features = FeatureList::install();
        // The services come after the features are installed and before init() builds the first
        // window, as quick search is reached through both.
        m_features->makeServices();
        // The library walk covers the private home alone.
        QVERIFY(makeHome());
        // Covers the file scheme alone; web addresses do not land in the sink.
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &m_sink, "open");
        m_downloads = m_home->filePath(QStringLiteral("Downloads"));
        // Tests wait for downloads().size() to be exactly 2, so a test that left a file behind
        // here, or took one away, would break those that follow.
        TestSupport::writeFile(m_downloads + QStringLiteral("/report.pdf"), "pdf");
        TestSupport::writeFile(m_downloads + QStringLiteral("/photo.png"), "png");
    }

    // QtTest calls this before each data row too, so no row sees the view mode, selection or toast
    // of the row before it.
    void init()
    {
        // Zeroed before the store is made, so the count covers the whole life of this test's
        // store.
        m_probes = 0;
        makeWindow({.probe =
                        [this] {
                            // Answering disabled at once keeps the result the same on every
                            // machine, whatever index it has.
                            ++m_probes;
                            return StoreTestSupport::answer(SpotlightHealth::disabled);
                        },
                    .search = true});
        m_window = std::make_unique<QMainWindow>();
        m_commands = std::make_unique<AppCommands>(*m_store, *m_state, *m_search);
        m_commands->install(m_window.get());
        // The sink outlives the windows, so URLs opened by an earlier test must be dropped here.
        m_sink.opened.clear();
    }

    void cleanup()
    {
        // The commands were built on the store, state and search and put their items in the
        // window's menu bar, so they go first, then the window, and what the fixture made goes
        // last.
        m_commands.reset();
        m_window.reset();
        dropWindow();
    }

    void menusHoldTheCommandsInOrder()
    {
        // QVERIFY leaves the test on failure, so the titles() calls below never get a null menu.
        QVERIFY(menu(QStringLiteral("&File")));
        QVERIFY(menu(QStringLiteral("&Go")));
        QVERIFY(menu(QStringLiteral("&View")));
        // No new-window item in the File menu.
        QCOMPARE(titles(menu(QStringLiteral("&File"))),
                 (QStringList{"Open", "Show in File Manager", "Quick Look", "-", "Move to Trash"}));
        QCOMPARE(titles(menu(QStringLiteral("&Go"))),
                 (QStringList{"Home", "Downloads", "-", "Images", "Videos", "Music", "Documents", "Archives", "Apps",
                              "Screenshots", "Installers", "-", "Quick Search"}));
        QCOMPARE(titles(menu(QStringLiteral("&View"))),
                 (QStringList{"as Grid", "as List", "Show Inspector", "Refresh Library"}));
    }

    // "Quick Search" toggles the registry's quick search, and makes the
    // registry when it is the first to ask: before the quick search has a
    // library it opens no panel; once started, it opens and closes the panel.
    void quickSearchTogglesTheRegistrysQuickSearch()
    {
        // A list of its own, whose registry nothing made yet.
        const std::unique_ptr<FeatureSet> features = FeatureList::install();
        // The services are made for this list too, as the test goes on to use the shared quick
        // search service.
        features->makeServices();
        QMainWindow window;
        AppCommands commands(*m_store, *m_state, *m_search);
        commands.install(&window);
        QAction* toggle = commands.action(QStringLiteral("Quick Search"));
        QVERIFY(toggle);
        {
            // Records the steps of making the registry while it is in scope. The block opens just
            // before the trigger and closes after the check, so the steps seen are those the
            // command caused.
            FeatureRegistry::MakingSteps making;
            toggle->trigger();
            // With no registry made, the list would be empty and value(0) would give an empty
            // string, so the comparison fails instead of reading past the end.
            QCOMPARE(making.steps().value(0), QStringLiteral("textIndex"));
        }
        QuickSearchService& quickSearch = QuickSearchService::shared();
        // The cast brings both sides to the same pointer type, which QCOMPARE needs, and it
        // adjusts the address should the interface not be the first base.
        QCOMPARE(FeatureRegistry::shared().quickSearch, static_cast<QuickSearchControlling*>(&quickSearch));
        QVERIFY(!quickSearch.panelController());

        // As the start task does.
        FeatureRegistry::shared().quickSearch->start(m_store.get(), m_state.get());
        // The first trigger came before start() and left no controller. This one is therefore the
        // first to open the panel, and the next one closes it.
        toggle->trigger();
        QVERIFY(quickSearch.panelController());
        QVERIFY(quickSearch.panelController()->panel()->isVisible());
        toggle->trigger();
        QVERIFY(!quickSearch.panelController()->panel()->isVisible());
    }

    void settingsAndQuitJoinTheFileMenu()
    {
        // The window from init() had its commands installed without these two actions, so the test
        // builds its own.
        QMainWindow window;
        AppCommands commands(*m_store, *m_state, *m_search);
        QAction settings(QStringLiteral("Settings\u2026"));
        QAction quit(QStringLiteral("Quit Selvane"));
        // The two actions live on this function's stack and are passed by pointer. They are
        // declared last, so they are destroyed before the commands and the window.
        commands.install(&window, &settings, &quit);
        QMenu* file = nullptr;
        // The menu() helper looks in the fixture's window alone, hence a search of its own here.
        for (QAction* a : window.menuBar()->actions())
            if (a->text() == QStringLiteral("&File"))
                file = a->menu();
        QVERIFY(file);
        QCOMPARE(titles(file),
                 (QStringList{"Open", "Show in File Manager", "Quick Look", "-", "Move to Trash", "-", "Settings\u2026",
                              "Quit Selvane"}));
    }

    void shortcuts_data()
    {
        // One row for each of the 19 commands: 4 in File, 11 in Go and 4 in View. A new command
        // needs a row here, and the count in everyShortcutIsDistinct() raised.
        QTest::addColumn<QString>("menuTitle");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("keys");
        // Command is Ctrl, Option is Alt, Move to Trash is Delete.
        QTest::newRow("Open") << "&File"
                              << "Open"
                              << "Ctrl+O";
        QTest::newRow("Show in File Manager") << "&File"
                                              << "Show in File Manager"
                                              << "Ctrl+R";
        QTest::newRow("Quick Look") << "&File"
                                    << "Quick Look"
                                    << "Ctrl+Y";
        QTest::newRow("Move to Trash") << "&File"
                                       << "Move to Trash"
                                       << "Del";
        QTest::newRow("Home") << "&Go"
                              << "Home"
                              << "Ctrl+0";
        QTest::newRow("Downloads") << "&Go"
                                   << "Downloads"
                                   << "Ctrl+Alt+D";
        // The eight categories take Ctrl+Alt+1 to Ctrl+Alt+8 in the order of the Go menu, so
        // moving a category there means changing the digits too.
        QTest::newRow("Images") << "&Go"
                                << "Images"
                                << "Ctrl+Alt+1";
        QTest::newRow("Videos") << "&Go"
                                << "Videos"
                                << "Ctrl+Alt+2";
        QTest::newRow("Music") << "&Go"
                               << "Music"
                               << "Ctrl+Alt+3";
        QTest::newRow("Documents") << "&Go"
                                   << "Documents"
                                   << "Ctrl+Alt+4";
        QTest::newRow("Archives") << "&Go"
                                  << "Archives"
                                  << "Ctrl+Alt+5";
        QTest::newRow("Apps") << "&Go"
                              << "Apps"
                              << "Ctrl+Alt+6";
        QTest::newRow("Screenshots") << "&Go"
                                     << "Screenshots"
                                     << "Ctrl+Alt+7";
        QTest::newRow("Installers") << "&Go"
                                    << "Installers"
                                    << "Ctrl+Alt+8";
        QTest::newRow("Quick Search") << "&Go"
                                      << "Quick Search"
                                      << "Ctrl+K";
        // Differs from the key for Images, Ctrl+Alt+1, by Alt alone.
        QTest::newRow("as Grid") << "&View"
                                 << "as Grid"
                                 << "Ctrl+1";
        QTest::newRow("as List") << "&View"
                                 << "as List"
                                 << "Ctrl+2";
        QTest::newRow("Show Inspector") << "&View"
                                        << "Show Inspector"
                                        << "Ctrl+Alt+I";
        QTest::newRow("Refresh Library") << "&View"
                                         << "Refresh Library"
                                         << "Ctrl+Shift+R";
    }

    void shortcuts()
    {
        QFETCH(QString, menuTitle);
        QFETCH(QString, title);
        QFETCH(QString, keys);
        QAction* a = action(title);
        QVERIFY(a);
        // Portable text reads the same in every language, whereas native text would follow the
        // system's names for the keys.
        QCOMPARE(a->shortcut(), QKeySequence(keys, QKeySequence::PortableText));
        // A second key on an action would escape the check for distinct keys, which looks at the
        // primary one only.
        QCOMPARE(a->shortcuts().size(), 1);
        // This test selects no file, and the file commands are expected to be enabled all the
        // same; what they do with no selection is tested in anEmptySelectionDoesNothing().
        QVERIFY(a->isEnabled());
        QVERIFY(menu(menuTitle)->actions().contains(a));
    }

    void everyShortcutIsDistinct()
    {
        QSet<QString> seen;
        for (QAction* a : m_commands->actions()) {
            const QString keys = a->shortcut().toString(QKeySequence::PortableText);
            // Two commands without a key would be caught as well, as both give an empty string.
            QVERIFY2(!seen.contains(keys), qPrintable(keys));
            seen.insert(keys);
        }
        // File has 4 commands, Go has 2 places, 8 categories and Quick Search, and View has 4: 4 +
        // 11 + 4 = 19. Separators are not counted.
        QCOMPARE(seen.size(), 19);
    }

    void layoutCommandsSetTheViewMode()
    {
        // List, grid, list: whichever mode the state starts in, both changes of mode are made by a
        // command at least once.
        action(QStringLiteral("as List"))->trigger();
        QCOMPARE(m_state->viewMode(), ViewMode::list);
        action(QStringLiteral("as Grid"))->trigger();
        QCOMPARE(m_state->viewMode(), ViewMode::grid);
        action(QStringLiteral("as List"))->trigger();
        QCOMPARE(m_state->viewMode(), ViewMode::list);
    }

    void theInspectorItemFollowsTheState()
    {
        // The pointer is fetched once and kept, because the item's title changes with each trigger
        // below.
        QAction* inspector = action(QStringLiteral("Show Inspector"));
        QVERIFY(inspector);
        inspector->trigger();
        QCOMPARE(m_state->showInspector(), true);
        QCOMPARE(inspector->text(), QStringLiteral("Hide Inspector"));
        inspector->trigger();
        QCOMPARE(m_state->showInspector(), false);
        QCOMPARE(inspector->text(), QStringLiteral("Show Inspector"));
        // Shown or hidden from elsewhere.
        m_state->setShowInspector(true);
        // Nothing was triggered this time, so the new title can only come from the state's own
        // change.
        QCOMPARE(inspector->text(), QStringLiteral("Hide Inspector"));
        QCOMPARE(inspector->shortcut(), QKeySequence(QStringLiteral("Ctrl+Alt+I")));
    }

    void goItemsSetTheSelection_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<SidebarItem>("destination");
        QTest::newRow("Downloads") << "Downloads" << SidebarItem::downloads();
        // The rows follow allCases(), so a category added there also needs a Go item with the same
        // title.
        for (FileCategory c : FileCategory::allCases())
            QTest::newRow(qPrintable(c.title())) << c.title() << SidebarItem::category(c);
        QTest::newRow("Home") << "Home" << SidebarItem::home();
    }

    void goItemsSetTheSelection()
    {
        QFETCH(QString, title);
        QFETCH(SidebarItem, destination);
        // No row leads to search, so a command that does nothing cannot pass by finding its
        // destination already selected.
        m_state->setSelection(SidebarItem::search());
        action(title)->trigger();
        // The destination is wrapped because selection() is optional and QCOMPARE wants equal
        // types.
        QCOMPARE(m_state->selection(), std::optional<SidebarItem>(destination));
    }

    void fileCommandsActOnTheFilesStillInTheLibrary()
    {
        // The listing arrives later, through the event loop, so the next line polls for it instead
        // of comparing once.
        m_store->refreshDownloads();
        QTRY_COMPARE(m_store->downloads().size(), 2);
        const QString pdf = m_downloads + QStringLiteral("/report.pdf");
        const QString gone = m_downloads + QStringLiteral("/gone.txt");
        m_state->setSelectedFileIDs({pdf, gone});

        // Two paths are selected but only report.pdf is in the library, so the stale one is
        // dropped and the commands work on a single file.
        QCOMPARE(m_commands->selection().size(), 1);
        QCOMPARE(m_commands->selection().first().path, pdf);

        action(QStringLiteral("Open"))->trigger();
        QTRY_COMPARE(m_sink.opened, QList<QUrl>{QUrl::fromLocalFile(pdf)});

        // Without a file manager on the bus, the folder is opened.
        m_sink.opened.clear();
        action(QStringLiteral("Show in File Manager"))->trigger();
        // The URL is that of the Downloads folder, not of report.pdf inside it.
        QTRY_COMPARE(m_sink.opened, QList<QUrl>{QUrl::fromLocalFile(m_downloads)});

        action(QStringLiteral("Move to Trash"))->trigger();
        QCOMPARE(m_state->trashCandidates().size(), 1);
        QCOMPARE(m_state->trashCandidates().first().path, pdf);
        // Nothing was moved: the confirmation decides.
        QVERIFY(QFile::exists(pdf));
    }

    // A command that fails says what failed and why where the user looks,
    // naming the file: the window's toast, or the About pane under its link.
    // Nothing on this desktop opens files or web addresses, and no file
    // manager is on a bus.
    void failuresAreSaidWhereTheUserLooks_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("said");
        QTest::newRow("open: no application opens it")
            << "open"
            << QStringLiteral("Couldn\u2019t open \u201creport.pdf\u201d: no application opens this kind of file");
        QTest::newRow("show: no file manager")
            << "reveal"
            << QStringLiteral("Couldn\u2019t show \u201creport.pdf\u201d in the file "
                              "manager: no file manager is installed");
        QTest::newRow("website: no browser")
            << "website"
            << QStringLiteral("Couldn\u2019t open the website: no web browser is installed. Its address is ")
                + Brand::website().toString();
        QTest::newRow("play: the file does not decode")
            << "play" << QStringLiteral("Couldn\u2019t play \u201csong.mp3\u201d: the file could not be decoded");
    }
    void failuresAreSaidWhereTheUserLooks()
    {
        QFETCH(QString, command);
        QFETCH(QString, said);
        // With the sink still in place the open would succeed and there would be no failure to
        // report.
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        // Answers no to every question whether an application is there, so the outcome does not
        // depend on what the machine has installed. The previous check is kept to be put back.
        const Workspace::ApplicationCheck before = Workspace::setApplicationCheck([](const QString&) { return false; });
        // A failed check returns from the middle of the test; the guard runs even then, so later
        // tests get their sink and application check back.
        const auto restore = qScopeGuard([this, &before] {
            Workspace::setApplicationCheck(before);
            QDesktopServices::setUrlHandler(QStringLiteral("file"), &m_sink, "open");
        });
        m_store->refreshDownloads();
        QTRY_COMPARE(m_store->downloads().size(), 2);
        m_state->setSelectedFileIDs({m_downloads + QStringLiteral("/report.pdf")});

        QString shown;
        if (command == QLatin1String("website")) {
            AboutSettings about;
            about.openWebsite();
            QVERIFY(!about.linkFailure()->isHidden());
            shown = about.linkFailure()->text();
        } else if (command == QLatin1String("play")) {
            // The pointer is kept beside the one given to the player, so the test itself decides
            // when the probe answers.
            auto* probe = new FakeMetadataProbe;
            FakePlayerWorkspace workspace;
            PlayerService player(new FakePlayerBackend, probe, *m_defaults, workspace);
            const QList<QMetaObject::Connection> reported = PlayerFeature::reportFailures(player, *m_state);
            // Must come before the warning is printed. QtTest also fails the test if the announced
            // message never appears, so this checks the log line as well.
            QTest::ignoreMessage(QtWarningMsg, "[Player] could not play song.mp3");
            player.play({playerTestItem(QStringLiteral("song.mp3"))}, std::nullopt);
            // The player learns that the file does not decode only from this answer; the toast
            // must be there when the call returns, as the next line does not wait.
            probe->answerUnplayable();
            QVERIFY(m_state->toast());
            shown = m_state->toast()->message;
        } else {
            action(command == QLatin1String("open") ? QStringLiteral("Open") : QStringLiteral("Show in File Manager"))
                ->trigger();
            // Unlike the player's, these failures may be reported after the trigger returns, so
            // the toast is waited for.
            QTRY_VERIFY(m_state->toast());
            shown = m_state->toast()->message;
        }
        QCOMPARE(shown, said);
    }

    // The files' context menu shows the key of each of its entries that the
    // File menu has, the same key.
    void theContextMenuShowsTheCommandsKeys_data()
    {
        QTest::addColumn<QString>("title");
        for (const char* title : {"Open", "Quick Look", "Show in File Manager", "Move to Trash"})
            QTest::newRow(title) << QString(title);
    }
    void theContextMenuShowsTheCommandsKeys()
    {
        // The local menu below hides the menu() helper inside this function.
        QFETCH(QString, title);
        BrowserState& browser = m_state->browser();
        // The host offers the Trash (the main window confirms).
        connect(&browser, &BrowserState::trashRequested, this, [] {});
        FileContextMenu menu({FileItem::fromPath(m_downloads + QStringLiteral("/photo.png"))}, browser);
        QAction* entry = menu.action(title);
        QVERIFY(entry);
        // Without this, two empty shortcuts would compare equal and the test would pass with no
        // key shown.
        QVERIFY(!action(title)->shortcut().isEmpty());
        QCOMPARE(entry->shortcut(), action(title)->shortcut());
        // Qt can leave shortcuts out of context menus depending on the platform, so having the key
        // is not enough: the action must also ask for it to be shown.
        QVERIFY(entry->isShortcutVisibleInContextMenu());
    }

    // With a context menu made (for another file), the window's key still
    // reaches the window's command alone: the menu's key is no second one.
    void aContextMenuTakesNoKey()
    {
        m_store->refreshDownloads();
        QTRY_COMPARE(m_store->downloads().size(), 2);
        const QString pdf = m_downloads + QStringLiteral("/report.pdf");
        // The selection is report.pdf while the context menu below is made for photo.png, so the
        // file that ends up as a candidate tells which of the two answered the key.
        m_state->setSelectedFileIDs({pdf});
        auto* page = new QWidget;
        // A plain widget takes no focus by default, and the key has to be sent to something in the
        // window that holds it.
        page->setFocusPolicy(Qt::StrongFocus);
        m_window->setCentralWidget(page);
        m_window->show();
        // Shortcuts fire only in the active window, so the key must wait for this.
        QVERIFY(TestSupport::windowActive(m_window.get()));
        page->setFocus();
        BrowserState& browser = m_state->browser();
        QList<FileItem> asked;
        connect(&browser, &BrowserState::trashRequested, this,
                [&asked](const QList<FileItem>& items) { asked = items; });
        FileContextMenu menu({FileItem::fromPath(m_downloads + QStringLiteral("/photo.png"))}, browser, page);
        QSignalSpy triggered(m_commands->action(QStringLiteral("Move to Trash")), &QAction::triggered);
        QTest::keyClick(page, Qt::Key_Delete);
        // Were the menu's Delete a live shortcut too, Qt would find the key ambiguous and trigger
        // neither action, giving 0 here.
        QCOMPARE(triggered.size(), 1);
        QCOMPARE(m_state->trashCandidates().size(), 1);
        QCOMPARE(m_state->trashCandidates().first().path, pdf);
        // Had the menu's entry acted, photo.png would have been asked for through this signal.
        QVERIFY(asked.isEmpty());
    }

    // The window's Delete asks to move the selection to the Trash, except
    // where a text field has the keys: there it edits the text.
    void deleteKeysFollowTheFocus_data()
    {
        QTest::addColumn<bool>("inField");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        // What the field holds after the key, also in the rows where the page has the focus: there
        // it has to stay "report".
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("asks");
        QTest::newRow("page: Delete") << false << int(Qt::Key_Delete) << int(Qt::NoModifier) << "report" << true;
        // A shortcut matches its exact modifiers, so the window's plain Delete does not answer
        // Ctrl+Delete.
        QTest::newRow("page: Ctrl+Delete is the file list's alone")
            << false << int(Qt::Key_Delete) << int(Qt::ControlModifier) << "report" << false;
        // The cursor stands before the "r", so Delete takes that one letter and "eport" is left;
        // Ctrl+Delete in the next row takes the whole word.
        QTest::newRow("field: Delete") << true << int(Qt::Key_Delete) << int(Qt::NoModifier) << "eport" << false;
        QTest::newRow("field: Ctrl+Delete") << true << int(Qt::Key_Delete) << int(Qt::ControlModifier) << "" << false;
        // Nothing stands before the cursor to be erased, so the text stays whole, and the window
        // must not take the key for its own either.
        QTest::newRow("field: Ctrl+Backspace")
            << true << int(Qt::Key_Backspace) << int(Qt::ControlModifier) << "report" << false;
    }
    void deleteKeysFollowTheFocus()
    {
        QFETCH(bool, inField);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, text);
        QFETCH(bool, asks);
        m_store->refreshDownloads();
        QTRY_COMPARE(m_store->downloads().size(), 2);
        const QString pdf = m_downloads + QStringLiteral("/report.pdf");
        m_state->setSelectedFileIDs({pdf});

        auto* central = new QWidget;
        auto* field = new QLineEdit(QStringLiteral("report"), central);
        auto* page = new QWidget(central);
        page->setFocusPolicy(Qt::StrongFocus);
        // There is no layout, so the page is placed by hand below the field.
        page->move(0, 40);
        page->resize(100, 100);
        m_window->setCentralWidget(central);
        m_window->show();
        QVERIFY(TestSupport::windowActive(m_window.get()));
        QWidget* target = inField ? static_cast<QWidget*>(field) : page;
        target->setFocus();
        // A line edit starts with its cursor at the end of its text, where Delete would change
        // nothing.
        field->setCursorPosition(0);
        // Qt offers a key to the focused widget before it tries the shortcuts. A line edit claims
        // its editing keys at that point, which keeps Delete from the window's command.
        QTest::keyClick(target, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(m_state->trashCandidates().size(), asks ? 1 : 0);
        QCOMPARE(field->text(), text);
        if (asks)
            QCOMPARE(m_state->trashCandidates().first().path, pdf);
        QVERIFY(QFile::exists(pdf));
    }

    void anEmptySelectionDoesNothing()
    {
        m_store->refreshDownloads();
        QTRY_COMPARE(m_store->downloads().size(), 2);
        // Filled beforehand so that the check below means something: with nothing selected, "Move
        // to Trash" replaces the old candidates with an empty list and does not leave them waiting
        // for confirmation.
        m_state->setTrashCandidates(m_store->downloads());
        m_state->setSelectedFileIDs({});

        action(QStringLiteral("Open"))->trigger();
        action(QStringLiteral("Show in File Manager"))->trigger();
        action(QStringLiteral("Quick Look"))->trigger();
        // Something opened late would come through the event loop, so it gets a moment to show up
        // before the sink is found empty.
        QTest::qWait(50);
        QVERIFY(m_sink.opened.isEmpty());
        // Whether a panel exists is asked first, so shared() is reached only when there is one.
        QVERIFY(!PreviewPanel::sharedPreviewPanelExists() || !PreviewPanel::shared()->isVisible());

        action(QStringLiteral("Move to Trash"))->trigger();
        QVERIFY(m_state->trashCandidates().isEmpty());

        // A selection that no longer resolves is empty too.
        m_state->setSelectedFileIDs({m_downloads + QStringLiteral("/gone.txt")});
        // The command above emptied the list, so it is filled again for the second case.
        m_state->setTrashCandidates(m_store->downloads());
        action(QStringLiteral("Move to Trash"))->trigger();
        QVERIFY(m_state->trashCandidates().isEmpty());
    }

    void refreshReloadsTheLibrary()
    {
        action(QStringLiteral("Refresh Library"))->trigger();
        QCOMPARE(m_probes, 1);
        // The store is already loading when the trigger returns. No events are processed before
        // the second trigger, so that one falls into a running load and still has to probe again,
        // making 2.
        QCOMPARE(m_store->isLoading(), true);
        action(QStringLiteral("Refresh Library"))->trigger();
        QCOMPARE(m_probes, 2);
        // Waits for the load to end, so that it does not run on into cleanup().
        QTRY_VERIFY(!m_store->isLoading());
    }

    void selfCheckIsAWholeArgument_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("selfCheck");
        // The flag counts only as one complete argument, equal letter for letter, at whatever
        // place it stands; the rows from "longer" on each differ from it in one way.
        QTest::newRow("flag") << QStringList{"selvane", "--self-check"} << true;
        QTest::newRow("among others") << QStringList{"selvane", "-v", "--self-check", "x"} << true;
        QTest::newRow("none") << QStringList{"selvane"} << false;
        QTest::newRow("longer") << QStringList{"selvane", "--self-checks"} << false;
        QTest::newRow("with a value") << QStringList{"selvane", "--self-check=1"} << false;
        QTest::newRow("one dash") << QStringList{"selvane", "-self-check"} << false;
        QTest::newRow("other case") << QStringList{"selvane", "--Self-Check"} << false;
        QTest::newRow("padded") << QStringList{"selvane", " --self-check"} << false;
        QTest::newRow("part of a path") << QStringList{"selvane", "/tmp/--self-check"} << false;
    }

    void selfCheckIsAWholeArgument()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, selfCheck);
        QCOMPARE(AppDelegate::isSelfCheck(arguments), selfCheck);
    }
};

// The tests show windows and send them keys, so they need the main function that makes a full
// widget application.
QTEST_MAIN(tst_AppCommands)
#include "tst_appcommands.moc"
