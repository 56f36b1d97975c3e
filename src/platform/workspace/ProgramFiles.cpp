#include "ProgramFiles.h"

#include "platform/files/OutsideFile.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>

namespace {

// Names that launch something when opened, whatever their mode.
const QSet<QString>& programExtensions()
{
    static const QSet<QString> set{
        QStringLiteral("desktop"), QStringLiteral("appimage"), QStringLiteral("exe"), QStringLiteral("msi"),
        QStringLiteral("bat"),     QStringLiteral("cmd"),      QStringLiteral("com"), QStringLiteral("jar"),
    };
    return set;
}

// Whether the text starts as a desktop entry does (after an optional byte
// order mark, blank lines and comments): desktops that tell a file's type by
// its content launch such a file whatever its name.
bool startsAsDesktopEntry(QByteArray head)
{
    if (head.startsWith("\xEF\xBB\xBF"))
        head.remove(0, 3);
    for (const QByteArray& line : head.split('\n')) {
        const QByteArray t = line.trimmed();
        if (t.isEmpty() || t.startsWith('#'))
            continue;
        return t == "[Desktop Entry]";
    }
    return false;
}

} // namespace

bool ProgramFiles::isProgram(const QString& path)
{
    const QFileInfo info(path);
    if (programExtensions().contains(info.suffix().toLower()))
        return true;
    if (!info.isFile())
        return false;
    const QByteArray head = OutsideFile::read(path, 1024, OutsideFile::OverCap::ReadStart).bytes;
    // A native program or a Windows one, whatever its mode.
    if (head.startsWith("\x7f"
                        "ELF")
        || head.startsWith("MZ") || startsAsDesktopEntry(head))
        return true;
    // A script runs when it is marked executable. Any other file with an
    // execute bit (everything on some removable drives) is a document.
    const bool executable = info.permissions() & (QFile::ExeUser | QFile::ExeGroup | QFile::ExeOther);
    return executable && head.startsWith("#!");
}
