/*
 * Encodes a Qt value as a binary property list: header, objects, offset table, trailer. The
 * objects are counted first, because the width of a reference has to be known before the first
 * container is written. Writer::add() then appends objects children first, noting where each
 * starts, and finish() appends the table of those positions and the trailer. An object's number is
 * its index in that table, so the top value, written last, has the highest.
 */
#include "BinaryPropertyListWriter.h"
#include "PropertyListFormat.h"

#include <algorithm>
#include <bit>
#include <limits>
#include <vector>

namespace {

// Takes the low `width` bytes, highest first: 258 with width 2 becomes 01 02. Higher bytes are
// dropped, so the width must be enough for the value.
void appendBigEndian(QByteArray& out, quint64 value, int width) {
    for (int i = width - 1; i >= 0; --i)
        out += char(value >> (8 * i) & 0xFF);
}

// The fewest bytes among 1, 2, 4 and 8 that hold `value`.
int widthOf(quint64 value) {
    return value <= 0xFF ? 1 : value <= 0xFFFF ? 2 : value <= 0xFFFF'FFFF ? 4 : 8;
}

// Has to agree with what add() writes: one object per value and one more per dictionary key. A map
// of a to 1 and b to a list holding 2 gives 1 + (1 + 1) + (1 + 2) = 6.
quint64 objectsIn(const QVariant& value) {
    quint64 count = 1;
    if (value.typeId() == QMetaType::QVariantList) {
        for (const QVariant& item : value.toList())
            count += objectsIn(item);
    } else if (value.typeId() == QMetaType::QVariantMap) {
        const QVariantMap map = value.toMap();
        for (auto it = map.constBegin(); it != map.constEnd(); ++it)
            count += 1 + objectsIn(it.value());
    }
    return count;
}

class Writer {
public:
    // Numbers run from 0 to objects - 1, so a width that holds the count holds each of them. 256
    // objects get two-byte references, although 255 would still fit in one.
    explicit Writer(quint64 objects) : referenceWidth(widthOf(objects)) { offsets.reserve(qsizetype(objects)); }

    // Call once, after the last add(), as it appends to the same buffer. The objects all start
    // before the table, so the width that holds the table's offset holds theirs too.
    QByteArray finish(quint64 top) {
        const quint64 tableOffset = quint64(out.size());
        const int offsetWidth = widthOf(tableOffset);
        for (const quint64 offset : offsets)
            appendBigEndian(out, offset, offsetWidth);
        out += QByteArray(6, '\0');
        out += char(offsetWidth);
        out += char(referenceWidth);
        appendBigEndian(out, quint64(offsets.size()), 8);
        appendBigEndian(out, top, 8);
        appendBigEndian(out, tableOffset, 8);
        return out;
    }

    // Writes the value's object and those below it; returns its number. A container's object follows those of
    // its children, so its references are known when it is written.
    quint64 add(const QVariant& value) {
        switch (value.typeId()) {
        case QMetaType::QVariantList: {
            std::vector<quint64> references;
            for (const QVariant& item : value.toList())
                references.push_back(add(item));
            return container(0xA, references, references.size());
        }
        case QMetaType::QVariantMap: {
            const QVariantMap map = value.toMap();
            std::vector<quint64> references;
            // All keys, then all values, both in the map's order: the reader pairs key i with
            // reference count + i.
            for (auto it = map.constBegin(); it != map.constEnd(); ++it)
                references.push_back(add(it.key()));
            for (auto it = map.constBegin(); it != map.constEnd(); ++it)
                references.push_back(add(it.value()));
            // The count is of entries, not references: two entries give the marker D2 followed by
            // four references.
            return container(0xD, references, quint64(map.size()));
        }
        default:
            return leaf(value);
        }
    }

private:
    QByteArray out = "bplist00";
    std::vector<quint64> offsets;
    int referenceWidth;

    // Call it right before the object's first byte is appended, and after its children are
    // written; otherwise the noted offset would point at another object.
    quint64 begin() {
        offsets.push_back(quint64(out.size()));
        return offsets.size() - 1;
    }

    void marker(int kind, quint64 count) {
        if (count < 0x0F) {
            out += char(kind << 4 | int(count));
            return;
        }
        // 15 in the low half announces a separate count, so 15 itself is written this way too. The
        // width is stored as its power of two: 300 needs two bytes, and a text of that length
        // starts 5F 11 01 2C.
        const int width = widthOf(count);
        out += char(kind << 4 | 0x0F);
        out += char(0x10 | std::countr_zero(unsigned(width)));
        appendBigEndian(out, count, width);
    }

    quint64 container(int kind, const std::vector<quint64>& references, quint64 count) {
        const quint64 object = begin();
        marker(kind, count);
        for (const quint64 reference : references)
            appendBigEndian(out, reference, referenceWidth);
        return object;
    }

    quint64 leaf(const QVariant& value) {
        const quint64 object = begin();
        switch (value.typeId()) {
        case QMetaType::Bool:
            out += char(value.toBool() ? 0x09 : 0x08);
            break;
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::UInt:
        case QMetaType::ULongLong: {
            const bool unsignedValue = value.typeId() == QMetaType::UInt || value.typeId() == QMetaType::ULongLong;
            const quint64 bits = unsignedValue ? value.toULongLong() : quint64(value.toLongLong());
            // Eight bytes are read back as signed, so 2^63 written that way would return as a
            // negative number.
            if (unsignedValue && bits > quint64(std::numeric_limits<qint64>::max())) {
                // Past the signed range: sixteen bytes, the upper eight zero.
                out += char(0x14);
                appendBigEndian(out, 0, 8);
                appendBigEndian(out, bits, 8);
            } else if (!unsignedValue && value.toLongLong() < 0) {
                // Negative numbers take all eight bytes, since shorter integers are read as
                // unsigned: -1 cut to the byte FF would come back as 255.
                out += char(0x13);
                appendBigEndian(out, bits, 8);
            } else {
                // 200 becomes 10 C8. From 2^32 on this picks eight bytes, where the value is still
                // within the signed range.
                const int width = widthOf(bits);
                out += char(0x10 | std::countr_zero(unsigned(width)));
                appendBigEndian(out, bits, width);
            }
            break;
        }
        case QMetaType::Double:
            out += char(0x23);
            appendBigEndian(out, std::bit_cast<quint64>(value.toDouble()), 8);
            break;
        case QMetaType::QDateTime: {
            // Milliseconds become fractional seconds, negative before the reference date: 1500 ms
            // after it is stored as 1.5.
            const double seconds = double(PropertyListFormat::referenceDate().msecsTo(value.toDateTime())) / 1000;
            out += char(0x33);
            appendBigEndian(out, std::bit_cast<quint64>(seconds), 8);
            break;
        }
        case QMetaType::QByteArray: {
            const QByteArray bytes = value.toByteArray();
            marker(0x4, quint64(bytes.size()));
            out += bytes;
            break;
        }
        default:
            text(value.toString());
        }
        return object;
    }

    // ASCII text as bytes, any other as UTF-16.
    void text(const QString& value) {
        if (!PropertyListFormat::isListText(value))
            throw PropertyListFormat::unwritable(QStringLiteral("a text holds a character a list cannot carry"));
        // A single character beyond ASCII turns the whole text into UTF-16. An empty text counts
        // as ASCII and is the lone marker 50.
        const bool ascii = std::all_of(value.begin(), value.end(), [](QChar c) { return c.unicode() < 0x80; });
        // Counts UTF-16 units, not bytes or characters: a surrogate pair counts as 2 and takes
        // four bytes.
        marker(ascii ? 0x5 : 0x6, quint64(value.size()));
        for (const QChar c : value) {
            if (ascii)
                out += char(c.unicode());
            else
                appendBigEndian(out, c.unicode(), 2);
        }
    }
};

} // namespace

QByteArray BinaryPropertyListWriter::write(const QVariant& value) {
    Writer writer(objectsIn(value));
    const quint64 top = writer.add(value);
    return writer.finish(top);
}
