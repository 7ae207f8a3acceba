#include "BundleSeal.h"
#include "PlatformError.h"
#include "PropertyList.h"
#include "Sha256.h"

#include <QFile>
#include <QSaveFile>
#include <QVariantMap>
#include <QtConcurrent>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include <map>
#include <vector>

namespace fs = std::filesystem;

namespace {

const QString filesKey = QStringLiteral("files2");
const QString hashKey = QStringLiteral("hash2");
const QString linkKey = QStringLiteral("symlink");
const fs::path sealName = "CodeResources";
constexpr qint64 maximumSealBytes = 64 * 1024 * 1024;

QString text(const fs::path& path) {
    return QFile::decodeName(path.native().c_str());
}

[[noreturn]] void fail(const fs::path& bundle, const QString& what) {
    throw BundleSeal::Failure(QStringLiteral("%1: %2").arg(text(bundle), what));
}

// A bundle keeps its contents in "Contents"; a shallow bundle, such as a framework, at its top.
fs::path contentsOf(const fs::path& bundle) {
    const fs::path contents = bundle / "Contents";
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
    const fs::path relative = path.lexically_relative(directory);
    return !relative.empty() && relative != "." && *relative.begin() != "..";
}

void requireBundle(const fs::path& bundle) {
    if (!fs::is_directory(fs::symlink_status(bundle)))
        fail(bundle, QStringLiteral("bundle format unrecognized, invalid, or unsuitable"));
}

struct Item {
    fs::path path;
    std::optional<QByteArray> hash; // a regular file
    std::optional<QString> target;  // a symbolic link
    bool unreadable = false;
};

struct Contents {
    std::map<QString, Item> items;       // by sealed name
    std::vector<fs::path> nestedBundles; // outermost ones only; each seals its own nested bundles
};

// The file's SHA-256, opened by its bytes and never through a link; none when it cannot be read.
std::optional<QByteArray> fileHash(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return std::nullopt;
    Sha256 hash;
    std::vector<char> chunk(1 << 20);
    for (;;) {
        const ssize_t count = ::read(fd, chunk.data(), chunk.size());
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (count == 0)
            break;
        hash.addData(QByteArrayView(chunk.data(), count));
    }
    ::close(fd);
    return hash.result();
}

// Every file and link of the bundle, recorded by bytes and, when asked, hashed on several threads. Links are
// recorded, never followed. The signature directory may hold the seal alone, which is not recorded.
Contents walk(const fs::path& bundle, bool hashFiles = true) {
    const fs::path ownSignature = signatureDirectory(bundle);
    const fs::path contents = contentsOf(bundle);
    Contents found;
    std::vector<Item*> files;
    for (auto it = fs::recursive_directory_iterator(bundle); it != fs::recursive_directory_iterator(); ++it) {
        const fs::path& path = it->path();
        const fs::file_status status = it->symlink_status();
        const QString key = BundleSeal::sealedName(path.lexically_relative(bundle).native());
        if (path.parent_path() == ownSignature) {
            if (path.filename() != sealName || !fs::is_regular_file(status))
                fail(bundle, QStringLiteral("unsealed contents present in the signature directory (%1)").arg(key));
            continue;
        }
        if (fs::is_directory(status)) {
            const bool insideNested = !found.nestedBundles.empty() && isBelow(path, found.nestedBundles.back());
            if (path != ownSignature && isNestedBundleName(path) && !insideNested && isBelow(path, contents))
                found.nestedBundles.push_back(path);
        } else if (fs::is_symlink(status)) {
            found.items[key].path = path;
            found.items[key].target = BundleSeal::sealedName(fs::read_symlink(path).native());
        } else if (fs::is_regular_file(status)) {
            found.items[key].path = path;
            files.push_back(&found.items[key]);
        } else {
            fail(bundle, QStringLiteral("unsupported file type in bundle (%1)").arg(key));
        }
    }
    if (!hashFiles)
        return found;
    QtConcurrent::blockingMap(files, [](Item* file) {
        file->hash = fileHash(file->path);
        file->unreadable = !file->hash;
    });
    for (const auto& [key, item] : found.items) {
        if (item.unreadable)
            fail(bundle, QStringLiteral("cannot read %1").arg(key));
    }
    return found;
}

// A sealed link must name a place inside the bundle by a relative path, following every link on the way.
bool linkStaysInside(const fs::path& bundle, const Item& link) {
    if (link.target->startsWith(u'/'))
        return false;
    std::error_code error;
    const fs::path root = fs::canonical(bundle, error);
    if (error)
        return false;
    const fs::path resolved = fs::canonical(link.path, error);
    if (error)
        return false;
    return resolved == root || isBelow(resolved, root);
}

std::map<QString, BundleSeal::Entry> readSeal(const fs::path& bundle) {
    const fs::path seal = sealPath(bundle);
    std::error_code error;
    const fs::file_status status = fs::symlink_status(seal, error);
    if (!fs::exists(status))
        fail(bundle, QStringLiteral("code object is not signed at all"));
    if (!fs::is_regular_file(status) || fs::file_size(seal, error) > quint64(maximumSealBytes) || error)
        fail(bundle, QStringLiteral("the code seal is invalid"));

    QFile file(text(seal));
    if (!file.open(QIODevice::ReadOnly))
        fail(bundle, QStringLiteral("the code seal cannot be read"));
    const std::optional<std::map<QString, BundleSeal::Entry>> sealed =
        BundleSeal::parseSeal(file.read(maximumSealBytes));
    if (!sealed)
        fail(bundle, QStringLiteral("the code seal is invalid"));
    return *sealed;
}

void writeSeal(const fs::path& bundle, const std::map<QString, Item>& items) {
    QVariantMap files;
    for (const auto& [key, item] : items) {
        if (item.hash)
            files.insert(key, QVariantMap{{hashKey, *item.hash}});
        else
            files.insert(key, QVariantMap{{linkKey, *item.target}});
    }
    QSaveFile file(text(sealPath(bundle)));
    if (!file.open(QIODevice::WriteOnly) || file.write(PropertyList::toXml(QVariantMap{{filesKey, files}})) < 0 ||
        !file.commit())
        fail(bundle, QStringLiteral("the code seal cannot be written: %1").arg(file.errorString()));
}

void resourceFailure(const fs::path& bundle, const QString& what, const QString& key) {
    fail(bundle, QStringLiteral("a sealed resource is missing or invalid (%1: %2)").arg(what, key));
}

} // namespace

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

std::optional<std::map<QString, BundleSeal::Entry>> BundleSeal::parseSeal(const QByteArray& bytes) {
    QVariant root;
    try {
        root = PropertyList::fromData(bytes);
    } catch (const PlatformError&) {
        return std::nullopt;
    }
    const QVariant files = root.toMap().value(filesKey);
    if (root.typeId() != QMetaType::QVariantMap || files.typeId() != QMetaType::QVariantMap)
        return std::nullopt;

    std::map<QString, Entry> sealed;
    const QVariantMap entries = files.toMap();
    for (auto it = entries.constBegin(); it != entries.constEnd(); ++it) {
        const QVariantMap entry = it.value().toMap();
        const QVariant hash = entry.value(hashKey);
        const QVariant target = entry.value(linkKey);
        if (entry.size() == 1 && hash.typeId() == QMetaType::QByteArray && hash.toByteArray().size() == 32)
            sealed[it.key()].hash = hash.toByteArray();
        else if (entry.size() == 1 && target.typeId() == QMetaType::QString)
            sealed[it.key()].target = target.toString();
        else
            return std::nullopt;
    }
    return sealed;
}

void BundleSeal::sign(const fs::path& bundle, bool force, bool deep) {
    requireBundle(bundle);
    if (deep) {
        for (const fs::path& nested : walk(bundle, false).nestedBundles)
            sign(nested, force, deep);
    }

    const fs::path directory = signatureDirectory(bundle);
    const fs::file_status directoryStatus = fs::symlink_status(directory);
    if (fs::exists(directoryStatus) && !fs::is_directory(directoryStatus))
        fail(bundle, QStringLiteral("_CodeSignature is not a directory"));
    if (fs::exists(fs::symlink_status(sealPath(bundle))) && !force)
        fail(bundle, QStringLiteral("is already signed"));
    fs::create_directory(directory);
    writeSeal(bundle, walk(bundle).items);
}

void BundleSeal::verify(const fs::path& bundle, bool deep) {
    requireBundle(bundle);
    const std::map<QString, Entry> sealed = readSeal(bundle);
    const Contents actual = walk(bundle);

    for (const auto& [key, item] : actual.items) {
        const auto seal = sealed.find(key);
        if (seal == sealed.end())
            resourceFailure(bundle, QStringLiteral("file added"), key);
        if (item.hash && seal->second.hash != item.hash)
            resourceFailure(bundle, QStringLiteral("file modified"), key);
        if (item.target && seal->second.target != item.target)
            resourceFailure(bundle, QStringLiteral("link retargeted"), key);
        if (item.target && !linkStaysInside(bundle, item))
            fail(bundle, QStringLiteral("invalid destination for symbolic link in bundle (%1)").arg(key));
    }
    for (const auto& [key, item] : sealed) {
        if (!actual.items.count(key))
            resourceFailure(bundle, QStringLiteral("file missing"), key);
    }
    if (deep) {
        for (const fs::path& nested : actual.nestedBundles)
            verify(nested, deep);
    }
}
