#include "InstallerProcess.h"
#include "DetachedTask.h"
#include "PlatformError.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// Closes a descriptor on every way out.
struct Descriptor {
    int fd = -1;
    Descriptor() = default;
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() { close(); }
    void close() {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
};

[[noreturn]] void launchFailed(const QString& executable, int error) {
    throw PlatformError(PlatformError::Domain::Process, error,
                        QStringLiteral("The tool “%1” could not be started: %2")
                            .arg(executable, QString::fromLocal8Bit(std::strerror(error))),
                        {{QStringLiteral("path"), executable}});
}

// Starts the tool with the null device as input and `output` as both output streams.
pid_t spawn(const QString& executable, const QStringList& arguments, int output) {
    const QByteArray path = QFile::encodeName(QFileInfo(executable).absoluteFilePath());
    std::vector<QByteArray> words{path};
    for (const QString& argument : arguments)
        words.push_back(QFile::encodeName(argument));
    std::vector<char*> argv;
    for (QByteArray& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output, STDERR_FILENO);
    // The pool thread may block signals or the process ignore SIGPIPE: the tool starts with the defaults.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = 0;
    const int error = ::posix_spawn(&pid, path.constData(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0)
        launchFailed(executable, error);
    return pid;
}

// Waits for the tool to exit. A tool killed by a signal has no exit status of its own: its signal number keeps it
// from reading as success, as does a wait that fails.
qint32 exitStatus(pid_t pid) {
    int status = 0;
    for (;;) {
        if (::waitpid(pid, &status, 0) == pid)
            break;
        if (errno != EINTR)
            return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? WTERMSIG(status) : -1;
}

} // namespace

InstallerProcess::Result InstallerProcess::runSynchronously(const QString& executable, const QStringList& arguments) {
    Descriptor reading, writing;
    int ends[2];
    // Close-on-exec, so that no tool started on another thread holds this pipe open.
    if (::pipe2(ends, O_CLOEXEC) != 0)
        launchFailed(executable, errno);
    reading.fd = ends[0];
    writing.fd = ends[1];
    const pid_t pid = spawn(executable, arguments, writing.fd);
    writing.close();

    // End of file comes when every holder of the pipe has closed it, which may be after the tool has exited:
    // a process the tool left behind still writes into it.
    Result result;
    try {
        char buffer[65536];
        for (;;) {
            const ssize_t count = ::read(reading.fd, buffer, sizeof buffer);
            if (count < 0 && errno == EINTR)
                continue;
            if (count <= 0)
                break;
            result.output.append(buffer, count);
        }
    } catch (...) {
        // Closing first lets a tool still writing end on SIGPIPE instead of blocking the wait.
        reading.close();
        exitStatus(pid);
        throw;
    }
    result.status = exitStatus(pid);
    return result;
}

QCoro::Task<InstallerProcess::Result> InstallerProcess::run(const QString& executable, const QStringList& arguments) {
    auto work = [executable, arguments] { return runSynchronously(executable, arguments); };
    co_return co_await runDetached(std::move(work));
}
