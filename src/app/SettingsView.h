#pragma once

#include <QWidget>

class AppState;
class LibraryStore;
class MenuBarVisibility;
class QComboBox;
class QCheckBox;
class VisualStylePicker;

// The settings window's content: the appearance, the visual style and whether
// the tray icon is shown.
class SettingsView : public QWidget {
    Q_OBJECT
public:
    SettingsView(LibraryStore& store, AppState& appState, MenuBarVisibility& menuBar, QWidget* parent = nullptr);

    VisualStylePicker* visualStylePicker() const { return m_visualStyle; }

private:
    LibraryStore& m_store;
    AppState& m_appState;
    QComboBox* m_theme = nullptr;
    QCheckBox* m_menuBar = nullptr;
    VisualStylePicker* m_visualStyle = nullptr;
};
