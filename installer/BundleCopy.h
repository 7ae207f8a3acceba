#pragma once

#include <QString>

// The item copy the placement stages a bundle with. Blocking: run it off the main thread.
namespace BundleCopy {

// Copies the item at `source` to `destination`, which must not exist yet: directories with their contents,
// regular files with their permission bits and times, symbolic links as links (never followed). Any other kind
// of file is refused. Throws PlatformError (File) at the first failure; what was copied so far stays, and nothing
// that was at `destination` before is removed or overwritten.
void copyItem(const QString& source, const QString& destination);

} // namespace BundleCopy
