#pragma once

#include <QString>
#include <QtGlobal>

class UserDefaults;

// The five limits of the clean-up suggestions, read from the settings.
struct CleanupThresholds {
    inline static const QString installerDaysKey = QStringLiteral("cleanup.installerDays");
    inline static const QString screenshotDaysKey = QStringLiteral("cleanup.screenshotDays");
    inline static const QString bigVideoMBKey = QStringLiteral("cleanup.bigVideoMB");
    inline static const QString oldDownloadDaysKey = QStringLiteral("cleanup.oldDownloadDays");
    inline static const QString unusedAppDaysKey = QStringLiteral("cleanup.unusedAppDays");

    qint64 installerDays = 30;
    qint64 screenshotDays = 30;
    qint64 bigVideoMB = 500; // megabytes of 1,000,000 bytes
    qint64 oldDownloadDays = 90;
    qint64 unusedAppDays = 180;

    // Each key as stored: an integer raised to at least 1; anything else (absent,
    // text, a Boolean) gives the default.
    static CleanupThresholds current(const UserDefaults& defaults);

    // bigVideoMB × 1,000,000, saturating at the largest 64-bit value.
    qint64 bigVideoBytes() const;

    bool operator==(const CleanupThresholds&) const = default;
};
