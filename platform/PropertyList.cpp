#include "PropertyList.h"
#include "BinaryPropertyListGuard.h"
#include "PlatformError.h"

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
// Shared objects copied out may weigh this many times the list's own size.
constexpr quint64 maximumExpansion = 64;

PlatformError unreadable(const QString& reason) {
    return PlatformError(PlatformError::Domain::PropertyList, 3840,
                         QStringLiteral("The data couldn’t be read because %1.").arg(reason));
}

bool nestsDeeperThan(plist_t node, int levels) {
    const plist_type type = plist_get_node_type(node);
    if (type != PLIST_ARRAY && type != PLIST_DICT)
        return false;
    if (levels == 0)
        return true;
    if (type == PLIST_ARRAY) {
        const uint32_t count = plist_array_get_size(node);
        for (uint32_t i = 0; i < count; ++i) {
            if (nestsDeeperThan(plist_array_get_item(node, i), levels - 1))
                return true;
        }
        return false;
    }
    bool deeper = false;
    plist_dict_iter iterator = nullptr;
    plist_dict_new_iter(node, &iterator);
    while (!deeper) {
        char* key = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(node, iterator, &key, &value);
        if (!key)
            break;
        free(key);
        deeper = nestsDeeperThan(value, levels - 1);
    }
    free(iterator);
    return deeper;
}

QVariant toVariant(plist_t node) {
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
        char* text = nullptr;
        if (plist_get_node_type(node) == PLIST_STRING)
            plist_get_string_val(node, &text);
        else
            plist_get_key_val(node, &text);
        const QString value = QString::fromUtf8(text);
        free(text);
        return value;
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
        QVariantList list;
        const uint32_t count = plist_array_get_size(node);
        for (uint32_t i = 0; i < count; ++i)
            list.append(toVariant(plist_array_get_item(node, i)));
        return list;
    }
    case PLIST_DICT: {
        QVariantMap map;
        plist_dict_iter iterator = nullptr;
        plist_dict_new_iter(node, &iterator);
        for (;;) {
            char* key = nullptr;
            plist_t value = nullptr;
            plist_dict_next_item(node, iterator, &key, &value);
            if (!key)
                break;
            map.insert(QString::fromUtf8(key), toVariant(value));
            free(key);
        }
        free(iterator);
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
    if (data.startsWith("bplist") &&
        !BinaryPropertyListGuard::isBounded(data, maximumNesting, quint64(data.size()) * maximumExpansion))
        throw unreadable(QStringLiteral("it isn’t in the correct format"));
    plist_t root = nullptr;
    if (!data.isEmpty() && data.size() <= std::numeric_limits<uint32_t>::max())
        plist_from_memory(data.constData(), uint32_t(data.size()), &root);
    if (!root)
        throw unreadable(QStringLiteral("it isn’t in the correct format"));
    const PlistPtr owner(root);
    if (nestsDeeperThan(root, maximumNesting))
        throw unreadable(QStringLiteral("it is nested too deeply"));
    return toVariant(root);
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
