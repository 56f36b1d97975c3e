#pragma once

#include "features/intents/ReturnedResults.h"
#include "platform/sessionbus/BusExport.h"
#include "platform/sessionbus/BusService.h"
#include "platform/sessionbus/LauncherTypes.h"

#include <QList>
#include <QString>

class IntentsFeature;
class Workspace;

// KRunner's D-Bus runner (org.kde.krunner1) at `objectPath` of the
// application's bus name: a query becomes one find-files request, each match
// is a file (its path as id), running a match opens the file or, for the
// "reveal" action, shows it in the file manager. Registered with KRunner by
// the installed runner file. Only files this runner returned are run;
// arguments beyond what a launcher sends are refused (BusLimits).
class KRunnerProvider : public BusService {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.krunner1")
public:
    static inline const char* const objectPath = "/com/mirovant/selvane/KRunner";
    static constexpr int kResultLimit = 20;

    using RunnerMatch = KRunnerMatch;
    using RunnerAction = KRunnerAction;

    // `intents` (the feature that answers the requests) and `workspace` (where
    // files open; the desktop's unless a test records them) must outlive the
    // object.
    explicit KRunnerProvider(IntentsFeature& intents, QObject* parent = nullptr);
    KRunnerProvider(IntentsFeature& intents, Workspace& workspace, QObject* parent = nullptr);
    ~KRunnerProvider() override;
    bool exportOn(const BusConnection& bus);

public slots:
    Q_SCRIPTABLE QList<KRunnerAction> Actions();
    // The matches are answered later; what this returns is not sent.
    Q_SCRIPTABLE QList<KRunnerMatch> Match(const QString& query);
    Q_SCRIPTABLE void Run(const QString& matchId, const QString& actionId);

private:
    IntentsFeature& m_intents;
    Workspace& m_workspace;
    ReturnedResults m_returned;
    BusExport m_export{QLatin1String(objectPath)};
};
