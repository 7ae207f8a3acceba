#include "BundleCopy.h"
#include "PlatformError.h"

#include <QFile>

#include <cerrno>
#include <climits>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr mode_t permissionBits = 0777;
constexpr size_t chunkBytes = 1 << 20;

// Closes the descriptor on every way out.
struct Descriptor {
    int fd = -1;
    Descriptor() = default;
    explicit Descriptor(int fd) : fd(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd >= 0)
            ::close(fd);
    }
};

// An item being copied: the directory descriptor it lies in, its name there, and its full path for errors.
struct Place {
    int directory;
    QByteArray name;
    QString path;

    Place child(const QByteArray& childName) const {
        return {-1, childName, path + u'/' + QFile::decodeName(childName)};
    }
};

[[noreturn]] void fail(const QString& path, int error = errno) {
    throw PlatformError::fromErrno(error, path);
}

void setTimes(int fd, const struct stat& from, const QString& path) {
    const timespec times[2] = {from.st_atim, from.st_mtim};
    if (::futimens(fd, times) != 0)
        fail(path);
}

bool writeAll(int fd, const char* data, ssize_t count) {
    while (count > 0) {
        const ssize_t written = ::write(fd, data, size_t(count));
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            return false;
        data += written;
        count -= written;
    }
    return true;
}

// Copies the contents through the kernel where it can, and by reading and writing where it cannot (another file
// system, a file system without the call). Both advance the same file offsets, so a switch midway loses nothing.
void copyContents(int from, int to, const Place& source, const Place& destination) {
    bool kernelCopy = true;
    while (kernelCopy) {
        const ssize_t copied = ::copy_file_range(from, nullptr, to, nullptr, chunkBytes, 0);
        if (copied > 0)
            continue;
        if (copied < 0 && errno == EINTR)
            continue;
        if (copied < 0 && errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP && errno != EPERM)
            fail(source.path);
        // Some file systems report 0 instead of an error: reading confirms the end or finds the rest.
        kernelCopy = false;
    }
    std::vector<char> chunk(chunkBytes);
    for (;;) {
        const ssize_t count = ::read(from, chunk.data(), chunk.size());
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            fail(source.path);
        if (count == 0)
            return;
        if (!writeAll(to, chunk.data(), count))
            fail(destination.path);
    }
}

void copyAt(const Place& source, const Place& destination);

void copyFile(const Place& source, const Place& destination) {
    // No following and no blocking: the item may have been swapped for a link or a pipe since it was looked at.
    const Descriptor from(
        ::openat(source.directory, source.name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (from.fd < 0)
        fail(source.path);
    struct stat attributes;
    if (::fstat(from.fd, &attributes) != 0)
        fail(source.path);
    if (!S_ISREG(attributes.st_mode))
        fail(source.path, ENOTSUP);

    const Descriptor to(::openat(destination.directory, destination.name.constData(),
                                 O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (to.fd < 0)
        fail(destination.path);
    copyContents(from.fd, to.fd, source, destination);
    if (::fchmod(to.fd, attributes.st_mode & permissionBits) != 0)
        fail(destination.path);
    setTimes(to.fd, attributes, destination.path);
}

void copyLink(const Place& source, const Place& destination, const struct stat& attributes) {
    std::vector<char> target(size_t(attributes.st_size > 0 ? attributes.st_size : PATH_MAX) + 1);
    const ssize_t length = ::readlinkat(source.directory, source.name.constData(), target.data(), target.size());
    if (length < 0)
        fail(source.path);
    if (size_t(length) == target.size())
        fail(source.path, ENAMETOOLONG); // the link grew since it was looked at
    target[size_t(length)] = '\0';
    if (::symlinkat(target.data(), destination.directory, destination.name.constData()) != 0)
        fail(destination.path);
    const timespec times[2] = {attributes.st_atim, attributes.st_mtim};
    if (::utimensat(destination.directory, destination.name.constData(), times, AT_SYMLINK_NOFOLLOW) != 0)
        fail(destination.path);
}

void copyDirectory(const Place& source, const Place& destination) {
    const int opened =
        ::openat(source.directory, source.name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (opened < 0)
        fail(source.path);
    DIR* const entries = ::fdopendir(opened);
    if (!entries) {
        const int error = errno;
        ::close(opened);
        fail(source.path, error);
    }
    const std::unique_ptr<DIR, int (*)(DIR*)> closing(entries, ::closedir);
    struct stat attributes;
    if (::fstat(opened, &attributes) != 0)
        fail(source.path);

    // Owner-only until filled, so that a read-only source folder can still be copied into.
    if (::mkdirat(destination.directory, destination.name.constData(), 0700) != 0)
        fail(destination.path);
    const Descriptor created(
        ::openat(destination.directory, destination.name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (created.fd < 0)
        fail(destination.path);

    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(entries);
        if (!entry) {
            if (errno != 0)
                fail(source.path);
            break;
        }
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        Place from = source.child(name);
        from.directory = opened;
        Place to = destination.child(name);
        to.directory = created.fd;
        copyAt(from, to);
    }
    if (::fchmod(created.fd, attributes.st_mode & permissionBits) != 0)
        fail(destination.path);
    setTimes(created.fd, attributes, destination.path);
}

void copyAt(const Place& source, const Place& destination) {
    struct stat attributes;
    if (::fstatat(source.directory, source.name.constData(), &attributes, AT_SYMLINK_NOFOLLOW) != 0)
        fail(source.path);
    if (S_ISLNK(attributes.st_mode))
        copyLink(source, destination, attributes);
    else if (S_ISDIR(attributes.st_mode))
        copyDirectory(source, destination);
    else if (S_ISREG(attributes.st_mode))
        copyFile(source, destination);
    else
        fail(source.path, ENOTSUP); // devices, pipes and sockets have no place in an application
}

} // namespace

void BundleCopy::copyItem(const QString& source, const QString& destination) {
    copyAt({AT_FDCWD, QFile::encodeName(source), source}, {AT_FDCWD, QFile::encodeName(destination), destination});
}
