// Times two commands as whole processes, run in turn: A B A B ...
//
//   time_pairs <pairs> <label A> <label B> <command A ...> --vs <command B ...>
//
// The first call of each comes first (A, then B), then <pairs> interleaved
// pairs. Each run is timed from its spawn to its exit, with its standard
// output read to the end; the files it names are counted (the lines of its
// output that hold a "/": a path). Prints the first calls, the medians of the
// pairs, A's figure over B's and /proc/loadavg beside each; exits non-zero
// when either command fails or names no file. Pin it with taskset: the
// commands inherit its cores.
//
// Plain C++, no Qt: the timer adds nothing to what it times.

#include "RunCountingLines.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct Run {
    double ms = 0;
    long files = 0;
    bool ok = false;
};

// Runs a command to its end (found on PATH, its errors discarded).
Run run(const std::vector<std::string>& args)
{
    Run r;
    std::string output;
    const int status = runReading(
        args, [&output](const char* data, size_t n) { output.append(data, n); }, &r.ms);
    if (status < 0)
        return r;
    r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    size_t start = 0;
    while (start < output.size()) {
        size_t end = output.find('\n', start);
        if (end == std::string::npos)
            end = output.size();
        if (std::memchr(output.data() + start, '/', end - start))
            ++r.files;
        start = end + 1;
    }
    return r;
}

std::string loadavg()
{
    std::ifstream f("/proc/loadavg");
    std::string line;
    std::getline(f, line);
    return line;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> a, b;
    bool second = false;
    for (int i = 4; i < argc; ++i) {
        if (!second && std::strcmp(argv[i], "--vs") == 0)
            second = true;
        else
            (second ? b : a).push_back(argv[i]);
    }
    const int pairs = argc > 1 ? std::atoi(argv[1]) : 0;
    if (argc < 4 || pairs < 1 || a.empty() || b.empty()) {
        std::fprintf(stderr, "usage: %s <pairs> <label A> <label B> <command A ...> --vs <command B ...>\n", argv[0]);
        return 2;
    }
    const char* labelA = argv[2];
    const char* labelB = argv[3];

    const std::string firstLoad = loadavg();
    const Run firstA = run(a);
    const Run firstB = run(b);
    if (!firstA.ok || !firstB.ok) {
        std::printf("  %s could not run\n", !firstA.ok ? labelA : labelB);
        return 1;
    }
    std::printf("  first call: %s %.1f ms (%ld files), %s %.1f ms (%ld files): %.2f (load %s)\n", labelA, firstA.ms,
                firstA.files, labelB, firstB.ms, firstB.files, firstA.ms / firstB.ms, firstLoad.c_str());

    std::vector<double> timesA, timesB;
    long filesA = 0, filesB = 0;
    const std::string pairsLoad = loadavg();
    for (int i = 0; i < pairs; ++i) {
        const Run ra = run(a);
        const Run rb = run(b);
        if (!ra.ok || !rb.ok) {
            std::printf("  %s failed on pair %d\n", !ra.ok ? labelA : labelB, i + 1);
            return 1;
        }
        timesA.push_back(ra.ms);
        timesB.push_back(rb.ms);
        filesA = ra.files;
        filesB = rb.files;
    }
    const double ma = median(timesA), mb = median(timesB);
    std::printf("  median of %d pairs: %s %.1f ms (%ld files), %s %.1f ms (%ld files): %.2f (load %s, then %s)\n",
                pairs, labelA, ma, filesA, labelB, mb, filesB, ma / mb, pairsLoad.c_str(), loadavg().c_str());
    if (firstA.files == 0 || firstB.files == 0 || filesA == 0 || filesB == 0) {
        std::printf("  a side found no file: no comparison\n");
        return 1;
    }
    return 0;
}
