#pragma once

#include <QString>
#include <functional>

// The item copy the placement stages a bundle with. Blocking: run it off the main thread.
namespace BundleCopy {

// Copies the item at `source` to `destination`, which must not exist yet: directories with their contents,
// regular files with their permission bits and times, symbolic links as links (never followed). Any other kind
// of file is refused. File contents are copied by a few threads at once, large files in pieces. Throws
// PlatformError (File) for the first failure; what was copied so far stays, and nothing that was at
// `destination` before is removed or overwritten.
void copyItem(const QString& source, const QString& destination);

// Writes the file system holding `path` out to its disk, so that a power loss after a rename that follows
// cannot leave the copied item with empty or missing files. Throws PlatformError (File).
void flush(const QString& path);

// Tests only: called with the path after each flush, and may throw to make it fail; an empty function removes it.
void setFlushObserver(std::function<void(const QString&)> observer);

} // namespace BundleCopy
