#include "PropertyList.h"
#include "BinaryPropertyListGuard.h"
#include "PlatformError.h"
#include "XmlPropertyListGuard.h"

#include <QDateTime>
#include <QTimeZone>

#include <plist/plist.h>

#include <limits>
#include <memory>

namespace {

struct PlistFree {
    void operator()(plist_t node) const { plist_free(node); }
};
using PlistPtr = std::unique_ptr<void, PlistFree>;

// Property-list dates count from 2001-01-01 00:00 UTC.
const QDateTime& referenceDate() {
    static const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());
    return reference;
}

// Deeper nesting than any real property list; the conversion below recurses once per level.
constexpr int maximumNesting = 512;
// What a read list costs in memory, in the library and in Qt together, per node and per byte of text or data
// (measured), and what it may cost at most.
constexpr quint64 nodeCost = 256;
constexpr quint64 byteCost = 4;
constexpr quint64 maximumCost = 48 * 1024 * 1024;

PlatformError unreadable(const QString& reason) {
    return PlatformError(PlatformError::Domain::PropertyList, 3840,
                         QStringLiteral("The data couldn’t be read because %1.").arg(reason));
}

PlatformError notAPropertyList() {
    return unreadable(QStringLiteral("it isn’t in the correct format"));
}

QString text(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// The library walks its list of children for every indexed access, so containers are read with its iterators.
QVariant toVariant(plist_t node, int nesting) {
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        uint8_t value = 0;
        plist_get_bool_val(node, &value);
        return bool(value);
    }
    case PLIST_UINT: {
        uint64_t value = 0;
        plist_get_uint_val(node, &value);
        // Negative integers travel as their two's complement.
        return qint64(value);
    }
    case PLIST_REAL: {
        double value = 0;
        plist_get_real_val(node, &value);
        return value;
    }
    case PLIST_STRING:
    case PLIST_KEY: {
        char* value = nullptr;
        if (plist_get_node_type(node) == PLIST_STRING)
            plist_get_string_val(node, &value);
        else
            plist_get_key_val(node, &value);
        const QString converted = text(value);
        free(value);
        return converted;
    }
    case PLIST_DATA: {
        char* bytes = nullptr;
        uint64_t length = 0;
        plist_get_data_val(node, &bytes, &length);
        const QByteArray value(bytes, qsizetype(length));
        free(bytes);
        return value;
    }
    case PLIST_DATE: {
        int32_t seconds = 0, microseconds = 0;
        plist_get_date_val(node, &seconds, &microseconds);
        return referenceDate().addMSecs(qint64(seconds) * 1000 + microseconds / 1000);
    }
    case PLIST_ARRAY: {
        if (nesting == maximumNesting)
            throw unreadable(QStringLiteral("it is nested too deeply"));
        QVariantList list;
        list.reserve(qsizetype(plist_array_get_size(node)));
        plist_array_iter iterator = nullptr;
        plist_array_new_iter(node, &iterator);
        const std::unique_ptr<void, decltype(&free)> ownIterator(iterator, &free);
        for (;;) {
            plist_t item = nullptr;
            plist_array_next_item(node, iterator, &item);
            if (!item)
                break;
            list.append(toVariant(item, nesting + 1));
        }
        return list;
    }
    case PLIST_DICT: {
        if (nesting == maximumNesting)
            throw unreadable(QStringLiteral("it is nested too deeply"));
        QVariantMap map;
        plist_dict_iter iterator = nullptr;
        plist_dict_new_iter(node, &iterator);
        const std::unique_ptr<void, decltype(&free)> ownIterator(iterator, &free);
        for (;;) {
            char* key = nullptr;
            plist_t value = nullptr;
            plist_dict_next_item(node, iterator, &key, &value);
            if (!key)
                break;
            const std::unique_ptr<char, decltype(&free)> ownKey(key, &free);
            map.insert(text(key), toVariant(value, nesting + 1));
        }
        return map;
    }
    default:
        return {};
    }
}

plist_t toNode(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::Bool:
        return plist_new_bool(value.toBool());
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return plist_new_uint(uint64_t(value.toLongLong()));
    case QMetaType::Double:
        return plist_new_real(value.toDouble());
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        return plist_new_data(bytes.constData(), uint64_t(bytes.size()));
    }
    case QMetaType::QDateTime: {
        const qint64 ms = referenceDate().msecsTo(value.toDateTime());
        return plist_new_date(int32_t(ms / 1000), int32_t((ms % 1000) * 1000));
    }
    case QMetaType::QVariantList: {
        plist_t array = plist_new_array();
        for (const QVariant& item : value.toList())
            plist_array_append_item(array, toNode(item));
        return array;
    }
    case QMetaType::QVariantMap: {
        plist_t dict = plist_new_dict();
        const QVariantMap map = value.toMap();
        for (auto it = map.constBegin(); it != map.constEnd(); ++it)
            plist_dict_set_item(dict, it.key().toUtf8().constData(), toNode(it.value()));
        return dict;
    }
    default:
        return plist_new_string(value.toString().toUtf8().constData());
    }
}

} // namespace

QVariant PropertyList::fromData(const QByteArray& data) {
    // The library takes a list for binary exactly when it starts so.
    const bool binary = data.startsWith("bplist00");
    const bool bounded =
        binary ? BinaryPropertyListGuard::isBounded(data, {maximumNesting, nodeCost, byteCost, maximumCost})
               : XmlPropertyListGuard::isBounded(data, maximumNesting + 1); // the <plist> element around the value
    if (!bounded || data.isEmpty() || data.size() > std::numeric_limits<uint32_t>::max())
        throw notAPropertyList();
    plist_t root = nullptr;
    plist_from_memory(data.constData(), uint32_t(data.size()), &root);
    if (!root)
        throw notAPropertyList();
    const PlistPtr owner(root);
    return toVariant(root, 0);
}

QByteArray PropertyList::toXml(const QVariant& value) {
    const PlistPtr root(toNode(value));
    char* xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(root.get(), &xml, &length);
    const QByteArray out(xml, qsizetype(length));
    plist_to_xml_free(xml);
    return out;
}

QByteArray PropertyList::toBinary(const QVariant& value) {
    const PlistPtr root(toNode(value));
    char* bytes = nullptr;
    uint32_t length = 0;
    plist_to_bin(root.get(), &bytes, &length);
    const QByteArray out(bytes, qsizetype(length));
    plist_to_bin_free(bytes);
    return out;
}
