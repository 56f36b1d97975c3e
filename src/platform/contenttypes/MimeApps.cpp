#include "MimeApps.h"

#include "platform/contenttypes/DesktopEntry.h"
#include "platform/files/OutsideFile.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QHash>
#include <QMimeDatabase>
#include <QProcessEnvironment>
#include <QSet>

namespace {

constexpr qint64 kListCap = 1024 * 1024;
// How much of a file its type is told from, as the MIME database reads it.
constexpr qint64 kSniffBytes = 16 * 1024;
// Desktop entries read at most (a desktop has a few hundred).
constexpr int kMaxEntries = 8000;

// The groups of a mimeapps.list that name applications for types.
struct ListGroups {
    QHash<QString, QStringList> defaults;
    QHash<QString, QStringList> added;
    QHash<QString, QStringList> removed;
};

ListGroups readList(const QString& path)
{
    ListGroups groups;
    const OutsideFile::Result file = OutsideFile::read(path, kListCap);
    if (!file.ok())
        return groups;
    QHash<QString, QStringList>* group = nullptr;
    const QString text = QString::fromUtf8(file.bytes);
    for (QStringView line : QStringView(text).split(u'\n')) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[')) {
            group = line == u"[Default Applications]" ? &groups.defaults
                : line == u"[Added Associations]"     ? &groups.added
                : line == u"[Removed Associations]"   ? &groups.removed
                                                      : nullptr;
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
        if (!group || eq <= 0)
            continue;
        QStringList& ids = (*group)[line.left(eq).trimmed().toString()];
        for (QStringView id : line.mid(eq + 1).split(u';', Qt::SkipEmptyParts))
            if (!id.trimmed().isEmpty())
                ids << id.trimmed().toString();
    }
    return groups;
}

// The installed applications by desktop-file identifier ("org.gnome.Foo.desktop",
// "kde-foo.desktop" for kde/foo.desktop): the MIME types each opens. An
// identifier seen in an earlier folder hides later ones; a deleted entry
// stands for none.
QHash<QString, QStringList> installedEntries(const QStringList& folders)
{
    QHash<QString, QStringList> entries;
    QSet<QString> seen;
    int read = 0;
    for (const QString& folder : folders) {
        const QDir root(folder);
        QDirIterator it(folder, {QStringLiteral("*.desktop")}, QDir::Files | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext() && read < kMaxEntries) {
            const QString path = it.next();
            QString id = root.relativeFilePath(path);
            id.replace(u'/', u'-');
            if (seen.contains(id))
                continue;
            seen.insert(id);
            ++read;
            const std::optional<QByteArray> contents = DesktopEntry::read(path);
            if (!contents || DesktopEntry::isDeleted(*contents))
                continue;
            entries.insert(id, DesktopEntry::mimeTypes(*contents));
        }
    }
    return entries;
}

} // namespace

MimeApps::Folders MimeApps::current()
{
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString home = QDir::homePath();
    QStringList configs{env.value(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"))};
    QString configDirs = env.value(QStringLiteral("XDG_CONFIG_DIRS"));
    if (configDirs.isEmpty())
        configDirs = QStringLiteral("/etc/xdg");
    configs << configDirs.split(u':', Qt::SkipEmptyParts);

    Folders folders;
    folders.applications = DesktopEntry::applicationFolders(home, true);
    QStringList desktops;
    for (const QString& d : env.value(QStringLiteral("XDG_CURRENT_DESKTOP")).split(u':', Qt::SkipEmptyParts))
        desktops << d.toLower();
    for (const QString& folder : configs + folders.applications) {
        for (const QString& d : std::as_const(desktops))
            folders.lists << folder + u'/' + d + QStringLiteral("-mimeapps.list");
        folders.lists << folder + QStringLiteral("/mimeapps.list");
    }
    folders.lists.removeDuplicates();
    return folders;
}

QStringList MimeApps::lookupTypes(const QString& mimeType)
{
    const QMimeDatabase db;
    const QMimeType type = db.mimeTypeForName(mimeType);
    QStringList types{mimeType};
    if (type.isValid()) {
        if (type.name() != mimeType)
            types << type.name();
        types << type.allAncestors();
        // An entry may list a type by one of its other names (audio/mp3 for
        // audio/mpeg, application/x-pdf), as the desktop's own lookup allows.
        const QStringList named = types;
        for (const QString& name : named)
            types << db.mimeTypeForName(name).aliases();
    }
    if (mimeType.startsWith(QLatin1String("text/")))
        types << QStringLiteral("text/plain");
    types.removeDuplicates();
    return types;
}

bool MimeApps::hasApplication(const QStringList& types, const Folders& folders)
{
    if (types.isEmpty())
        return false;
    QList<ListGroups> lists;
    for (const QString& path : folders.lists)
        lists << readList(path);
    const QHash<QString, QStringList> installed = installedEntries(folders.applications);
    for (const QString& type : types) {
        // A removal counts for the lists after its own and for the entries.
        QSet<QString> removed;
        for (const ListGroups& list : std::as_const(lists)) {
            for (const QHash<QString, QStringList>* group : {&list.defaults, &list.added})
                for (const QString& id : group->value(type))
                    if (installed.contains(id) && !removed.contains(id))
                        return true;
            for (const QString& id : list.removed.value(type))
                removed.insert(id);
        }
        for (auto it = installed.cbegin(); it != installed.cend(); ++it)
            if (it.value().contains(type) && !removed.contains(it.key()))
                return true;
    }
    return false;
}

bool MimeApps::hasApplicationForFile(const QString& path, const Folders& folders)
{
    const QMimeDatabase db;
    QMimeType type;
    if (OutsideFile::check(path) == OutsideFile::Status::NotRegular && QFileInfo(path).isDir()) {
        type = db.mimeTypeForName(QStringLiteral("inode/directory"));
    } else {
        const OutsideFile::Result head = OutsideFile::read(path, kSniffBytes, OutsideFile::OverCap::ReadStart);
        type = db.mimeTypeForFileNameAndData(QFileInfo(path).fileName(), head.bytes);
    }
    return hasApplication(lookupTypes(type.name()), folders);
}
