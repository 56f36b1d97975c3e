#include "TestSupport.h"

#include "platform/workspace/Workspace.h"
#include "support/Deadline.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <iterator>
#include <span>
#include <system_error>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>

namespace TestSupport {

QString writeFile(const QString& path, const QByteArray& contents)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(contents);
    return path;
}

namespace {
// Birth time, else status-change time, in milliseconds as the library keeps
// it; 0 when unreadable.
qint64 arrival(const QString& path)
{
    struct statx sx {};
    if (::statx(AT_FDCWD, QFile::encodeName(path).constData(), 0, STATX_BTIME | STATX_CTIME, &sx) != 0)
        return 0;
    const struct statx_timestamp& t = (sx.stx_mask & STATX_BTIME) ? sx.stx_btime : sx.stx_ctime;
    return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}
} // namespace

QString writeFileAfter(const QString& previous, const QString& path, const QByteArray& contents)
{
    writeFile(path, contents);
    if (previous.isEmpty())
        return path;
    const qint64 before = arrival(previous);
    for (int attempt = 0; attempt < 200 && arrival(path) <= before; ++attempt) {
        struct timespec pause {
            0, 2000000
        };
        ::nanosleep(&pause, nullptr);
        QFile::remove(path);
        writeFile(path, contents);
    }
    return path;
}

bool setTimes(const QString& path, qint64 secs)
{
    struct timespec ts[2];
    ts[0].tv_sec = secs;
    ts[0].tv_nsec = 0;
    ts[1] = ts[0];
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), ts, 0) == 0;
}

int statxWithoutMountId(int dirFd, const char* path, int flags, unsigned int mask, struct statx* into)
{
    const int result = ::statx(dirFd, path, flags, mask & ~unsigned(STATX_MNT_ID), into);
    if (result == 0) {
        into->stx_mask &= ~unsigned(STATX_MNT_ID);
        into->stx_mnt_id = 0;
    }
    return result;
}

bool processGone(qint64 pid)
{
    if (::kill(pid_t(pid), 0) != 0)
        return errno == ESRCH;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray s = stat.readAll();
    // A zombie, or a process its parent is reaping at this moment: it is
    // shown as dead ("X") until its entry goes.
    const qsizetype paren = s.lastIndexOf(')');
    const QByteArray state = paren > 0 ? s.mid(paren + 2, 1) : QByteArray();
    return state == "Z" || state == "X" || state == "x";
}

namespace {

// The variables of a home and their folders inside it (nullptr: the home).
struct HomeFolder {
    const char* variable;
    const char* relative;
};
constexpr HomeFolder kHomeFolders[] = {
    {"HOME", nullptr},
    {"XDG_CONFIG_HOME", ".config"},
    {"XDG_DATA_HOME", ".local/share"},
    {"XDG_CACHE_HOME", ".cache"},
    {"XDG_STATE_HOME", ".local/state"},
    {"XDG_RUNTIME_DIR", "runtime"},
    {"XDG_DATA_DIRS", "share"},
};

} // namespace

PrivateHome::PrivateHome(Variables variables) : m_folder(QDir::homePath() + QStringLiteral("/home-XXXXXX"))
{
    if (!m_folder.isValid())
        return;
    const std::size_t count = variables == Variables::homeOnly ? 1 : std::size(kHomeFolders);
    for (const HomeFolder& f : std::span(kHomeFolders).first(count)) {
        const QString path = f.relative ? m_folder.filePath(QLatin1String(f.relative)) : m_folder.path();
        if (!QDir().mkpath(path))
            return;
        m_saved.append(
            {f.variable, qEnvironmentVariableIsSet(f.variable) ? std::optional(qgetenv(f.variable)) : std::nullopt});
        qputenv(f.variable, QFile::encodeName(path));
    }
    // A home of HOME alone has no runtime folder of its own.
    const QFile::Permissions owner = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
    m_valid = variables == Variables::homeOnly || QFile::setPermissions(filePath(QStringLiteral("runtime")), owner);
}

PrivateHome::~PrivateHome()
{
    for (const auto& [variable, value] : m_saved) {
        if (value)
            qputenv(variable, *value);
        else
            qunsetenv(variable);
    }
}

namespace {
QtMessageHandler g_handlerBefore = nullptr;

void dropSizeHints(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtWarningMsg && message == QLatin1String("This plugin does not support propagateSizeHints()"))
        return;
    if (g_handlerBefore)
        g_handlerBefore(type, context, message);
}
} // namespace

void dropSizeHintWarnings()
{
    const QtMessageHandler before = qInstallMessageHandler(dropSizeHints);
    if (before != dropSizeHints)
        g_handlerBefore = before;
}

ScopedVariable::ScopedVariable(const char* name, const QByteArray& value)
    : m_name(name), m_saved(qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt)
{
    if (value.isNull())
        qunsetenv(name);
    else
        qputenv(name, value);
}

ScopedVariable::~ScopedVariable()
{
    if (m_saved)
        qputenv(m_name, *m_saved);
    else
        qunsetenv(m_name);
}

bool inProcessOfItsOwn(const std::source_location& where)
{
    constexpr const char* variable = "SELVANE_TEST_ALONE";
    QString function = QString::fromLatin1(QTest::currentTestFunction());
    if (const char* tag = QTest::currentDataTag(); tag && *tag)
        function += u':' + QString::fromLocal8Bit(tag);
    if (qEnvironmentVariable(variable) == function)
        return true;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QLatin1String(variable), function);
    QProcess alone;
    alone.setProcessEnvironment(environment);
    alone.setProcessChannelMode(QProcess::MergedChannels);
    alone.start(QCoreApplication::applicationFilePath(), {function});
    const bool ended = alone.waitForFinished(kDeadlineMs);
    if (!ended) {
        alone.kill();
        alone.waitForFinished(kDeadlineMs);
    }
    if (!ended || alone.exitStatus() != QProcess::NormalExit || alone.exitCode() != 0)
        QTest::qFail(("in a process of its own:\n" + alone.readAll()).constData(), where.file_name(),
                     int(where.line()));
    return false;
}

} // namespace TestSupport

namespace {

namespace fs = std::filesystem;

// Removes a tree, first giving its owner access to every folder in it (a test
// may have left one unreadable).
bool removeTree(const fs::path& root)
{
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(root, ec)))
        return true;
    std::error_code ignored;
    fs::permissions(root, fs::perms::owner_all, fs::perm_options::add, ignored);
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (it->is_directory(ignored) && !it->is_symlink(ignored))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
    fs::remove_all(root, ec);
    return !ec;
}

} // namespace

TestSupport::TemporaryDir::~TemporaryDir()
{
    if (isValid() && autoRemove())
        removeTree(fs::path(QFile::encodeName(path()).toStdString()));
}

namespace {

[[noreturn]] void refuse(const char* what, const fs::path& path)
{
    std::fprintf(stderr, "test support: %s: %s\n", what, path.c_str());
    std::exit(1);
}

// A test that CTest starts has HOME and the XDG folders in its own folder under
// the build tree's test-home folder (tests/CMakeLists.txt). Before main, that
// folder is emptied and the folders the variables name are made, so that every
// run starts from an empty home: the first one in a fresh build folder, each
// one of a repeated run, one started alone. A process the test starts (the
// test itself again, say) inherits the home as it is. A test started without
// such a home (by hand, outside CTest) ends at once.
void makeFreshHome()
{
    constexpr const char* made = "SELVANE_TEST_HOME_MADE";
    const char* home = std::getenv("HOME");
    if (std::getenv(made))
        return;
    // Started by hand, a test would work in the user's own home, and some
    // empty the folders they use there (Downloads, say).
    if (!std::getenv("SELVANE_TEST") || !home || !*home)
        refuse("started without the home CTest gives a test (run it with `ctest -R '^name$'` in the build "
               "folder), not touching",
               home ? fs::path(home) : fs::path());
    ::setenv(made, "1", 1);
    std::error_code rootError, pathError, ec;
    const fs::path root = fs::weakly_canonical(fs::path(SELVANE_TEST_HOME_ROOT), rootError);
    const fs::path path = fs::weakly_canonical(fs::path(home), pathError);
    // Only ever a folder of the test-home folder is emptied.
    if (rootError || pathError || path.parent_path() != root || path.filename().empty())
        refuse("HOME is not a test home, not touching it", path);
    if (!removeTree(path))
        refuse("cannot empty the test home", path);
    for (const char* variable :
         {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR"}) {
        const char* value = std::getenv(variable);
        if (!value || !*value)
            continue;
        fs::create_directories(value, ec);
        if (ec)
            refuse("cannot make the test home's folder", value);
    }
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"))
        fs::permissions(runtime, fs::perms::owner_all, ec);
}

[[maybe_unused]] const bool freshHome = (makeFreshHome(), true);

// The test machine's installed applications decide nothing: every file has
// one, unless a test says otherwise (Workspace::setApplicationCheck).
[[maybe_unused]] const bool everyFileHasAnApplication =
    (Workspace::setApplicationCheck([](const QString&) { return true; }), true);

} // namespace
