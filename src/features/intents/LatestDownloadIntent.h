#pragma once

#include "core/model/FileItem.h"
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
        // With `reveal`: why the file could not be shown ("" when it was).
        QString revealFailure;
    };
    // Shows the file in the file manager through `workspace` when `reveal` is
    // on, and ends once the file manager or the desktop's opener answered.
    QCoro::Task<Result> perform(Workspace& workspace) const;
    QCoro::Task<Result> perform() const;
    // Shows `item` in the file manager; gives why it could not ("" when it
    // was shown) once the workspace answered.
    static QCoro::Task<QString> revealFile(const FileItem& item, Workspace& workspace);
    static QCoro::Task<QString> revealFile(const FileItem& item);
    // "Your latest download is “name”." or "Your Downloads folder is empty."
    static QString dialog(const std::optional<QString>& fileName);
};
