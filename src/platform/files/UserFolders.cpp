#include "UserFolders.h"

#include "platform/concurrency/BackgroundWork.h"
#include "platform/concurrency/StartWaits.h"
#include "platform/files/OutsideFile.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QStringDecoder>
#include <QThread>

#include <condition_variable>
#include <mutex>
#include <optional>

#include <sys/stat.h>

namespace UserFolders {

namespace {

QString configHome()
{
    const QString set = qEnvironmentVariable("XDG_CONFIG_HOME");
    return QDir::isAbsolutePath(set) ? set : QDir::homePath() + QStringLiteral("/.config");
}

QString fileName() { return configHome() + QStringLiteral("/user-dirs.dirs"); }

// What is at the path: a changed file is read again.
struct Identity {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};
    bool operator==(const Identity& o) const
    {
        return exists == o.exists && device == o.device && inode == o.inode && size == o.size
            && modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec
            && changed.tv_sec == o.changed.tv_sec && changed.tv_nsec == o.changed.tv_nsec;
    }
};

Identity identityOf(const QString& file)
{
    struct stat st {};
    if (::stat(QFile::encodeName(file).constData(), &st) != 0)
        return {};
    return {true, st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
}

struct Read {
    QString file;
    Identity identity;
    QByteArray bytes;
};

Read readNow(const QString& file)
{
    Read read{file, identityOf(file), {}};
    OutsideFile::Result result = OutsideFile::read(file, kCap);
    if (result.ok())
        read.bytes = std::move(result.bytes);
    else if (result.status == OutsideFile::Status::NotRegular || result.status == OutsideFile::Status::TooLarge)
        qWarning().noquote() << QStringLiteral("User folders: %1 is not a regular file of at most %2 KB; the "
                                               "folders have their usual names")
                                    .arg(file)
                                    .arg(kCap / 1024);
    return read;
}

struct State {
    std::mutex mutex;
    std::condition_variable done;
    std::optional<Read> read;
    // The file prepare() is reading on the disk pool, and until when a caller
    // waits for it: one wait for all callers, counted from the start, so a
    // read that has not come does not hold every later caller again.
    QString reading;
    std::chrono::steady_clock::time_point waitEnds;
    // When the window's thread last had the file looked at again.
    std::chrono::steady_clock::time_point checked;
};

State& state()
{
    static State s;
    return s;
}

// Owns the read prepare() starts, and the looks the window's thread has
// taken later; ends with the application object.
class Reader : public QObject {
public:
    explicit Reader(QObject* parent) : QObject(parent) {}
    Background::WorkGroup work{Background::quitWait};
};

QPointer<Reader>& reader()
{
    static QPointer<Reader> r;
    return r;
}

// How often the window's thread has the file looked at again, on the disk
// pool (it looks at no file itself): a change shows at the next question
// after the look.
constexpr std::chrono::milliseconds kCheckEvery{1000};

// On the disk pool: reads the file again when it changed since it was read.
void checkAgain(const QString& file)
{
    const Identity now = identityOf(file);
    {
        std::lock_guard l(state().mutex);
        if (state().read && state().read->file == file && state().read->identity == now)
            return;
    }
    Read read = readNow(file);
    std::lock_guard l(state().mutex);
    state().read = std::move(read);
}

bool onWindowThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

const char* keyOf(Folder folder)
{
    switch (folder) {
    case Folder::desktop: return "DESKTOP";
    case Folder::documents: return "DOCUMENTS";
    case Folder::downloads: return "DOWNLOAD";
    case Folder::pictures: return "PICTURES";
    case Folder::videos: return "VIDEOS";
    case Folder::music: return "MUSIC";
    }
    return "";
}

QString usualName(Folder folder)
{
    switch (folder) {
    case Folder::desktop: return QStringLiteral("Desktop");
    case Folder::documents: return QStringLiteral("Documents");
    case Folder::downloads: return QStringLiteral("Downloads");
    case Folder::pictures: return QStringLiteral("Pictures");
    case Folder::videos: return QStringLiteral("Videos");
    case Folder::music: return QStringLiteral("Music");
    }
    return {};
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The folder a line names for `key`, by the file's own rule: its value is
// "$HOME/…" (or "$HOME") or an absolute path, in double quotes (or none), a
// backslash standing for the character after it. Nothing for a line of
// another key, and for any other value: a relative path (an empty one too),
// another variable ("$HOMEWORK/x"), a name that is not UTF-8 (the program
// could not name that folder, only a mangled one).
std::optional<QString> entryValue(QByteArrayView line, const QByteArray& key, const QString& home)
{
    if (line.endsWith('\r'))
        line.chop(1);
    while (!line.isEmpty() && isBlank(line.front()))
        line = line.sliced(1);
    if (!line.startsWith(key))
        return std::nullopt;
    line = line.sliced(key.size());
    while (!line.isEmpty() && isBlank(line.front()))
        line = line.sliced(1);
    if (!line.startsWith('='))
        return std::nullopt;
    line = line.sliced(1);
    while (!line.isEmpty() && isBlank(line.front()))
        line = line.sliced(1);
    const bool quoted = line.startsWith('"');
    QByteArray value;
    bool closed = !quoted;
    for (qsizetype i = quoted ? 1 : 0; i < line.size(); ++i) {
        const char c = line.at(i);
        if (quoted && c == '"') {
            closed = true;
            break;
        }
        if (c == '\\' && i + 1 < line.size())
            value += line.at(++i);
        else
            value += c;
    }
    if (!quoted)
        while (!value.isEmpty() && isBlank(value.back()))
            value.chop(1);
    if (!closed || value.contains('\0'))
        return std::nullopt;
    QByteArray rest;
    const bool inHome = value == "$HOME" || value.startsWith("$HOME/");
    if (inHome)
        rest = value.mid(5);
    else if (value.startsWith('/'))
        rest = value;
    else
        return std::nullopt;
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString path = utf8(rest);
    if (utf8.hasError())
        return std::nullopt;
    if (inHome)
        path.prepend(home);
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    return path;
}

} // namespace

void prepare()
{
    if (!QCoreApplication::instance())
        return;
    const QString file = fileName();
    {
        std::lock_guard l(state().mutex);
        if (!state().reading.isEmpty() || (state().read && state().read->file == file))
            return;
        state().reading = file;
        state().waitEnds = StartWaits::until(kWait);
        state().checked = std::chrono::steady_clock::now();
    }
    if (!reader())
        reader() = new Reader(QCoreApplication::instance());
    // Ahead of the pictures and listings queued at start: the window waits
    // for it.
    reader()->work.run(
        Background::Pool::disk,
        [file] {
            Read read = readNow(file);
            std::lock_guard l(state().mutex);
            state().read = std::move(read);
            state().reading.clear();
            state().done.notify_all();
        },
        Background::Priority::high);
}

QString path(Folder folder)
{
    const QString file = fileName();
    QByteArray bytes;
    {
        std::unique_lock l(state().mutex);
        if (state().reading == file)
            state().done.wait_until(l, state().waitEnds, [&] { return state().reading != file; });
        if (state().reading == file) {
            // Still being read: its file system does not answer.
            l.unlock();
            return pathIn({}, folder, QDir::homePath());
        }
        if (state().read && state().read->file == file && onWindowThread() && reader()) {
            // The window's thread takes what was read, and has the file
            // looked at again on the disk pool now and then.
            bytes = state().read->bytes;
            const auto now = std::chrono::steady_clock::now();
            if (now - state().checked >= kCheckEvery) {
                state().checked = now;
                l.unlock();
                reader()->work.run(Background::Pool::disk, [file] { checkAgain(file); });
            }
            return pathIn(bytes, folder, QDir::homePath());
        }
        l.unlock();
        const Identity now = identityOf(file);
        l.lock();
        if (state().read && state().read->file == file && state().read->identity == now) {
            bytes = state().read->bytes;
        } else {
            l.unlock();
            Read read = readNow(file);
            bytes = read.bytes;
            l.lock();
            state().read = std::move(read);
        }
    }
    return pathIn(bytes, folder, QDir::homePath());
}

QString pathIn(const QByteArray& file, Folder folder, const QString& home)
{
    // Lines like XDG_DESKTOP_DIR="$HOME/Desktop"; the last that names a
    // folder counts.
    const QByteArray key = QByteArray("XDG_") + keyOf(folder) + "_DIR";
    QString found;
    for (const QByteArray& line : file.split('\n'))
        if (const std::optional<QString> named = entryValue(line, key, home))
            found = *named;
    return found.isEmpty() ? home + u'/' + usualName(folder) : found;
}

} // namespace UserFolders
