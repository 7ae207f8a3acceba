/*
 * Signs a bundle by recording its files and links in a property list, and verifies it by comparing
 * that list with a fresh walk of the directory. Both share the walk, the naming of paths and the
 * rule on links, so they see a bundle the same way. Signing goes from the walk through the digests
 * to a replacement of the seal in one step; verifying parses the seal, compares names, targets and
 * sizes, and hashes last. A failed check throws BundleSeal::Failure. Deep signing seals nested
 * bundles before the outer one, whose list includes their seal files.
 */
#include "BundleSeal.h"
#include "FileDigests.h"
#include "PlatformError.h"
#include "PropertyList.h"

#include <QFile>
#include <QVariantMap>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <vector>

namespace fs = std::filesystem;

namespace {

const QString filesKey = QStringLiteral("files2");
const QString segmentSizeKey = QStringLiteral("segmentSize");
const QString sizeKey = QStringLiteral("size");
const QString segmentsKey = QStringLiteral("segments");
const QString hashKey = QStringLiteral("hash2");
const QString linkKey = QStringLiteral("symlink");
const fs::path sealName = "CodeResources";
constexpr qint64 maximumSealBytes = 64 * 1024 * 1024;
constexpr qsizetype digestBytes = 32;

QString text(const fs::path& path) {
    return QFile::decodeName(path.native().c_str());
}

[[noreturn]] void fail(const fs::path& bundle, const QString& what) {
    throw BundleSeal::Failure(QStringLiteral("%1: %2").arg(text(bundle), what));
}

// A bundle keeps its contents in "Contents"; a shallow bundle, such as a framework, at its top.
fs::path contentsOf(const fs::path& bundle) {
    const fs::path contents = bundle / "Contents";
    // The status of the link itself is asked for, so a "Contents" that is a link does not count.
    return fs::is_directory(fs::symlink_status(contents)) ? contents : bundle;
}

fs::path signatureDirectory(const fs::path& bundle) {
    return contentsOf(bundle) / "_CodeSignature";
}

fs::path sealPath(const fs::path& bundle) {
    return signatureDirectory(bundle) / sealName;
}

bool isNestedBundleName(const fs::path& path) {
    const fs::path extension = path.extension();
    return extension == ".app" || extension == ".framework";
}

// Whether `path` lies strictly below `directory`, comparing the paths as written.
bool isBelow(const fs::path& path, const fs::path& directory) {
    // From "/a/b", the path "/a/b/c" gives "c", "/a/b" itself gives "." and "/a/bc" gives "../bc".
    // A plain prefix test would take the last for a child.
    const fs::path relative = path.lexically_relative(directory);
    return !relative.empty() && relative != "." && *relative.begin() != "..";
}

void requireBundle(const fs::path& bundle) {
    if (!fs::is_directory(fs::symlink_status(bundle)))
        fail(bundle, QStringLiteral("bundle format unrecognized, invalid, or unsuitable"));
}

// The walk fills exactly one of size and target; later code tells files from links by which one is
// set.
struct Item {
    fs::path path;
    std::optional<qint64> size;    // a regular file
    std::optional<QString> target; // a symbolic link
};

struct Contents {
    std::map<QString, Item> items;       // by sealed name
    std::vector<fs::path> nestedBundles; // outermost ones only; each seals its own nested bundles
};

// A sealed link must name a place inside the bundle by a relative path, following every link on the way.
bool linkStaysInside(const fs::path& bundle, const Item& link) {
    if (link.target->startsWith(u'/'))
        return false;
    std::error_code error;
    // Both sides are made canonical, as the bundle itself may be reached through a link. A
    // dangling link or a loop has no canonical path and is refused.
    const fs::path root = fs::canonical(bundle, error);
    if (error)
        return false;
    const fs::path resolved = fs::canonical(link.path, error);
    if (error)
        return false;
    return resolved == root || isBelow(resolved, root);
}

// Every file and link of the bundle, recorded by bytes; links are recorded, never followed. Anything but the
// seal in the signature directory, and a file that is neither regular nor a link, can never be sealed.
Contents walk(const fs::path& bundle) {
    const fs::path ownSignature = signatureDirectory(bundle);
    const fs::path contents = contentsOf(bundle);
    Contents found;
    // By default this iterator does not enter directories through links.
    for (auto it = fs::recursive_directory_iterator(bundle); it != fs::recursive_directory_iterator(); ++it) {
        const fs::path& path = it->path();
        const fs::file_status status = it->symlink_status();
        const QString key = BundleSeal::sealedName(path.lexically_relative(bundle).native());
        // Applies to this bundle's own signature directory; the seal there is left out because it
        // cannot hold its own digest. Seals of nested bundles have another parent and are recorded
        // as ordinary files.
        if (path.parent_path() == ownSignature) {
            if (path.filename() != sealName || !fs::is_regular_file(status))
                fail(bundle, QStringLiteral("unsealed contents present in the signature directory (%1)").arg(key));
            continue;
        }
        if (fs::is_directory(status)) {
            // The walk goes depth first, so a path inside some listed bundle is always inside the
            // last one listed. With B.framework found, a C.app below it is left to B.framework's
            // own walk.
            const bool insideNested = !found.nestedBundles.empty() && isBelow(path, found.nestedBundles.back());
            if (path != ownSignature && isNestedBundleName(path) && !insideNested && isBelow(path, contents))
                found.nestedBundles.push_back(path);
        } else if (fs::is_symlink(status)) {
            found.items[key] = {path, std::nullopt, BundleSeal::sealedName(fs::read_symlink(path).native())};
        } else if (fs::is_regular_file(status)) {
            found.items[key] = {path, qint64(it->file_size()), std::nullopt};
        } else {
            fail(bundle, QStringLiteral("unsupported file type in bundle (%1)").arg(key));
        }
    }
    return found;
}

// The rule on links that signing and verifying share: none may leave the bundle.
void refuseLinksLeaving(const fs::path& bundle, const Contents& contents) {
    for (const auto& [key, item] : contents.items) {
        if (item.target && !linkStaysInside(bundle, item))
            fail(bundle, QStringLiteral("invalid destination for symbolic link in bundle (%1)").arg(key));
    }
}

// The seal file's bytes, opened by its path's bytes and never through a link. Opening does not wait, so that
// a FIFO in its place is refused rather than waited on.
QByteArray readSealFile(const fs::path& bundle) {
    const int fd = ::open(sealPath(bundle).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        fail(bundle, errno == ENOENT  ? QStringLiteral("code object is not signed at all")
                     : errno == ELOOP ? QStringLiteral("the code seal is invalid")
                                      : QStringLiteral("the code seal cannot be read"));
    struct stat status {};
    // Checking the open descriptor rather than the path ties the check to the very file that is
    // read.
    const bool regular = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size <= maximumSealBytes;
    QByteArray bytes;
    if (regular) {
        // One byte more than the cap is asked for, so that growth past it shows in the size. The
        // descriptor stays with this function, which closes it below.
        QFile file;
        if (file.open(fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
            bytes = file.read(maximumSealBytes + 1);
    }
    ::close(fd);
    // A seal that grew past its cap while it was read is refused too.
    if (!regular || bytes.size() > maximumSealBytes)
        fail(bundle, QStringLiteral("the code seal is invalid"));
    return bytes;
}

BundleSeal::Seal readSeal(const fs::path& bundle) {
    std::optional<BundleSeal::Seal> sealed = BundleSeal::parseSeal(readSealFile(bundle));
    if (!sealed)
        fail(bundle, QStringLiteral("the code seal is invalid"));
    return std::move(*sealed);
}

// Replaces the seal as a whole: written beside it under a temporary name, flushed, then renamed over it. The
// directory's path is used by its bytes, which need not be UTF-8.
void writeSealFile(const fs::path& bundle, const QByteArray& bytes) {
    // The temporary file lies in the seal's own directory because rename works only within one
    // file system. mkostemp fills in the X characters in place.
    std::string temporary = (signatureDirectory(bundle) / ".CodeResources.XXXXXX").native();
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        fail(bundle, QStringLiteral("the code seal cannot be written: %1").arg(qt_error_string(errno)));
    QFile file;
    // Each step runs only if the one before succeeded. mkostemp creates the file accessible to its
    // owner alone, so read permission is widened; flush hands Qt's buffer to the system and fsync
    // pushes it towards the disk before the rename can expose it.
    const bool written = file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle) &&
                         file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                                             QFileDevice::ReadOther) &&
                         file.write(bytes) == bytes.size() && file.flush() && ::fsync(fd) == 0;
    // Fetched before close, which clears the message.
    const QString error = file.errorString();
    // A failed open leaves the descriptor to this function; after a successful one, QFile closes
    // it.
    if (!file.isOpen())
        ::close(fd);
    file.close();
    if (!written || ::rename(temporary.c_str(), sealPath(bundle).c_str()) != 0) {
        // unlink may overwrite errno, so the reason is saved first.
        const int renameError = errno;
        ::unlink(temporary.c_str());
        fail(bundle,
             QStringLiteral("the code seal cannot be written: %1").arg(written ? qt_error_string(renameError) : error));
    }
}

void writeSeal(const fs::path& bundle, const Contents& contents) {
    FileDigests digests;
    // Grows in step with the files handed to digests, so computed[i] belongs to keys[i]. The
    // pointers stay valid because the map is not changed.
    std::vector<const QString*> keys;
    for (const auto& [key, item] : contents.items) {
        if (item.size) {
            digests.add(item.path, *item.size, BundleSeal::segmentBytes);
            keys.push_back(&key);
        }
    }
    const std::vector<std::optional<QByteArray>> computed = digests.compute();

    QVariantMap files;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        // A file without a digest stops the signing before this bundle's seal is written.
        if (!computed[i])
            fail(bundle, QStringLiteral("cannot read %1").arg(*keys[i]));
        files.insert(*keys[i], QVariantMap{{sizeKey, *contents.items.at(*keys[i]).size}, {segmentsKey, *computed[i]}});
    }
    for (const auto& [key, item] : contents.items) {
        if (item.target)
            files.insert(key, QVariantMap{{linkKey, *item.target}});
    }
    writeSealFile(bundle,
                  PropertyList::toXml(QVariantMap{{segmentSizeKey, BundleSeal::segmentBytes}, {filesKey, files}}));
}

void resourceFailure(const fs::path& bundle, const QString& what, const QString& key) {
    fail(bundle, QStringLiteral("a sealed resource is missing or invalid (%1: %2)").arg(what, key));
}

// One file entry of a seal with segments, or of one whole-file digest when `segmentBytes` is 0.
std::optional<BundleSeal::FileSeal> fileSeal(const QVariantMap& entry, qint64 segmentBytes) {
    if (segmentBytes == 0) {
        const QVariant hash = entry.value(hashKey);
        if (entry.size() != 1 || hash.typeId() != QMetaType::QByteArray || hash.toByteArray().size() != digestBytes)
            return std::nullopt;
        return BundleSeal::FileSeal{std::nullopt, hash.toByteArray()};
    }
    const QVariant size = entry.value(sizeKey);
    const QVariant digests = entry.value(segmentsKey);
    if (entry.size() != 2 || size.typeId() != QMetaType::LongLong || size.toLongLong() < 0 ||
        digests.typeId() != QMetaType::QByteArray)
        return std::nullopt;
    // Exactly one digest for each segment: a list too short or too long is no seal of any file.
    const qint64 count = FileDigests::segmentCount(size.toLongLong(), segmentBytes);
    // The remainder is tested as well: 100 bytes divide into 3 digests with 4 bytes left, and the
    // quotient alone would accept them for 3 segments.
    if (digests.toByteArray().size() / digestBytes != count || digests.toByteArray().size() % digestBytes != 0)
        return std::nullopt;
    return BundleSeal::FileSeal{size.toLongLong(), digests.toByteArray()};
}

} // namespace

// "a%b" becomes "a%25b" and a lone byte 0xFF becomes "%FF". Escaping the percent sign itself keeps
// a name that contains "%FF" as text apart from one with that raw byte.
QString BundleSeal::sealedName(const std::string& bytes) {
    QString name;
    for (std::size_t i = 0; i < bytes.size();) {
        const auto byte = quint8(bytes[i]);
        // The length of the UTF-8 sequence this byte would begin; Qt's decoder judges whether it is one.
        const std::size_t length = byte < 0x80                   ? 1
                                   : byte >= 0xC2 && byte < 0xE0 ? 2
                                   : byte >= 0xE0 && byte < 0xF0 ? 3
                                   : byte >= 0xF0 && byte < 0xF5 ? 4
                                                                 : 0;
        if (length > 1 && i + length <= bytes.size()) {
            const QByteArray sequence(bytes.data() + i, qsizetype(length));
            const QString decoded = QString::fromUtf8(sequence);
            // The decoder replaces bad input instead of failing, so an unchanged round trip is
            // what proves the bytes valid. For 0xC3 followed by "A" it differs, so 0xC3 is escaped
            // alone and "A" is read next.
            if (decoded.toUtf8() == sequence) {
                name += decoded;
                i += length;
                continue;
            }
        }
        if (length == 1 && byte >= 0x20 && byte < 0x7F && byte != '%')
            name += QChar(byte);
        else
            name += QStringLiteral("%%1").arg(byte, 2, 16, QChar(u'0')).toUpper();
        ++i;
    }
    return name;
}

std::optional<BundleSeal::Seal> BundleSeal::parseSeal(const QByteArray& bytes) {
    QVariant root;
    try {
        root = PropertyList::fromData(bytes);
    } catch (const PlatformError&) {
        return std::nullopt;
    }
    const QVariantMap top = root.toMap();
    const QVariant files = top.value(filesKey);
    if (root.typeId() != QMetaType::QVariantMap || files.typeId() != QMetaType::QVariantMap)
        return std::nullopt;

    // A seal with segments names the one segment size this tool writes; one without is whole-file.
    Seal sealed;
    // Without this key the segment size stays 0, which makes fileSeal expect whole-file digests.
    if (top.contains(segmentSizeKey)) {
        const QVariant size = top.value(segmentSizeKey);
        if (size.typeId() != QMetaType::LongLong || size.toLongLong() != segmentBytes)
            return std::nullopt;
        sealed.segmentBytes = segmentBytes;
    }

    const QVariantMap entries = files.toMap();
    for (auto it = entries.constBegin(); it != entries.constEnd(); ++it) {
        const QVariantMap entry = it.value().toMap();
        const QVariant target = entry.value(linkKey);
        if (it.value().typeId() != QMetaType::QVariantMap)
            return std::nullopt;
        // An entry becomes either a link or a file, never both; anything else makes the whole seal
        // invalid.
        if (entry.size() == 1 && target.typeId() == QMetaType::QString)
            sealed.entries[it.key()].target = target.toString();
        else if (std::optional<FileSeal> file = fileSeal(entry, sealed.segmentBytes))
            sealed.entries[it.key()].file = std::move(file);
        else
            return std::nullopt;
    }
    return sealed;
}

void BundleSeal::sign(const fs::path& bundle, bool force, bool deep) {
    requireBundle(bundle);
    const Contents contents = walk(bundle);
    refuseLinksLeaving(bundle, contents);
    if (deep) {
        // The force flag is passed down: without it, one nested bundle that already has a seal
        // ends the whole signing.
        for (const fs::path& nested : contents.nestedBundles)
            sign(nested, force, deep);
    }

    const fs::path directory = signatureDirectory(bundle);
    // A link in the directory's place is refused, even one that leads to a directory, since its
    // own status is what is examined.
    const fs::file_status directoryStatus = fs::symlink_status(directory);
    if (fs::exists(directoryStatus) && !fs::is_directory(directoryStatus))
        fail(bundle, QStringLiteral("_CodeSignature is not a directory"));
    if (fs::exists(fs::symlink_status(sealPath(bundle))) && !force)
        fail(bundle, QStringLiteral("is already signed"));
    // Does nothing when the directory exists. After deep signing the bundle is walked again,
    // because the new nested seals changed the files recorded before.
    fs::create_directory(directory);
    // The nested bundles' seals are part of this one.
    writeSeal(bundle, deep ? walk(bundle) : contents);
}

// Cheap checks come first: names, link targets and sizes are compared before any file is hashed.
void BundleSeal::verify(const fs::path& bundle, bool deep) {
    requireBundle(bundle);
    const Seal sealed = readSeal(bundle);
    const Contents actual = walk(bundle);

    FileDigests digests;
    std::vector<std::pair<const QString*, const FileSeal*>> files;
    for (const auto& [key, item] : actual.items) {
        const auto seal = sealed.entries.find(key);
        if (seal == sealed.entries.end())
            resourceFailure(bundle, QStringLiteral("file added"), key);
        // An item that changed its kind fails as well: a link where a file was sealed has no
        // sealed target to match, and a file where a link was sealed finds no file entry below.
        if (item.target && seal->second.target != item.target)
            resourceFailure(bundle, QStringLiteral("link retargeted"), key);
        if (item.size) {
            const std::optional<FileSeal>& file = seal->second.file;
            // A whole-file seal holds no size, so there the digest alone decides.
            if (!file || (file->size && file->size != item.size))
                resourceFailure(bundle, QStringLiteral("file modified"), key);
            // The segment size comes from the seal, not the constant, so that whole-file seals are
            // hashed the way they were made.
            digests.add(item.path, *item.size, sealed.segmentBytes);
            // Points into the two maps, which stay unchanged, and keeps step with digests so that
            // computed[i] matches files[i].
            files.emplace_back(&key, &*file);
        }
    }
    for (const auto& [key, entry] : sealed.entries) {
        if (!actual.items.count(key))
            resourceFailure(bundle, QStringLiteral("file missing"), key);
    }
    refuseLinksLeaving(bundle, actual);

    const std::vector<std::optional<QByteArray>> computed = digests.compute();
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (!computed[i])
            fail(bundle, QStringLiteral("cannot read %1").arg(*files[i].first));
        if (*computed[i] != files[i].second->digests)
            resourceFailure(bundle, QStringLiteral("file modified"), *files[i].first);
    }
    if (deep) {
        // Nested files were already compared with this seal as ordinary files; here each listed
        // nested bundle is also held against its own.
        for (const fs::path& nested : actual.nestedBundles)
            verify(nested, deep);
    }
}
