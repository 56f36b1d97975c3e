#pragma once

// The children of the calling process, for the process supervisor and the
// application (both child subreapers: what a child leaves comes to them, and
// is ended in turn). No Qt, so that the supervisor is the C library alone.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace ProcessTree {

enum class Source {
    // The kernel's lists (/proc/self/task/<thread>/children); where the kernel
    // has none (built without them), the process table below.
    childrenLists,
    // Every process's parent, as /proc/<pid>/stat gives it.
    processTable,
};

namespace detail {

// Reads `path` whole into `buffer` (terminated); false when it cannot be
// opened, or is larger.
inline bool readSmall(const char* path, char* buffer, size_t size)
{
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    size_t used = 0;
    for (;;) {
        const ssize_t n = ::read(fd, buffer + used, size - 1 - used);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        used += size_t(n);
        if (used == size - 1)
            break;
    }
    ::close(fd);
    buffer[used] = '\0';
    return true;
}

// A name that is a whole positive number, else 0.
inline pid_t number(const char* name)
{
    if (*name < '1' || *name > '9')
        return 0;
    char* end = nullptr;
    const long value = std::strtol(name, &end, 10);
    return *end == '\0' && value > 0 ? pid_t(value) : 0;
}

// Calls `each` for every number in the open children list `fd`; a list too
// long for one buffer is read in pieces.
template <class Each>
void eachListed(int fd, Each& each)
{
    char buffer[4096];
    long pid = 0;
    bool inNumber = false;
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        for (ssize_t i = 0; i < n; ++i) {
            const char c = buffer[i];
            if (c >= '0' && c <= '9') {
                pid = pid * 10 + (c - '0');
                inNumber = true;
                continue;
            }
            if (inNumber && pid > 0)
                each(pid_t(pid));
            pid = 0;
            inNumber = false;
        }
    }
    if (inNumber && pid > 0)
        each(pid_t(pid));
}

// False when no thread's list could be opened: the kernel has none.
template <class Each>
bool fromChildrenLists(Each& each)
{
    DIR* tasks = ::opendir("/proc/self/task");
    if (tasks == nullptr)
        return false;
    bool listed = false;
    while (const dirent* task = ::readdir(tasks)) {
        const pid_t thread = number(task->d_name);
        if (thread == 0)
            continue;
        char path[64];
        std::snprintf(path, sizeof path, "/proc/self/task/%d/children", int(thread));
        const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        listed = true;
        eachListed(fd, each);
        ::close(fd);
    }
    ::closedir(tasks);
    return listed;
}

template <class Each>
void fromProcessTable(Each& each)
{
    const pid_t self = ::getpid();
    DIR* processes = ::opendir("/proc");
    if (processes == nullptr)
        return;
    while (const dirent* entry = ::readdir(processes)) {
        const pid_t pid = number(entry->d_name);
        if (pid == 0)
            continue;
        char path[64];
        std::snprintf(path, sizeof path, "/proc/%d/stat", int(pid));
        // "pid (name) state ppid ...": the name may hold anything, ')' too,
        // so the fields are read after its last ')'.
        char stat[1024];
        if (!readSmall(path, stat, sizeof stat))
            continue;
        const char* close = std::strrchr(stat, ')');
        char state = 0;
        int parent = 0;
        if (close != nullptr && std::sscanf(close + 1, " %c %d", &state, &parent) == 2 && parent == self)
            each(pid);
    }
    ::closedir(processes);
}

} // namespace detail

// Calls `each(pid)` for every child of the calling process (of each of its
// threads), ended or not; a child may be named twice.
template <class Each>
void forEachChild(Source source, Each each)
{
    if (source == Source::childrenLists && detail::fromChildrenLists(each))
        return;
    detail::fromProcessTable(each);
}

} // namespace ProcessTree
