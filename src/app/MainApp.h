#pragma once

#include "platform/concurrency/BackgroundWork.h"
#include "platform/sessionbus/BusConnection.h"
#include "ui/feature/FeatureContext.h"

#include <QMainWindow>
#include <QObject>
#include <QPointer>

#include <optional>

class AppCommands;
class AppState;
class LibraryStore;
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

// The application: the one library store, application state and search
// controller for the life of the process, the main window with its menus and
// the settings window. The features (FeatureRegistry) are started with the
// application's context when the main window's content is first shown.
class MainApp : public QObject {
    Q_OBJECT
public:
    // When the library starts loading. `withWindow`: with the start task,
    // when the main window's content is first shown. `beforeWindow`: as the
    // application is made, before its window is built, so that the metadata
    // index crawls the library's folders on its own threads while the window
    // is built and drawn; the features (and their bus exports) still start
    // with the start task.
    enum class LibraryStart { withWindow, beforeWindow };

    explicit MainApp(LibraryStart libraryStart = LibraryStart::withWindow, QObject* parent = nullptr);
    ~MainApp() override;

    LibraryStore& store() const { return *m_store; }
    AppState& appState() const { return *m_appState; }
    SearchController& search() const { return *m_search; }
    MainAppWindow* mainWindow() const { return m_mainWindow; }

    void showMainWindow();
    void showSettings();
    // The main window's start task: start the library once (unless it
    // started before the window), the registry (made on the first run), the
    // text index and the quick search through it, then, with the
    // application's context, the features (FeatureRegistry::startAll).
    void startTask();
    // What the features receive: the store, the window's state and search,
    // "show the main window", the bus connection and the settings.
    FeatureContext featureContext() const;

    // The application's session-bus connection (none without a bus); set
    // before the start task runs.
    void setBus(const std::optional<BusConnection>& bus) { m_bus = bus; }

private:
    LibraryStore* m_store;
    AppState* m_appState;
    SearchController* m_search;
    MainAppWindow* m_mainWindow = nullptr;
    AppCommands* m_commands = nullptr;
    QPointer<QWidget> m_settings;
    std::optional<BusConnection> m_bus;
    // Last: what it started off the GUI thread ends first.
    Background::WorkGroup m_work;
};
