#pragma once

#include <QString>

// The current user's folders the installer works in, as the file system's bytes: a path is only ever given as text
// that encodes back to exactly those bytes, never as a look-alike with replacement characters.
namespace UserDirectories {

// HOME; the user database's home directory when HOME is unset or empty, or names a path text cannot carry. Throws
// PlatformError (File) when neither gives a usable path.
QString home();

// TMPDIR when it names an existing directory that text can carry, else "/tmp", as the C library chooses.
QString temporary();

} // namespace UserDirectories
