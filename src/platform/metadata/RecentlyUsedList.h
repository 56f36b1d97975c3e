#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

// The desktop's list of recently used files: the freedesktop bookmark file
// "recently-used.xbel" in the user's data folder, which GTK and KDE
// applications update when they open a file. It serves the last-used date.
class RecentlyUsedList {
public:
    // $XDG_DATA_HOME/recently-used.xbel.
    static QString defaultPath();
    // Local file paths (in the file system's encoding) with their last use, in
    // milliseconds since the epoch: the latest of the entry's added, modified and
    // visited stamps. A missing or malformed file gives what could be read
    // before the fault; at most `maxEntries` entries are kept.
    static QHash<QByteArray, qint64> read(const QString& path, int maxEntries = 100000);
};
