#pragma once

#include <QString>
#include <optional>

// A lock file beside an item an installation makes (its work directory, its staging copy), locked for as long as the
// item is that installation's. The kernel lets go of the lock when the process ends, however it ends: an item whose
// lock file nobody holds was left by an installation that could not tidy up, and the next one may remove it.
class InstallationClaim {
public:
    // Makes the lock file, which must not exist yet, and holds it. Throws PlatformError (File).
    static InstallationClaim make(const QString& lockPath);
    // Holds an existing lock file that no running installation holds. None when one does, when nothing is there or
    // when it is no plain file of the current user's.
    static std::optional<InstallationClaim> takeOver(const QString& lockPath);

    InstallationClaim(InstallationClaim&& other) noexcept;
    InstallationClaim& operator=(InstallationClaim&&) = delete;
    InstallationClaim(const InstallationClaim&) = delete;
    InstallationClaim& operator=(const InstallationClaim&) = delete;
    // Lets go of the lock and leaves the file: what it guards is left for a later installation to remove.
    ~InstallationClaim();

    // Deletes the lock file and lets go of it: the guarded item is gone, or nobody's to remove. Throws PlatformError
    // (File) when the file stays, unlocked.
    void release();

private:
    InstallationClaim(QString path, int fd);

    QString path;
    int fd;
};
