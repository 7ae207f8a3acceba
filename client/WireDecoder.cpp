#include "WireDecoder.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QVariant>

#include <QtNumeric>

#include <simdjson.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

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

// The deepest nesting an answer may have, the same as Qt's parser, which builds the tree afterwards.
constexpr int nestingLimit = 1024;

// Exponents clamp to ±(2^63 - 1) instead of overflowing: no literal short enough for an answer comes back into
// range from there.
constexpr qint64 saturation = std::numeric_limits<qint64>::max();

qint64 exponentValue(std::string_view digits, bool negative) {
    qint64 value = 0;
    for (const char c : digits) {
        if (value > (saturation - (c - '0')) / 10)
            return negative ? -saturation : saturation;
        value = value * 10 + (c - '0');
    }
    return negative ? -value : value;
}

// A JSON number literal that the parser has checked, as the decoder reads it: the whole number within 64 bits it
// denotes ("1.0e2" is 100), or none for any other number.
std::optional<qint64> wholeNumber(std::string_view literal) {
    constexpr std::string_view decimal = "0123456789";
    const bool negative = literal.front() == '-';
    const size_t wholeEnd = std::min(literal.find_first_not_of(decimal, negative), literal.size());
    std::string digits(literal.substr(negative, wholeEnd - negative));
    size_t at = wholeEnd;
    qint64 fractionDigits = 0;
    if (at < literal.size() && literal[at] == '.') {
        const size_t fractionEnd = std::min(literal.find_first_not_of(decimal, at + 1), literal.size());
        digits += literal.substr(at + 1, fractionEnd - at - 1);
        fractionDigits = qint64(fractionEnd - at - 1);
        at = fractionEnd;
    }
    qint64 exponent = 0;
    if (at < literal.size()) { // 'e' or 'E'
        ++at;
        const bool negativeExponent = literal[at] == '-';
        if (literal[at] == '-' || literal[at] == '+')
            ++at;
        exponent = exponentValue(literal.substr(at), negativeExponent);
    }

    qint64 shift = 0;
    if (qSubOverflow(exponent, fractionDigits, &shift))
        shift = -saturation;
    shift = std::max(shift, -saturation);
    digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size()));
    if (digits.empty())
        return 0;
    if (shift > 19)
        return std::nullopt;
    if (shift >= 0) {
        digits.append(size_t(shift), '0');
    } else {
        if (size_t(-shift) >= digits.size() ||
            digits.find_first_not_of('0', digits.size() - size_t(-shift)) != std::string::npos)
            return std::nullopt;
        digits.resize(digits.size() - size_t(-shift));
    }
    if (digits.size() > 19)
        return std::nullopt;
    quint64 magnitude = 0;
    std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
    if (magnitude > quint64(saturation) + (negative ? 1 : 0))
        return std::nullopt;
    return negative ? qint64(0 - magnitude) : qint64(magnitude);
}

// Reads the whole answer with simdjson, which refuses what strict JSON refuses (raw control characters in text,
// escapes JSON lacks, invalid UTF-8, lone surrogates, malformed numbers), and notes where Qt's parser, which then
// builds the tree the records read (building it through QJsonObject and QJsonArray takes several times as long),
// would read the valid answer differently: it rounds numbers it cannot hold exactly (an integer below -2^63
// becomes -2^63, "2.0000000000000001" becomes 2) and reads a text without escapes through QString::fromUtf8,
// which drops one byte order mark that begins it. simdjson checks only the values it is asked for, so every value
// is read, also under keys that the records skip.
class StrictReading final {
public:
    // The parser reads the answer from start on, after its first skipped bytes.
    StrictReading(std::string_view read, qsizetype skipped)
        : start(read.data()), end(read.data() + read.size()), skipped(skipped) {}

    void object(simdjson::ondemand::object object, int depth) {
        if (depth > nestingLimit)
            throw DecodingError(QStringLiteral("nested too deeply"));
        for (simdjson::ondemand::field field : object) {
            text(field.key().raw());
            field.unescaped_key().value();
            value(field.value(), depth);
        }
    }

    // The answer with every noted change made; it is still the same JSON.
    QByteArray changed(const QByteArray& json) const {
        if (changes.empty())
            return json;
        // Room for the longest replacement, a whole number of 20 characters, at each change.
        QByteArray out(json.size() + 20 * qsizetype(changes.size()), Qt::Uninitialized);
        char* to = out.data();
        const char* from = json.constData();
        qsizetype copied = 0;
        for (const Change& change : changes) {
            to = std::copy(from + copied, from + change.offset, to);
            switch (change.replacement) {
            case Replacement::wholeNumber:
                to = std::to_chars(to, to + 20, change.whole).ptr;
                break;
            case Replacement::fraction:
                to = std::copy_n("0.5", 3, to);
                break;
            case Replacement::byteOrderMark:
                to = std::copy_n("\xEF\xBB\xBF", 3, to);
                break;
            }
            copied = change.offset + change.length;
        }
        to = std::copy(from + copied, from + json.size(), to);
        out.truncate(to - out.constData());
        return out;
    }

private:
    enum class Replacement { wholeNumber, fraction, byteOrderMark };
    struct Change {
        qsizetype offset;
        qsizetype length;
        Replacement replacement;
        qint64 whole;
    };

    void value(simdjson::ondemand::value value, int depth) {
        switch (value.type()) {
        case simdjson::ondemand::json_type::object:
            object(value.get_object(), depth + 1);
            break;
        case simdjson::ondemand::json_type::array:
            if (depth + 1 > nestingLimit)
                throw DecodingError(QStringLiteral("nested too deeply"));
            for (simdjson::ondemand::value item : value.get_array())
                this->value(item, depth + 1);
            break;
        case simdjson::ondemand::json_type::string:
            text(value.raw_json_token().data() + 1);
            value.get_string().value();
            break;
        case simdjson::ondemand::json_type::number:
            number(value);
            break;
        case simdjson::ondemand::json_type::boolean:
            value.get_bool().value();
            break;
        case simdjson::ondemand::json_type::null:
            if (!value.is_null())
                throw DecodingError(QStringLiteral("not a JSON value"));
            break;
        }
    }

    // The text whose raw bytes start at first (the padding after the answer holds the bytes read past its end).
    // One that begins with a byte order mark and has no escape, which Qt reads through QString::fromUtf8, gets a
    // second mark for that function to drop; escaping the mark instead takes Qt's character-by-character road,
    // several times as slow.
    void text(const char* first) {
        if (std::string_view(first, 3) != "\xEF\xBB\xBF")
            return;
        // The first quote ends the text unless a backslash comes before it.
        const auto* quote = static_cast<const char*>(std::memchr(first, '"', size_t(end - first)));
        if (!std::memchr(first, '\\', size_t(quote - first)))
            changes.push_back({offset(first), 0, Replacement::byteOrderMark, 0});
    }

    // Qt reads a plain integer literal within 64 bits exactly; every other number is settled here, as the whole
    // number it denotes ("1.0e3" is 1000) or as a fraction that no integer field accepts.
    void number(simdjson::ondemand::value value) {
        int64_t plain = 0;
        if (value.get_int64().get(plain) == simdjson::SUCCESS)
            return;
        std::string_view literal = value.raw_json_token();
        literal = literal.substr(0, literal.find_first_of(" \t\r\n"));
        // get_number() refuses integers beyond 64 bits and get_double() exponents of many digits; what neither
        // reads is no number, or one beyond the range of a double, which Qt's parser refuses too.
        if (simdjson::ondemand::number read; value.get_number().get(read) != simdjson::SUCCESS)
            value.get_double().value();
        const std::optional<qint64> whole = wholeNumber(literal);
        changes.push_back({offset(literal.data()), qsizetype(literal.size()),
                           whole ? Replacement::wholeNumber : Replacement::fraction, whole.value_or(0)});
    }

    qsizetype offset(const char* read) const { return skipped + qsizetype(read - start); }

    const char* start;
    const char* end;
    qsizetype skipped;
    std::vector<Change> changes;
};

} // namespace

QJsonObject parseObject(const QByteArray& json) {
    // Qt's parser skips a byte order mark before the answer, as JSON allows; simdjson does not.
    const qsizetype mark = json.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    const simdjson::padded_string padded(json.constData() + mark, size_t(json.size() - mark));
    StrictReading reading(padded, mark);
    try {
        simdjson::ondemand::parser parser;
        simdjson::ondemand::document document = parser.iterate(padded);
        reading.object(document.get_object(), 1); // Qt's parser refuses anything but spaces after it
    } catch (const simdjson::simdjson_error& error) {
        throw DecodingError(QString::fromLatin1(error.what()));
    }

    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(reading.changed(json), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw DecodingError(QStringLiteral("not a JSON object"));
    return document.object();
}

} // namespace WireDecoder
