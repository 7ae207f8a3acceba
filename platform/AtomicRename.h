#pragma once

#include <QString>

// Renames that never clobber: the atomic moves the installer relies on. Both throw PlatformError (File).
namespace AtomicRename {

// Moves `from` to `to`; fails with EEXIST, touching neither, when something already lies at `to`.
void renameExclusive(const QString& from, const QString& to);

// Exchanges the two paths in one step; both must exist.
void renameSwap(const QString& a, const QString& b);

} // namespace AtomicRename
