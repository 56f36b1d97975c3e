#pragma once

#include <QString>
#include <QStringList>

// Whether the desktop has an application for a kind of file, as the
// freedesktop MIME applications associations say: the mimeapps.list files
// (default and added associations, and removed ones) and the installed
// desktop entries' MimeType lists. Every file is read as somebody else's
// (regular files only, never waiting, the start of each); the lookup reads
// the folders each time, so run it off the window's thread.
class MimeApps {
public:
    // Where the associations are read, in the order they count.
    struct Folders {
        QStringList lists;        // mimeapps.list files, most important first
        QStringList applications; // folders of desktop entries, most important first
    };

    MimeApps() = delete;

    // The user's: $XDG_CONFIG_HOME, $XDG_CONFIG_DIRS (else /etc/xdg), then
    // each applications folder, each with the current desktops' own
    // "<desktop>-mimeapps.list" before "mimeapps.list"
    // ($XDG_CURRENT_DESKTOP); the applications folders of DesktopEntry.
    static Folders current();

    // The names to look an application up by for a MIME type: the type, then
    // its ancestors (every text type has text/plain among them).
    static QStringList lookupTypes(const QString& mimeType);

    // Whether an installed application (an entry not deleted, not removed
    // from the type) opens files of one of `types`. Types are compared as
    // the shared MIME database names them, whatever the case and whichever
    // of a type's names (its aliases) an entry or a list writes.
    static bool hasApplication(const QStringList& types, const Folders& folders);

    // The same for the file at `path`, its type found from its name and its
    // first bytes.
    static bool hasApplicationForFile(const QString& path, const Folders& folders);
};
