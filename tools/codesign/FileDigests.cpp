#include "FileDigests.h"
#include "Sha256.h"

#include <QtConcurrent>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace {

constexpr qsizetype digestBytes = 32;
// Small enough to stay in the processor's cache while it is hashed; a FUSE volume also serves it faster.
constexpr qint64 readBytes = 128 * 1024;

struct Segment {
    const std::filesystem::path* path;
    qint64 fileSize;
    qint64 offset;
    qint64 length;
    char* digest;
    bool read = false;
};

class Descriptor {
public:
    explicit Descriptor(int fd) : fd(fd) {}
    ~Descriptor() {
        if (fd >= 0)
            ::close(fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    const int fd;
};

// Hashes one segment. The file must still be the regular file of the size the walk found; a file that grows or
// shrinks while it is read fails here or in another of its segments. Opening does not wait on a FIFO put in its
// place.
bool hash(const Segment& segment) {
    const Descriptor file(::open(segment.path->c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    struct stat status {};
    if (file.fd < 0 || ::fstat(file.fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size != segment.fileSize)
        return false;
    thread_local std::vector<char> buffer(readBytes);
    Sha256 digest;
    for (qint64 offset = segment.offset, end = segment.offset + segment.length; offset < end;) {
        const ssize_t count = ::pread(file.fd, buffer.data(), size_t(std::min(readBytes, end - offset)), offset);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return false;
        digest.addData(QByteArrayView(buffer.data(), count));
        offset += count;
    }
    const QByteArray result = digest.result();
    std::copy(result.begin(), result.end(), segment.digest);
    return true;
}

} // namespace

void FileDigests::add(const std::filesystem::path& file, qint64 size, qint64 segmentBytes) {
    files.push_back({file, size, segmentBytes});
}

qint64 FileDigests::segmentCount(qint64 size, qint64 segmentBytes) {
    if (segmentBytes <= 0 || size <= 0)
        return 1;
    return size / segmentBytes + (size % segmentBytes != 0);
}

std::vector<std::optional<QByteArray>> FileDigests::compute() const {
    std::vector<QByteArray> digests;
    digests.reserve(files.size());
    std::vector<Segment> segments;
    for (const File& file : files) {
        const qint64 count = segmentCount(file.size, file.segmentBytes);
        const qint64 length = file.segmentBytes > 0 ? file.segmentBytes : file.size;
        QByteArray& joined = digests.emplace_back(qsizetype(count) * digestBytes, Qt::Uninitialized);
        for (qint64 i = 0; i < count; ++i) {
            const qint64 offset = i * length;
            segments.push_back(
                {&file.path, file.size, offset, std::min(length, file.size - offset), joined.data() + i * digestBytes});
        }
    }
    QtConcurrent::blockingMap(segments, [](Segment& segment) { segment.read = hash(segment); });

    std::vector<std::optional<QByteArray>> results(digests.begin(), digests.end());
    std::size_t next = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const qint64 count = segmentCount(files[i].size, files[i].segmentBytes);
        if (!std::all_of(segments.begin() + qsizetype(next), segments.begin() + qsizetype(next + count),
                         [](const Segment& segment) { return segment.read; }))
            results[i].reset();
        next += std::size_t(count);
    }
    return results;
}
