#pragma once

#include "core/services/SelfCheck.h"
#include "ui/feature/FeatureContributions.h"

#include <QList>
#include <QString>
#include <QStringList>

class QObject;
struct FeatureContext;

// One feature of the application (clean-up, duplicates, the player, ...): it
// says what it adds to the windows and is started once with the
// application's context. The shell asks every registered feature
// (FeatureRegistry) and composes what they give; it names none of them.
//
// The features are listed before the application object exists, so a
// feature's constructor makes nothing (reads no settings, makes no objects of
// the application): its work begins in `start`.
//
// Everything is optional: a feature gives only what it has. The lists are
// asked for whenever the shell builds the part they go into (a new page, the
// settings window), so they may depend on the feature's state.
class Feature {
public:
    virtual ~Feature() = default;

    // A short stable name ("cleanup", "player").
    virtual QString id() const = 0;

    // Makes the feature's services (its index, its player, ...), which the
    // feature owns and destroys with itself. Called once, after the
    // application claimed its single instance (or for the self-check), for
    // every feature in the list's order (FeatureSet). Before it
    // the feature only lists what it adds and answers its command-line verbs:
    // nothing of it runs, and what needs a service is left out.
    virtual void makeServices() {}
    // The service the feature offers the other features, once made (null
    // before, or when it offers none). Others find it by interface or class
    // through FeatureRegistry::provider<T>(): an interface is declared with
    // Q_DECLARE_INTERFACE and the service lists it with Q_INTERFACES. The six
    // services the registry holds are also their classes' `shared()`.
    virtual QObject* service() const { return nullptr; }

    // Called in the registry's order each time the main window's content is
    // shown (after the library started and the services were made): one-time
    // work is done once, and a new context (another store or window) replaces
    // the last one.
    virtual void start(const FeatureContext& context) { Q_UNUSED(context); }

    // Stops the feature's work and waits for it: its running scans,
    // indexing, searches and timers are cancelled, their threads and pools
    // finished. Called once when the application quits, features in reverse
    // order (FeatureRegistry::stopAll); after it the feature starts nothing
    // new. Work blocked in the file system past a short wait is left to end
    // on its own, holding nothing of the feature's (it never keeps the
    // application from ending).
    virtual void stop() {}

    virtual QList<SidebarEntry> sidebarEntries() const { return {}; }
    virtual QList<PageEntry> pages() const { return {}; }
    virtual QList<SidebarSection> sidebarSections() const { return {}; }
    virtual QList<MenuCommand> menuCommands() const { return {}; }
    virtual QList<SettingsPane> settingsPanes() const { return {}; }
    virtual QList<GeneralSettingsRow> generalSettingsRows() const { return {}; }
    virtual QList<TrayEntry> trayEntries() const { return {}; }
    virtual QList<InspectorSectionEntry> inspectorSections() const { return {}; }
    virtual QList<CellAction> cellActions() const { return {}; }
    virtual QList<OverlayBar> overlayBars() const { return {}; }
    virtual QList<HeaderAction> headerActions() const { return {}; }
    virtual QList<SearchAccessory> searchAccessories() const { return {}; }
    virtual QList<ContextMenuEntry> contextMenuEntries() const { return {}; }
    // The feature's own symbol names, asked for when the features are listed
    // (FeatureSet): plain values, before anything of the feature is made.
    virtual QList<SymbolEntry> symbols() const { return {}; }
    // The feature's records in the self-check, each with its fixed order.
    virtual QList<SelfCheck::FeatureCheck> selfChecks() const { return {}; }

    // The commands of the executable the feature answers; asked for before
    // the application object exists (whether a verb needs a display decides
    // how that object is made).
    virtual QList<CommandLineVerb> commandLineVerbs() const { return {}; }

protected:
    Feature() = default;
    Feature(const Feature&) = delete;
    Feature& operator=(const Feature&) = delete;
};
