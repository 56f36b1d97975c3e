#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

// The raw provenance of one file: the URLs recorded for it, the application
// that downloaded it and when.
struct DownloadOrigin {
    QStringList whereFroms;                  // in recorded order, no empty entries
    std::optional<QString> agent;            // the downloading application
    std::optional<QDateTime> quarantineDate; // when it was downloaded (UTC)

    bool operator==(const DownloadOrigin& o) const = default;
};
