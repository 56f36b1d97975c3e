#pragma once

#include "features/intents/ReturnedResults.h"
#include "platform/sessionbus/BusExport.h"
#include "platform/sessionbus/BusService.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

class IntentsFeature;
class Workspace;

// GNOME Shell's search provider (org.gnome.Shell.SearchProvider2) at
// `objectPath` of the application's bus name: the launcher's terms become one
// find-files request, the results are file paths, activating one opens the
// file and "more results" opens the main window's search. Registered with the
// shell by the installed search-provider file. Only files this provider
// returned are described or opened; arguments beyond what a launcher sends,
// or terms that join into a query longer than one string may be, are refused
// (BusLimits).
class ShellSearchProvider : public BusService {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.gnome.Shell.SearchProvider2")
public:
    static inline const char* const objectPath = "/com/mirovant/selvane/SearchProvider";
    // How many files the launcher is offered for one set of terms.
    static constexpr int kResultLimit = 20;

    // `intents` (the feature that answers the requests) and `workspace` (where
    // files open; the desktop's unless a test records them) must outlive the
    // object.
    explicit ShellSearchProvider(IntentsFeature& intents, QObject* parent = nullptr);
    ShellSearchProvider(IntentsFeature& intents, Workspace& workspace, QObject* parent = nullptr);
    ~ShellSearchProvider() override;
    bool exportOn(const BusConnection& bus);

public slots:
    // The result sets are answered later; what these return is not sent.
    Q_SCRIPTABLE QStringList GetInitialResultSet(const QStringList& terms);
    Q_SCRIPTABLE QStringList GetSubsearchResultSet(const QStringList& previous, const QStringList& terms);
    Q_SCRIPTABLE QList<QVariantMap> GetResultMetas(const QStringList& identifiers);
    Q_SCRIPTABLE void ActivateResult(const QString& identifier, const QStringList& terms, uint timestamp);
    Q_SCRIPTABLE void LaunchSearch(const QStringList& terms, uint timestamp);

private:
    void answer(const QString& query);
    IntentsFeature& m_intents;
    Workspace& m_workspace;
    ReturnedResults m_returned;
    BusExport m_export{QLatin1String(objectPath)};
};
