/*
 * Turns a variant tree into the text of an XML property list, depth first, appending to one byte
 * array. The entry point writes the fixed prologue, hands the root to a recursive function at
 * depth 0 and closes the root element. That function picks the element by the variant's type id,
 * and containers call it again one tab deeper. Keys and strings pass through the escaping routine,
 * which throws on text the format refuses, so a failed write returns nothing.
 */
#include "XmlPropertyListWriter.h"
#include "PropertyListFormat.h"

#include <charconv>

namespace {

void writeText(QByteArray& out, const QString& text) {
    if (!PropertyListFormat::isListText(text))
        throw PropertyListFormat::unwritable(QStringLiteral("a text holds a character a list cannot carry"));
    // Going byte by byte is sound because in UTF-8 the bytes of a multi-byte character are all
    // 0x80 or above. `a<b` becomes `a&lt;b`.
    for (const char c : text.toUtf8()) {
        if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else
            out += c;
    }
}

void writeLeaf(QByteArray& out, const char* name, const QByteArray& content) {
    out += '<';
    out += name;
    out += '>';
    out += content;
    out += "</";
    out += name;
    out += ">\n";
}

void writeValue(QByteArray& out, const QVariant& value, int depth) {
    const QByteArray indent(depth, '\t');
    out += indent;
    switch (value.typeId()) {
    case QMetaType::Bool:
        out += value.toBool() ? "<true/>\n" : "<false/>\n";
        return;
    case QMetaType::Int:
    case QMetaType::LongLong:
        writeLeaf(out, "integer", QByteArray::number(value.toLongLong()));
        return;
    // Unsigned values have their own branch since 2^63 and above would turn negative as a signed
    // 64-bit number.
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        writeLeaf(out, "integer", QByteArray::number(value.toULongLong()));
        return;
    case QMetaType::Double: {
        // The shortest text that reads back as the very same number.
        char buffer[32];
        // to_chars writes no terminating NUL, so the length comes from `result.ptr`. The shortest
        // form of a double takes at most 24 characters.
        const auto result = std::to_chars(std::begin(buffer), std::end(buffer), value.toDouble());
        writeLeaf(out, "real", QByteArray(buffer, result.ptr - buffer));
        return;
    }
    case QMetaType::QByteArray:
        writeLeaf(out, "data", value.toByteArray().toBase64());
        return;
    case QMetaType::QDateTime: {
        const QDateTime date = value.toDateTime().toUTC();
        // The year is judged after the change to UTC: 23:30 on 31 December 9999 at UTC-1 falls in
        // the year 10000 and is refused.
        if (date.date().year() < 1 || date.date().year() > 9999)
            throw PropertyListFormat::unwritable(QStringLiteral("a date lies outside the years 1 to 9999"));
        writeLeaf(out, "date", date.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ")).toLatin1());
        return;
    }
    case QMetaType::QVariantList: {
        const QVariantList list = value.toList();
        if (list.isEmpty()) {
            out += "<array/>\n";
            return;
        }
        out += "<array>\n";
        for (const QVariant& item : list)
            writeValue(out, item, depth + 1);
        out += indent + "</array>\n";
        return;
    }
    case QMetaType::QVariantMap: {
        const QVariantMap map = value.toMap();
        if (map.isEmpty()) {
            out += "<dict/>\n";
            return;
        }
        out += "<dict>\n";
        // QVariantMap iterates in key order, so equal dictionaries give equal bytes.
        for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
            out += indent + "\t<key>";
            writeText(out, it.key());
            out += "</key>\n";
            writeValue(out, it.value(), depth + 1);
        }
        out += indent + "</dict>\n";
        return;
    }
    default:
        out += "<string>";
        writeText(out, value.toString());
        out += "</string>\n";
    }
}

} // namespace

QByteArray XmlPropertyListWriter::write(const QVariant& value) {
    QByteArray out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                     "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                     "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                     "<plist version=\"1.0\">\n";
    writeValue(out, value, 0);
    return out + "</plist>\n";
}
