#pragma once

#include "core/model/FileItem.h"
#include "core/model/SidebarItem.h"
#include "core/model/SortKey.h"
#include "ui/feature/PageContext.h"

#include <QColor>
#include <QKeySequence>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

struct FeatureContext;
class HookNotifier;
class InspectorSection;
class SidebarList;
class LibraryStore;
class QWidget;
class UserDefaults;

// What a feature can add to the application's windows. Each is a plain value
// with the makers of its widgets; the shell composes them, so a feature is
// added without any change to the shell.

// A row of the sidebar's "Tools" section and the page it leads to. Its item
// is the feature's own tool (`SidebarItem::tool("duplicates")`). The rows are
// shown in increasing `order` (Duplicates 10, Clean Up 20, Sources 30).
struct SidebarEntry {
    SidebarItem item;
    QString title;
    QString symbol;
    QColor tint;
    // The number in the row's badge (0: none); may be empty.
    std::function<qint64(const LibraryStore& store)> count;
    std::function<QWidget*(const PageContext& context, QWidget* parent)> makePage;
    // Whether the page lists files in the window's file browser, so that the
    // toolbar's view mode, thumbnail size and sort act on it; a page of its
    // own cards (clean-up suggestions, groups of duplicates) says no, and the
    // toolbar disables them there.
    bool listsFiles = true;
    // Where the row stands among the tools (see above).
    int order = 50;
    // The order the page's files are shown in, when not the window's (a page
    // of the largest files sorts by size): set while the page is shown, where
    // the toolbar's sort changes it for the page alone (AppState::setPageSort).
    std::optional<SortOrder> sort = std::nullopt;
};

// A page of the main window that is not a tool of the sidebar (the search
// page, a saved search), with the title and symbol its destination shows.
struct PageEntry {
    std::function<bool(const SidebarItem& item)> handles;
    std::function<QWidget*(const SidebarItem& item, const PageContext& context, QWidget* parent)> makePage;
    std::function<QString(const SidebarItem& item)> title;
    QString symbol;
    // The order of its files when not the window's, as SidebarEntry::sort.
    std::optional<SortOrder> sort = std::nullopt;
};

// A section at the end of the sidebar that keeps rows of its own (the saved
// searches): `install` appends it to the list and gives the object that
// keeps it (owned by the list).
struct SidebarSection {
    std::function<QObject*(SidebarList& list)> install;
};

// A command of the main window's menus.
struct MenuCommand {
    enum class Menu { file, go, view };
    Menu menu = Menu::go;
    QString title;
    QKeySequence shortcut;
    std::function<void()> run;
};

// A pane of the settings window; panes are shown in increasing `order`
// (General 10, Folders 20, About 100; features fit between).
struct SettingsPane {
    int order = 50;
    QString title;
    QString symbol;
    std::function<QWidget*(QWidget* parent)> make;
};

// A row of the settings window's General pane, under the shell's own rows
// (appearance, visual style), in increasing `order`. The row binds its
// control to its setting in `defaults` (the settings window's).
struct GeneralSettingsRow {
    int order = 50;
    std::function<QWidget*(UserDefaults& defaults, QWidget* parent)> make;
};

// A command of the executable (`selvane find "pdfs"`), answered before the
// application claims its single instance.
struct CommandLineVerb {
    // The first argument after the program's name that names it ("find",
    // "--list-shortcuts").
    QString name;
    // How it is written, without the program's name
    // (`find "<query>" [--limit N]`).
    QString usage;
    // What it does, in a sentence or two (`selvane --help` and the manual
    // page print it under the usage).
    QString summary;
    // Whether it may lead to a window in this process: the process then needs
    // a display, while a verb that ends by itself also runs without one.
    bool needsWindow = false;
    // When it goes on starting the application: whether the main window
    // opens. Without it the application starts in the background (services
    // and bus exports up) and the verb shows what it needs itself.
    bool showsMainWindow = true;
    // Whether it reads the library: its context then holds a library store of
    // its own over the user's settings, started, whose first gather has ended
    // (the store ends with the run), and those settings. Without it the
    // context holds neither.
    bool needsLibrary = false;
    // Runs it with all the arguments (the program's name first) and the
    // context a feature's start gets, as far as a verb has one: the library
    // when it needs it; no window, no bus connection (the verb opens its own)
    // and no services (a verb that uses them makes them:
    // FeatureRegistry::makeServices). The exit status when the process should
    // end with it, none to go on starting.
    std::function<std::optional<int>(const QStringList& arguments, const FeatureContext& context)> run;
};

// An entry of the files' context menu, wherever the main window lists files:
// after the menu's own entries, before "Move to Trash", or (`leading`) before
// the menu's own entries, with a separator after the leading ones (the
// player's "Play"). It acts on the files the menu was opened for (the
// selection, or the file clicked).
struct ContextMenuEntry {
    QString title;
    QString symbol;
    // Whether it is offered for those files; without it, for any.
    std::function<bool(const QList<FileItem>& items)> appliesTo;
    std::function<void(const QList<FileItem>& items)> run;
    bool leading = false;
    // Optional: its title for those files, when it depends on them (else
    // `title`).
    std::function<QString(const QList<FileItem>& items)> titleFor = nullptr;
};

// A symbol name of the feature's own ("gauge.large") and the one-colour icon
// of the freedesktop theme that shows it (an Adwaita name); without one, or
// where the theme lacks it, a glyph is drawn. Symbols::icon finds it as it
// finds the names of its own table, which keep their icon: a feature adds
// names, it changes none.
struct SymbolEntry {
    QString name;
    QString themeIcon;
};

// An entry of the tray icon's menu.
struct TrayEntry {
    QString title;
    std::function<void()> run;
};

// A section under the inspector's single-file details, in increasing `order`.
struct InspectorSectionEntry {
    int order = 50;
    std::function<InspectorSection*(QWidget* parent)> make;
};

// A small round button painted on the cells of the file browser (grid and
// list) of the files it applies to; a click on it triggers it instead of
// selecting the file.
struct CellAction {
    QString id;
    QString symbol;
    QString toolTip;
    std::function<bool(const FileItem& item)> appliesTo;
    // The file clicked, and the browser's displayed files in order.
    std::function<void(const FileItem& item, const QList<FileItem>& displayed)> trigger;
    // Optional, for a button whose look follows a state (play or pause):
    // the symbol for one file (else `symbol`), and whether its circle is
    // tinted with the accent colour; `changes` says when to paint again.
    std::function<QString(const FileItem& item)> symbolFor;
    std::function<bool(const FileItem& item)> highlighted;
    HookNotifier* changes = nullptr;
};

// A bar floating over the bottom of the main window's page, above the toast
// (a mini player); it takes clicks, the space around it does not.
struct OverlayBar {
    int order = 50;
    std::function<QWidget*(const PageContext& context, QWidget* parent)> make;
};

// A control in the header of a page of the library (a "play all" button on
// the Music page). `items` gives the page's files in display order.
struct HeaderAction {
    std::function<bool(const SidebarItem& page)> appliesTo;
    std::function<QWidget*(std::function<QList<FileItem>()> items, QWidget* parent)> make;
};

// A strip on the search page between its header (the filter chips) and the
// divider above the results, shown for every search whatever the results
// area shows (matches found in the text of files).
struct SearchAccessory {
    int order = 50;
    std::function<QWidget*(const PageContext& context, QWidget* parent)> make;
};
