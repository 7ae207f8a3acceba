/*
 * Tells where a path or an opened file lies and reads the start of a file, writing nothing. The
 * free functions that touch the disk look their path up again at each call, while an OpenFile
 * keeps one descriptor and puts its questions to that, by way of /proc/self/fd where a path is
 * needed. Both containment checks resolve the directory to bytes and end in the same prefix
 * comparison.
 */
#include "FileAccess.h"
#include "PlatformError.h"

#include <QFile>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Paths are compared as the file system's bytes: decoded text may make two different names alike.
std::optional<QByteArray> resolvedBytes(const QString& path, int* error = nullptr) {
    char resolved[PATH_MAX];
    if (!::realpath(QFile::encodeName(path).constData(), resolved)) {
        if (error)
            *error = errno;
        return std::nullopt;
    }
    return QByteArray(resolved);
}

bool startsBelow(const QByteArray& resolvedItem, const QByteArray& resolvedDirectory) {
    // The added slash keeps siblings apart: for /opt/app the prefix is /opt/app/, which
    // /opt/apple/x does not start with, nor does /opt/app itself. The root already ends in one.
    const QByteArray prefix = resolvedDirectory.endsWith('/') ? resolvedDirectory : resolvedDirectory + '/';
    return resolvedItem.startsWith(prefix);
}

} // namespace

FileAccess::OpenFile::OpenFile(const QString& path)
    : path(path), fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)) {
    // Throwing here skips the destructor, so close() never sees a negative descriptor.
    if (fd < 0)
        throw PlatformError::fromErrno(errno, path);
}

// An error while closing changes nothing: the file was only read.
FileAccess::OpenFile::~OpenFile() {
    ::close(fd);
}

QByteArray FileAccess::OpenFile::descriptorPath() const {
    return "/proc/self/fd/" + QByteArray::number(fd);
}

bool FileAccess::OpenFile::liesInside(const QString& directory) const {
    char opened[PATH_MAX];
    const ssize_t length = ::readlink(descriptorPath().constData(), opened, sizeof opened);
    const std::optional<QByteArray> resolvedDirectory = resolvedBytes(directory);
    // readlink() writes no terminator and cuts long targets silently, so a full buffer counts as
    // unknown. A target such as pipe:[123] has no leading slash and is no place in a directory.
    if (length <= 0 || length == ssize_t(sizeof opened) || opened[0] != '/' || !resolvedDirectory)
        return false;
    return startsBelow(QByteArray(opened, length), *resolvedDirectory);
}

bool FileAccess::OpenFile::isExecutable() const {
    return ::access(descriptorPath().constData(), X_OK) == 0;
}

QByteArray FileAccess::OpenFile::readPrefix(qsizetype limit) const {
    QByteArray bytes(limit, Qt::Uninitialized);
    qsizetype filled = 0;
    // Reads may come back short: with a limit of 8, 5 bytes and then 3 fill the buffer. Each
    // pread() names its offset, so a second call starts at byte 0 again.
    while (filled < limit) {
        const ssize_t count = ::pread(fd, bytes.data() + filled, size_t(limit - filled), off_t(filled));
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0 && (errno == EAGAIN || errno == ESPIPE))
            break; // a named pipe, which has nothing to give
        if (count < 0)
            throw PlatformError::fromErrno(errno, path);
        if (count == 0)
            break;
        filled += count;
    }
    bytes.truncate(filled);
    return bytes;
}

QByteArray FileAccess::readPrefix(const QString& path, qsizetype limit) {
    return OpenFile(path).readPrefix(limit);
}

QString FileAccess::withoutTrailingSlashes(const QString& path) {
    qsizetype end = path.size();
    // Stops at one character, so "//" becomes "/" and the root survives.
    while (end > 1 && path[end - 1] == u'/')
        --end;
    return path.left(end);
}

std::optional<QString> FileAccess::resolvedPath(const QString& path, int* error) {
    const std::optional<QByteArray> resolved = resolvedBytes(path, error);
    if (!resolved)
        return std::nullopt;
    return QFile::decodeName(*resolved);
}

bool FileAccess::liesInside(const QString& path, const QString& directory) {
    const std::optional<QByteArray> resolvedItem = resolvedBytes(path);
    const std::optional<QByteArray> resolvedDirectory = resolvedBytes(directory);
    return resolvedItem && resolvedDirectory && startsBelow(*resolvedItem, *resolvedDirectory);
}
