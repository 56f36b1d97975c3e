/*
 * Answers questions about desktop entry text (name, icon, program, MIME types, hidden or deleted)
 * by walking its main group line by line. The functions that take contents hand a callback to
 * forEachMainKey, which ends the walk as soon as the callback answers false. iconOf and
 * displayName fetch the bytes first and then use the same parsers. The rest works on the
 * environment and on file names. The name cache in displayName is the one state kept between
 * calls.
 */
#include "DesktopEntry.h"

#include "platform/files/OutsideFile.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QProcessEnvironment>
#include <QStringList>

#include <functional>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qint64 maxEntryBytes = 64 * 1024;
constexpr qsizetype maxCachedNames = 4096;

// One pass from left to right, so an escaped backslash is used up before the next letter is looked
// at: the three characters \\n give a backslash and an n, not a line break. An unknown escape such
// as \; keeps its backslash.
QString unescaped(QStringView value)
{
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        // A backslash at the very end has nothing to escape and is kept; this test also keeps the
        // ++i below within the value.
        if (c != u'\\' || i + 1 == value.size()) {
            out.append(c);
            continue;
        }
        switch (value[++i].unicode()) {
        case u's': out.append(u' '); break;
        case u'n': out.append(u'\n'); break;
        case u't': out.append(u'\t'); break;
        case u'r': out.append(u'\r'); break;
        case u'\\': out.append(u'\\'); break;
        default: out.append(u'\\').append(value[i]); break;
        }
    }
    return out;
}

// The locale suffixes to try, most specific first ("" stands for plain Name).
QStringList localeKeys(QStringView messagesLocale)
{
    QString lang = messagesLocale.toString();
    QString modifier;
    // The parts are cut from the right: "de_DE.UTF-8@euro" loses "@euro", then ".UTF-8", then
    // "_DE". Cutting at the dot first would throw the modifier away with the encoding. The keys
    // are then de_DE@euro, de_DE, de@euro and de.
    if (const qsizetype at = lang.indexOf(u'@'); at >= 0) {
        modifier = lang.mid(at + 1);
        lang.truncate(at);
    }
    if (const qsizetype dot = lang.indexOf(u'.'); dot >= 0)
        lang.truncate(dot);
    QString country;
    if (const qsizetype underscore = lang.indexOf(u'_'); underscore >= 0) {
        country = lang.mid(underscore + 1);
        lang.truncate(underscore);
    }
    QStringList keys;
    // These locales ask for untranslated text, so no key is given and the caller is left with
    // plain Name. "C.UTF-8" ends here too, its encoding already cut.
    if (lang.isEmpty() || lang == u"C" || lang == u"POSIX")
        return keys;
    if (!country.isEmpty() && !modifier.isEmpty())
        keys << lang + u'_' + country + u'@' + modifier;
    if (!country.isEmpty())
        keys << lang + u'_' + country;
    if (!modifier.isEmpty())
        keys << lang + u'@' + modifier;
    keys << lang;
    return keys;
}

// The start of a regular file; never waits on a pipe or a device that
// happens to carry the extension.
QByteArray readStart(const QString& path)
{
    return OutsideFile::read(path, maxEntryBytes, OutsideFile::OverCap::ReadStart).bytes;
}

// Calls `take(key, value)` for each key=value line of the [Desktop Entry]
// group (key and value trimmed; blank lines and comments skipped) until it
// answers false.
void forEachMainKey(const QByteArray& contents, const std::function<bool(QStringView key, QStringView value)>& take)
{
    // Lines before the first group header belong to no group and are skipped.
    bool inMainGroup = false;
    const QString text = QString::fromUtf8(contents);
    for (QStringView line : QStringView(text).split(u'\n')) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[')) {
            inMainGroup = line == u"[Desktop Entry]";
            continue;
        }
        if (!inMainGroup)
            continue;
        // Only the first equals sign divides the line: "Exec=env A=1 app" gives the key Exec and
        // the value "env A=1 app".
        const qsizetype eq = line.indexOf(u'=');
        if (eq < 0)
            continue;
        if (!take(line.left(eq).trimmed(), line.mid(eq + 1).trimmed()))
            return;
    }
}

// A name is good only for the stamp it was stored with; another stamp for the same path means
// reading the file again.
struct CachedName {
    qint64 stamp = 0;
    QString name;
};

} // namespace

std::optional<QString> DesktopEntry::localizedName(const QByteArray& contents, QStringView messagesLocale)
{
    // Name and Name[locale] values of the main group, the first of each.
    QHash<QString, QString> names;
    // The callback never ends the walk early, because a better matching Name[locale] may stand
    // after the plain Name.
    forEachMainKey(contents, [&names](QStringView key, QStringView value) {
        QString locale;
        if (key == u"Name") {
            // plain Name
        } else if (key.startsWith(u"Name[") && key.endsWith(u']')) {
            // Drops the five characters of "Name[" and the closing bracket: "Name[de]" has 8
            // characters, so 2 are taken from position 5, giving "de".
            locale = key.mid(5, key.size() - 6).toString();
        } else {
            return true; // another key
        }
        if (!names.contains(locale))
            names.insert(locale, unescaped(value).trimmed());
        return true;
    });
    QStringList keys = localeKeys(messagesLocale);
    // The empty key is where plain Name was stored; it comes last so that a translation wins.
    keys << QString();
    for (const QString& key : std::as_const(keys)) {
        const auto it = names.constFind(key);
        // A blank translation counts as absent, and the search goes on to the next, less specific
        // key.
        if (it != names.cend() && !it->isEmpty())
            return *it;
    }
    return std::nullopt;
}

std::optional<QString> DesktopEntry::icon(const QByteArray& contents)
{
    std::optional<QString> found;
    forEachMainKey(contents, [&found](QStringView key, QStringView value) {
        if (key != u"Icon")
            return true;
        // The first Icon of the group decides.
        const QString icon = unescaped(value).trimmed();
        // A blank first Icon leaves the result empty, and the walk still ends: a later Icon is not
        // tried.
        if (!icon.isEmpty())
            found = icon;
        return false;
    });
    return found;
}

std::optional<QString> DesktopEntry::iconOf(const QString& path) { return icon(readStart(path)); }

// Unlike readStart, this keeps the status of the read, so a caller can tell an unreadable file
// from an empty one.
std::optional<QByteArray> DesktopEntry::read(const QString& path)
{
    OutsideFile::Result file = OutsideFile::read(path, maxEntryBytes, OutsideFile::OverCap::ReadStart);
    if (!file.ok())
        return std::nullopt;
    // The bytes are a member of a local, which a plain return would copy.
    return std::move(file.bytes);
}

bool DesktopEntry::isHidden(const QByteArray& contents)
{
    bool hidden = false;
    forEachMainKey(contents, [&hidden](QStringView key, QStringView value) {
        // Each key overwrites the flag, but the walk stops at the first match, so a later key
        // cannot clear it. The value has to be exactly "true"; "True" or "1" does not hide the
        // entry.
        hidden = (key == u"NoDisplay" || key == u"Hidden") && value == u"true";
        return !hidden;
    });
    return hidden;
}

bool DesktopEntry::isDeleted(const QByteArray& contents)
{
    bool deleted = false;
    forEachMainKey(contents, [&deleted](QStringView key, QStringView value) {
        deleted = key == u"Hidden" && value == u"true";
        return !deleted;
    });
    return deleted;
}

QStringList DesktopEntry::mimeTypes(const QByteArray& contents)
{
    QStringList types;
    forEachMainKey(contents, [&types](QStringView key, QStringView value) {
        if (key != u"MimeType")
            return true;
        // The list's closing semicolon makes an empty part, which is dropped. Names keep the case
        // they are written in, and repeats stay.
        for (QStringView t : value.split(u';', Qt::SkipEmptyParts))
            if (!t.trimmed().isEmpty())
                types << t.trimmed().toString();
        return false;
    });
    return types;
}

std::optional<QString> DesktopEntry::execProgram(const QByteArray& contents)
{
    std::optional<QString> program;
    forEachMainKey(contents, [&program](QStringView key, QStringView value) {
        if (key != u"Exec")
            return true;
        // The first Exec of the group decides.
        QStringView word;
        // A quoted program may hold spaces: "/opt/My App/run" %U gives /opt/My App/run. Without a
        // closing quote the whole rest of the value is taken.
        if (value.startsWith(u'"')) {
            const qsizetype end = value.indexOf(u'"', 1);
            word = end < 0 ? value.mid(1) : value.mid(1, end - 1);
        } else {
            const qsizetype space = value.indexOf(u' ');
            word = space < 0 ? value : value.left(space);
        }
        if (!word.isEmpty())
            program = word.toString();
        return false;
    });
    return program;
}

QString DesktopEntry::resolveProgram(const QString& word)
{
    if (word.startsWith(u'/'))
        return QFileInfo(word).isFile() ? word : QString();
    // A relative path such as bin/app would depend on the working directory, so it resolves to
    // nothing.
    if (word.isEmpty() || word.contains(u'/'))
        return {};
    for (const QString& dir : qEnvironmentVariable("PATH").split(u':', Qt::SkipEmptyParts)) {
        const QString candidate = dir + u'/' + word;
        if (QFileInfo(candidate).isFile())
            return candidate;
    }
    return {};
}

QStringList DesktopEntry::applicationFolders(const QString& home, bool includeUser)
{
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    QStringList folders;
    if (includeUser) {
        const QString dataHome = env.value(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
        // Without XDG_DATA_HOME the first two folders are the same; the duplicate goes at the end.
        folders << dataHome + QStringLiteral("/applications") << home + QStringLiteral("/.local/share/applications")
                << home + QStringLiteral("/.local/share/flatpak/exports/share/applications");
    }
    QString dirs = env.value(QStringLiteral("XDG_DATA_DIRS"));
    // A variable that is set but empty gets the default too.
    if (dirs.isEmpty())
        dirs = QStringLiteral("/usr/local/share:/usr/share");
    for (const QString& d : dirs.split(u':', Qt::SkipEmptyParts))
        folders << d + QStringLiteral("/applications");
    folders << QStringLiteral("/var/lib/flatpak/exports/share/applications");
    // The first of equal folders stays, which keeps the order of precedence: MimeApps lets an
    // entry in an earlier folder hide its namesakes in later ones.
    folders.removeDuplicates();
    return folders;
}

QString DesktopEntry::fallbackName(QStringView fileName)
{
    // A file called just ".desktop" keeps its name, so the result is not empty; "foo.desktop"
    // becomes "foo".
    if (fileName.endsWith(u".desktop") && fileName.size() > 8)
        fileName.chop(8);
    return fileName.toString();
}

QString DesktopEntry::messagesLocale()
{
    // The first variable with a value decides; one that is set but empty passes the question on.
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const QString value = qEnvironmentVariable(variable);
        if (!value.isEmpty())
            return value;
    }
    return QString();
}

QString DesktopEntry::displayName(const QString& path, qint64 stamp)
{
    static QMutex mutex;
    static QHash<QString, CachedName> cache;
    // A stamp of 0 cannot show whether the file changed, so such a call neither looks in the cache
    // nor stores into it.
    if (stamp != 0) {
        QMutexLocker lock(&mutex);
        const auto it = cache.constFind(path);
        if (it != cache.cend() && it->stamp == stamp)
            return it->name;
    }

    // The lock is not held while the file is read, so a slow read does not hold up other threads.
    // Two threads may then read the same file, and the later insert replaces the earlier.
    QString name = localizedName(readStart(path), messagesLocale()).value_or(QString());
    // Without a slash lastIndexOf gives -1, so the name starts at 0 and the whole path is used.
    if (name.isEmpty())
        name = fallbackName(QStringView(path).mid(path.lastIndexOf(u'/') + 1));

    if (stamp != 0) {
        QMutexLocker lock(&mutex);
        // A full cache is emptied at once rather than by age; dropped names are read again when
        // next asked for.
        if (cache.size() >= maxCachedNames)
            cache.clear();
        cache.insert(path, {stamp, name});
    }
    return name;
}
