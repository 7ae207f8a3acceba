/*
 * Reads an XML property list into Qt values in one pass, throwing notAPropertyList() at the first
 * thing it does not accept. Within the plist element, element() turns a leaf's text into a value
 * or opens a container, and deliver() hands a finished value to the innermost open container or
 * makes it the root. Open containers wait on an explicit stack instead of in recursive calls, so
 * call depth does not grow with the input. The methods share one position, and element names are
 * views into the caller's bytes, which must stay alive during the read.
 */
#include "XmlPropertyListReader.h"
#include "PropertyListFormat.h"

#include <QByteArrayView>
#include <QStringDecoder>

#include <charconv>
#include <optional>
#include <vector>

namespace {

using PropertyListFormat::notAPropertyList;

// The four white-space characters of XML; std::isspace would also accept form feed and vertical
// tab.
bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// The first byte carries the length mark and the top bits, each further byte six bits under 0x80.
// U+20AC takes the three-byte branch: 0xE0 | 2, 0x80 | 2 and 0x80 | 0x2C give E2 82 AC. Surrogates
// and values above 0x10FFFF are not checked here; the caller rules them out.
void appendUtf8(QByteArray& out, char32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | c >> 6);
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | c >> 12);
        out += char(0x80 | (c >> 6 & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | c >> 18);
        out += char(0x80 | (c >> 12 & 0x3F));
        out += char(0x80 | (c >> 6 & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// Text with its predefined entities and character references replaced; anything else after '&' is refused.
void appendUnescaped(QByteArray& out, QByteArrayView text) {
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype amp = text.indexOf('&', i);
        if (amp < 0) {
            out += text.sliced(i);
            return;
        }
        out += text.sliced(i, amp - i);
        // The search covers this piece of text alone, so a reference interrupted by a comment or a
        // CDATA section is refused.
        const qsizetype semicolon = text.indexOf(';', amp);
        if (semicolon < 0)
            throw notAPropertyList();
        const QByteArrayView name = text.sliced(amp + 1, semicolon - amp - 1);
        i = semicolon + 1;
        static constexpr std::pair<const char*, char> predefined[] = {
            {"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"quot", '"'}, {"apos", '\''}};
        const auto found = std::find_if(std::begin(predefined), std::end(predefined),
                                        [&](const auto& entity) { return name == entity.first; });
        if (found != std::end(predefined)) {
            // The replacement goes straight to the output and is not scanned again, so an
            // ampersand written as an entity cannot begin another one.
            out += found->second;
            continue;
        }
        const bool hex = name.startsWith("#x");
        // "#x41" leaves "41", read in base 16 as 65; "#65" leaves "65", read in base 10 as the
        // same "A". The minimum keeps the slice in range when nothing stands between '&' and ';'.
        const QByteArrayView digits = name.sliced(std::min<qsizetype>(name.size(), hex ? 2 : 1));
        quint32 code = 0;
        // from_chars stops at the first character that is no digit, so end is compared below:
        // "12z" would otherwise pass as 12. A value beyond 32 bits comes back as an error.
        const auto [end, error] = std::from_chars(digits.begin(), digits.end(), code, hex ? 16 : 10);
        // No NUL, no surrogate: the character itself must be one a list text holds.
        if (!name.startsWith('#') || digits.isEmpty() || error != std::errc() || end != digits.end() || code == 0 ||
            code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF) || digits.front() == '+' || digits.front() == '-')
            throw notAPropertyList();
        appendUtf8(out, char32_t(code));
    }
}

QString text(const QByteArray& utf8) {
    // Stateless makes a sequence cut off at the end an error instead of leaving it pending for
    // more input. ConvertInitialBom keeps a leading byte order mark as a character instead of
    // dropping it.
    QStringDecoder decoder(QStringConverter::Utf8,
                           QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    // The decoding runs when the result is converted to a QString, so hasError() has to be asked
    // after this line.
    QString decoded = decoder.decode(utf8);
    if (decoder.hasError() || !PropertyListFormat::isListText(decoded))
        throw notAPropertyList();
    return decoded;
}

// Decimal digits with an optional sign, within the 64-bit range of their sign.
QVariant integerValue(QByteArrayView text) {
    const bool negative = text.startsWith('-');
    if (negative || text.startsWith('+'))
        text = text.sliced(1);
    quint64 magnitude = 0;
    // An unsigned target takes no sign, so a second one, as in "+-5", fails here.
    const auto [end, error] = std::from_chars(text.begin(), text.end(), magnitude);
    if (text.isEmpty() || !isDigit(text.front()) || error != std::errc() || end != text.end())
        throw notAPropertyList();
    constexpr quint64 signBit = quint64(1) << 63;
    if (negative) {
        if (magnitude > signBit)
            throw notAPropertyList();
        // A negative number may have the magnitude 2^63, one more than a positive qint64. Negating
        // in unsigned arithmetic avoids signed overflow: for 2^63 the result is 2^63 again, whose
        // bits read as -9223372036854775808.
        return qint64(~magnitude + 1);
    }
    // The type depends on the size: up to 9223372036854775807 the value is a qint64, above that a
    // quint64.
    return magnitude < signBit ? QVariant(qint64(magnitude)) : QVariant(magnitude);
}

QVariant realValue(QByteArrayView text) {
    // from_chars accepts '-' but not '+', so a leading plus is dropped. "+-1" keeps its plus and
    // fails below instead of being read as -1.
    if (text.startsWith('+') && text.size() > 1 && text[1] != '-')
        text = text.sliced(1);
    double value = 0;
    const auto [end, error] = std::from_chars(text.begin(), text.end(), value);
    if (text.isEmpty() || error != std::errc() || end != text.end())
        throw notAPropertyList();
    return value;
}

// Exactly "YYYY-MM-DDTHH:MM:SSZ", a calendar date and a time of day, in UTC.
QVariant dateValue(QByteArrayView text) {
    const auto number = [&](qsizetype from, qsizetype length) {
        int value = 0;
        for (qsizetype i = from; i < from + length; ++i) {
            if (!isDigit(text[i]))
                throw notAPropertyList();
            value = value * 10 + (text[i] - '0');
        }
        return value;
    };
    // The length is tested first, which keeps the fixed indexes here and in number() within the
    // text.
    if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
        text[16] != ':' || text[19] != 'Z')
        throw notAPropertyList();
    const QDate date(number(0, 4), number(5, 2), number(8, 2));
    const QTime time(number(11, 2), number(14, 2), number(17, 2));
    // Digits in the right places are not enough: 2023-02-29 fails as a date and 24:00:00 as a
    // time.
    if (!date.isValid() || !time.isValid())
        throw notAPropertyList();
    return QDateTime(date, time, QTimeZone::utc());
}

QVariant dataValue(QByteArrayView text) {
    QByteArray base64;
    base64.reserve(text.size());
    // Base64 may be broken over several lines, and the strict decoding below would refuse the line
    // breaks. "SGVs bG8=" becomes "SGVsbG8=", the bytes of "Hello".
    for (const char c : text) {
        if (!isSpace(c))
            base64 += c;
    }
    auto decoded = QByteArray::fromBase64Encoding(base64, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        throw notAPropertyList();
    return *decoded;
}

// The content arrives untrimmed, so white space around a number or a date is refused. A true or
// false element with content matches no later case and ends at the throw, as does an unknown name.
QVariant leafValue(QByteArrayView name, const QByteArray& content) {
    if (name == "string")
        return text(content);
    if ((name == "true" || name == "false") && content.isEmpty())
        return name == "true";
    if (name == "integer")
        return integerValue(content);
    if (name == "real")
        return realValue(content);
    if (name == "date")
        return dateValue(content);
    if (name == "data")
        return dataValue(content);
    throw notAPropertyList();
}

class Reader {
public:
    Reader(QByteArrayView data, int maximumNesting) : data(data), maximumNesting(maximumNesting) {}

    QVariant run() {
        skipMisc(true);
        // The 6 is the length of "<plist". After the tag, position stands just past its '>', so
        // position - 2 is the character before that; a slash there marks an empty element, which
        // holds no value to return.
        if (nameAt(position + 1) != "plist" || !startsWith("<") || !skipMarkup(6, ">") || data[position - 2] == '/')
            throw notAPropertyList();
        const QVariant value = content();
        skipMisc(false);
        if (!atEnd())
            throw notAPropertyList();
        return value;
    }

private:
    // An array fills list; a dict fills map and uses key for a key whose value has not come yet.
    // QVariantMap sorts by key, so the order in the text is not kept.
    struct Container {
        QByteArrayView name;
        QVariantList list;
        QVariantMap map;
        std::optional<QString> key;
    };

    QByteArrayView data;
    int maximumNesting;
    qsizetype position = 0;
    std::vector<Container> open; // the containers not yet closed, innermost last
    // Set when a value is finished with no container open; the end of the plist element is refused
    // while it is unset.
    std::optional<QVariant> root;

    bool atEnd() const { return position >= data.size(); }
    bool startsWith(const char* text) const { return data.sliced(position).startsWith(text); }

    QByteArrayView nameAt(qsizetype start) const {
        qsizetype end = start;
        while (end < data.size() && !isSpace(data[end]) && data[end] != '<' && data[end] != '>' && data[end] != '/')
            ++end;
        // The start may lie past the end, as when run() asks for a name after the last byte. Both
        // arguments are clamped so that the slice is then empty instead of out of range.
        return data.sliced(std::min(start, data.size()), std::max<qsizetype>(0, end - start));
    }

    void skipSpace() {
        while (!atEnd() && isSpace(data[position]))
            ++position;
    }

    // Moves past the first `end` found from `from`; false when there is none.
    bool skipTo(qsizetype from, const char* end) {
        const qsizetype found = data.indexOf(QByteArrayView(end), from);
        if (found < 0)
            return false;
        position = found + qstrlen(end);
        return true;
    }

    // Markup that may quote values. A quote holding any character that could end or open markup is refused, as
    // is an internal document type subset.
    bool skipMarkup(qsizetype prefixLength, const char* end) {
        const qsizetype from = position + prefixLength;
        if (!skipTo(from, end))
            return false;
        const QByteArrayView markup = data.sliced(from, position - from);
        bool quoted = false;
        for (const char c : markup) {
            if (c == '"')
                quoted = !quoted;
            else if (quoted && (c == '<' || c == '>' || c == '?' || c == '[' || c == ']'))
                return false;
            else if (!quoted && (c == '<' || c == '['))
                return false;
        }
        // A quote still open means the end was found inside a quoted value: with the attribute
        // value "x>y" the search stops at the inner '>'.
        return !quoted;
    }

    // Space, comments and processing instructions around the <plist> element, and before it a document type.
    void skipMisc(bool prolog) {
        for (;;) {
            skipSpace();
            bool skipped = true;
            if (startsWith("<?"))
                skipped = skipMarkup(2, "?>");
            else if (startsWith("<!--"))
                skipped = skipTo(position + 4, "-->");
            else if (prolog && startsWith("<!DOCTYPE"))
                skipped = skipMarkup(9, ">");
            else
                return;
            if (!skipped)
                throw notAPropertyList();
        }
    }

    // The text of a leaf element up to its end tag, comments dropped and CDATA sections taken as they are.
    QByteArray leafText(QByteArrayView name) {
        QByteArray out;
        for (;;) {
            // This open is an offset and hides the member stack of the same name.
            const qsizetype open = data.indexOf('<', position);
            if (open < 0)
                throw notAPropertyList();
            appendUnescaped(out, data.sliced(position, open - position));
            position = open;
            if (startsWith("<!--")) {
                if (!skipTo(position + 4, "-->"))
                    throw notAPropertyList();
            } else if (startsWith("<![CDATA[")) {
                const qsizetype from = position + 9;
                if (!skipTo(from, "]]>"))
                    throw notAPropertyList();
                // position is already past the section's three-character end, which is left out.
                // The bytes skip appendUnescaped(), so an '&' in them stays as it is.
                out += data.sliced(from, position - 3 - from);
            } else if (startsWith("</") && nameAt(position + 2) == name) {
                position += 2 + name.size();
                skipSpace();
                if (atEnd() || data[position] != '>')
                    throw notAPropertyList();
                ++position;
                return out;
            } else {
                throw notAPropertyList();
            }
        }
    }

    void deliver(QVariant value) {
        if (open.empty()) {
            if (root)
                throw notAPropertyList(); // a second value in the list
            root = std::move(value);
            return;
        }
        Container& container = open.back();
        if (container.name == "array") {
            container.list.append(std::move(value));
            return;
        }
        // Keys are texts, each named once: a second one would hide the value of the first.
        if (!container.key || container.map.contains(*container.key))
            throw notAPropertyList();
        container.map.insert(*container.key, std::move(value));
        // Clearing the key makes the next value need a key of its own.
        container.key.reset();
    }

    QVariant content() {
        for (;;) {
            skipSpace();
            // Between elements nothing but white space and markup may stand.
            if (atEnd() || data[position] != '<')
                throw notAPropertyList();
            if (startsWith("<?")) {
                if (!skipMarkup(2, "?>"))
                    throw notAPropertyList();
            } else if (startsWith("<!--")) {
                if (!skipTo(position + 4, "-->"))
                    throw notAPropertyList();
            } else if (startsWith("</")) {
                const QByteArrayView name = nameAt(position + 2);
                if (!skipMarkup(2 + name.size(), ">"))
                    throw notAPropertyList();
                if (open.empty()) {
                    if (name != "plist" || !root)
                        throw notAPropertyList();
                    return *root;
                }
                Container& container = open.back();
                // A key still waiting here has no value, so the dict is incomplete.
                if (name != container.name || container.key)
                    throw notAPropertyList();
                // container refers to the top of the stack, so its value is taken out before
                // pop_back(). Then the parent is on top, where deliver() puts the value.
                QVariant value = name == "array" ? QVariant(std::move(container.list)) : QVariant(container.map);
                open.pop_back();
                deliver(std::move(value));
            } else {
                element();
            }
        }
    }

    void element() {
        const QByteArrayView name = nameAt(position + 1);
        if (name.isEmpty() || !skipMarkup(1 + name.size(), ">"))
            throw notAPropertyList();
        const bool empty = data[position - 2] == '/';
        if (name == "array" || name == "dict") {
            // An empty container is delivered at once and does not count as a level. With a
            // maximum of 2, a third array opened inside two others is refused, but an empty tag
            // there is accepted.
            if (empty)
                deliver(name == "array" ? QVariant(QVariantList()) : QVariant(QVariantMap()));
            else if (open.size() == size_t(maximumNesting))
                throw notAPropertyList();
            else
                open.push_back(Container{name, {}, {}, std::nullopt});
            return;
        }
        const QByteArray content = empty ? QByteArray() : leafText(name);
        if (name != "key") {
            deliver(leafValue(name, content));
            return;
        }
        // A key belongs directly in a dict, and two in a row would leave the first without a
        // value.
        if (open.empty() || open.back().name != "dict" || open.back().key)
            throw notAPropertyList();
        open.back().key = text(content);
    }
};

} // namespace

QVariant XmlPropertyListReader::read(const QByteArray& data, int maximumNesting) {
    // Raw NUL bytes are refused here, and NULs written as character references in
    // appendUnescaped().
    if (data.contains('\0'))
        throw notAPropertyList();
    return Reader(data, maximumNesting).run();
}
