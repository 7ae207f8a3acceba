#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

// Runs a helper program found on PATH, with the null device as input and its output relayed to standard error.
namespace ChildProcess {

struct Outcome {
    bool started = false;  // false: not found or not executable (`error` says why)
    bool timedOut = false; // the wait ran out; the program was killed
    int status = -1;       // exit status, or -1 when it ended by a signal
    std::string error;
};

// Waits at most `limit` (none: until it exits) for the program to exit and close its output.
Outcome run(const std::vector<std::string>& arguments, std::optional<std::chrono::milliseconds> limit);

} // namespace ChildProcess
