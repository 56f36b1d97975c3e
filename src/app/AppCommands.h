#pragma once

#include "core/model/FileItem.h"

#include <QList>
#include <QObject>

class AppState;
class LibraryStore;
class SearchController;
class QAction;
class QMainWindow;
class QMenu;

// The File, Go and View menus of the main window and their shortcuts. Every
// command acts at once on the objects it was given; the file commands act on
// the current browser selection, looked up afresh each time.
class AppCommands : public QObject {
    Q_OBJECT
public:
    // The store, state and the window's search must outlive the commands.
    AppCommands(LibraryStore& store, AppState& appState, SearchController& search, QObject* parent = nullptr);

    // Adds the menus to the window's menu bar; `settings` opens the settings
    // window and goes into the File menu as the standard Preferences item.
    void install(QMainWindow* window, QAction* settings = nullptr, QAction* quit = nullptr);

    // The files of the current selection that the window still shows (the
    // library's lists and the window's search results).
    QList<FileItem> selection() const;

    // The actions, by their menu titles (for tests).
    QList<QAction*> actions() const { return m_actions; }
    QAction* action(const QString& title) const;

private:
    QAction* add(QMenu* menu, const QString& title, const QKeySequence& shortcut, std::function<void()> run);
    // The features' commands for one menu (a MenuCommand::Menu), after a separator.
    void addFeatureCommands(QMenu* menu, int which);

    LibraryStore& m_store;
    AppState& m_appState;
    SearchController& m_search;
    QList<QAction*> m_actions;
    QAction* m_inspector = nullptr;
};
