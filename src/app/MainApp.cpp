#include "MainApp.h"

#include "app/AppCommands.h"
#include "app/RootView.h"
#include "app/SettingsView.h"
#include "core/library/LibraryStore.h"
#include "core/model/AppState.h"
#include "core/search/SearchController.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/quicklook/ThumbnailGenerator.h"
#include "platform/quicklook/ThumbnailScratch.h"
#include "ui/feature/FeatureRegistry.h"
#include "ui/feature/QuickSearchControlling.h"
#include "ui/feature/TextIndexing.h"

#include <QAction>
#include <QApplication>
#include <QImageReader>
#include <QScreen>
#include <QShowEvent>

void MainAppWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (!event->spontaneous())
        emit contentShown();
}

MainApp::MainApp(LibraryStart libraryStart, QObject* parent)
    : QObject(parent), m_store(new LibraryStore(this)), m_appState(new AppState(this)),
      m_search(new SearchController(*m_store, *m_appState, this))
{
    // Thumbnails give way to the library's first gather, which the user
    // waits for: fewer of their processes run until it ends. Followed before
    // the store starts: an index that already knows the library answers
    // within the start.
    ThumbnailGenerator::shared().setHeldBack(true);
    auto firstGather = std::make_shared<QMetaObject::Connection>();
    *firstGather = connect(m_store, &LibraryStore::isLoadingChanged, this, [store = m_store, firstGather] {
        if (store->isLoading())
            return;
        ThumbnailGenerator::shared().setHeldBack(false);
        QObject::disconnect(*firstGather);
    });
    // The library's first gather is mostly the index's crawl, on threads of
    // its own: started first, it runs while the window is built. The views
    // built next see the store as it is now (loading, or loaded when the
    // index answered at once) and every change after.
    if (libraryStart == LibraryStart::beforeWindow)
        m_store->start();
    // Qt loads every image-format plugin (a dozen libraries) when it reads
    // its first picture, which the window does while drawing its first
    // frame: they are loaded on the disk pool while the window is made.
    m_work.run(Background::Pool::disk, [] { QImageReader::supportedImageFormats(); });
    // What a killed run left of thumbnailers' pictures goes as this one starts.
    m_work.run(Background::Pool::disk, [] { ThumbnailScratch::shared(); });
    m_mainWindow = new MainAppWindow();
    m_mainWindow->setObjectName(QStringLiteral("main"));
    m_mainWindow->setWindowTitle(QStringLiteral("Selvane"));
    m_mainWindow->resize(1180, 760);
    m_mainWindow->setCentralWidget(new RootView(*m_store, *m_appState, *m_search, m_mainWindow));
    connect(m_mainWindow, &MainAppWindow::contentShown, this, &MainApp::startTask);

    auto* settings = new QAction(QStringLiteral("Settings\u2026"), m_mainWindow);
    // Ctrl+, on every desktop: Qt's standard Preferences key is empty on most.
    QList<QKeySequence> settingsKeys = QKeySequence::keyBindings(QKeySequence::Preferences);
    settingsKeys.removeAll(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    settingsKeys.prepend(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    settings->setShortcuts(settingsKeys);
    settings->setMenuRole(QAction::PreferencesRole);
    connect(settings, &QAction::triggered, this, &MainApp::showSettings);
    auto* quit = new QAction(QStringLiteral("Quit Selvane"), m_mainWindow);
    quit->setShortcut(QKeySequence::Quit);
    quit->setMenuRole(QAction::QuitRole);
    connect(quit, &QAction::triggered, qApp, &QCoreApplication::quit);
    m_commands = new AppCommands(*m_store, *m_appState, *m_search, this);
    m_commands->install(m_mainWindow, settings, quit);

    // The change stays in memory and is written with the next one; the
    // settings store logs the details.
    connect(&UserDefaults::standard(), &UserDefaults::writeFailed, m_appState, [state = m_appState] {
        state->showToast(QStringLiteral("Couldn\u2019t save your settings"),
                         QStringLiteral("exclamationmark.triangle.fill"), 4);
    });
}

MainApp::~MainApp()
{
    delete m_settings;
    delete m_mainWindow;
    // Before the store and the state it refers to.
    delete m_search;
}

void MainApp::showMainWindow()
{
    if (m_mainWindow->isMinimized())
        m_mainWindow->showNormal();
    m_mainWindow->show();
    m_mainWindow->raise();
    m_mainWindow->activateWindow();
}

void MainApp::showSettings()
{
    if (!m_settings) {
        auto* window = new SettingsView(*m_store);
        window->setAttribute(Qt::WA_DeleteOnClose);
        // Opens centred on the main window's screen, at its fixed size.
        window->ensurePolished();
        window->layout()->activate();
        QScreen* screen = m_mainWindow ? m_mainWindow->screen() : QGuiApplication::primaryScreen();
        if (screen)
            window->move(screen->availableGeometry().center() - window->rect().center());
        m_settings = window;
    }
    m_settings->show();
    m_settings->raise();
    m_settings->activateWindow();
}

void MainApp::startTask()
{
    m_store->start();
    FeatureRegistry& registry = FeatureRegistry::shared();
    registry.textIndex->start(m_store);
    registry.quickSearch->start(m_store, m_appState);
    // Then every feature with the application's context, in the list's
    // order: the Shortcuts intents' registration among them, which runs a
    // search an intent asked for before.
    FeatureRegistry::startAll(featureContext());
}

FeatureContext MainApp::featureContext() const
{
    FeatureContext context;
    context.store = m_store;
    context.defaults = &UserDefaults::standard();
    context.windowState = m_appState;
    context.windowSearch = m_search;
    QPointer<MainApp> self(const_cast<MainApp*>(this));
    context.showMainWindow = [self] {
        if (self)
            self->showMainWindow();
    };
    context.bus = m_bus;
    return context;
}
