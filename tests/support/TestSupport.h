#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QTemporaryDir>

#include <optional>
#include <source_location>
#include <utility>

struct statx;

namespace TestSupport {
// A temporary folder, as QTemporaryDir, removed with all it holds, names that
// are no text included (those QTemporaryDir leaves behind).
class TemporaryDir : public QTemporaryDir {
public:
    using QTemporaryDir::QTemporaryDir;
    ~TemporaryDir();
    TemporaryDir(const TemporaryDir&) = delete;
    TemporaryDir& operator=(const TemporaryDir&) = delete;
};

// Writes a file (making its folders) and returns its path.
QString writeFile(const QString& path, const QByteArray& contents = {});
// Writes a file that arrives strictly after `previous`: its birth time (else
// its status-change time) is a later millisecond, the resolution the library
// keeps. Files written one after the other often share a millisecond, or a
// whole tick of a coarse file system clock. Empty `previous` writes at once.
QString writeFileAfter(const QString& previous, const QString& path, const QByteArray& contents = {});
// Sets a file's modification and access times (seconds since the epoch).
bool setTimes(const QString& path, qint64 secsSinceEpoch);
// Whether the process is gone, or a zombie nobody has reaped yet (or is
// reaping).
bool processGone(qint64 pid);
// statx as Linux before 5.8 (or a seccomp filter in front of it) answers:
// everything but the mount id (for FolderRemoval::statxCall).
int statxWithoutMountId(int dirFd, const char* path, int flags, unsigned int mask, struct statx* into);

// Drops the offscreen platform's "This plugin does not support
// propagateSizeHints()", which it warns of for every window shown and which
// says nothing of the test; every other message goes on to the handler that
// was there (QtTest's). Call it in initTestCase, once QtTest's handler is in
// place.
void dropSizeHintWarnings();

// For a test function that needs a process of its own, since what it checks
// lasts for the process once done (a thread's first parse, a stop made as at
// quit): true in the process made for it. Anywhere else it runs the function
// (and its data row) again there, in this program, and reports that run's
// failure as the function's own; false, and the function returns:
//     if (!TestSupport::inProcessOfItsOwn())
//         return;
bool inProcessOfItsOwn(const std::source_location& where = std::source_location::current());

// An environment variable set (or, with a null value, unset) for the scope;
// its value from before, or its absence, comes back when the scope ends.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const QByteArray& value);
    ~ScopedVariable();
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* m_name;
    std::optional<QByteArray> m_saved;
};
} // namespace TestSupport

#include "platform/defaults/UserDefaults.h"

// Private homes and settings.
//
// Every test that CTest runs starts with HOME and the XDG folders in an empty
// folder of its own under the build tree (tests/CMakeLists.txt names it, and
// the test support code empties and makes it before main). A test that needs a
// home it controls on top of that (a fixture library, standard folders that
// must not exist, no system data folder) makes a PrivateHome; a test that needs
// settings makes a PrivateDefaults. Neither ever touches the real user's files.
namespace TestSupport {

// A home of the test's own. While it lives, HOME and the XDG variables point
// into a fresh folder inside the current home, laid out as
//   .config  .local/share  .cache  .local/state   the XDG_*_HOME folders
//   runtime (mode 0700)                           XDG_RUNTIME_DIR
//   share                                         XDG_DATA_DIRS: no system data folder
// The standard user folders (Desktop, Downloads, …) are left to the test. When
// it goes, the variables get back their earlier values and the folder goes.
//
// A home of the `homeOnly` kind moves HOME alone and keeps the XDG folders: a
// test of process-wide state made once over those folders (the metadata index
// watches the recently-used list's folder from its first use on) gives each
// test function a fresh home under one such PrivateHome.
class PrivateHome {
public:
    enum class Variables { all, homeOnly };

    explicit PrivateHome(Variables variables = Variables::all);
    ~PrivateHome();
    PrivateHome(const PrivateHome&) = delete;
    PrivateHome& operator=(const PrivateHome&) = delete;

    bool isValid() const { return m_valid; }
    QString path() const { return m_folder.path(); }
    QString filePath(const QString& relative) const { return m_folder.filePath(relative); }

private:
    QTemporaryDir m_folder;
    QList<std::pair<const char*, std::optional<QByteArray>>> m_saved;
    bool m_valid = false;
};

struct TemporaryFolder {
    QTemporaryDir folder;
};

// A settings store of its own, in a temporary folder that lives as long as it.
// Another store over the same file (another process, a relaunch) is
// UserDefaults(filePath()).
class PrivateDefaults : private TemporaryFolder, public UserDefaults {
public:
    PrivateDefaults() : UserDefaults(folder.filePath(QStringLiteral("d.json"))) {}
};

} // namespace TestSupport
