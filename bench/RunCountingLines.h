#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

extern char** environ;

// Runs a command to its end (found on PATH, its errors discarded), handing
// its standard output to `chunk` as it comes. Returns its wait status, or -1
// when it cannot run; `ms`, when given, receives the whole process's wall time.
template <typename Chunk>
int runReading(const std::vector<std::string>& args, Chunk&& chunk, double* ms = nullptr)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const auto t0 = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        return -1;
    }
    std::vector<char> buf(1 << 16);
    for (;;) {
        const ssize_t n = ::read(fds[0], buf.data(), buf.size());
        if (n <= 0)
            break;
        chunk(buf.data(), size_t(n));
    }
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (ms)
        *ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    return status;
}

// Runs a command to its end, counting the lines of its standard output.
// Returns -1 when it cannot run; `ms` as above.
inline long runCountingLines(const std::vector<std::string>& args, double* ms = nullptr)
{
    long lines = 0;
    const int status = runReading(
        args, [&lines](const char* data, size_t n) { lines += std::count(data, data + n, '\n'); }, ms);
    return status < 0 ? -1 : lines;
}
