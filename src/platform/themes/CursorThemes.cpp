#include "CursorThemes.h"

#include "platform/concurrency/BackgroundWork.h"
#include "platform/files/OutsideFile.h"
#include "platform/quicklook/ThumbnailScratch.h"
#include "platform/themes/CursorFile.h"
#include "platform/themes/CursorShapes.h"
#include "platform/themes/IconThemeFolders.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QSet>
#include <QSysInfo>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace CursorThemes {

QStringList inherited(const QByteArray& index)
{
    // The libraries read the file with fgets into 8192 bytes: a longer line
    // comes in pieces, each looked at as a line.
    constexpr qsizetype kLine = 8191;
    const auto white = [](char c) { return c == ' ' || c == '\t' || c == '\n'; };
    const auto separator = [&](char c) { return c == ';' || c == ',' || c == ':' || white(c); };
    for (const QByteArray& whole : index.split('\n'))
        for (qsizetype at = 0; at == 0 || at < whole.size(); at += kLine) {
            const QByteArray line = whole.mid(at, kLine);
            if (!line.startsWith("Inherits"))
                continue;
            qsizetype i = 8;
            while (i < line.size() && line[i] == ' ')
                ++i;
            if (i >= line.size() || line[i] != '=')
                continue;
            QStringList names;
            for (++i; i < line.size();) {
                while (i < line.size() && separator(line[i]))
                    ++i;
                const qsizetype start = i;
                while (i < line.size() && !separator(line[i]))
                    ++i;
                if (i > start)
                    names.append(QFile::decodeName(line.mid(start, i - start)));
            }
            // An empty list names the folder itself.
            return names.isEmpty() ? QStringList{QString()} : names;
        }
    return {};
}

QString themeFolder(const QString& folder, const QString& theme)
{
    qsizetype slashes = 0;
    while (slashes < theme.size() && theme[slashes] == u'/')
        ++slashes;
    return (folder.endsWith(u'/') ? folder : folder + u'/') + theme.mid(slashes);
}

QString themeName(const QByteArray& value)
{
    const qsizetype colon = value.indexOf(':');
    return QFile::decodeName(colon < 0 ? value : value.left(colon));
}

namespace {

// How closely a resource entry's name matches "Xcursor.theme" (whose classes
// are "Program.Name", as X asks for it), level by level, by X's rules: a
// component that matches beats one that skips the level, a name beats a
// class beats "?", a tight binding beats a loose one. None when it does not
// match.
std::optional<std::array<int, 2>> closeness(const QByteArray& spec)
{
    struct Component {
        bool loose = false;
        QByteArray text;
    };
    QList<Component> components;
    bool loose = false;
    QByteArray text;
    for (const char c : spec + '.') {
        if (c != '.' && c != '*') {
            text += c;
            continue;
        }
        if (!text.isEmpty()) {
            components.append({loose, text});
            text.clear();
            loose = false;
        }
        loose = loose || c == '*';
    }
    const auto kind = [](const QByteArray& component, const char* name, const char* className) {
        return component == name ? 3 : component == className ? 2 : component == "?" ? 1 : -1;
    };
    const auto level = [](int matched, bool isLoose) { return matched * 2 + (isLoose ? 0 : 1); };
    if (components.size() == 2) {
        const int first = kind(components[0].text, "Xcursor", "Program");
        const int second = kind(components[1].text, "theme", "Name");
        if (first < 0 || second < 0)
            return std::nullopt;
        return std::array<int, 2>{level(first, components[0].loose), level(second, components[1].loose)};
    }
    // "*theme": the first level skipped.
    if (components.size() == 1 && components[0].loose) {
        const int second = kind(components[0].text, "theme", "Name");
        if (second < 0)
            return std::nullopt;
        return std::array<int, 2>{0, level(second, true)};
    }
    return std::nullopt;
}

} // namespace

QString resourceTheme(const QByteArray& resources)
{
    QByteArray joined = resources;
    // A backslash at a line's end continues it.
    joined.replace("\\\n", "");
    std::optional<std::array<int, 2>> best;
    QByteArray value;
    for (const QByteArray& line : joined.split('\n')) {
        const QByteArray trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith('!') || trimmed.startsWith('#'))
            continue;
        const qsizetype colon = trimmed.indexOf(':');
        if (colon <= 0)
            continue;
        QByteArray spec = trimmed.left(colon);
        spec.replace(' ', "").replace('\t', "");
        const std::optional<std::array<int, 2>> close = closeness(spec);
        if (!close || (best && *close < *best))
            continue;
        best = close;
        value = trimmed.mid(colon + 1).trimmed();
    }
    return QFile::decodeName(value);
}

QStringList searchOrder(const QStringList& folders, const QString& theme, QStringList* reasons)
{
    QStringList order;
    QSet<QString> visited;
    // Every theme is looked at once: a library would go round a loop of
    // themes inheriting each other until its stack ran out.
    const std::function<void(const QString&)> visit = [&](const QString& name) {
        if (visited.contains(name) || visited.size() >= kMaxThemes)
            return;
        visited.insert(name);
        QStringList inherits;
        bool found = false;
        for (const QString& folder : folders) {
            const QString dir = themeFolder(folder, name);
            if (!order.contains(dir))
                order.append(dir);
            if (found)
                continue;
            const QString index = dir + QStringLiteral("/index.theme");
            const OutsideFile::Result read = OutsideFile::read(index, IconThemeFolders::kIndexCap);
            if (read.status == OutsideFile::Status::NotRegular || read.status == OutsideFile::Status::TooLarge)
                reasons->append(QStringLiteral("%1 is not a regular file of at most %2 MB; read as no index")
                                    .arg(index)
                                    .arg(IconThemeFolders::kIndexCap / (1024 * 1024)));
            if (!read.ok())
                continue;
            inherits = inherited(read.bytes);
            found = !inherits.isEmpty();
        }
        for (const QString& next : inherits)
            visit(next);
    };
    // The X library's own cursors, which no folder holds.
    if (theme == QLatin1String("core"))
        return order;
    if (!theme.isEmpty())
        visit(theme);
    visit(QStringLiteral("default"));
    return order;
}

namespace {

bool writeNew(const QByteArray& path, const QByteArray& bytes)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (n <= 0)
            break;
        written += n;
    }
    return ::close(fd) == 0 && written == bytes.size();
}

// Puts `bytes` (or, when `linkTo` is given, a link to that file) at `target`
// by way of `passing`, so that the library never reads it half written.
bool place(const QByteArray& passing, const QByteArray& target, const QByteArray& bytes, const QByteArray& linkTo)
{
    ::unlink(passing.constData());
    const bool made =
        linkTo.isEmpty() ? writeNew(passing, bytes) : ::link(linkTo.constData(), passing.constData()) == 0;
    if (made && ::rename(passing.constData(), target.constData()) == 0)
        return true;
    ::unlink(passing.constData());
    return false;
}

} // namespace

bool makeFolder(const QString& into)
{
    const QByteArray cursors = QFile::encodeName(into + QStringLiteral("/cursors"));
    const QByteArray incoming = QFile::encodeName(into + QStringLiteral("/.incoming"));
    // Each is made here or was made here before: a folder of this user's,
    // never a link, so that nothing is written or removed elsewhere.
    for (const QByteArray& dir : {QFile::encodeName(into), incoming, cursors}) {
        if (::mkdir(dir.constData(), 0700) != 0 && errno != EEXIST)
            return false;
        struct stat st {};
        if (::lstat(dir.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
            return false;
    }
    bool complete = true;
    for (int shape = 0; shape < CursorShapes::kCount; ++shape) {
        const QByteArray name = QFile::encodeName(CursorShapes::names(shape).constFirst());
        struct stat st {};
        if (::lstat((cursors + '/' + name).constData(), &st) != 0)
            complete = place(incoming + '/' + name, cursors + '/' + name, CursorShapes::drawn(shape), {}) && complete;
    }
    return complete;
}

Copied copy(const QStringList& folders, const QString& theme, const QString& into, std::stop_token stop)
{
    Copied copied;
    const QByteArray cursors = QFile::encodeName(into + QStringLiteral("/cursors"));
    const QByteArray incoming = QFile::encodeName(into + QStringLiteral("/.incoming"));
    if (!makeFolder(into))
        return copied;
    QStringList asked;
    for (int shape = 0; shape < CursorShapes::kCount; ++shape)
        asked += CursorShapes::names(shape);
    // A file reached by several names (installed themes link most of their
    // names to a few files) is read and copied once, and linked to.
    QHash<QPair<dev_t, ino_t>, QByteArray> copies;
    QSet<QString> taken;
    for (const QString& dir : searchOrder(folders, theme, &copied.reasons)) {
        const QString from = dir + QStringLiteral("/cursors");
        for (const QString& name : asked) {
            if (stop.stop_requested())
                return copied;
            if (taken.contains(name))
                continue;
            const QString file = from + u'/' + name;
            struct stat st {};
            if (::stat(QFile::encodeName(file).constData(), &st) != 0)
                continue;
            const QByteArray target = cursors + '/' + QFile::encodeName(name);
            const QByteArray passing = incoming + '/' + QFile::encodeName(name);
            if (const auto seen = copies.constFind({st.st_dev, st.st_ino}); seen != copies.cend()) {
                if (::link(seen->constData(), passing.constData()) == 0
                    && ::rename(passing.constData(), target.constData()) == 0) {
                    taken.insert(name);
                    ++copied.files;
                }
                continue;
            }
            // What is read is what is written: a sparse file counts its
            // length, however little of the disk it takes, and none is read
            // past what the copies may still take.
            const qint64 room = kMaxCopied - copied.bytes;
            const OutsideFile::Result read = OutsideFile::read(file, std::min(CursorFile::kCap, room));
            if (!read.ok()) {
                if (read.status == OutsideFile::Status::TooLarge && room < CursorFile::kCap)
                    copied.reasons.append(QStringLiteral("%1 is left out: the copies would take more than %2 MB")
                                              .arg(file)
                                              .arg(kMaxCopied / (1024 * 1024)));
                else if (read.status == OutsideFile::Status::NotRegular || read.status == OutsideFile::Status::TooLarge)
                    copied.reasons.append(QStringLiteral("%1 is not a regular file of at most %2 MB")
                                              .arg(file)
                                              .arg(CursorFile::kCap / (1024 * 1024)));
                continue;
            }
            if (const QString problem = CursorFile::problem(read.bytes); !problem.isEmpty()) {
                copied.reasons.append(QStringLiteral("%1 is left out: %2").arg(file, problem));
                continue;
            }
            if (!writeNew(passing, read.bytes)) {
                ::unlink(passing.constData());
                continue;
            }
            // The library's own reader reads the copy, whole, before the
            // library is given it.
            if (!CursorFile::libraryReads(QFile::decodeName(passing))) {
                ::unlink(passing.constData());
                copied.reasons.append(QStringLiteral("%1 is left out: the cursor library does not read it").arg(file));
                continue;
            }
            if (::rename(passing.constData(), target.constData()) != 0) {
                ::unlink(passing.constData());
                continue;
            }
            copied.bytes += read.bytes.size();
            copies.insert({st.st_dev, st.st_ino}, target);
            taken.insert(name);
            ++copied.files;
        }
    }
    // A shape the theme has none of the names of shows its cursor of the
    // nearest shape (over the drawn one), else keeps the drawn one.
    const auto firstTaken = [&taken](const QStringList& names) {
        for (const QString& name : names)
            if (taken.contains(name))
                return name;
        return QString();
    };
    for (int shape = 0; shape < CursorShapes::kCount; ++shape) {
        const QStringList names = CursorShapes::names(shape);
        if (!firstTaken(names).isEmpty())
            continue;
        for (const int near : CursorShapes::nearest(shape))
            if (const QString source = firstTaken(CursorShapes::names(near)); !source.isEmpty()) {
                const QByteArray name = QFile::encodeName(names.constFirst());
                place(incoming + '/' + name, cursors + '/' + name, {}, cursors + '/' + QFile::encodeName(source));
                break;
            }
    }
    ::rmdir(incoming.constData());
    return copied;
}

namespace {

// The X server's resources (RESOURCE_MANAGER on the first screen's root, as
// the X library reads them when it connects); none off X11 or when it has
// none.
std::optional<QByteArray> serverResources()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection())
        return std::nullopt;
    xcb_connection_t* connection = x11->connection();
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    if (!screen)
        return std::nullopt;
    // At most 1 MB (in words of four bytes).
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection,
        xcb_get_property(connection, 0, screen->root, XCB_ATOM_RESOURCE_MANAGER, XCB_ATOM_STRING, 0, 256 * 1024),
        nullptr);
    if (!reply)
        return std::nullopt;
    std::optional<QByteArray> resources;
    if (reply->type != XCB_NONE)
        resources =
            QByteArray(static_cast<const char*>(xcb_get_property_value(reply)), xcb_get_property_value_length(reply));
    std::free(reply);
    return resources;
}

// The theme the cursor libraries would show: XCURSOR_THEME's, else on X11
// the X resources' (the server's or ~/.Xdefaults, then XENVIRONMENT's file
// or ~/.Xdefaults-<host>, each read as an outside file).
QString askedTheme(const QByteArray& variable, bool x11, const std::optional<QByteArray>& server)
{
    if (!variable.isEmpty() || !x11)
        return themeName(variable);
    constexpr qint64 kResourcesCap = 1024 * 1024;
    const auto fileOf = [](const QString& path) {
        const OutsideFile::Result read = OutsideFile::read(path, kResourcesCap);
        return read.ok() ? read.bytes : QByteArray();
    };
    QByteArray resources = server ? *server : fileOf(QDir::homePath() + QStringLiteral("/.Xdefaults"));
    const QString environment = qEnvironmentVariable("XENVIRONMENT");
    resources += '\n';
    resources += fileOf(!environment.isEmpty()
                            ? environment
                            : QDir::homePath() + QStringLiteral("/.Xdefaults-") + QSysInfo::machineHostName());
    return themeName(QFile::encodeName(resourceTheme(resources)));
}

// "~/x" as the cursor libraries read it: under $HOME.
QString expandedHome(const QString& folder)
{
    if (folder == QLatin1String("~") || folder.startsWith(QLatin1String("~/")))
        return QDir::homePath() + folder.mid(1);
    return folder;
}

// What pointLibraries() kept and made.
struct Pointed {
    bool done = false;
    QByteArray path;
    QByteArray theme;
    // The descriptor XCURSOR_PATH names; -1 when none could be made.
    int descriptor = -1;
};

Pointed& pointed()
{
    static Pointed p;
    return p;
}

struct Copies {
    std::mutex mutex;
    std::condition_variable changed;
    // The folder of copies, held for as long as the process runs.
    std::unique_ptr<ThumbnailScratch::RunFolder> folder;
    // The folder holds a cursor of every shape, or could not be made.
    bool settled = false;
    // The window stopped waiting for it: the libraries are not pointed at
    // it, and nothing more is copied.
    bool givenUp = false;
};

void logReasons(const Copied& copied)
{
    constexpr qsizetype kShown = 5;
    for (const QString& reason : copied.reasons.mid(0, kShown))
        qWarning().noquote() << QStringLiteral("Cursors: %1").arg(reason);
    if (copied.reasons.size() > kShown)
        qWarning().noquote() << QStringLiteral("Cursors: %1 more files of the cursor theme left out")
                                    .arg(copied.reasons.size() - kShown);
}

} // namespace

QStringList cursorFolders(const QByteArray& path)
{
    // Without XCURSOR_PATH: the X cursor library's folders and the Wayland
    // one's, which adds the user's data folder and two of its own.
    static const char* const kDefault = "~/.local/share/icons:~/.icons:/usr/share/icons:/usr/share/pixmaps:"
                                        "~/.cursors:/usr/share/cursors/xorg-x11:/usr/X11R6/lib/X11/icons";
    QStringList folders;
    for (const QString& folder : QFile::decodeName(path.isEmpty() ? QByteArray(kDefault) : path).split(u':'))
        if (!folder.isEmpty() && !folders.contains(expandedHome(folder)))
            folders.append(expandedHome(folder));
    return folders;
}

void pointLibraries()
{
    Pointed& p = pointed();
    if (p.done)
        return;
    p.done = true;
    p.path = qgetenv("XCURSOR_PATH");
    p.theme = qgetenv("XCURSOR_THEME");
    // A descriptor that is no folder: a path through it leads nowhere, ".."
    // included, until the folder of copies takes its number.
    p.descriptor = ::eventfd(0, EFD_CLOEXEC);
    // A folder that cannot exist where there is no descriptor: a name with
    // ".." cannot lead out of it either.
    qputenv("XCURSOR_PATH",
            p.descriptor >= 0 ? "/proc/self/fd/" + QByteArray::number(p.descriptor) : "/proc/selvane-no-cursors");
    qputenv("XCURSOR_THEME", kOwnTheme);
}

void useCopies(std::chrono::milliseconds wait)
{
    static std::shared_ptr<Copies> copies;
    const Pointed& p = pointed();
    if (copies || !p.done || p.descriptor < 0)
        return;
    copies = std::make_shared<Copies>();
    const QStringList folders = cursorFolders(p.path);
    const QByteArray variable = p.theme;
    const bool x11 = QGuiApplication::platformName() == QLatin1String("xcb");
    const std::optional<QByteArray> server = x11 && variable.isEmpty() ? serverResources() : std::nullopt;
    // The copying goes on after the window shows, for as long as it takes;
    // a hung file system holds up a pool thread, never the application's end.
    static auto* work = new Background::WorkGroup(std::chrono::milliseconds(0));
    work->run(
        Background::Pool::disk,
        [copies = copies, folders, variable, x11, server](std::stop_token stop) {
            auto folder = ThumbnailScratch::shared().runFolder();
            const QString into = folder ? folder->filePath(QString::fromLatin1(kOwnTheme)) : QString();
            // Every shape has a cursor before the libraries are pointed here.
            const bool made = !into.isEmpty() && makeFolder(into);
            {
                std::lock_guard l(copies->mutex);
                if (made && !copies->givenUp)
                    copies->folder = std::move(folder);
                copies->settled = true;
                copies->changed.notify_all();
                if (!copies->folder)
                    return;
            }
            const QString theme = askedTheme(variable, x11, server);
            logReasons(copy(folders, theme, into, stop));
        },
        Background::Priority::high);
    std::unique_lock l(copies->mutex);
    copies->changed.wait_for(l, wait, [&] { return copies->settled; });
    if (copies->folder) {
        // The descriptor's number becomes the folder at once: a library
        // never sees it half made.
        if (::dup3(copies->folder->fd(), p.descriptor, O_CLOEXEC) >= 0)
            return;
        qWarning().noquote() << QStringLiteral("Cursors: the folder of cursors could not be used; the X server's own "
                                               "cursors are shown");
    } else {
        qWarning().noquote() << QStringLiteral("Cursors: the folder of cursors could not be made%1; the X server's "
                                               "own cursors are shown")
                                    .arg(
                                        copies->settled
                                            ? QString()
                                            : QStringLiteral(" within %1 s")
                                                  .arg(std::chrono::duration_cast<std::chrono::seconds>(wait).count()));
    }
    copies->givenUp = true;
    copies->folder.reset();
}

} // namespace CursorThemes
