/*
 * Claims a lock file with flock() and ties the claim to one open descriptor. make() creates the
 * file and takeOver() adopts one left behind; both lock first and then check that the path still
 * names what they locked. The claim ends in release(), which also deletes the file, or in the
 * destructor, which only closes it.
 */
#include "InstallationClaim.h"
#include "PlatformError.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int lockedWithRetry(int fd, int operation) {
    int result;
    while ((result = ::flock(fd, operation)) != 0 && errno == EINTR) {
    }
    return result;
}

// Whether the path still names the opened file: a lock file removed by another installation before it was locked
// here guards nothing.
bool stillAt(int fd, const QByteArray& path) {
    struct stat opened, named;
    return ::fstat(fd, &opened) == 0 && ::lstat(path.constData(), &named) == 0 && opened.st_dev == named.st_dev &&
           opened.st_ino == named.st_ino;
}

} // namespace

InstallationClaim::InstallationClaim(QString path, int fd) : path(std::move(path)), fd(fd) {}

InstallationClaim::InstallationClaim(InstallationClaim&& other) noexcept : path(other.path), fd(other.fd) {
    // A negative descriptor marks a claim given away, which the destructor and release() then
    // leave alone.
    other.fd = -1;
}

InstallationClaim::~InstallationClaim() {
    if (fd >= 0)
        ::close(fd);
}

InstallationClaim InstallationClaim::make(const QString& lockPath) {
    const QByteArray native = QFile::encodeName(lockPath);
    for (;;) {
        const int fd = ::open(native.constData(), O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0)
            throw PlatformError::fromErrno(errno, lockPath);
        // Another process may lock the new file through takeOver() first. This waits until it lets
        // go, and stillAt() then tells whether the file was deleted meanwhile.
        if (lockedWithRetry(fd, LOCK_EX) != 0) {
            const int error = errno;
            ::close(fd);
            throw PlatformError::fromErrno(error, lockPath);
        }
        if (stillAt(fd, native))
            return InstallationClaim(lockPath, fd);
        // Taken for a leftover and removed between its creation and the lock: make it again.
        ::close(fd);
    }
}

std::optional<InstallationClaim> InstallationClaim::takeOver(const QString& lockPath) {
    const QByteArray native = QFile::encodeName(lockPath);
    // Opening without blocking keeps a named pipe at this path from stalling the call before the
    // type check.
    const int fd = ::open(native.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat attributes;
    if (::fstat(fd, &attributes) != 0 || !S_ISREG(attributes.st_mode) || attributes.st_uid != ::geteuid() ||
        lockedWithRetry(fd, LOCK_EX | LOCK_NB) != 0 || !stillAt(fd, native)) {
        ::close(fd);
        return std::nullopt;
    }
    return InstallationClaim(lockPath, fd);
}

void InstallationClaim::release() {
    if (fd < 0)
        return;
    // Deleted while still locked: once unlocked, another installation could take the file over,
    // and the deletion would then hit a file it holds.
    const int removed = ::unlink(QFile::encodeName(path).constData());
    const int error = errno;
    ::close(fd);
    fd = -1;
    if (removed != 0 && error != ENOENT)
        throw PlatformError::fromErrno(error, path);
}
