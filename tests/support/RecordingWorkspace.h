#pragma once

#include "platform/workspace/Workspace.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QUrl>

// The desktop's Trash (the test's private $XDG_DATA_HOME/Trash), with opening
// and revealing recorded instead of shown. The paths in `refused` fail to
// move, as a read-only folder would make them (the superuser, who runs some
// CI jobs, is not bound by folder permissions); those in `unopenable` have no
// application to open them. Without `fileManager`, nothing shows revealed
// files.
class RecordingWorkspace : public Workspace {
public:
    QList<QUrl> opened;
    QList<QList<QUrl>> revealed;
    QSet<QString> refused;
    QSet<QString> unopenable;
    bool fileManager = true;

    void open(const QUrl& url) override { opened << url; }
    void openFile(const QString& path, QObject* context, std::function<void(OpenStatus)> done) override
    {
        if (unopenable.contains(path))
            return done(OpenStatus::noApplication);
        Workspace::openFile(path, context, std::move(done));
    }
    void reveal(const QList<QUrl>& urls) override { revealed << urls; }
    void reveal(const QList<QUrl>& urls, QObject*, std::function<void(RevealStatus)> done) override
    {
        revealed << urls;
        done(fileManager ? RevealStatus::shown : RevealStatus::noFileManager);
    }
    void copyText(const QString&) override {}
    bool prepareTrash() override { return Workspace::desktop().prepareTrash(); }
    TrashOutcome moveToTrash(const QString& path) override
    {
        if (refused.contains(path))
            return TrashOutcome{false, QStringLiteral("Permission denied"), {}};
        return Workspace::desktop().moveToTrash(path);
    }
    TrashOutcome moveConfirmedToTrash(const QString& path, const FileStamp& confirmed) override
    {
        if (refused.contains(path))
            return TrashOutcome{false, QStringLiteral("Permission denied"), {}};
        return Workspace::desktop().moveConfirmedToTrash(path, confirmed);
    }
};
