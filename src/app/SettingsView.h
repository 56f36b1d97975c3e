#pragma once

#include <QWidget>

class AboutSettings;
class FolderSettings;
class GeneralSettings;
class LibraryStore;
class QTabWidget;
class UserDefaults;

// The settings window: tabs "General" (appearance, visual style, the tray),
// "Folders" (the folders the library covers), the features' panes
// (FeatureRegistry) and "About", by their order. Its size is fixed, at least
// 520 by 380 and as large as its tab titles and largest pane ask for at the
// current font. Escape and Ctrl+W close it.
class SettingsView : public QWidget {
    Q_OBJECT
public:
    // Over the standard settings.
    explicit SettingsView(LibraryStore& store, QWidget* parent = nullptr);
    SettingsView(LibraryStore& store, UserDefaults& defaults, QWidget* parent = nullptr);

    QTabWidget* tabs() const { return m_tabs; }
    GeneralSettings* general() const { return m_general; }
    FolderSettings* folders() const { return m_folders; }
    AboutSettings* about() const { return m_about; }

    // The order of the shell's own panes among the features' panes.
    static constexpr int generalOrder = 10;
    static constexpr int foldersOrder = 20;
    static constexpr int aboutOrder = 100;

    // The smallest size of the window.
    static constexpr QSize smallestSize{520, 380};

private:
    QTabWidget* m_tabs = nullptr;
    GeneralSettings* m_general = nullptr;
    FolderSettings* m_folders = nullptr;
    AboutSettings* m_about = nullptr;
};
