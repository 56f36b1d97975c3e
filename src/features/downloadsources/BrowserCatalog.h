#pragma once

#include "features/downloadsources/BrowserInfo.h"
#include "platform/concurrency/BackgroundWork.h"
#include "platform/themes/IconThemeFiles.h"

#include <QImage>
#include <QList>
#include <QString>

#include <optional>

// The eleven browsers a download's agent is recognised as. The table is made
// once on first use and never changes.
class BrowserCatalog {
public:
    BrowserCatalog() = delete;

    static const QList<BrowserInfo>& all();

    // The first browser one of whose agent names begins the agent (trimmed,
    // case ignored); else a non-browser named after the agent ("AirDrop" for
    // "sharingd"); nothing for a blank agent.
    static std::optional<BrowserInfo> lookup(const QString& agent);

    // The icon of the first of the browser's desktop entries that is installed
    // (its Icon= from the icon theme, or the file it names), in a square of
    // `side` pixels; null when none is installed or the theme has no such
    // icon. It looks for files and reads them: on a pool's thread, its
    // decoding run as a part `awaited` waits for.
    static QImage iconImage(const BrowserInfo& info, int side, const IconThemeFiles::Themes& themes,
                            const Background::WorkGroup::Awaited& awaited);
};
