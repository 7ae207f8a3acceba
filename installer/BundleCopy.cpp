#include "BundleCopy.h"
#include "PlatformError.h"

#include <QFile>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <deque>
#include <dirent.h>
#include <exception>
#include <fcntl.h>
#include <limits>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr mode_t permissionBits = 0777;
// A FUSE volume answers 128 KiB requests at much less cost per byte than 1 MiB ones; `cp` reads this much too.
constexpr size_t chunkBytes = 128 << 10;
// Larger files are split into pieces of this size, copied side by side: one reader leaves the volume's
// decompression mostly idle.
constexpr off_t pieceBytes = 32 << 20;
// Readers beyond about four gain little from the volume, and the machine is the user's.
constexpr int mostWorkers = 4;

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

bool writeAll(int fd, const char* data, ssize_t count, off_t offset) {
    while (count > 0) {
        const ssize_t written = ::pwrite(fd, data, size_t(count), offset);
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            return false;
        data += written;
        count -= written;
        offset += written;
    }
    return true;
}

// A regular file opened on both sides, shared by the pieces it is copied in. The piece that ends last gives the
// copy its permission bits and times, after every write.
struct OpenFile {
    Descriptor from;
    Descriptor to;
    struct stat attributes;
    QString sourcePath;
    QString destinationPath;
    std::atomic<int> piecesLeft = 0;
};

// Bytes [offset, offset + length) of a file; the last piece runs to the end of the file, however long it is by
// then.
struct Piece {
    std::shared_ptr<OpenFile> file;
    off_t offset;
    off_t length;
    bool last;
};

// Copies through the kernel where it can, and by reading and writing where it cannot (another file system, a
// file system without the call). Both advance the same offsets, so a switch midway loses nothing.
void copyPiece(const Piece& piece, std::vector<char>& chunk) {
    OpenFile& file = *piece.file;
    off_t in = piece.offset;
    off_t out = piece.offset;
    const off_t end = piece.last ? std::numeric_limits<off_t>::max() : piece.offset + piece.length;
    bool kernelCopy = true;
    while (in < end) {
        const size_t wanted = size_t(std::min<off_t>(end - in, kernelCopy ? pieceBytes : off_t(chunkBytes)));
        if (kernelCopy) {
            const ssize_t copied = ::copy_file_range(file.from.fd, &in, file.to.fd, &out, wanted, 0);
            if (copied > 0 || (copied < 0 && errno == EINTR))
                continue;
            if (copied < 0 && errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP &&
                errno != EPERM)
                fail(file.sourcePath);
            // Some file systems report 0 instead of an error: reading confirms the end or finds the rest.
            kernelCopy = false;
            continue;
        }
        const ssize_t count = ::pread(file.from.fd, chunk.data(), wanted, in);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            fail(file.sourcePath);
        if (count == 0)
            break;
        if (!writeAll(file.to.fd, chunk.data(), count, out))
            fail(file.destinationPath);
        in += count;
        out += count;
    }
    if (file.piecesLeft.fetch_sub(1) == 1) {
        if (::fchmod(file.to.fd, file.attributes.st_mode & permissionBits) != 0)
            fail(file.destinationPath);
        setTimes(file.to.fd, file.attributes, file.destinationPath);
    }
}

// Copies pieces on a few threads while the tree is walked on the calling one. The queue is short, so that the
// open descriptors stay few; after the first failure the rest is dropped and the walk stops at its next piece.
class Workers {
public:
    Workers() {
        const int count = std::clamp(QThread::idealThreadCount(), 1, mostWorkers);
        for (int i = 0; i < count; ++i)
            threads.emplace_back([this] { run(); });
    }
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;
    // Without finish(), the walk has failed: what is still queued is dropped.
    ~Workers() {
        {
            std::lock_guard locker(lock);
            abandoned = true;
        }
        stop();
    }

    void add(Piece piece) {
        std::unique_lock locker(lock);
        changed.wait(locker, [this] { return failure || queue.size() < 2 * threads.size(); });
        if (failure)
            std::rethrow_exception(failure);
        queue.push_back(std::move(piece));
        changed.notify_all();
    }

    // Waits for every piece; throws the first failure.
    void finish() {
        stop();
        if (failure)
            std::rethrow_exception(failure);
    }

private:
    void run() {
        std::vector<char> chunk(chunkBytes);
        std::unique_lock locker(lock);
        for (;;) {
            changed.wait(locker, [this] { return closed || !queue.empty(); });
            if (queue.empty())
                return;
            Piece piece = std::move(queue.front());
            queue.pop_front();
            changed.notify_all();
            if (failure || abandoned)
                continue;
            locker.unlock();
            std::exception_ptr error;
            try {
                copyPiece(piece, chunk);
            } catch (...) {
                error = std::current_exception();
            }
            // The descriptors close here, outside the lock, once the file's last piece is done.
            piece = {};
            locker.lock();
            if (error && !failure)
                failure = error;
        }
    }

    void stop() {
        {
            std::lock_guard locker(lock);
            closed = true;
        }
        changed.notify_all();
        for (std::thread& thread : threads)
            if (thread.joinable())
                thread.join();
    }

    std::mutex lock;
    std::condition_variable changed;
    std::deque<Piece> queue;
    bool closed = false;
    bool abandoned = false;
    std::exception_ptr failure;
    std::vector<std::thread> threads;
};

void copyAt(const Place& source, const Place& destination, Workers& workers);

void copyFile(const Place& source, const Place& destination, Workers& workers) {
    auto file = std::make_shared<OpenFile>();
    file->sourcePath = source.path;
    file->destinationPath = destination.path;
    // No following and no blocking: the item may have been swapped for a link or a pipe since it was looked at.
    file->from.fd = ::openat(source.directory, source.name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (file->from.fd < 0)
        fail(source.path);
    if (::fstat(file->from.fd, &file->attributes) != 0)
        fail(source.path);
    if (!S_ISREG(file->attributes.st_mode))
        fail(source.path, ENOTSUP);

    file->to.fd = ::openat(destination.directory, destination.name.constData(),
                           O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (file->to.fd < 0)
        fail(destination.path);
    const off_t size = file->attributes.st_size;
    const int pieces = int(std::max<off_t>(1, (size + pieceBytes - 1) / pieceBytes));
    file->piecesLeft = pieces;
    for (int i = 0; i < pieces; ++i)
        workers.add({file, i * pieceBytes, pieceBytes, i == pieces - 1});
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

void copyDirectory(const Place& source, const Place& destination, Workers& workers) {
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
        copyAt(from, to, workers);
    }
    if (::fchmod(created.fd, attributes.st_mode & permissionBits) != 0)
        fail(destination.path);
    setTimes(created.fd, attributes, destination.path);
}

void copyAt(const Place& source, const Place& destination, Workers& workers) {
    struct stat attributes;
    if (::fstatat(source.directory, source.name.constData(), &attributes, AT_SYMLINK_NOFOLLOW) != 0)
        fail(source.path);
    if (S_ISLNK(attributes.st_mode))
        copyLink(source, destination, attributes);
    else if (S_ISDIR(attributes.st_mode))
        copyDirectory(source, destination, workers);
    else if (S_ISREG(attributes.st_mode))
        copyFile(source, destination, workers);
    else
        fail(source.path, ENOTSUP); // devices, pipes and sockets have no place in an application
}

// The path as the system takes it; one with a NUL inside would name another item.
QByteArray encoded(const QString& path) {
    if (path.contains(QChar(0)))
        fail(path, EINVAL);
    return QFile::encodeName(path);
}

std::mutex flushObserverLock;
std::function<void(const QString&)> flushObserver;

} // namespace

void BundleCopy::copyItem(const QString& source, const QString& destination) {
    Workers workers;
    copyAt({AT_FDCWD, encoded(source), source}, {AT_FDCWD, encoded(destination), destination}, workers);
    workers.finish();
}

void BundleCopy::flush(const QString& path) {
    // One call for the whole tree, as `sync -f` does: far cheaper than a flush per file for thousands of files.
    const Descriptor item(::open(encoded(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (item.fd < 0)
        fail(path);
    if (::syncfs(item.fd) != 0)
        fail(path);
    std::lock_guard locker(flushObserverLock);
    if (flushObserver)
        flushObserver(path);
}

void BundleCopy::setFlushObserver(std::function<void(const QString&)> observer) {
    std::lock_guard locker(flushObserverLock);
    flushObserver = std::move(observer);
}
