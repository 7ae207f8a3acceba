#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// File reads and path resolution for checking bundles that may be hostile. Nothing here writes.
namespace FileAccess {

// Reads at most `limit` bytes from the start of the file at `path`. A named pipe reads as empty instead of
// blocking. Throws PlatformError (File) when the file cannot be opened or read.
QByteArray readPrefix(const QString& path, qsizetype limit);

// `path` without trailing slashes, which would make a final symbolic link count as the directory it names.
QString withoutTrailingSlashes(const QString& path);

// `path` with every symbolic link resolved; none, with the reason in `error` when asked, when any part of it
// does not exist or cannot be searched.
std::optional<QString> resolvedPath(const QString& path, int* error = nullptr);

// Whether `path`, links resolved, lies below `directory`, links resolved. False when either does not resolve.
bool liesInside(const QString& path, const QString& directory);

} // namespace FileAccess
