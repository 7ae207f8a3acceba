/*
 * Turns the bytes of a binary property list into Qt values, or throws. Layout checks the trailer
 * on construction and then finds objects by number through the offset table. Its shape() checks
 * that an object's content lies before that table, which reference() and leaf() rely on when they
 * index the bytes. read() walks the objects depth first with its own stack: it opens an object,
 * finishes its children, applies the limits and only then builds the value. Layout refers to the
 * caller's bytes, which must outlive it.
 */
#include "BinaryPropertyListReader.h"
#include "PropertyListFormat.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_map>
#include <vector>

namespace {

using PropertyListFormat::notAPropertyList;

constexpr qsizetype trailerBytes = 32;

// Object kinds, the high half of an object's marker byte.
enum Kind : int { simple = 0x0, integer = 0x1, real = 0x2, date = 0x3, data = 0x4, ascii = 0x5, utf16 = 0x6 };
constexpr int array = 0xA;
constexpr int dictionary = 0xD;

// Most significant byte first. Widths go up to 8; a sixteen-byte integer is read as two halves.
// The range must have been checked by the caller.
quint64 bigEndian(const QByteArray& bytes, quint64 offset, int width) {
    quint64 value = 0;
    for (int i = 0; i < width; ++i)
        value = value << 8 | quint8(bytes[qsizetype(offset) + i]);
    return value;
}

// Where one object lies: its kind and the low half of its marker, where its content starts, how many text
// units, bytes or entries it holds, and what it references.
struct Shape {
    int kind = 0;
    int info = 0;
    quint64 content = 0;
    quint64 count = 0;
    // Single references, not entries: a dictionary with a count of 3 has 6. It stays zero for
    // everything but containers.
    quint64 references = 0;
    // Bytes of text or data, the part of the cost that byteCost applies to. UTF-16 text of 5 units
    // has 10.
    quint64 payload = 0;
};

class Layout {
public:
    explicit Layout(const QByteArray& bytes) : bytes(bytes) {
        const qsizetype size = bytes.size();
        if (size < 8 + trailerBytes)
            throw notAPropertyList();
        const qsizetype trailer = size - trailerBytes;
        offsetWidth = quint8(bytes[trailer + 6]);
        referenceWidth = quint8(bytes[trailer + 7]);
        objectCount = bigEndian(bytes, trailer + 8, 8);
        topObject = bigEndian(bytes, trailer + 16, 8);
        tableOffset = bigEndian(bytes, trailer + 24, 8);
        if (offsetWidth < 1 || offsetWidth > 8 || referenceWidth < 1 || referenceWidth > 8)
            throw notAPropertyList();
        if (objectCount == 0 || topObject >= objectCount || tableOffset < 8 || tableOffset > quint64(trailer))
            throw notAPropertyList();
        // The whole offset table has to fit before the trailer. Dividing avoids the overflow a
        // huge count would cause in a product, and the bound keeps the state vector in read() in
        // proportion to the input.
        if (objectCount > (quint64(trailer) - tableOffset) / offsetWidth)
            throw notAPropertyList();
    }

    quint64 objects() const { return objectCount; }
    quint64 top() const { return topObject; }

    Shape shape(quint64 object) const {
        const quint64 offset = bigEndian(bytes, tableOffset + object * offsetWidth, offsetWidth);
        // Objects lie between the eight-byte header and the offset table, so an offset into either
        // is refused.
        if (offset < 8 || offset >= tableOffset)
            throw notAPropertyList();
        const quint8 marker = quint8(bytes[qsizetype(offset)]);
        Shape shape{marker >> 4, marker & 0x0F, offset + 1};
        switch (shape.kind) {
        case simple:
            return shape;
        case integer:
        case real:
        case date:
            // 2^info bytes of number, at most 16.
            if (shape.info > 4 || (1u << shape.info) > tableOffset - shape.content)
                throw notAPropertyList();
            return shape;
        case data:
        case ascii:
        case utf16:
        case array:
        case dictionary:
            break;
        default:
            // Sets, UIDs and the unassigned kinds have no value of their own among Qt's types.
            throw notAPropertyList();
        }
        shape.count = quint64(shape.info);
        // Counts up to 14 sit in the marker itself; 15 says that an integer with the count
        // follows. For 5F 10 14 the count marker 10 gives a width of 1, the count becomes 20 and
        // the content moves on by two bytes.
        if (shape.count == 0x0F) {
            if (shape.content >= tableOffset)
                throw notAPropertyList();
            const quint8 countMarker = quint8(bytes[qsizetype(shape.content)]);
            const int width = 1 << (countMarker & 0x0F);
            if (countMarker >> 4 != integer || width > 8 || shape.content + 1 + quint64(width) > tableOffset)
                throw notAPropertyList();
            shape.count = bigEndian(bytes, shape.content + 1, width);
            shape.content += 1 + quint64(width);
        }
        // Cannot go below zero: the content starts at most at the table's offset, both after a
        // plain marker and after the checked count. The limits below divide this room, since
        // multiplying an arbitrary 64-bit count could wrap.
        const quint64 room = tableOffset - shape.content;
        if (shape.kind == array || shape.kind == dictionary) {
            const quint64 perEntry = shape.kind == dictionary ? 2 : 1;
            if (shape.count > room / (perEntry * referenceWidth))
                throw notAPropertyList();
            shape.references = shape.count * perEntry;
            return shape;
        }
        const quint64 unit = shape.kind == utf16 ? 2 : 1;
        if (shape.count > room / unit)
            throw notAPropertyList();
        shape.payload = shape.count * unit;
        return shape;
    }

    // A dictionary lists all its keys first and then all its values, so the value for key i is at
    // index count + i.
    quint64 reference(const Shape& shape, quint64 index) const {
        return bigEndian(bytes, shape.content + index * referenceWidth, referenceWidth);
    }

    // The value of an object that references none.
    QVariant leaf(const Shape& shape) const {
        const char* content = bytes.constData() + shape.content;
        switch (shape.kind) {
        case simple:
            if (shape.info == 0x8 || shape.info == 0x9)
                return shape.info == 0x9;
            throw notAPropertyList(); // null and fill bytes
        case integer:
            return integerValue(shape);
        case real:
            // Every float converts to double exactly, so the four-byte form loses nothing. Other
            // widths, which shape() lets through, are refused here.
            if (shape.info == 2)
                return double(std::bit_cast<float>(quint32(bigEndian(bytes, shape.content, 4))));
            if (shape.info == 3)
                return std::bit_cast<double>(bigEndian(bytes, shape.content, 8));
            throw notAPropertyList();
        case date:
            if (shape.info != 3)
                throw notAPropertyList();
            return dateValue(std::bit_cast<double>(bigEndian(bytes, shape.content, 8)));
        case data:
            return QByteArray(content, qsizetype(shape.count));
        case ascii: {
            const QByteArrayView text(content, qsizetype(shape.count));
            // With bytes from 0x80 up refused, the Latin-1 conversion below yields plain ASCII.
            if (std::any_of(text.begin(), text.end(), [](char c) { return c == 0 || quint8(c) >= 0x80; }))
                throw notAPropertyList();
            return QString::fromLatin1(text);
        }
        // Only UTF-16 gets here: shape() has refused the unknown kinds, and read() builds
        // containers itself. Its units are stored high byte first, whatever the machine's own
        // order.
        default: {
            QString text(qsizetype(shape.count), Qt::Uninitialized);
            for (quint64 i = 0; i < shape.count; ++i)
                text[qsizetype(i)] = QChar(char16_t(bigEndian(bytes, shape.content + 2 * i, 2)));
            if (!PropertyListFormat::isListText(text))
                throw notAPropertyList();
            return text;
        }
        }
    }

private:
    // One, two and four bytes are unsigned, eight are signed and sixteen hold the values past the signed range.
    QVariant integerValue(const Shape& shape) const {
        const int width = 1 << shape.info;
        // The byte FF gives 255, while eight bytes of FF give -1 in the next branch.
        if (width < 8)
            return qint64(bigEndian(bytes, shape.content, width));
        if (width == 8)
            return qint64(bigEndian(bytes, shape.content, 8));
        // The upper half must be a plain extension of the lower one. All zero means a non-negative
        // number, which becomes a quint64 only from 2^63 on; all ones with the sign bit set below
        // means a negative number that fits qint64.
        const quint64 high = bigEndian(bytes, shape.content, 8);
        const quint64 low = bigEndian(bytes, shape.content + 8, 8);
        constexpr quint64 signBit = quint64(1) << 63;
        if (high == 0)
            return low < signBit ? QVariant(qint64(low)) : QVariant(low);
        if (high == ~quint64(0) && low >= signBit)
            return qint64(low);
        throw notAPropertyList(); // beyond 64 bits
    }

    // Seconds from the reference date, to the millisecond a QDateTime holds. Within some 31,000 years either
    // way a millisecond survives the trip through the double, so a date written back reads the same.
    static QVariant dateValue(double seconds) {
        constexpr double limit = 1e12;
        // This has to precede the rounding, whose result is unspecified for NaN, infinities and
        // values out of range. At the limit the product is 1e15 milliseconds, well inside both
        // qint64 and the 2^53 up to which a double holds every integer.
        if (!std::isfinite(seconds) || std::fabs(seconds) > limit)
            throw notAPropertyList();
        const qint64 msecs = std::llround(seconds * 1000);
        const QDateTime value = QDateTime::fromMSecsSinceEpoch(
            PropertyListFormat::referenceDate().toMSecsSinceEpoch() + msecs, QTimeZone::utc());
        if (!value.isValid())
            throw notAPropertyList();
        return value;
    }

    const QByteArray& bytes;
    int offsetWidth = 0;
    int referenceWidth = 0;
    quint64 objectCount = 0;
    quint64 topObject = 0;
    quint64 tableOffset = 0;
};

// The object and everything below it, each shared object counted wherever it is referenced.
struct Measure {
    // A leaf has 0 and an empty container 1; an array holding an array has 2.
    int nesting = 0;
    quint64 nodes = 0;
    quint64 bytes = 0;

    bool within(const BinaryPropertyListReader::Limits& limits) const {
        // The divisions guard the products in the last line: neither can exceed maximumCost once
        // they have passed. Both unit costs must be nonzero.
        return nesting <= limits.maximumNesting && nodes <= limits.maximumCost / limits.nodeCost &&
               bytes <= limits.maximumCost / limits.byteCost &&
               nodes * limits.nodeCost + bytes * limits.byteCost <= limits.maximumCost;
    }
};

struct Finished {
    Measure measure;
    QVariant value;
};

} // namespace

QVariant BinaryPropertyListReader::read(const QByteArray& bytes, const Limits& limits) {
    const Layout layout(bytes);

    enum class State : quint8 { unseen, open, done };
    struct Frame {
        quint64 object;
        Shape shape;
        quint64 next = 0;
    };
    // An open object is still on the stack, so meeting it again means it contains itself. A done
    // one has its result in `finished` and is not read a second time.
    std::vector<State> states(layout.objects(), State::unseen);
    // Holds only objects reached from the top one; the others are neither read nor checked.
    std::unordered_map<quint64, Finished> finished;
    std::vector<Frame> stack;

    const auto open = [&](quint64 object) {
        states[object] = State::open;
        stack.push_back({object, layout.shape(object)});
    };
    open(layout.top());

    // Depth first, each object once; a container's value is made when its last child is done.
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.next < frame.shape.references) {
            // The index advances before open(), which may reallocate the stack and invalidate
            // `frame`; the loop then starts over and fetches the frame again.
            const quint64 child = layout.reference(frame.shape, frame.next++);
            if (child >= layout.objects() || states[child] == State::open)
                throw notAPropertyList(); // a dangling reference or a cycle
            if (states[child] == State::unseen)
                open(child);
            continue;
        }
        const Shape& shape = frame.shape;
        const bool container = shape.kind == array || shape.kind == dictionary;
        Measure measure{container ? 1 : 0, 1, shape.payload};
        if (!measure.within(limits))
            throw notAPropertyList();
        // A shared child is added once per reference, though its value exists once. An array
        // naming one leaf twice has 3 nodes, and one naming that array twice has 7. Testing after
        // every addition ends such doubling before the sums can overflow.
        for (quint64 i = 0; i < shape.references; ++i) {
            const Measure& child = finished.at(layout.reference(shape, i)).measure;
            measure.nesting = std::max(measure.nesting, child.nesting + 1);
            measure.nodes += child.nodes;
            measure.bytes += child.bytes;
            if (!measure.within(limits))
                throw notAPropertyList();
        }

        QVariant value;
        if (shape.kind == array) {
            QVariantList list;
            list.reserve(qsizetype(shape.count));
            for (quint64 i = 0; i < shape.count; ++i)
                list.append(finished.at(layout.reference(shape, i)).value);
            value = list;
        } else if (shape.kind == dictionary) {
            QVariantMap map;
            for (quint64 i = 0; i < shape.count; ++i) {
                // Keys are objects like any other, so nothing before this point ensures that one
                // is a text.
                const QVariant& key = finished.at(layout.reference(shape, i)).value;
                // Keys are texts, each named once: a second one would hide the value of the first.
                if (key.typeId() != QMetaType::QString || map.contains(key.toString()))
                    throw notAPropertyList();
                map.insert(key.toString(), finished.at(layout.reference(shape, shape.count + i)).value);
            }
            value = map;
        } else {
            value = layout.leaf(shape);
        }
        // Copied before the pop, which destroys the frame that `frame` and `shape` refer to.
        const quint64 object = frame.object;
        states[object] = State::done;
        stack.pop_back();
        finished.emplace(object, Finished{measure, std::move(value)});
    }
    return finished.at(layout.top()).value;
}
