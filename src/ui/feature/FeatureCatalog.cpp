/*
 * Keeps the process-wide list of features and answers the shell by asking those features in list
 * order. The functions share one catalogue object, which holds the list and a stopped flag. The
 * contribution getters go through gather or gatherOrdered and ask the features again on each call,
 * so no result is cached here. startAll walks the list forwards and stopAll backwards; once
 * stopped, startAll does nothing unless an Override swaps in other state.
 */
#include "FeatureCatalog.h"

#include "core/hooks/FeatureContext.h"

#include <algorithm>

namespace {

struct Catalog {
    QList<std::shared_ptr<Feature>> features;
    bool stopped = false;
};

Catalog& catalog()
{
    // Never released: features may own windows and tray icons that must not
    // be torn down after the application object at exit.
    static Catalog* c = new Catalog;
    return *c;
}

// Calls the given list function on each feature through a member pointer, so a feature's override
// is the one that runs. The loop walks the live list, so a list function must not add features.
template <typename T>
QList<T> gather(QList<T> (Feature::*list)() const)
{
    QList<T> out;
    for (const std::shared_ptr<Feature>& f : std::as_const(catalog().features))
        out += ((*f).*list)();
    return out;
}

template <typename T>
QList<T> gatherOrdered(QList<T> (Feature::*list)() const)
{
    QList<T> out = gather(list);
    // The sort has to be stable to keep feature order among equal values: A with 20, B with 10 and
    // C with 10 come out as B, C, A.
    std::stable_sort(out.begin(), out.end(), [](const T& a, const T& b) { return a.order < b.order; });
    return out;
}

} // namespace

void FeatureCatalog::add(std::shared_ptr<Feature> feature)
{
    if (feature)
        catalog().features.append(std::move(feature));
}

QList<std::shared_ptr<Feature>> FeatureCatalog::all() { return catalog().features; }

// The first match wins, as add does not check for duplicate ids. The pointer is not owning.
Feature* FeatureCatalog::find(const QString& id)
{
    for (const std::shared_ptr<Feature>& f : std::as_const(catalog().features))
        if (f->id() == id)
            return f.get();
    return nullptr;
}

void FeatureCatalog::startAll(const FeatureContext& context)
{
    Catalog& c = catalog();
    if (c.stopped)
        return;
    // A feature may add others while it starts: index, not iterators.
    for (qsizetype i = 0; i < c.features.size(); ++i) {
        // The copy keeps the feature alive if an add during start reallocates the list. The size
        // is read on each pass, so a feature added that way is started too.
        const std::shared_ptr<Feature> f = c.features[i];
        f->start(context);
    }
}

void FeatureCatalog::stopAll()
{
    Catalog& c = catalog();
    if (c.stopped)
        return;
    // Set before any feature stops, so a nested call returns at once.
    c.stopped = true;
    // The last started first: a feature may use one listed before it.
    const QList<std::shared_ptr<Feature>> features = c.features;
    // Three features stop as 2, 1, 0; an empty list starts at -1 and skips the loop.
    for (qsizetype i = features.size() - 1; i >= 0; --i)
        features[i]->stop();
}

void FeatureCatalog::registerSelfChecks()
{
    for (const SelfCheck::FeatureCheck& check : gather(&Feature::selfChecks))
        SelfCheck::addFeatureCheck(check);
}

std::optional<CommandLineVerb> FeatureCatalog::commandLineVerb(const QStringList& arguments)
{
    // The first argument is the program, so a verb needs at least two.
    if (arguments.size() < 2)
        return std::nullopt;
    for (const CommandLineVerb& verb : commandLineVerbs())
        if (verb.name == arguments.at(1))
            return verb;
    return std::nullopt;
}

std::optional<int> FeatureCatalog::runCommand(const QStringList& arguments)
{
    const std::optional<CommandLineVerb> verb = commandLineVerb(arguments);
    // A verb without a run function gives none, just like an unknown verb.
    return verb && verb->run ? verb->run(arguments) : std::nullopt;
}

// None means no verb matched, which differs from false, a verb that needs no window.
std::optional<bool> FeatureCatalog::commandNeedsWindow(const QStringList& arguments)
{
    const std::optional<CommandLineVerb> verb = commandLineVerb(arguments);
    return verb ? std::optional<bool>(verb->needsWindow) : std::nullopt;
}

QList<SidebarEntry> FeatureCatalog::sidebarEntries() { return gather(&Feature::sidebarEntries); }
QList<PageEntry> FeatureCatalog::pages() { return gather(&Feature::pages); }
QList<SidebarSection> FeatureCatalog::sidebarSections() { return gather(&Feature::sidebarSections); }

std::optional<PageEntry> FeatureCatalog::page(const SidebarItem& item)
{
    for (const PageEntry& e : pages())
        if (e.handles && e.handles(item))
            return e;
    return std::nullopt;
}

QList<MenuCommand> FeatureCatalog::menuCommands() { return gather(&Feature::menuCommands); }
QList<SettingsPane> FeatureCatalog::settingsPanes() { return gatherOrdered(&Feature::settingsPanes); }
QList<GeneralSettingsRow> FeatureCatalog::generalSettingsRows() { return gatherOrdered(&Feature::generalSettingsRows); }
QList<CommandLineVerb> FeatureCatalog::commandLineVerbs() { return gather(&Feature::commandLineVerbs); }
QList<TrayEntry> FeatureCatalog::trayEntries() { return gather(&Feature::trayEntries); }
QList<InspectorSectionEntry> FeatureCatalog::inspectorSections() { return gatherOrdered(&Feature::inspectorSections); }
QList<CellAction> FeatureCatalog::cellActions() { return gather(&Feature::cellActions); }
QList<OverlayBar> FeatureCatalog::overlayBars() { return gatherOrdered(&Feature::overlayBars); }
QList<HeaderAction> FeatureCatalog::headerActions() { return gather(&Feature::headerActions); }
QList<SearchAccessory> FeatureCatalog::searchAccessories() { return gatherOrdered(&Feature::searchAccessories); }

std::optional<SidebarEntry> FeatureCatalog::sidebarEntry(const SidebarItem& item)
{
    for (const SidebarEntry& e : sidebarEntries())
        if (e.item == item)
            return e;
    return std::nullopt;
}

// Saves both the list and the flag, so a stopAll inside the scope leaves the outer state alone.
// Nested overrides must end in reverse order.
FeatureCatalog::Override::Override(QList<std::shared_ptr<Feature>> features)
    : m_previous(catalog().features), m_previousStopped(catalog().stopped)
{
    catalog().features = std::move(features);
    catalog().stopped = false;
}

FeatureCatalog::Override::~Override()
{
    catalog().features = m_previous;
    catalog().stopped = m_previousStopped;
}
