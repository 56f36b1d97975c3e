#pragma once

#include "features/intents/IntentFile.h"
#include "features/intents/IntentParameter.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <optional>

class Workspace;

// "Get Latest Download": the newest finished download, optionally shown in the
// file manager.
class LatestDownloadIntent {
public:
    bool reveal = false;

    static QString title() { return QStringLiteral("Get Latest Download"); }
    static QList<IntentParameter> parameters();

    struct Result {
        std::optional<IntentFile> file;
        QString dialog;
    };
    // Shows the file in the file manager through `workspace` when `reveal` is on.
    QCoro::Task<Result> perform(Workspace& workspace) const;
    QCoro::Task<Result> perform() const;
    // "Your latest download is “name”." or "Your Downloads folder is empty."
    static QString dialog(const std::optional<QString>& fileName);
};
