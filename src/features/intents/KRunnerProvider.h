#pragma once

#include "platform/sessionbus/BusExport.h"
#include "platform/sessionbus/BusService.h"
#include "platform/sessionbus/LauncherTypes.h"

#include <QList>
#include <QString>

class IntentsFeature;

// KRunner's D-Bus runner (org.kde.krunner1) at `objectPath` of the
// application's bus name: a query becomes one find-files request, each match
// is a file (its path as id), running a match opens the file or, for the
// "reveal" action, shows it in the file manager. Registered with KRunner by
// the installed runner file.
class KRunnerProvider : public BusService {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.krunner1")
public:
    static inline const char* const objectPath = "/com/mirovant/selvane/KRunner";
    static constexpr int kResultLimit = 20;

    using RunnerMatch = KRunnerMatch;
    using RunnerAction = KRunnerAction;

    // `intents` (the feature that answers the requests) must outlive the object.
    explicit KRunnerProvider(IntentsFeature& intents, QObject* parent = nullptr);
    ~KRunnerProvider() override;
    bool exportOn(const BusConnection& bus);

public slots:
    Q_SCRIPTABLE QList<KRunnerAction> Actions();
    // The matches are answered later; what this returns is not sent.
    Q_SCRIPTABLE QList<KRunnerMatch> Match(const QString& query);
    Q_SCRIPTABLE void Run(const QString& matchId, const QString& actionId);

private:
    IntentsFeature& m_intents;
    BusExport m_export{QLatin1String(objectPath)};
};
