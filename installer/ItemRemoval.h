#pragma once

#include <QString>

// Removal of what the installer made: staging copies, rejected bundles, work directories.
namespace ItemRemoval {

// Removes the item at `path` and, when it is a folder, everything below it. A link is removed as a link, never
// followed; a folder is made readable, writable and searchable for its owner before it is emptied, so that read-only
// folders of a bundle go too; a folder on another file system (a volume still mounted there) is left alone and
// fails the removal. Nothing at `path` is no failure. Throws PlatformError (File) naming the item that stayed.
void removeItem(const QString& path);

} // namespace ItemRemoval
