#pragma once

#include <optional>
#include <string>

// What the kernel's mount table says about a directory.
namespace Mounts {

// The absolute path with the links of its parent resolved and its last component kept as given, so that the
// root of a volume whose daemon has died (where a stat fails) still names itself. None when the parent is gone.
std::optional<std::string> mountPointPath(const std::string& path);

// The type of the file system mounted last at that path ("fuse.squashfuse"), or none when nothing is.
std::optional<std::string> typeMountedAt(const std::string& mountPoint);

} // namespace Mounts
