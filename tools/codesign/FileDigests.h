#pragma once

#include <QByteArray>

#include <filesystem>
#include <optional>
#include <vector>

// SHA-256 digests of files, hashed on every core: a large file is cut into segments hashed side by side, and many
// small files are hashed side by side too. Files are opened by their bytes, never through a link.
class FileDigests {
public:
    // Asks for the digests of `file`, which must still hold `size` bytes when it is read: one per `segmentBytes`
    // (the last one may be shorter, and an empty file has one), or, with `segmentBytes` 0, one of the whole file.
    void add(const std::filesystem::path& file, qint64 size, qint64 segmentBytes);

    // For each file in the order added, its digests joined, 32 bytes each; none when it could not be read or its
    // size had changed.
    std::vector<std::optional<QByteArray>> compute() const;

    // How many segments of `segmentBytes` a file of `size` bytes has; 1 for a whole-file digest.
    static qint64 segmentCount(qint64 size, qint64 segmentBytes);

private:
    struct File {
        std::filesystem::path path;
        qint64 size;
        qint64 segmentBytes;
    };
    std::vector<File> files;
};
