#pragma once

#include "core/model/FileItem.h"
#include "ui/feature/DownloadSource.h"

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

protected:
    DownloadSourceProviding() = default;
    DownloadSourceProviding(const DownloadSourceProviding&) = delete;
    DownloadSourceProviding& operator=(const DownloadSourceProviding&) = delete;
};

Q_DECLARE_INTERFACE(DownloadSourceProviding, "com.mirovant.selvane.DownloadSourceProviding")
