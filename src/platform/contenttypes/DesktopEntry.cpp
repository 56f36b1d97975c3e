#include "DesktopEntry.h"

#include "platform/files/OutsideFile.h"

#include <QFile>
#include <QHash>
#include <QMutex>
#include <QStringList>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qint64 maxEntryBytes = 64 * 1024;
constexpr qsizetype maxCachedNames = 4096;

QString unescaped(QStringView value)
{
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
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

struct CachedName {
    qint64 stamp = 0;
    QString name;
};

} // namespace

std::optional<QString> DesktopEntry::localizedName(const QByteArray& contents, QStringView messagesLocale)
{
    // Name and Name[locale] values of the main group, the first of each.
    QHash<QString, QString> names;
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
        if (!inMainGroup || !line.startsWith(u"Name"))
            continue;
        const qsizetype eq = line.indexOf(u'=');
        if (eq < 0)
            continue;
        const QStringView key = line.left(eq).trimmed();
        QString locale;
        if (key == u"Name") {
            // plain Name
        } else if (key.startsWith(u"Name[") && key.endsWith(u']')) {
            locale = key.mid(5, key.size() - 6).toString();
        } else {
            continue; // another key that starts with "Name"
        }
        if (!names.contains(locale))
            names.insert(locale, unescaped(line.mid(eq + 1).trimmed()).trimmed());
    }
    QStringList keys = localeKeys(messagesLocale);
    keys << QString();
    for (const QString& key : std::as_const(keys)) {
        const auto it = names.constFind(key);
        if (it != names.cend() && !it->isEmpty())
            return *it;
    }
    return std::nullopt;
}

std::optional<QString> DesktopEntry::icon(const QByteArray& contents)
{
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
        const qsizetype eq = line.indexOf(u'=');
        if (eq < 0 || line.left(eq).trimmed() != u"Icon")
            continue;
        // The first Icon of the group decides.
        const QString value = unescaped(line.mid(eq + 1).trimmed()).trimmed();
        if (value.isEmpty())
            return std::nullopt;
        return value;
    }
    return std::nullopt;
}

std::optional<QString> DesktopEntry::iconOf(const QString& path) { return icon(readStart(path)); }

QString DesktopEntry::fallbackName(QStringView fileName)
{
    if (fileName.endsWith(u".desktop") && fileName.size() > 8)
        fileName.chop(8);
    return fileName.toString();
}

QString DesktopEntry::messagesLocale()
{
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
    if (stamp != 0) {
        QMutexLocker lock(&mutex);
        const auto it = cache.constFind(path);
        if (it != cache.cend() && it->stamp == stamp)
            return it->name;
    }

    QString name = localizedName(readStart(path), messagesLocale()).value_or(QString());
    if (name.isEmpty())
        name = fallbackName(QStringView(path).mid(path.lastIndexOf(u'/') + 1));

    if (stamp != 0) {
        QMutexLocker lock(&mutex);
        if (cache.size() >= maxCachedNames)
            cache.clear();
        cache.insert(path, {stamp, name});
    }
    return name;
}
