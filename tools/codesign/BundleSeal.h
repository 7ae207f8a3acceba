#pragma once

#include <QByteArray>
#include <QString>

#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>

// The seal of an application bundle: Contents/_CodeSignature/CodeResources, a property list whose "files2"
// dictionary holds, by bundle-relative path, every file's size and the SHA-256 of each of its segments of
// "segmentSize" bytes, and the target of every symbolic link. Segments are hashed side by side, so that one large
// file is checked on every core. Names and targets are the file system's bytes, written as text by `sealedName`.
// A seal without "segmentSize", as the tool wrote it before, holds one SHA-256 of each whole file ("hash2") and
// still verifies.
namespace BundleSeal {

constexpr qint64 segmentBytes = 1024 * 1024;

// Why a bundle could not be sealed or did not verify, as one line naming the bundle.
struct Failure : std::runtime_error {
    explicit Failure(const QString& line) : std::runtime_error(line.toStdString()) {}
};

// What the seal records of a regular file.
struct FileSeal {
    std::optional<qint64> size; // none in a whole-file seal
    QByteArray digests;         // 32 bytes a segment, in order
};

// What the seal records of one item: a regular file or a symbolic link's target.
struct Entry {
    std::optional<FileSeal> file;
    std::optional<QString> target;
};

// A seal's contents: its entries by sealed name, and the bytes of a segment (0: each digest covers a whole file).
struct Seal {
    qint64 segmentBytes = 0;
    std::map<QString, Entry> entries;
};

// The bytes of a name or link target as seal text: UTF-8 as it is, except that "%", control characters and
// every byte that is not part of valid UTF-8 are written as "%XX". Different bytes never give the same text.
QString sealedName(const std::string& bytes);

// The seal in a seal file's bytes; none when the bytes are no valid seal, among them a file entry whose digests
// do not cover its size in whole segments.
std::optional<Seal> parseSeal(const QByteArray& bytes);

// Seals the bundle; with `deep`, every nested bundle (*.app, *.framework) is sealed first. An existing seal
// is replaced only with `force`. What `verify` would refuse of the bundle's own contents (a link leaving it,
// anything beside the seal in the signature directory) is refused here too.
void sign(const std::filesystem::path& bundle, bool force, bool deep);

// Succeeds only when every file and link matches the seal, nothing is unsealed or missing, nothing but the
// seal lies in the signature directory and no link leaves the bundle; with `deep`, every nested bundle
// verifies too. Reads only.
void verify(const std::filesystem::path& bundle, bool deep);

} // namespace BundleSeal
