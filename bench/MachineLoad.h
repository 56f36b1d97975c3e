#pragma once

#include <cstdio>

// The machine's load over the last minute (the first figure of /proc/loadavg),
// printed beside a measurement so that a figure taken on a busy machine reads
// as such. -1 when it cannot be read.
inline double machineLoad()
{
    double load = -1;
    if (std::FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf", &load) != 1)
            load = -1;
        std::fclose(f);
    }
    return load;
}
