#pragma once

#include "platform/hooks/StaticHook.h"

#include <QByteArray>
#include <QString>

#include <string>
#include <vector>

// A folder of the user's own, made new (mode 0700, a random name) in a given
// folder, and removed with the object or by remove(). It is removed through the
// descriptor held since it was made, never by its path: what is inside goes by
// `openat`/`unlinkat` without following a link (a link is removed itself, never
// what it points to) nor entering a folder mounted inside it, and its name goes
// only while it still is that folder; a link put in its place is removed as a
// link.
class PrivateFolder {
public:
    // Makes "<prefix>XXXXXX" in the folder `parent`.
    PrivateFolder(const QString& parent, const QByteArray& prefix);
    // Makes it in the folder open as `parentFd`, whose path is `parentPath`.
    PrivateFolder(int parentFd, const QString& parentPath, const QByteArray& prefix);
    ~PrivateFolder();
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;

    bool isValid() const { return m_fd >= 0; }
    // The folder's path; empty when it could not be made.
    const QString& path() const { return m_path; }
    // `name` in the folder; empty when it could not be made.
    QString filePath(const QString& name) const { return m_path.isEmpty() ? QString() : m_path + u'/' + name; }
    // The folder, open for as long as the object lives.
    int fd() const { return m_fd; }

    // Removes the folder now; the object is then no longer valid.
    void remove();

private:
    void make(const QString& parentPath, const QByteArray& prefix);

    int m_parentFd = -1;
    int m_fd = -1;
    QByteArray m_name;
    QString m_path;
};

struct statx;

namespace FolderRemoval {

// How the mount a folder is reached through is asked: statx with
// STATX_MNT_ID. A kernel before 5.8, or a seccomp filter, answers without the
// mount id; a folder's mount is then told by its device number and the mount
// table (a folder on the same device that is a mount point of the table is
// another mount). Tests put in a call that answers so.
using StatxCall = int (*)(int dirFd, const char* path, int flags, unsigned int mask, struct statx* into);
extern StaticHook<StatxCall> statxCall;

// Whether the folder at `path` (as the kernel names an open folder) is a
// mount point in `mountTable` (the text of /proc/self/mountinfo).
bool isMountPoint(const QByteArray& mountTable, const QByteArray& path);

// The names in the open folder `fd`, "." and ".." left out.
std::vector<std::string> entriesOf(int fd);

// Removes the entry `name` of the open folder `parentFd`, with everything in
// it when it is a folder. A file or a link is removed itself; a folder is
// opened without following a link, checked to be the one looked at, and never
// left for another file system or mount (a bind mount of a folder on the same
// file system is one): a folder mounted there stays, with what is in it, and
// the log names it. Whether it is gone.
bool removeAt(int parentFd, const char* name);

// Removes the folder `name` of `parentFd` that `fd` is open on: its contents
// through `fd`, then the name when it still is that folder; a link found in
// its place is removed as a link. Nothing goes when `fd` is on another mount
// than `parentFd`. Whether the name is gone.
bool removeOpenFolder(int parentFd, const QByteArray& name, int fd);

} // namespace FolderRemoval
