#include "MainApp.h"

#include "app/AppCommands.h"
#include "app/RootView.h"
#include "app/SettingsView.h"
#include "core/hooks/FeatureRegistry.h"
#include "core/library/LibraryStore.h"
#include "core/model/AppState.h"
#include "core/search/SearchController.h"
#include "features/intents/IntentsFeature.h"
#include "features/menubardownloads/MenuBarVisibility.h"
#include "ui/theme/Symbols.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QShowEvent>
#include <QSystemTrayIcon>
#include <QVBoxLayout>

void MainAppWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (!event->spontaneous())
        emit contentShown();
}

MainApp::MainApp(QObject* parent)
    : QObject(parent), m_store(new LibraryStore(this)), m_appState(new AppState(this)),
      m_search(new SearchController(*m_store, *m_appState, this)), m_menuBar(new MenuBarVisibility(this))
{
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
    m_commands = new AppCommands(*m_store, *m_appState, this);
    m_commands->install(m_mainWindow, settings, quit);

    connect(m_menuBar, &MenuBarVisibility::isInsertedChanged, this, &MainApp::updateTray);
    updateTray();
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
        auto* window = new QWidget(nullptr, Qt::Window);
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->setWindowTitle(QStringLiteral("Selvane Settings"));
        auto* layout = new QVBoxLayout(window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSizeConstraint(QLayout::SetFixedSize);
        layout->addWidget(new SettingsView(*m_store, window));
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
    if (registry.textIndex)
        registry.textIndex->start(m_store);
    if (registry.quickSearch)
        registry.quickSearch->start(m_search);
    IntentsFeature::register_(m_search);
}

void MainApp::updateTray()
{
    const bool wanted = m_menuBar->isInserted() && QSystemTrayIcon::isSystemTrayAvailable();
    if (wanted && !m_tray) {
        m_tray = new QSystemTrayIcon(Symbols::icon(QStringLiteral("tray.and.arrow.down")), this);
        m_tray->setToolTip(QStringLiteral("Selvane"));
        auto* menu = new QMenu();
        menu->addAction(QStringLiteral("Open Selvane"), this, &MainApp::showMainWindow);
        menu->addSeparator();
        menu->addAction(QStringLiteral("Quit Selvane"), qApp, &QCoreApplication::quit);
        m_tray->setContextMenu(menu);
        connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
            if (r == QSystemTrayIcon::Trigger)
                showMainWindow();
        });
    }
    if (m_tray)
        m_tray->setVisible(wanted);
}
