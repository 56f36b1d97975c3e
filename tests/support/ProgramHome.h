#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

namespace TestSupport {

// A home of its own for one run of the built program, beside others at the
// same time (PrivateHome moves this process's variables; this one gives them
// to the program only): HOME and the XDG_*_HOME folders inside a fresh folder,
// the system's data folders, no session bus, the cursor libraries' own
// choices. It holds what a user's home usually does: a few files in
// Downloads, and an icon theme of the user's named like the installed one.
class ProgramHome {
public:
    ProgramHome();
    bool isValid() const { return m_valid; }
    QString path() const { return m_folder.path(); }
    QString filePath(const QString& relative) const { return m_folder.filePath(relative); }
    // The environment to start the program with.
    const QProcessEnvironment& environment() const { return m_environment; }

private:
    QTemporaryDir m_folder;
    QProcessEnvironment m_environment;
    bool m_valid = false;
};

// How a file the program reads is made hostile.
enum class Hostile {
    pipe,    // a pipe nobody writes to: opening it waits for ever
    large,   // 200 MB (sparse)
    zero,    // a link to /dev/zero: endless
    pngBomb, // a PNG of 5600 x 5600 pixels in under 800 KB
    // A cursor file of 65,536 table entries at one 64 x 64 frame: 1 GB
    // decoded from 800 KB.
    cursorBomb,
    // X resources naming the cursor theme "../evilcur" (from ~/.icons, made
    // beside the file: ~/evilcur), whose cursors (in "evilcur" beside the
    // file) are pipes.
    cursorThemeOfPipes,
};
QString hostileName(Hostile kind);
// Puts the hostile kind of file at `path` (its folders made).
bool makeHostile(const QString& path, Hostile kind);

} // namespace TestSupport
