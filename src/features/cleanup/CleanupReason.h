#pragma once

#include <QDateTime>
#include <QString>

// Why a file is on a clean-up card, kept as its words and the moment they
// count from, so that the text is made when it is shown ("Added 18 min.
// ago" eighteen minutes on, not the seconds of the scan).
struct CleanupReason {
    enum class Since {
        none,     // the words alone ("Large file")
        relative, // words + the moment relative to now ("Added 18 min. ago")
        daysAgo,  // words + whole days since, " ago" ("Downloaded 30 days ago")
        daysFor,  // words + whole days since ("Sitting in Downloads for 90 days")
    };

    QString words;
    Since since = Since::none;
    QDateTime from;

    CleanupReason() = default;
    // Words alone.
    CleanupReason(const QString& text) : words(text) {} // NOLINT: a reason of fixed words reads as its text
    CleanupReason(const QString& text, Since kind, const QDateTime& moment) : words(text), since(kind), from(moment) {}

    // The reason as it reads at `now`.
    QString text(const QDateTime& now) const;
    bool operator==(const CleanupReason&) const = default;
};
