/*
 * Removes a file tree through descriptors: inside the walk each entry is named relative to its
 * open parent folder, so a folder renamed higher up cannot redirect the removal. Folders are
 * emptied depth first and removed after their contents. An entry found missing when it is looked
 * up or unlinked counts as removed; an error that ends the walk leaves the earlier deletions done.
 */
#include "ItemRemoval.h"
#include "PlatformError.h"

#include <QFile>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

[[noreturn]] void fail(int error, const QByteArray& path) {
    throw PlatformError::fromErrno(error, QFile::decodeName(path));
}

// Removes `name` in the folder `parent` (a descriptor), which lies at `path`. Only folders on `device` are entered.
void removeEntry(int parent, const char* name, const QByteArray& path, dev_t device) {
    struct stat attributes;
    // Describes a link itself, so a link to a folder takes the unlink branch below and its target
    // stays untouched.
    if (::fstatat(parent, name, &attributes, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT)
            return;
        fail(errno, path);
    }
    if (!S_ISDIR(attributes.st_mode)) {
        if (::unlinkat(parent, name, 0) != 0 && errno != ENOENT)
            fail(errno, path);
        return;
    }
    if (attributes.st_dev != device)
        fail(EXDEV, path);

    // Opened without following a link, and its mode changed through the descriptor, so that a link put in the
    // folder's place meanwhile is never changed or entered.
    const int location = ::openat(parent, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (location < 0) {
        if (errno == ENOENT)
            return;
        fail(errno, path);
    }
    struct stat opened;
    // Another folder may have taken the name since the lookup, so the device is compared again on
    // what was really opened.
    if (::fstat(location, &opened) != 0 || opened.st_dev != device) {
        ::close(location);
        fail(EXDEV, path);
    }
    // An O_PATH descriptor does not work with fchmod, hence the way through /proc. Only the
    // owner's bits are added: 0555 becomes 0755.
    if ((opened.st_mode & S_IRWXU) != S_IRWXU) {
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(location);
        if (::chmod(self.constData(), (opened.st_mode & 07777) | S_IRWXU) != 0) {
            const int error = errno;
            ::close(location);
            fail(error, path);
        }
    }
    // O_PATH cannot list entries, so the same folder is opened again for reading, which needs the
    // owner bits granted above.
    const int folder = ::openat(location, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(location);
    if (folder < 0)
        fail(errno, path);
    // On success the stream owns `folder` and closedir closes it; on failure it is still ours to
    // close.
    DIR* entries = ::fdopendir(folder);
    if (!entries) {
        const int error = errno;
        ::close(folder);
        fail(error, path);
    }
    try {
        for (;;) {
            // readdir returns null both at the end and on an error, and only errno tells them
            // apart. It is reset each round because the removal of a child may have set it.
            errno = 0;
            const dirent* entry = ::readdir(entries);
            if (!entry) {
                if (errno != 0)
                    fail(errno, path);
                break;
            }
            const QByteArray child = entry->d_name;
            if (child == "." || child == "..")
                continue;
            removeEntry(::dirfd(entries), entry->d_name, path + '/' + child, device);
        }
    } catch (...) {
        ::closedir(entries);
        throw;
    }
    ::closedir(entries);
    if (::unlinkat(parent, name, AT_REMOVEDIR) != 0 && errno != ENOENT)
        fail(errno, path);
}

} // namespace

void ItemRemoval::removeItem(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    const qsizetype slash = native.lastIndexOf('/');
    // "/a/b" splits into "/a" and "b", "/b" into "/" and "b", and a bare "b" into "." and "b". A
    // trailing slash leaves no name and is refused with EINVAL.
    const QByteArray folder = slash > 0 ? native.left(slash) : slash == 0 ? QByteArray("/") : QByteArray(".");
    const QByteArray name = native.mid(slash + 1);
    if (name.isEmpty() || name == "." || name == "..")
        fail(EINVAL, native);
    const int parent = ::open(folder.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0) {
        if (errno == ENOENT)
            return;
        fail(errno, native);
    }
    struct stat attributes;
    if (::fstatat(parent, name.constData(), &attributes, AT_SYMLINK_NOFOLLOW) != 0) {
        const int error = errno;
        ::close(parent);
        if (error == ENOENT)
            return;
        fail(error, native);
    }
    try {
        removeEntry(parent, name.constData(), native, attributes.st_dev);
    } catch (...) {
        ::close(parent);
        throw;
    }
    ::close(parent);
}
