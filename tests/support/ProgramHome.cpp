/*
 * Prepares what a run of the built program is given: a throwaway home with an environment to
 * match, and files that are costly or endless to read. The constructor makes each folder before it
 * puts the path into the environment, then adds sample files; it sets m_valid last, so an early
 * return leaves isValid() false. makeHostile() works apart from the class, on whatever path it is
 * handed, and hostileName() puts the same kinds in words.
 */
#include "support/ProgramHome.h"

#include "support/ImageFixtures.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace TestSupport {

ProgramHome::ProgramHome() : m_folder(QDir::homePath() + QStringLiteral("/program-home-XXXXXX"))
{
    if (!m_folder.isValid())
        return;
    m_environment = QProcessEnvironment::systemEnvironment();
    const std::pair<const char*, const char*> folders[] = {
        {"XDG_CONFIG_HOME", ".config"},     {"XDG_DATA_HOME", ".local/share"}, {"XDG_CACHE_HOME", ".cache"},
        {"XDG_STATE_HOME", ".local/state"}, {"XDG_RUNTIME_DIR", "runtime"},
    };
    m_environment.insert(QStringLiteral("HOME"), path());
    for (const auto& [variable, relative] : folders) {
        if (!QDir().mkpath(filePath(QLatin1String(relative))))
            return;
        m_environment.insert(QLatin1String(variable), filePath(QLatin1String(relative)));
    }
    // The XDG base directory rules want the runtime folder open to its owner alone, so mode 0700
    // replaces what the umask left.
    if (!QFile::setPermissions(filePath(QStringLiteral("runtime")),
                               QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        return;
    // The system's data folders the test was given (the build's own under
    // CTest), or the standard ones.
    if (m_environment.value(QStringLiteral("XDG_DATA_DIRS")).isEmpty())
        m_environment.insert(QStringLiteral("XDG_DATA_DIRS"), QStringLiteral("/usr/local/share:/usr/share"));
    for (const char* variable : {"XCURSOR_PATH", "XCURSOR_THEME", "DBUS_SESSION_BUS_ADDRESS"})
        m_environment.remove(QLatin1String(variable));
    writeFile(filePath(QStringLiteral("Downloads/notes.txt")), "notes\n");
    writeFile(filePath(QStringLiteral("Downloads/report.pdf")), "%PDF-1.4\n");
    writeFile(filePath(QStringLiteral("Documents/letter.txt")), "letter\n");
    // The user's copy of a theme, laid out as installed ones are.
    m_valid = !writeFile(filePath(QStringLiteral(".local/share/icons/Adwaita/index.theme")),
                         "[Icon Theme]\nName=Adwaita\nInherits=hicolor\nDirectories=scalable/all\n\n"
                         "[scalable/all]\nSize=16\nMinSize=8\nMaxSize=512\nType=Scalable\n")
                   .isEmpty();
}

QString hostileName(Hostile kind)
{
    switch (kind) {
    case Hostile::pipe: return QStringLiteral("a pipe");
    case Hostile::large: return QStringLiteral("200 MB");
    case Hostile::zero: return QStringLiteral("a link to /dev/zero");
    case Hostile::pngBomb: return QStringLiteral("a PNG of 5600 x 5600 pixels");
    case Hostile::cursorBomb: return QStringLiteral("a cursor of 65,536 entries at one frame");
    case Hostile::cursorThemeOfPipes: return QStringLiteral("a cursor theme of pipes");
    }
    return {};
}

bool makeHostile(const QString& path, Hostile kind)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    // An old entry has to go first: mkfifo() and QFile::link() fail on a name in use, and writing
    // to a left-over link or pipe would go to its target or wait for a reader. There may be
    // nothing to remove, so the result is ignored.
    QFile::remove(path);
    switch (kind) {
    case Hostile::pipe: return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
    // 209,715,200 bytes long: writeFile() creates the file, since resizing needs an existing one,
    // and the resize extends it without writing data.
    case Hostile::large: return !writeFile(path).isEmpty() && QFile::resize(path, qint64(200) * 1024 * 1024);
    case Hostile::zero: return QFile::link(QStringLiteral("/dev/zero"), path);
    case Hostile::pngBomb: return !writeFile(path, pngOfZeros(5600, 5600)).isEmpty();
    // A 64 x 64 frame is 16,384 bytes at four bytes a pixel; decoded once for each of 65,536
    // entries, it comes to 1,073,741,824 bytes.
    case Hostile::cursorBomb: return !writeFile(path, cursorFile(64, 1, 65535)).isEmpty();
    case Hostile::cursorThemeOfPipes: {
        // These pipes are not cleared beforehand, so a second call for the same folder returns
        // false. The ".icons" folder made below must exist for "../evilcur" to resolve through it.
        const QString cursors = QFileInfo(path).absolutePath() + QStringLiteral("/evilcur/cursors/");
        for (const char* name : {"left_ptr", "default", "xterm", "text", "ibeam", "hand2", "pointer", "watch",
                                 "left_ptr_watch", "progress", "wait", "size_hor", "size_ver", "fleur"})
            if (!QDir().mkpath(cursors)
                || ::mkfifo(QFile::encodeName(cursors + QLatin1String(name)).constData(), 0600) != 0)
                return false;
        // Joined to ~/.icons, the X cursor library's first folder, as it
        // joins it: the folder beside the file.
        return QDir().mkpath(QFileInfo(path).absolutePath() + QStringLiteral("/.icons"))
            && !writeFile(path, "Xcursor.theme: ../evilcur\n").isEmpty();
    }
    }
    return false;
}

} // namespace TestSupport
