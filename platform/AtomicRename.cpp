/*
 * Moves and swaps paths through Linux's renameat2, whose flags make the kernel check and rename in
 * one step, and turns a failure into a PlatformError naming the path concerned.
 */
#include "AtomicRename.h"

#include "PlatformError.h"

#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <stdio.h>

namespace {

const AtomicRename* installedRename = nullptr;

void renameWithFlags(const QString& from, const QString& to, unsigned int flags) {
    if (::renameat2(AT_FDCWD, QFile::encodeName(from).constData(), AT_FDCWD, QFile::encodeName(to).constData(),
                    flags) == 0)
        return;
    // Read at once, before another call can overwrite it. EEXIST is about the target, so `to` is
    // reported then and `from` otherwise.
    const int error = errno;
    throw PlatformError::fromErrno(error, error == EEXIST ? to : from);
}

} // namespace

void AtomicRename::renameExclusive(const QString& from, const QString& to) const {
    renameWithFlags(from, to, RENAME_NOREPLACE);
}

void AtomicRename::renameSwap(const QString& a, const QString& b) const {
    renameWithFlags(a, b, RENAME_EXCHANGE);
}

const AtomicRename& AtomicRename::current() {
    static const AtomicRename fileSystem;
    return installedRename ? *installedRename : fileSystem;
}

void AtomicRename::install(const AtomicRename* replacement) {
    installedRename = replacement;
}
