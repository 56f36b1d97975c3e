#pragma once

#include "ui/feature/Feature.h"

#include <QList>

#include <memory>
#include <optional>

struct FeatureContext;

// The features of the process, in their fixed order, and what they add,
// gathered for the shell. The features layer fills it once at start-up
// (FeatureList::install); a test puts its own features in place for a
// scope with `FeatureCatalog::Override`.
class FeatureCatalog {
public:
    FeatureCatalog() = delete;

    // Adds a feature after those already there.
    static void add(std::shared_ptr<Feature> feature);
    static QList<std::shared_ptr<Feature>> all();
    // The feature of that id, or null.
    static Feature* find(const QString& id);

    // Starts every feature, in order, with `context` (the main window's start
    // task, each time the window's content is shown: Feature::start).
    static void startAll(const FeatureContext& context);
    // Stops every feature, in reverse order (Feature::stop), when the
    // application quits: before the event loop's objects go. Once: later
    // calls do nothing, and startAll starts nothing after it.
    static void stopAll();
    // Registers every feature's self-check records (before the run starts).
    static void registerSelfChecks();
    // Runs the features' verb the command-line arguments (the program's name
    // first) name (CommandLineVerb): its exit status, or none to go on
    // starting (also when no verb is named).
    static std::optional<int> runCommand(const QStringList& arguments);
    // Whether the verb the arguments name leads to the main window; none when
    // they name no verb.
    static std::optional<bool> commandNeedsWindow(const QStringList& arguments);
    // The verb the arguments name, the first feature's when two share a name.
    static std::optional<CommandLineVerb> commandLineVerb(const QStringList& arguments);

    // Every feature's contributions of one kind, in the features' order (and
    // for ordered kinds, by order then by feature).
    static QList<SidebarEntry> sidebarEntries();
    static QList<PageEntry> pages();
    static QList<SidebarSection> sidebarSections();
    // The page entry that handles a destination, when a feature has one.
    static std::optional<PageEntry> page(const SidebarItem& item);
    static QList<MenuCommand> menuCommands();
    static QList<SettingsPane> settingsPanes();
    static QList<GeneralSettingsRow> generalSettingsRows();
    static QList<CommandLineVerb> commandLineVerbs();
    static QList<TrayEntry> trayEntries();
    static QList<InspectorSectionEntry> inspectorSections();
    static QList<CellAction> cellActions();
    static QList<OverlayBar> overlayBars();
    static QList<HeaderAction> headerActions();
    static QList<SearchAccessory> searchAccessories();

    // The sidebar entry for a destination, when a feature has one.
    static std::optional<SidebarEntry> sidebarEntry(const SidebarItem& item);

    class Override;
};

// Replaces the catalogue's features for as long as it lives (tests).
class FeatureCatalog::Override {
public:
    explicit Override(QList<std::shared_ptr<Feature>> features);
    ~Override();
    Override(const Override&) = delete;
    Override& operator=(const Override&) = delete;

private:
    QList<std::shared_ptr<Feature>> m_previous;
    bool m_previousStopped = false;
};
