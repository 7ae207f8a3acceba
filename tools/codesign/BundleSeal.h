#pragma once

#include <QByteArray>
#include <QString>

#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>

// The seal of an application bundle: Contents/_CodeSignature/CodeResources, a property list whose "files2"
// dictionary holds the SHA-256 of every file and the target of every symbolic link, by bundle-relative path.
// Names and targets are the file system's bytes, written as text by `sealedName`.
namespace BundleSeal {

// Why a bundle could not be sealed or did not verify, as one line naming the bundle.
struct Failure : std::runtime_error {
    explicit Failure(const QString& line) : std::runtime_error(line.toStdString()) {}
};

// What the seal records of one item: a regular file's hash or a symbolic link's target.
struct Entry {
    std::optional<QByteArray> hash;
    std::optional<QString> target;
};

// The bytes of a name or link target as seal text: UTF-8 as it is, except that "%", control characters and
// every byte that is not part of valid UTF-8 are written as "%XX". Different bytes never give the same text.
QString sealedName(const std::string& bytes);

// The entries of a seal file's bytes by sealed name; none when the bytes are no valid seal.
std::optional<std::map<QString, Entry>> parseSeal(const QByteArray& bytes);

// Seals the bundle; with `deep`, every nested bundle (*.app, *.framework) is sealed first. An existing seal
// is replaced only with `force`.
void sign(const std::filesystem::path& bundle, bool force, bool deep);

// Succeeds only when every file and link matches the seal, nothing is unsealed or missing, nothing but the
// seal lies in the signature directory and no link leaves the bundle; with `deep`, every nested bundle
// verifies too. Reads only.
void verify(const std::filesystem::path& bundle, bool deep);

} // namespace BundleSeal
