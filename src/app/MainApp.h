#pragma once

#include <QMainWindow>
#include <QObject>
#include <QPointer>

class AppCommands;
class AppState;
class LibraryStore;
class MenuBarVisibility;
class QSystemTrayIcon;
class SearchController;

// The main window: its content is shown and the start task runs each time it
// appears; closing it only hides it.
class MainAppWindow : public QMainWindow {
    Q_OBJECT
public:
    using QMainWindow::QMainWindow;
signals:
    void contentShown();

protected:
    void showEvent(QShowEvent* event) override;
};

// The application: the one library store, application state, search
// controller and tray visibility for the life of the process, the main window
// with its menus, the settings window and the tray icon.
class MainApp : public QObject {
    Q_OBJECT
public:
    explicit MainApp(QObject* parent = nullptr);
    ~MainApp() override;

    LibraryStore& store() const { return *m_store; }
    AppState& appState() const { return *m_appState; }
    SearchController& search() const { return *m_search; }
    MenuBarVisibility& menuBar() const { return *m_menuBar; }
    MainAppWindow* mainWindow() const { return m_mainWindow; }
    QSystemTrayIcon* trayIcon() const { return m_tray; }

    void showMainWindow();
    void showSettings();
    // The main window's start task: start the library once, bring up the
    // feature services and hand them the store, application state and search
    // controller.
    void startTask();

private:
    void updateTray();

    LibraryStore* m_store;
    AppState* m_appState;
    SearchController* m_search;
    MenuBarVisibility* m_menuBar;
    MainAppWindow* m_mainWindow = nullptr;
    AppCommands* m_commands = nullptr;
    QPointer<QWidget> m_settings;
    QSystemTrayIcon* m_tray = nullptr;
};
