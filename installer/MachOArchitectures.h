#pragma once

#include <QSet>
#include <QString>

// The processor architectures named by an executable's Mach-O header, thin or universal.
namespace MachOArchitectures {

// "arm64" and/or "x86_64" as the header names them; empty for anything that is no plausible Mach-O header.
// Reads at most the first 4096 bytes. Throws PlatformError (File) when the file cannot be opened or read.
QSet<QString> read(const QString& path);

// The same from the first bytes of an executable.
QSet<QString> fromHeader(const QByteArray& bytes);

// How many bytes of an executable the header may take.
inline constexpr qsizetype headerLimit = 4096;

} // namespace MachOArchitectures
