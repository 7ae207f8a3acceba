#pragma once

#include <sys/resource.h>

// What this process has used so far: processor seconds (user and system) and its peak resident memory.
struct ProcessUsage {
    double cpuSeconds = 0;
    long peakKib = 0;

    static ProcessUsage current() {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
        return {seconds(usage.ru_utime) + seconds(usage.ru_stime), usage.ru_maxrss};
    }
};
