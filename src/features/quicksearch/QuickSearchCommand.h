#pragma once

#include "platform/sessionbus/BusExport.h"
#include "platform/sessionbus/BusService.h"
#include "ui/feature/FeatureContributions.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QTextStream;

// `selvane quick-search`, for a desktop's own keyboard settings where no
// global shortcut can be registered: it opens the quick search panel in the
// running Selvane, or closes it when shown, over the session bus (the
// application's bus name, object `objectPath`, method Toggle() of
// `interfaceName`). With no Selvane running, the process goes on starting as
// the one instance, in the background, and opens the panel once it runs.
class QuickSearchBus : public BusService {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.mirovant.selvane.QuickSearch") // interfaceName
public:
    static inline const char* const serviceName = "com.mirovant.selvane";
    static inline const char* const objectPath = "/com/mirovant/selvane/QuickSearch";
    static inline const char* const interfaceName = "com.mirovant.selvane.QuickSearch";
    // The time the running instance gets to answer.
    static constexpr int kCallTimeoutMs = 5000;

    // `toggle` opens or closes the panel; it is called on this object's thread.
    explicit QuickSearchBus(std::function<void()> toggle, QObject* parent = nullptr);
    ~QuickSearchBus() override;

    // Offers the interface on `bus` (replacing an earlier connection).
    bool exportOn(const BusConnection& bus);

    // The executable's verb. `openAtStart` is called when no instance runs and
    // the process goes on starting: the panel is to open once it can.
    static CommandLineVerb verb(std::function<void()> openAtStart);
    // Runs it with the bus at `busAddress` (empty: no bus): 0 when the
    // running instance toggled its panel, 3 when it did not answer in time,
    // 2 for extra arguments, none to go on starting (no instance runs).
    static std::optional<int> run(const QStringList& arguments, const QString& busAddress,
                                  const std::function<void()>& openAtStart, QTextStream& err);

public slots:
    Q_SCRIPTABLE void Toggle();

private:
    std::function<void()> m_toggle;
    BusExport m_export{QLatin1String(objectPath)};
};
