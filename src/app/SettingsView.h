#pragma once

#include <QWidget>

class AppState;
class LibraryStore;
class MenuBarVisibility;
class QComboBox;
class QCheckBox;

// The settings window's content: the appearance and whether the tray icon is
// shown.
class SettingsView : public QWidget {
    Q_OBJECT
public:
    SettingsView(LibraryStore& store, AppState& appState, MenuBarVisibility& menuBar, QWidget* parent = nullptr);

private:
    LibraryStore& m_store;
    AppState& m_appState;
    QComboBox* m_theme = nullptr;
    QCheckBox* m_menuBar = nullptr;
};
