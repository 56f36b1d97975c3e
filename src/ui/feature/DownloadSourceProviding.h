#pragma once

#include "core/model/FileItem.h"
#include "ui/feature/DownloadSource.h"
#include "ui/feature/HookNotifier.h"

#include <QList>
#include <QObject>
#include <QUrl>

#include <optional>

// Tells where a download came from.
class DownloadSourceProviding {
public:
    virtual ~DownloadSourceProviding() = default;

    // The site or application the file was downloaded from, when known.
    virtual std::optional<DownloadSource> source(const FileItem& item) = 0;
    // Drops what is known about the given files (they were moved to the Trash).
    virtual void forget(const QList<QUrl>& urls) = 0;

    // Tells when a source became known or was forgotten.
    HookNotifier& notifier() { return m_notifier; }

protected:
    DownloadSourceProviding() = default;
    DownloadSourceProviding(const DownloadSourceProviding&) = delete;
    DownloadSourceProviding& operator=(const DownloadSourceProviding&) = delete;

private:
    HookNotifier m_notifier;
};

Q_DECLARE_INTERFACE(DownloadSourceProviding, "com.mirovant.selvane.DownloadSourceProviding")
