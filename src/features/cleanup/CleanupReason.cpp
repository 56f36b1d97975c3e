/*
 * Turns a stored reason into display text, counting any elapsed time from its saved moment up to
 * the `now` passed in, not to the clock.
 */
#include "CleanupReason.h"

#include "core/model/Fmt.h"
#include "features/cleanup/SmartCleanup.h"

QString CleanupReason::text(const QDateTime& now) const
{
    switch (since) {
    case Since::none: break;
    case Since::relative: return words + Fmt::relativeDate(from, now);
    case Since::daysAgo: return words + Fmt::number(SmartCleanup::ageInDays(from, now)) + QStringLiteral(" days ago");
    case Since::daysFor: return words + Fmt::number(SmartCleanup::ageInDays(from, now)) + QStringLiteral(" days");
    }
    return words;
}
