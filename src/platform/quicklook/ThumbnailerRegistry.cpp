/*
 * Turns the desktop's thumbnailer key files into commands that are ready to run. The first lookup
 * makes load() go through the folders once; each file passes through parse(), which undoes the
 * key-file escapes before splitting Exec and MimeType, and the usable entries stay in
 * m_thumbnailers in search order. A lookup then takes the first entry that lists the type and is
 * installed, and command() fills in its field codes. Whether a program is installed is checked
 * anew at each call, while the key files are not read again.
 */
#include "ThumbnailerRegistry.h"

#include "platform/files/OutsideFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeType>
#include <QSet>
#include <QStandardPaths>

namespace {
// Undoes the key-file escapes of a value: \s \n \t \r \\.
QString unescapeValue(const QString& raw)
{
    QString out;
    out.reserve(raw.size());
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const QChar c = raw.at(i);
        // A backslash that ends the value has nothing to escape and is kept as it is.
        if (c != u'\\' || i + 1 >= raw.size()) {
            out.append(c);
            continue;
        }
        const QChar n = raw.at(++i);
        switch (n.unicode()) {
        case 's': out.append(u' '); break;
        case 'n': out.append(u'\n'); break;
        case 't': out.append(u'\t'); break;
        case 'r': out.append(u'\r'); break;
        case '\\': out.append(u'\\'); break;
        default:
            // Left for the Exec quoting rules (\" \` \$ inside quotes) or a
            // list separator (\;).
            out.append(u'\\');
            // Both characters stay, so the later pass still sees the escape: \$ reaches
            // splitExec() unchanged and becomes $ there, inside quotes.
            out.append(n);
        }
    }
    return out;
}

// Splits an already unescaped value at semicolons, trimming entries and leaving out blank ones;
// the last needs no semicolon after it. "image/png; ;a\;b;" gives "image/png" and "a;b".
QStringList splitList(const QString& value)
{
    QStringList out;
    QString cur;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c == u'\\' && i + 1 < value.size() && value.at(i + 1) == u';') {
            cur.append(u';');
            ++i;
        } else if (c == u';') {
            if (!cur.trimmed().isEmpty())
                out.append(cur.trimmed());
            cur.clear();
        } else {
            cur.append(c);
        }
    }
    if (!cur.trimmed().isEmpty())
        out.append(cur.trimmed());
    return out;
}

// An empty result means not found. A name with a slash must be an absolute path, so nothing is
// looked up relative to the current folder; a bare name is searched for in PATH.
QString findProgram(const QString& program)
{
    if (program.isEmpty())
        return {};
    if (program.contains(u'/')) {
        const QFileInfo fi(program);
        return fi.isAbsolute() && fi.isFile() && fi.isExecutable() ? fi.absoluteFilePath() : QString();
    }
    return QStandardPaths::findExecutable(program);
}
} // namespace

ThumbnailerRegistry::ThumbnailerRegistry(QStringList searchFolders) : m_folders(std::move(searchFolders)) {}

QStringList ThumbnailerRegistry::defaultSearchFolders()
{
    QStringList folders;
    QString home = qEnvironmentVariable("XDG_DATA_HOME");
    // A relative path counts as unset here, and relative entries of XDG_DATA_DIRS are skipped
    // below.
    if (home.isEmpty() || !QDir::isAbsolutePath(home))
        home = QDir::homePath() + QStringLiteral("/.local/share");
    folders.append(home + QStringLiteral("/thumbnailers"));
    QString dirs = qEnvironmentVariable("XDG_DATA_DIRS");
    if (dirs.trimmed().isEmpty())
        dirs = QStringLiteral("/usr/local/share:/usr/share");
    for (const QString& d : dirs.split(u':', Qt::SkipEmptyParts)) {
        if (!QDir::isAbsolutePath(d))
            continue;
        // Cleaned first, so that "/usr/share/" and "/usr/share" count as one folder, which keeps
        // its earliest place.
        const QString f = QDir::cleanPath(d) + QStringLiteral("/thumbnailers");
        if (!folders.contains(f))
            folders.append(f);
    }
    return folders;
}

// Reads the value in one pass. inArg is kept apart from cur because a quoted empty argument has no
// characters yet must be kept: foo "a b"c "" gives foo, a bc and an empty argument. Outside quotes
// a backslash is an ordinary character. An empty value gives an empty list, not a failure.
std::optional<QStringList> ThumbnailerRegistry::splitExec(const QString& exec)
{
    QStringList args;
    QString cur;
    bool inArg = false;
    bool quoted = false;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec.at(i);
        if (quoted) {
            if (c == u'"') {
                quoted = false;
            } else if (c == u'\\') {
                if (i + 1 >= exec.size())
                    return std::nullopt;
                const QChar n = exec.at(++i);
                // Inside quotes only these four characters may be escaped; another one makes the
                // whole value malformed.
                if (n != u'"' && n != u'`' && n != u'$' && n != u'\\')
                    return std::nullopt;
                cur.append(n);
            } else {
                cur.append(c);
            }
            continue;
        }
        if (c == u' ' || c == u'\t') {
            if (inArg) {
                args.append(cur);
                cur.clear();
                inArg = false;
            }
        } else if (c == u'"') {
            quoted = true;
            inArg = true;
        } else {
            cur.append(c);
            inArg = true;
        }
    }
    if (quoted)
        return std::nullopt;
    if (inArg)
        args.append(cur);
    return args;
}

// Lines outside the entry's group are skipped, and a key given twice takes its last value.
std::optional<ThumbnailerRegistry::Thumbnailer> ThumbnailerRegistry::parse(const QByteArray& contents,
                                                                           const QString& name)
{
    Thumbnailer t;
    t.name = name;
    bool inEntry = false;
    QString exec;
    for (const QByteArray& rawLine : contents.split('\n')) {
        const QString line = QString::fromUtf8(rawLine).trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[')) {
            inEntry = line == QLatin1String("[Thumbnailer Entry]");
            continue;
        }
        if (!inEntry)
            continue;
        const qsizetype eq = line.indexOf(u'=');
        // Skips lines with no "=" or with nothing before it. The split is at the first one, so a
        // value may hold more of them.
        if (eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed();
        const QString value = unescapeValue(line.mid(eq + 1).trimmed());
        if (key == QLatin1String("TryExec"))
            t.tryExec = value;
        else if (key == QLatin1String("Exec"))
            exec = value;
        else if (key == QLatin1String("MimeType"))
            t.mimeTypes = splitList(value);
    }
    auto args = splitExec(exec);
    // A missing Exec ends here too: it leaves exec empty, which splits into no arguments.
    if (!args || args->isEmpty() || t.mimeTypes.isEmpty())
        return std::nullopt;
    t.exec = *args;
    return t;
}

bool ThumbnailerRegistry::Thumbnailer::isInstalled() const
{
    if (exec.isEmpty() || findProgram(exec.first()).isEmpty())
        return false;
    return tryExec.isEmpty() || !findProgram(tryExec).isEmpty();
}

std::optional<std::pair<QString, QStringList>> ThumbnailerRegistry::Thumbnailer::command(const QString& uri,
                                                                                         const QString& inputPath,
                                                                                         const QString& outputPath,
                                                                                         int size) const
{
    if (exec.isEmpty())
        return std::nullopt;
    if (!tryExec.isEmpty() && findProgram(tryExec).isEmpty())
        return std::nullopt;
    // Resolved again rather than relying on an earlier isInstalled(), since the program may have
    // gone since then.
    const QString program = findProgram(exec.first());
    if (program.isEmpty())
        return std::nullopt;
    QStringList args;
    for (qsizetype a = 1; a < exec.size(); ++a) {
        const QString& tmpl = exec.at(a);
        QString out;
        bool dropped = false;
        for (qsizetype i = 0; i < tmpl.size(); ++i) {
            const QChar c = tmpl.at(i);
            // Codes are replaced after the split and inserted text is not scanned again, so a path
            // with spaces or a "%o" in it stays one unchanged argument. "--size=%s" with 256
            // becomes "--size=256"; a "%" at the very end is kept.
            if (c != u'%' || i + 1 >= tmpl.size()) {
                out.append(c);
                continue;
            }
            switch (tmpl.at(++i).unicode()) {
            case 'u': out.append(uri); break;
            case 'i': out.append(inputPath); break;
            case 'o': out.append(outputPath); break;
            case 's': out.append(QString::number(size)); break;
            case '%': out.append(u'%'); break;
            default: dropped = true; break;
            }
        }
        // An argument that was nothing but an unknown field code goes away.
        if (dropped && out.isEmpty())
            continue;
        // An argument written as "" is passed on empty, and "-x%c" is passed as "-x".
        args.append(out);
    }
    return std::make_pair(program, args);
}

void ThumbnailerRegistry::load() const
{
    if (m_loaded)
        return;
    // Set before reading, so a search that finds nothing is not repeated either. Key files added
    // later are seen only by a new registry.
    m_loaded = true;
    QSet<QString> seen;
    for (const QString& folder : m_folders) {
        const QDir dir(folder);
        const QStringList names =
            dir.entryList({QStringLiteral("*.thumbnailer")}, QDir::Files | QDir::Readable, QDir::Name);
        for (const QString& n : names) {
            if (seen.contains(n))
                continue;
            // Noted before the file is read, so one that fails to read or parse still hides its
            // namesakes in later folders.
            seen.insert(n);
            const OutsideFile::Result f = OutsideFile::read(dir.filePath(n), 64 * 1024);
            if (!f.ok())
                continue;
            if (auto t = parse(f.bytes, n))
                m_thumbnailers.append(*t);
        }
    }
}

const QList<ThumbnailerRegistry::Thumbnailer>& ThumbnailerRegistry::thumbnailers() const
{
    load();
    return m_thumbnailers;
}

std::optional<ThumbnailerRegistry::Thumbnailer> ThumbnailerRegistry::thumbnailerFor(const QString& mimeName) const
{
    for (const Thumbnailer& t : thumbnailers()) {
        // The type is compared first because isInstalled() has to look on disk.
        if (t.mimeTypes.contains(mimeName) && t.isInstalled())
            return t;
    }
    return std::nullopt;
}

std::optional<ThumbnailerRegistry::Thumbnailer> ThumbnailerRegistry::thumbnailerFor(const QMimeType& mime) const
{
    if (!mime.isValid())
        return std::nullopt;
    QStringList names{mime.name()};
    names += mime.aliases();
    // Thumbnailers are the outer loop so that their order decides: an earlier one listing only an
    // alias wins over a later one listing the main name.
    for (const Thumbnailer& t : thumbnailers()) {
        for (const QString& n : names) {
            if (t.mimeTypes.contains(n) && t.isInstalled())
                return t;
        }
    }
    return std::nullopt;
}
