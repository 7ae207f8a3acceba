/*
 * Starts a program through posix_spawnp with its standard output and error joined in one pipe, and
 * copies what arrives there to this process's standard error. Once the pipe ends, fails or runs
 * out of time, the child is reaped with waitpid. One deadline, fixed after the start, bounds both
 * stages, so time spent reading is taken from the wait for the exit.
 */
#include "ChildProcess.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds left before the deadline for poll(), -1 without one (the latest time point).
int remainingMs(Clock::time_point deadline) {
    if (deadline == Clock::time_point::max())
        return -1;
    // Rounds down and stops at 0: 1.5 ms left gives 1, 0.9 ms gives 0. A negative value would make
    // poll() wait forever.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? int(left) : 0;
}

// A write may take only part of the bytes, hence the loop. On an error the rest of the chunk is
// dropped, but run() goes on draining the pipe, so the child does not block on a full one.
void relay(const char* bytes, ssize_t count) {
    while (count > 0) {
        const ssize_t written = ::write(STDERR_FILENO, bytes, size_t(count));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        bytes += written;
        count -= written;
    }
}

} // namespace

ChildProcess::Outcome ChildProcess::run(const std::vector<std::string>& arguments,
                                        std::optional<std::chrono::milliseconds> limit) {
    Outcome outcome;
    int output[2];
    if (::pipe2(output, O_CLOEXEC) != 0) {
        outcome.error = std::strerror(errno);
        return outcome;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // The copies made by dup2 lose the close-on-exec flag; both original pipe ends close in the
    // child at exec.
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDERR_FILENO);
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawnError = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    // The parent's write end must be closed as well, or read() would never see the end of the
    // output.
    posix_spawn_file_actions_destroy(&actions);
    ::close(output[1]);
    if (spawnError != 0) {
        ::close(output[0]);
        outcome.error = spawnError == ENOENT ? "not found on PATH" : std::strerror(spawnError);
        return outcome;
    }
    outcome.started = true;

    const Clock::time_point deadline = limit ? Clock::now() + *limit : Clock::time_point::max();
    // A daemon the program leaves behind may keep the pipe open: the deadline bounds this read too.
    char buffer[4096];
    for (;;) {
        pollfd readable{output[0], POLLIN, 0};
        const int ready = ::poll(&readable, 1, remainingMs(deadline));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0) {
            outcome.timedOut = ready == 0;
            break;
        }
        const ssize_t count = ::read(output[0], buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break;
        relay(buffer, count);
    }
    ::close(output[0]);

    int status = 0;
    for (;;) {
        // The child is not reaped yet, so its pid cannot have passed to another process.
        if (outcome.timedOut)
            ::kill(pid, SIGKILL);
        // A program may close its output and run on. With a limit, it is therefore checked every 5
        // ms until the deadline; after a kill or without a limit, the call blocks.
        const pid_t ended = ::waitpid(pid, &status, outcome.timedOut || !limit ? 0 : WNOHANG);
        if (ended == pid)
            break;
        if (ended < 0 && errno == EINTR)
            continue;
        if (ended < 0) {
            outcome.error = std::strerror(errno);
            return outcome;
        }
        outcome.timedOut = remainingMs(deadline) == 0;
        if (!outcome.timedOut)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (outcome.timedOut)
        return outcome;
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return outcome;
}
