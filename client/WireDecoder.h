#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QString>
#include <exception>
#include <optional>

// The strict decoder of the service's answers. Keys of a record are converted from snake_case to the
// camelCase field names before they are matched; the keys of a map are data and stay as sent. Unknown keys
// are ignored; a required field that is missing, null or of another JSON type fails the whole answer.
//
// A record type R offers `static R decode(const QJsonValue&)`, usually through WireObject.
namespace WireDecoder {

// Thrown for any answer that does not fit; callers turn it into their own error.
class DecodingError final : public std::exception {
public:
    explicit DecodingError(QString detail) : detail(std::move(detail)) {}
    const char* what() const noexcept override { return "undecodable answer"; }
    QString detail;
};

// "registration_available" -> "registrationAvailable"; a key without inner underscores stays as it is.
QString convertKey(const QString& key);

// Parses the bytes as one JSON object and decodes it as R; throws DecodingError otherwise.
template <typename R> R decode(const QByteArray& json);

// A JSON object seen through the key conversion.
class WireObject final {
public:
    // Throws DecodingError unless the value is an object.
    explicit WireObject(const QJsonValue& value);

    QString text(const QString& field) const;
    std::optional<QString> optionalText(const QString& field) const;
    bool boolean(const QString& field) const;
    std::optional<bool> optionalBoolean(const QString& field) const;
    qint64 integer(const QString& field) const;
    std::optional<qint64> optionalInteger(const QString& field) const;

    template <typename R> R record(const QString& field) const { return R::decode(required(field)); }
    template <typename R> std::optional<R> optionalRecord(const QString& field) const {
        const QJsonValue v = present(field);
        if (v.isUndefined() || v.isNull())
            return std::nullopt;
        return R::decode(v);
    }
    template <typename R> QList<R> list(const QString& field) const {
        const QJsonValue v = required(field);
        if (!v.isArray())
            throw DecodingError(field + QStringLiteral(" is not a list"));
        QList<R> items;
        for (const QJsonValue& item : v.toArray())
            items.append(R::decode(item));
        return items;
    }
    template <typename R> QMap<QString, R> map(const QString& field) const {
        const QJsonValue v = required(field);
        if (!v.isObject())
            throw DecodingError(field + QStringLiteral(" is not a map"));
        const QJsonObject object = v.toObject();
        QMap<QString, R> entries;
        for (auto it = object.constBegin(); it != object.constEnd(); ++it)
            entries.insert(it.key(), R::decode(it.value()));
        return entries;
    }

private:
    // The value under the field, undefined when no key converts to it.
    QJsonValue present(const QString& field) const;
    // The value under the field; throws when it is absent or null.
    QJsonValue required(const QString& field) const;

    QMap<QString, QJsonValue> fields;
};

// Decoders for single JSON values, used by WireObject and by map or list entries of plain values.
QString decodeText(const QJsonValue& value);
bool decodeBoolean(const QJsonValue& value);
qint64 decodeInteger(const QJsonValue& value);

QJsonObject parseObject(const QByteArray& json);

template <typename R> R decode(const QByteArray& json) {
    return R::decode(parseObject(json));
}

} // namespace WireDecoder
