#pragma once

#include "platform/sessionbus/BusExport.h"
#include "platform/sessionbus/BusService.h"

#include <QString>
#include <QStringList>

class IntentsFeature;

// The intents offered to the desktop on the session bus, at `objectPath` of
// the application's bus name, interface `interfaceName`:
//   FindFiles(s query, i limit) -> (as paths, s dialog)
//   LatestDownload(b reveal)   -> (s path, s dialog)   (empty path: none; a
//                                 file that could not be shown: dialog says why)
//   OpenSearch(s query)
// Requests from outside are data: the limit is clamped to 1…200, a query
// goes only through the phrase parser and the library's search (on its
// background), and arguments beyond what a person types are refused with an
// error (BusLimits).
class IntentsService : public BusService {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.mirovant.selvane.Intents") // interfaceName
public:
    // The application's bus name (held by the running instance).
    static inline const char* const serviceName = "com.mirovant.selvane";
    static inline const char* const objectPath = "/com/mirovant/selvane/Intents";
    static inline const char* const interfaceName = "com.mirovant.selvane.Intents";

    // `intents` (the feature that answers the requests) must outlive the object.
    explicit IntentsService(IntentsFeature& intents, QObject* parent = nullptr);
    ~IntentsService() override;

    // Offers the interface on `bus` (replacing an earlier connection); false
    // when the path is taken there.
    bool exportOn(const BusConnection& bus);

public slots:
    // The answers of FindFiles and LatestDownload come later (a search takes
    // a while); what they return here is not sent.
    Q_SCRIPTABLE QStringList FindFiles(const QString& query, int limit, QString& dialog);
    Q_SCRIPTABLE QString LatestDownload(bool reveal, QString& dialog);
    Q_SCRIPTABLE void OpenSearch(const QString& query);

private:
    IntentsFeature& m_intents;
    BusExport m_export{QLatin1String(objectPath)};
};
