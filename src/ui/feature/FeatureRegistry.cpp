/*
 * Answers the shell's questions about features by walking the installed set and asking each
 * feature afresh, so nothing gathered is kept between calls. Sets form a stack through
 * `m_previous`: making one puts it on top, and ending it brings back the one below. Without a set,
 * queries come back empty and the lifecycle calls do nothing. A set's services are made first,
 * then its features started; stopping is final, since a stopped set neither makes services nor
 * starts again.
 */
#include "FeatureRegistry.h"

#include "core/library/LibraryStore.h"
#include "platform/defaults/UserDefaults.h"
#include "ui/feature/FeatureContext.h"
#include "ui/theme/Symbols.h"

#include <QEventLoop>

#include <algorithm>

namespace {

// The installed set (the last one made of those alive), or none.
FeatureSet*& installedSet()
{
    static FeatureSet* set = nullptr;
    return set;
}

// The test listening to the registry's making, if any.
FeatureRegistry::MakingSteps*& listening()
{
    static FeatureRegistry::MakingSteps* steps = nullptr;
    return steps;
}

// `list` points to the Feature method to call, so one loop serves each kind of contribution. The
// lists are joined in the set's order.
template <typename T>
QList<T> gather(QList<T> (Feature::*list)() const)
{
    QList<T> out;
    for (const std::shared_ptr<Feature>& f : FeatureRegistry::all())
        out += ((*f).*list)();
    return out;
}

// The sort is stable, so equal orders keep the features' order: A 20, B 10, C 20 comes out as B,
// A, C.
template <typename T>
QList<T> gatherOrdered(QList<T> (Feature::*list)() const)
{
    QList<T> out = gather(list);
    std::stable_sort(out.begin(), out.end(), [](const T& a, const T& b) { return a.order < b.order; });
    return out;
}

// The symbols of the features listed now, for the UI kit.
void lendSymbols()
{
    // Reads through the registry, so it must run after `installedSet()` has changed, or it would
    // lend the symbols of the wrong set.
    QList<std::pair<QString, QString>> symbols;
    for (const SymbolEntry& symbol : FeatureRegistry::symbols())
        symbols.append({symbol.name, symbol.themeIcon});
    Symbols::setAdded(symbols);
}

// Starts `store` and runs the event loop until its first load has ended.
// Whether it has is asked a turn after each change, when a load that ended
// empty has handed over to the folder walk.
void loadFirstGather(LibraryStore& store)
{
    store.start();
    QEventLoop loop;
    const auto check = [&store, &loop] {
        if (store.hasLoaded())
            loop.quit();
    };
    // The queued connection gives the later turn described above. `loop` is the receiver, so the
    // connections go with it on return and `check` never runs with a dead reference.
    for (auto signal : {&LibraryStore::isLoadingChanged, &LibraryStore::collectionsChanged,
                        &LibraryStore::recentsChanged, &LibraryStore::downloadsChanged})
        QObject::connect(&store, signal, &loop, check, Qt::QueuedConnection);
    // A load that ended inside `start()` may send no further signal, so entering the loop then
    // could wait for ever.
    if (!store.hasLoaded())
        loop.exec();
}

} // namespace

QList<std::shared_ptr<Feature>> FeatureRegistry::all()
{
    return installedSet() ? installedSet()->features() : QList<std::shared_ptr<Feature>>{};
}

// The pointer is borrowed: it holds only as long as the set keeps the feature.
Feature* FeatureRegistry::find(const QString& id)
{
    for (const std::shared_ptr<Feature>& f : all())
        if (f->id() == id)
            return f.get();
    return nullptr;
}

void FeatureRegistry::makeServices()
{
    if (installedSet())
        installedSet()->makeServices();
}

// Passes by the set's `m_servicesMade` flag, since `listed()` comes here on each call. Making them
// only once therefore rests with the feature's own `makeServices()`.
void FeatureRegistry::makeServicesOf(Feature& feature)
{
    if (installedSet() && !installedSet()->isStopped())
        feature.makeServices();
}

void FeatureRegistry::startAll(const FeatureContext& context)
{
    if (!installedSet() || installedSet()->isStopped())
        return;
    for (const std::shared_ptr<Feature>& f : all())
        f->start(context);
}

void FeatureRegistry::stopAll()
{
    if (installedSet())
        installedSet()->stop();
}

void FeatureRegistry::registerSelfChecks()
{
    for (const SelfCheck::FeatureCheck& check : gather(&Feature::selfChecks))
        SelfCheck::addFeatureCheck(check);
}

// The match is exact and looks at the second argument alone: `selvane find "pdfs"` gives "find" at
// index 1. With the program's name alone there is no verb.
std::optional<CommandLineVerb> FeatureRegistry::commandLineVerb(const QStringList& arguments)
{
    if (arguments.size() < 2)
        return std::nullopt;
    for (const CommandLineVerb& verb : commandLineVerbs())
        if (verb.name == arguments.at(1))
            return verb;
    return std::nullopt;
}

std::optional<int> FeatureRegistry::runCommand(const QStringList& arguments, UserDefaults* defaults)
{
    const std::optional<CommandLineVerb> verb = commandLineVerb(arguments);
    if (!verb || !verb->run)
        return std::nullopt;
    // `library` lives until the verb returns, so the verb must not keep the context's store beyond
    // its run. The store is put in the context only once loaded.
    FeatureContext context;
    std::unique_ptr<LibraryStore> library;
    if (verb->needsLibrary) {
        context.defaults = defaults ? defaults : &UserDefaults::standard();
        library = std::make_unique<LibraryStore>(*context.defaults);
        loadFirstGather(*library);
        context.store = library.get();
    }
    return verb->run(arguments, context);
}

// None means no verb was named, which differs from false, a verb that runs without a window.
std::optional<bool> FeatureRegistry::commandNeedsWindow(const QStringList& arguments)
{
    const std::optional<CommandLineVerb> verb = commandLineVerb(arguments);
    return verb ? std::optional<bool>(verb->needsWindow) : std::nullopt;
}

QList<SidebarEntry> FeatureRegistry::sidebarEntries() { return gatherOrdered(&Feature::sidebarEntries); }
QList<PageEntry> FeatureRegistry::pages() { return gather(&Feature::pages); }
QList<SidebarSection> FeatureRegistry::sidebarSections() { return gather(&Feature::sidebarSections); }

// The first entry in the features' order that accepts the item wins; one without `handles` is
// passed over.
std::optional<PageEntry> FeatureRegistry::page(const SidebarItem& item)
{
    for (const PageEntry& e : pages())
        if (e.handles && e.handles(item))
            return e;
    return std::nullopt;
}

QList<MenuCommand> FeatureRegistry::menuCommands() { return gather(&Feature::menuCommands); }
QList<SettingsPane> FeatureRegistry::settingsPanes() { return gatherOrdered(&Feature::settingsPanes); }
QList<GeneralSettingsRow> FeatureRegistry::generalSettingsRows()
{
    return gatherOrdered(&Feature::generalSettingsRows);
}
QList<CommandLineVerb> FeatureRegistry::commandLineVerbs() { return gather(&Feature::commandLineVerbs); }
QList<TrayEntry> FeatureRegistry::trayEntries() { return gather(&Feature::trayEntries); }
QList<InspectorSectionEntry> FeatureRegistry::inspectorSections() { return gatherOrdered(&Feature::inspectorSections); }
QList<CellAction> FeatureRegistry::cellActions() { return gather(&Feature::cellActions); }
QList<OverlayBar> FeatureRegistry::overlayBars() { return gatherOrdered(&Feature::overlayBars); }
QList<HeaderAction> FeatureRegistry::headerActions() { return gather(&Feature::headerActions); }
QList<SearchAccessory> FeatureRegistry::searchAccessories() { return gatherOrdered(&Feature::searchAccessories); }
QList<ContextMenuEntry> FeatureRegistry::contextMenuEntries() { return gather(&Feature::contextMenuEntries); }
QList<SymbolEntry> FeatureRegistry::symbols() { return gather(&Feature::symbols); }

std::optional<SidebarEntry> FeatureRegistry::sidebarEntry(const SidebarItem& item)
{
    for (const SidebarEntry& e : sidebarEntries())
        if (e.item == item)
            return e;
    return std::nullopt;
}

FeatureSet::FeatureSet(QList<std::shared_ptr<Feature>> features)
    : m_features(std::move(features)), m_previous(installedSet())
{
    // Nulls go before the set is installed, because the loops call each feature unchecked,
    // beginning with `lendSymbols()` below.
    m_features.removeAll(nullptr);
    installedSet() = this;
    lendSymbols();
}

FeatureSet::~FeatureSet()
{
    // Reset by hand because members end in reverse order of declaration, which would leave the
    // registry pointing to services already gone.
    m_registry.reset();
    if (installedSet() == this) {
        installedSet() = m_previous;
        lendSymbols();
    }
    // Sets may end out of order. With A, B and C made in turn, ending B links C to A, so C does
    // not later bring back a dead set.
    for (FeatureSet* later = installedSet(); later; later = later->m_previous)
        if (later->m_previous == this)
            later->m_previous = m_previous;
    // Last made, first gone: a service may use one made before it.
    for (qsizetype i = m_features.size() - 1; i >= 0; --i)
        m_features[i].reset();
}

void FeatureSet::makeServices()
{
    if (m_servicesMade || m_stopped)
        return;
    // Set before the loop, so a feature that calls back here while its services are being made
    // returns at once.
    m_servicesMade = true;
    for (const std::shared_ptr<Feature>& f : m_features)
        f->makeServices();
}

void FeatureSet::stop()
{
    if (m_stopped)
        return;
    // Set first, so a feature's `stop()` can neither stop the set again nor have services made.
    // The copied list keeps the features alive through the loop.
    m_stopped = true;
    // The last listed first: a feature may use one listed before it.
    const QList<std::shared_ptr<Feature>> features = m_features;
    for (qsizetype i = features.size() - 1; i >= 0; --i)
        features[i]->stop();
}

FeatureSet* FeatureSet::installed() { return installedSet(); }

// Only the first call's `make` is used, and the set owns what it returns. `make` must not ask this
// set for its registry, as `call_once` would wait on itself.
FeatureRegistry& FeatureSet::registry(FeatureRegistry* (*make)())
{
    std::call_once(m_registryMade, [this, make] { m_registry.reset(make()); });
    return *m_registry;
}

// Listeners nest, and only the newest hears the steps. Each puts back the one it found, so they
// must end in the reverse order of their making.
FeatureRegistry::MakingSteps::MakingSteps() : m_previous(listening()) { listening() = this; }

FeatureRegistry::MakingSteps::~MakingSteps() { listening() = m_previous; }

void FeatureRegistry::MakingSteps::note(const QString& step)
{
    if (MakingSteps* steps = listening())
        steps->m_steps.append(step);
}
