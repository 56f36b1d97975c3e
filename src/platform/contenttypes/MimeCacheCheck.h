#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// A look at the shared MIME database's binary caches ("mime.cache" in each
// MIME folder) before Qt uses them. Qt 6.4 follows the offsets in a cache
// without checking them, so one damaged cache (a user's own, in
// ~/.local/share/mime) crashes any program that asks for a file type. When a
// cache is not sound, Qt is told to read every MIME folder's source files
// instead of the caches (QT_NO_MIME_CACHE, inherited by the programs the
// application starts), at a small cost at the first type look-up.
class MimeCacheCheck {
public:
    MimeCacheCheck() = delete;

    // Whether `bytes` is a cache Qt can read without going outside it: every
    // table, entry, string, suffix-tree node and magic rule within the file,
    // strings ended, trees finite. A cache of a version Qt does not read (it
    // ignores it) counts as sound.
    static bool isSound(const QByteArray& bytes);

    // The caches of the MIME folders in use (user's first) that are not sound
    // or cannot be read whole.
    static QStringList unsoundCaches();

    // Checks the caches and, when one is not sound, turns Qt's use of the
    // caches off for this process and the programs it starts, with a warning
    // that says which cache and how to rebuild it. Call before anything asks
    // Qt for a file type. Returns the unsound caches.
    static QStringList apply();

    // Larger caches are not read (the shared database's is about 150 KB).
    static constexpr qint64 kMaxCacheBytes = 16 * 1024 * 1024;
};
