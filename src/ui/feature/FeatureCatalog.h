#pragma once

#include "ui/feature/Feature.h"

#include <QList>
#include <QObject>

#include <memory>
#include <optional>

struct FeatureContext;

// The features of the process, in their fixed order, and what they add,
// gathered for the shell. It lists the features of the installed
// FeatureList: the application's own (made by the features layer,
// FeatureServices::install, and owned by main()), or for a scope a test's
// (`FeatureCatalog::Override`). Without one it lists none.
class FeatureCatalog {
public:
    FeatureCatalog() = delete;

    static QList<std::shared_ptr<Feature>> all();
    // The feature of that id, or null.
    static Feature* find(const QString& id);

    // What one feature offers another: the service of the first feature
    // whose service has this interface (one declared with
    // Q_DECLARE_INTERFACE), or null: before the services are made, after the
    // list ended, or when no feature offers it.
    template <class Interface>
    static Interface* provider()
    {
        for (const std::shared_ptr<Feature>& feature : all())
            if (Interface* service = qobject_cast<Interface*>(feature->service()))
                return service;
        return nullptr;
    }

    // Makes the services of the installed list (FeatureList::makeServices),
    // for a command-line verb that does its work in this process instead of
    // handing it to the running instance.
    static void makeServices();

    // Starts every feature, in order, with `context` (the main window's start
    // task, each time the window's content is shown: Feature::start).
    static void startAll(const FeatureContext& context);
    // Registers every feature's self-check records (before the run starts).
    static void registerSelfChecks();
    // Asks the features in order whether the command-line arguments are a
    // command one of them answers (Feature::runCommand): the first exit status
    // given, or none to go on starting.
    static std::optional<int> runCommand(const QStringList& arguments);

    // Every feature's contributions of one kind, in the features' order (and
    // for ordered kinds, by order then by feature).
    static QList<SidebarEntry> sidebarEntries();
    static QList<PageEntry> pages();
    static QList<SidebarSection> sidebarSections();
    // The page entry that handles a destination, when a feature has one.
    static std::optional<PageEntry> page(const SidebarItem& item);
    static QList<MenuCommand> menuCommands();
    static QList<SettingsPane> settingsPanes();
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

// The features of the application, owned by whoever made the list (main(), a
// test). While it lives the catalogue lists its features, in the given
// order (the order of what they add); when it ends the catalogue lists what
// it listed before, and the features are destroyed with their services, in
// the reverse order of the services' making.
//
// The services are made by `makeServices()`, once: first those of
// `serviceOrder` (features of the list) in that order, then the other
// features' in the list's order. Listing the features starts nothing.
class FeatureList {
public:
    explicit FeatureList(QList<std::shared_ptr<Feature>> features, QList<Feature*> serviceOrder = {});
    ~FeatureList();
    FeatureList(const FeatureList&) = delete;
    FeatureList& operator=(const FeatureList&) = delete;

    const QList<std::shared_ptr<Feature>>& features() const { return m_features; }
    // The features in the order their services are made.
    QList<Feature*> serviceOrder() const;
    // Makes every feature's services (Feature::makeServices) in that order;
    // later calls do nothing.
    void makeServices();
    bool servicesMade() const { return m_servicesMade; }

private:
    QList<std::shared_ptr<Feature>> m_features;
    QList<Feature*> m_serviceOrder;
    bool m_servicesMade = false;
    FeatureList* m_previous = nullptr;
};

// Puts a test's features in the catalogue for as long as it lives.
class FeatureCatalog::Override : public FeatureList {
public:
    using FeatureList::FeatureList;
};
