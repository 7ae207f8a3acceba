#include "FileAccess.h"
#include "PlatformError.h"

#include <QFile>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

QByteArray FileAccess::readPrefix(const QString& path, qsizetype limit) {
    const QByteArray nativePath = QFile::encodeName(path);
    const int fd = ::open(nativePath.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        throw PlatformError::fromErrno(errno, path);

    QByteArray bytes(limit, Qt::Uninitialized);
    qsizetype filled = 0;
    while (filled < limit) {
        const ssize_t count = ::read(fd, bytes.data() + filled, size_t(limit - filled));
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0 && errno == EAGAIN)
            break; // a named pipe without a writer has nothing to give
        if (count < 0) {
            const int error = errno;
            ::close(fd);
            throw PlatformError::fromErrno(error, path);
        }
        if (count == 0)
            break;
        filled += count;
    }
    ::close(fd);
    bytes.truncate(filled);
    return bytes;
}

QString FileAccess::withoutTrailingSlashes(const QString& path) {
    qsizetype end = path.size();
    while (end > 1 && path[end - 1] == u'/')
        --end;
    return path.left(end);
}

std::optional<QString> FileAccess::resolvedPath(const QString& path, int* error) {
    const QByteArray nativePath = QFile::encodeName(path);
    char resolved[PATH_MAX];
    if (!::realpath(nativePath.constData(), resolved)) {
        if (error)
            *error = errno;
        return std::nullopt;
    }
    return QFile::decodeName(resolved);
}

bool FileAccess::liesInside(const QString& path, const QString& directory) {
    const std::optional<QString> resolvedItem = resolvedPath(path);
    const std::optional<QString> resolvedDirectory = resolvedPath(directory);
    if (!resolvedItem || !resolvedDirectory)
        return false;
    const QString prefix = resolvedDirectory->endsWith(u'/') ? *resolvedDirectory : *resolvedDirectory + u'/';
    return resolvedItem->startsWith(prefix);
}
