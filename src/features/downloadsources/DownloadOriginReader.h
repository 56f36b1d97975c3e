#pragma once

#include "features/downloadsources/DownloadOrigin.h"
#include "ui/feature/DownloadSource.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

// Where a file came from (its origin) and which source that stands for.
// Stateless; every function may run on any thread.
class DownloadOriginReader {
public:
    DownloadOriginReader() = delete;

    // The origin of the file at `path`. URLs: the recorded where-froms list
    // when the attribute holds any entry, else the freedesktop origin and
    // referrer URLs, else `spotlightWhereFroms` (what the library already holds).
    // Agent and date: the quarantine record where present; otherwise the
    // freedesktop publisher attribute names the agent. Blocking file-system
    // work: call it off the GUI thread. A missing file gives an empty origin.
    static DownloadOrigin read(const QString& path, const QStringList& spotlightWhereFroms);

    struct Quarantine {
        std::optional<QString> agent;
        std::optional<QDateTime> date;
        bool operator==(const Quarantine& o) const = default;
    };
    // The agent (third field) and date (second field, hexadecimal seconds
    // since 1970) of a quarantine record "flags;date;agent;...".
    static Quarantine parseQuarantine(const QString& text);

    // The source an origin stands for: the first URL host the catalogue knows,
    // else the agent the catalogue knows, else the registrable domain of a URL
    // host (the second one when there are two or more), else "Other" when
    // there is an agent; nothing otherwise.
    static std::optional<DownloadSource> resolve(const DownloadOrigin& origin);
};
