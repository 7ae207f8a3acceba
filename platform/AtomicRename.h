#pragma once

#include <QString>

// Renames that never clobber: the atomic moves the installer relies on. Both take absolute paths and throw
// PlatformError (File). Tests install a replacement that fails or interferes on purpose.
class AtomicRename {
public:
    virtual ~AtomicRename() = default;

    // Moves `from` to `to`; fails with EEXIST, touching neither, when something already lies at `to`.
    virtual void renameExclusive(const QString& from, const QString& to) const;

    // Exchanges the two paths in one step; both must exist.
    virtual void renameSwap(const QString& a, const QString& b) const;

    static const AtomicRename& current();
    // Installs a replacement (not owned); nullptr restores the file system's own renames.
    static void install(const AtomicRename* replacement);
};
