#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// File reads and path resolution for checking bundles that may be hostile. Nothing here writes.
namespace FileAccess {

// A file opened once for reading, so that where it lies, whether it may be run and what it holds are all
// learnt from the same file, whatever happens to the path meanwhile. A named pipe opens without blocking.
class OpenFile {
public:
    // Throws PlatformError (File) when the file cannot be opened.
    explicit OpenFile(const QString& path);
    ~OpenFile();
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;

    // Whether the opened file lies below `directory`, links resolved. False when either cannot be told.
    bool liesInside(const QString& directory) const;
    // Whether the current user may execute the opened file.
    bool isExecutable() const;
    // Reads at most `limit` bytes from the start; a named pipe reads as empty instead of blocking. Throws
    // PlatformError (File) when the file cannot be read.
    QByteArray readPrefix(qsizetype limit) const;

private:
    // The descriptor as a path the kernel resolves to the opened file itself.
    QByteArray descriptorPath() const;

    QString path;
    int fd;
};

// Reads at most `limit` bytes from the start of the file at `path`, as OpenFile::readPrefix does.
QByteArray readPrefix(const QString& path, qsizetype limit);

// `path` without trailing slashes, which would make a final symbolic link count as the directory it names.
QString withoutTrailingSlashes(const QString& path);

// `path` with every symbolic link resolved; none, with the reason in `error` when asked, when any part of it
// does not exist or cannot be searched.
std::optional<QString> resolvedPath(const QString& path, int* error = nullptr);

// Whether `path`, links resolved, lies below `directory`, links resolved. False when either does not resolve.
bool liesInside(const QString& path, const QString& directory);

} // namespace FileAccess
