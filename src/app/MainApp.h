#pragma once

#include "platform/concurrency/BackgroundWork.h"
#include "platform/sessionbus/BusConnection.h"
#include "ui/feature/FeatureContext.h"

#include <QMainWindow>
#include <QObject>
#include <QPointer>
#include <QTimer>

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
    explicit MainAppWindow(QWidget* parent = nullptr);

    // How long after being shown the window says it is presented when no
    // frame of it has been drawn by then (a window the display does not
    // expose).
    static constexpr int presentedFallbackMs = 1000;

signals:
    // The window was shown (its first frame is still to be drawn).
    void contentShown();
    // The first frame after the window was shown is drawn; or, when no frame
    // comes, a while after it was shown. Once per showing.
    void contentPresented();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void present();

    // Whether `contentPresented` is still owed for the latest showing:
    // waiting for a frame, or due right after the one being drawn.
    enum class Present { none, waiting, queued };
    Present m_present = Present::none;
    QTimer* m_presentFallback = nullptr;
};

// The application: the one library store, application state and search
// controller for the life of the process, the main window with its menus and
// the settings window. The features (FeatureCatalog) are started with the
// application's context when the main window's content is first shown.
class MainApp : public QObject {
    Q_OBJECT
public:
    explicit MainApp(QObject* parent = nullptr);
    ~MainApp() override;

    LibraryStore& store() const { return *m_store; }
    AppState& appState() const { return *m_appState; }
    SearchController& search() const { return *m_search; }
    MainAppWindow* mainWindow() const { return m_mainWindow; }

    void showMainWindow();
    void showSettings();
    // The main window's start task: start the library once, then start the
    // features (once) with the application's context.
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
