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

// MIME type names each as the one type they stand for, in the way the
// desktop's own lookup takes them: without regard to case (a desktop entry
// may write "Image/PNG") and by any of the type's names (an alias such as
// audio/mp3 is audio/mpeg, and one removal under it removes the type). The
// shared MIME database's name of the type, lowercased; a name the database
// does not know stands for itself, lowercased.
class TypeNames {
public:
    TypeNames()
    {
        const QList<QMimeType> types = QMimeDatabase().allMimeTypes();
        for (const QMimeType& type : types)
            m_types.insert(type.name().toLower(), type.name().toLower());
        // A type's own name wins over another's alias written the same.
        for (const QMimeType& type : types)
            for (const QString& alias : type.aliases())
                m_types.insert(alias.toLower(), m_types.value(alias.toLower(), type.name().toLower()));
    }
    QString operator()(QStringView name) const
    {
        const QString lower = name.trimmed().toString().toLower();
        return m_types.value(lower, lower);
    }

private:
    QHash<QString, QString> m_types;
};

// The groups of a mimeapps.list that name applications for types, each type
// by its TypeNames name.
struct ListGroups {
    QHash<QString, QStringList> defaults;
    QHash<QString, QStringList> added;
    QHash<QString, QStringList> removed;
};

ListGroups readList(const QString& path, const TypeNames& typeName)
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
        QStringList& ids = (*group)[typeName(line.left(eq))];
        for (QStringView id : line.mid(eq + 1).split(u';', Qt::SkipEmptyParts))
            if (!id.trimmed().isEmpty())
                ids << id.trimmed().toString();
    }
    return groups;
}

// The installed applications by desktop-file identifier ("org.gnome.Foo.desktop",
// "kde-foo.desktop" for kde/foo.desktop): the MIME types each opens, by their
// TypeNames names. An identifier seen in an earlier folder hides later ones; a
// deleted entry stands for none.
QHash<QString, QSet<QString>> installedEntries(const QStringList& folders, const TypeNames& typeName)
{
    QHash<QString, QSet<QString>> entries;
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
            QSet<QString>& types = entries[id];
            for (const QString& type : DesktopEntry::mimeTypes(*contents))
                types.insert(typeName(type));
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
    QMimeType type = db.mimeTypeForName(mimeType);
    if (!type.isValid())
        type = db.mimeTypeForName(mimeType.toLower());
    QStringList types{mimeType};
    if (type.isValid())
        types << type.name() << type.allAncestors();
    if (mimeType.startsWith(QLatin1String("text/"), Qt::CaseInsensitive))
        types << QStringLiteral("text/plain");
    types.removeDuplicates();
    return types;
}

bool MimeApps::hasApplication(const QStringList& types, const Folders& folders)
{
    if (types.isEmpty())
        return false;
    const TypeNames typeName;
    QStringList wanted;
    for (const QString& type : types)
        if (const QString name = typeName(type); !wanted.contains(name))
            wanted << name;
    QList<ListGroups> lists;
    for (const QString& path : folders.lists)
        lists << readList(path, typeName);
    const QHash<QString, QSet<QString>> installed = installedEntries(folders.applications, typeName);
    for (const QString& type : std::as_const(wanted)) {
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
