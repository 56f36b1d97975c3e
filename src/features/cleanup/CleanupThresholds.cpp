/*
 * Reads the clean-up limits from the settings, one key at a time, and converts the video limit to
 * bytes.
 */
#include "CleanupThresholds.h"

#include "platform/defaults/UserDefaults.h"

#include <limits>

namespace {
qint64 read(const UserDefaults& defaults, const QString& key, qint64 fallback)
{
    const std::optional<qint64> stored = defaults.integer(key);
    if (!stored)
        return fallback;
    // A stored 0 or -5 becomes 1, so a limit cannot match files of age zero.
    return qMax<qint64>(1, *stored);
}
} // namespace

CleanupThresholds CleanupThresholds::current(const UserDefaults& defaults)
{
    CleanupThresholds t;
    // The member still holds its default here and serves as the fallback.
    t.installerDays = read(defaults, installerDaysKey, t.installerDays);
    t.screenshotDays = read(defaults, screenshotDaysKey, t.screenshotDays);
    t.bigVideoMB = read(defaults, bigVideoMBKey, t.bigVideoMB);
    t.oldDownloadDays = read(defaults, oldDownloadDaysKey, t.oldDownloadDays);
    t.unusedAppDays = read(defaults, unusedAppDaysKey, t.unusedAppDays);
    return t;
}

qint64 CleanupThresholds::bigVideoBytes() const
{
    constexpr qint64 perMB = 1000000;
    // Dividing first avoids the signed overflow that the multiplication would cause; 500 gives
    // 500,000,000.
    if (bigVideoMB > std::numeric_limits<qint64>::max() / perMB)
        return std::numeric_limits<qint64>::max();
    return bigVideoMB * perMB;
}
