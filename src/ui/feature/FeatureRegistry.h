#pragma once

#include "ui/feature/Feature.h"

#include <QList>
#include <QObject>

#include <memory>
#include <mutex>
#include <optional>

class CleanupProviding;
class DownloadSourceProviding;
class DuplicateFinding;
struct FeatureContext;
class MediaPlaying;
class QuickSearchControlling;
class TextIndexing;
class UserDefaults;

// The features of the process, in their fixed order, and what they add,
// gathered for the shell. It lists the features of the installed FeatureSet:
// the application's own (FeatureList::install, owned by the entry point), or
// for a scope a test's (`FeatureRegistry::Override`). Without one it lists
// none.
//
// Its one instance, `shared()`, holds the six services the core and the shell
// reach by their interfaces, each the very object its class's own `shared()`
// gives (OCRTextIndex, SmartDownloadSources, DuplicateFinder, SmartCleanup,
// QuickSearchService, PlayerService: the services of the listed features).
class FeatureRegistry {
public:
    // The registry of the installed feature list, made on the first access
    // (once, also when two threads ask at once) and kept as long as the list:
    // for the application, from the main window's start task (or an earlier
    // Quick Search command or search of text) to its end. Its making, in this
    // order: the text index; the download sources' vocabulary lent to search
    // (the parser's source words, the download-URL patterns, the display
    // names) and their service; the duplicate finder; the automatic
    // clean-up's loop started (not under "--self-check"); the clean-up
    // engine; the quick search; the player. Defined with the feature list
    // (src/features), as FeatureList::install is; only a list that holds the
    // six services' features has one (canMake).
    static FeatureRegistry& shared();
    // Whether the installed list holds the features of the six services (the
    // application's does; a test's own list may not).
    static bool canMake();

    // Set once by the making, in this order; never changed.
    TextIndexing* const textIndex;
    DownloadSourceProviding* const downloadSources;
    DuplicateFinding* const duplicates;
    CleanupProviding* const cleanup;
    QuickSearchControlling* const quickSearch;
    MediaPlaying* const player;

    FeatureRegistry(const FeatureRegistry&) = delete;
    FeatureRegistry& operator=(const FeatureRegistry&) = delete;
    ~FeatureRegistry() = default;

    static QList<std::shared_ptr<Feature>> all();
    // The feature of that id, or null.
    static Feature* find(const QString& id);
    // The listed feature of that class with its services made (once, and
    // never after the list stopped): what a service's own `shared()` gives
    // its object from. Null when the list holds none.
    template <class F>
    static F* listed()
    {
        F* found = featureOf<F>();
        if (found)
            makeServicesOf(*found);
        return found;
    }
    // The listed feature of that class as it is (its services made or not),
    // or null.
    template <class F>
    static F* featureOf()
    {
        for (const std::shared_ptr<Feature>& feature : all())
            if (auto* found = dynamic_cast<F*>(feature.get()))
                return found;
        return nullptr;
    }

    // What one feature offers another: the service of the first feature
    // whose service has this interface (one declared with
    // Q_DECLARE_INTERFACE) or is of this class (a Q_OBJECT), or null: before
    // the services are made, after the list ended, or when no feature offers
    // it.
    template <class Interface>
    static Interface* provider()
    {
        for (const std::shared_ptr<Feature>& feature : all())
            if (Interface* service = qobject_cast<Interface*>(feature->service()))
                return service;
        return nullptr;
    }

    // Makes the services of the installed list (FeatureSet::makeServices),
    // for a command-line verb that does its work in this process instead of
    // handing it to the running instance.
    static void makeServices();

    // Starts every feature, in order, with `context` (the main window's
    // start task, each time the window's content is shown, after it started
    // the text index and the quick search through the registry:
    // Feature::start).
    static void startAll(const FeatureContext& context);
    // Stops every feature, in reverse order (Feature::stop), when the
    // application quits: before the event loop's objects go. Once: later
    // calls do nothing, and startAll starts nothing after it.
    static void stopAll();
    // Registers every feature's self-check records (before the run starts).
    static void registerSelfChecks();
    // Runs the features' verb the command-line arguments (the program's name
    // first) name (CommandLineVerb): its exit status, or none to go on
    // starting (also when no verb is named). A verb that needs the library
    // gets one over `defaults` (the user's settings when none are given),
    // loaded first with the event loop running.
    static std::optional<int> runCommand(const QStringList& arguments, UserDefaults* defaults = nullptr);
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
    static QList<ContextMenuEntry> contextMenuEntries();
    static QList<SymbolEntry> symbols();

    // The sidebar entry for a destination, when a feature has one.
    static std::optional<SidebarEntry> sidebarEntry(const SidebarItem& item);

    class Override;
    class MakingSteps;

private:
    // Makes the services through their classes' `shared()`, in the order
    // above (src/features).
    FeatureRegistry();
    static void makeServicesOf(Feature& feature);
};

// The features of the application, owned by whoever made the set (the entry
// point, a test). While it lives the registry lists its features, in the
// given order: the order their services are made and they are started in,
// and of what they add where that has no order of its own. Their symbols are
// added to the UI kit's (Symbols::setAdded) for as long. When it ends the
// registry lists what it listed before, and the features are destroyed with
// their services, in the reverse order.
//
// The services are made by `makeServices()`, once. Listing the features
// starts nothing.
class FeatureSet {
public:
    explicit FeatureSet(QList<std::shared_ptr<Feature>> features);
    ~FeatureSet();
    FeatureSet(const FeatureSet&) = delete;
    FeatureSet& operator=(const FeatureSet&) = delete;

    const QList<std::shared_ptr<Feature>>& features() const { return m_features; }
    // Makes every feature's services (Feature::makeServices) in the set's
    // order; later calls, and calls after the set stopped, do nothing.
    void makeServices();
    bool servicesMade() const { return m_servicesMade; }
    // Stops every feature once, in reverse order (FeatureRegistry::stopAll).
    void stop();
    bool isStopped() const { return m_stopped; }

    // The list the registry lists now (the last made of those alive), or
    // none.
    static FeatureSet* installed();
    // The registry of this list's services, made by `make` on the first ask
    // (once, also when two threads ask at once); it ends with the list.
    FeatureRegistry& registry(FeatureRegistry* (*make)());

private:
    // Ends before the features (it only refers to their services).
    std::unique_ptr<FeatureRegistry> m_registry;
    std::once_flag m_registryMade;
    QList<std::shared_ptr<Feature>> m_features;
    bool m_servicesMade = false;
    bool m_stopped = false;
    FeatureSet* m_previous = nullptr;
};

// Puts a test's features in the registry for as long as it lives.
class FeatureRegistry::Override : public FeatureSet {
public:
    using FeatureSet::FeatureSet;
};

// For tests: while one lives, the registry's making tells it each step it
// does, by name ("textIndex", "parserAliases", "sourcePatterns",
// "sourceDisplayName", "downloadSources", "duplicates", "autoCleanup",
// "cleanup", "quickSearch", "player").
class FeatureRegistry::MakingSteps {
public:
    MakingSteps();
    ~MakingSteps();
    MakingSteps(const MakingSteps&) = delete;
    MakingSteps& operator=(const MakingSteps&) = delete;

    const QStringList& steps() const { return m_steps; }
    // Tells the one listening, if any (the making's code).
    static void note(const QString& step);

private:
    QStringList m_steps;
    MakingSteps* m_previous = nullptr;
};
