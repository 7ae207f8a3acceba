#include "WireDecoder.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QRegularExpression>
#include <QVariant>

#include <QtNumeric>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <limits>

namespace WireDecoder {

QString convertKey(const QString& key) {
    qsizetype first = 0;
    while (first < key.size() && key[first] == u'_')
        ++first;
    if (first == key.size())
        return key; // empty, or only underscores
    qsizetype last = key.size();
    while (key[last - 1] == u'_')
        --last;

    const QStringList pieces = key.mid(first, last - first).split(u'_', Qt::SkipEmptyParts);
    if (pieces.size() == 1)
        return key;

    QString converted = key.left(first) + pieces.front().toLower();
    for (qsizetype i = 1; i < pieces.size(); ++i)
        converted += pieces[i].left(1).toUpper() + pieces[i].mid(1).toLower();
    return converted + key.mid(last);
}

WireObject::WireObject(const QJsonValue& value) {
    if (!value.isObject())
        throw DecodingError(QStringLiteral("expected an object"));
    const QJsonObject object = value.toObject();
    for (auto it = object.constBegin(); it != object.constEnd(); ++it)
        fields.insert(convertKey(it.key()), it.value());
}

QJsonValue WireObject::present(const QString& field) const {
    return fields.value(field, QJsonValue(QJsonValue::Undefined));
}

QJsonValue WireObject::required(const QString& field) const {
    const QJsonValue v = present(field);
    if (v.isUndefined() || v.isNull())
        throw DecodingError(field + QStringLiteral(" is missing"));
    return v;
}

QString WireObject::text(const QString& field) const {
    return decodeText(required(field));
}

std::optional<QString> WireObject::optionalText(const QString& field) const {
    const QJsonValue v = present(field);
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    return decodeText(v);
}

bool WireObject::boolean(const QString& field) const {
    return decodeBoolean(required(field));
}

std::optional<bool> WireObject::optionalBoolean(const QString& field) const {
    const QJsonValue v = present(field);
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    return decodeBoolean(v);
}

qint64 WireObject::integer(const QString& field) const {
    return decodeInteger(required(field));
}

std::optional<qint64> WireObject::optionalInteger(const QString& field) const {
    const QJsonValue v = present(field);
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    return decodeInteger(v);
}

QString decodeText(const QJsonValue& value) {
    if (!value.isString())
        throw DecodingError(QStringLiteral("expected a text"));
    return value.toString();
}

bool decodeBoolean(const QJsonValue& value) {
    if (!value.isBool())
        throw DecodingError(QStringLiteral("expected a Boolean"));
    return value.toBool();
}

qint64 decodeInteger(const QJsonValue& value) {
    // The parser stores a whole number that fits 64 bits as an integer and anything else as a double.
    if (!value.isDouble() || value.toVariant().typeId() != QMetaType::LongLong)
        throw DecodingError(QStringLiteral("expected a whole number within 64 bits"));
    return value.toInteger();
}

namespace {

// Exponents clamp to ±(2^63 - 1) instead of overflowing: no literal short enough for an answer comes back into
// range from there.
constexpr qint64 saturation = std::numeric_limits<qint64>::max();

qint64 exponentValue(const QString& text) {
    if (text.isEmpty())
        return 0;
    bool fits = false;
    const qint64 value = text.toLongLong(&fits);
    if (!fits)
        return text.startsWith(u'-') ? -saturation : saturation;
    return std::max(value, -saturation);
}

// A JSON number literal as the decoder reads it: a whole number within 64 bits as a plain integer
// ("1.0e2" -> "100"), any other number as a fraction that no integer field accepts. Text that strict JSON
// does not take as a number ("1.", ".5", "+1", "01") fails the answer.
QByteArray settledNumber(const QByteArray& literal) {
    static const QRegularExpression grammar(
        QStringLiteral("^(-?)(0|[1-9][0-9]*)(?:\\.([0-9]+))?(?:[eE]([+-]?[0-9]+))?$"));
    const QRegularExpressionMatch match = grammar.match(QString::fromLatin1(literal));
    if (!match.hasMatch())
        throw DecodingError(QStringLiteral("not a JSON number"));
    const QByteArray notAnInteger("0.5");
    const QString fraction = match.captured(3);
    QString digits = match.captured(2) + fraction;
    qint64 shift = 0;
    if (qSubOverflow(exponentValue(match.captured(4)), qint64(fraction.size()), &shift))
        shift = -saturation;
    shift = std::max(shift, -saturation);
    while (digits.size() > 1 && digits.front() == u'0')
        digits.remove(0, 1);
    if (digits == QLatin1String("0"))
        return QByteArray("0");
    if (shift > 19)
        return notAnInteger;
    if (shift >= 0) {
        digits += QString(shift, u'0');
    } else {
        if (-shift >= digits.size() || digits.right(-shift).count(u'0') != -shift)
            return notAnInteger;
        digits.chop(-shift);
    }
    bool fits = false;
    const qint64 value = (match.captured(1) + digits).toLongLong(&fits);
    return fits ? QByteArray::number(value) : notAnInteger;
}

bool startsNumber(char c) {
    return c == '-' || c == '+' || c == '.' || (c >= '0' && c <= '9');
}

// Qt's parser rounds numbers it cannot hold exactly (an integer below -2^63 becomes -2^63, "2.0000000000000001"
// becomes 2), so every number literal is settled before parsing. Text, Boolean and record fields refuse every
// number either way, so only integer fields can tell.
QByteArray settleNumbers(const QByteArray& json) {
    QByteArray out;
    out.reserve(json.size());
    bool inString = false;
    for (qsizetype i = 0; i < json.size();) {
        const char c = json[i];
        if (inString || !startsNumber(c)) {
            out += c;
            if (inString && c == '\\' && i + 1 < json.size())
                out += json[++i];
            else if (c == '"')
                inString = !inString;
            ++i;
            continue;
        }
        qsizetype end = i + 1;
        while (end < json.size() && (std::isdigit(uchar(json[end])) || std::strchr(".eE+-", json[end])))
            ++end;
        out += settledNumber(json.mid(i, end - i));
        i = end;
    }
    return out;
}

} // namespace

QJsonObject parseObject(const QByteArray& json) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(settleNumbers(json), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw DecodingError(QStringLiteral("not a JSON object"));
    return document.object();
}

} // namespace WireDecoder
