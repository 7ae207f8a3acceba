/*
 * Decides from the structure of a binary property list whether expanding it stays within given
 * limits, without building any value. Layout reads the trailer once; read() must succeed before
 * the other methods are used, since they index the data on the strength of its checks. isBounded()
 * then walks depth first from the top object with a stack of its own, and sums up an object's
 * expanded size once its children are finished. Objects the top one does not reach are not
 * examined.
 */
#include "BinaryPropertyListGuard.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

namespace {

constexpr qsizetype trailerBytes = 32;

// Most significant byte first: 01 02 with width 2 gives 1 * 256 + 2 = 258. The caller has checked
// the range, and a width of at most 8 keeps the value from losing its high bits.
quint64 bigEndian(const QByteArray& data, qsizetype offset, int width) {
    quint64 value = 0;
    for (int i = 0; i < width; ++i)
        value = value << 8 | quint8(data[offset + i]);
    return value;
}

// What one object holds: the references of a container, the byte length of a text or data.
struct Shape {
    qsizetype referencesStart = 0;
    quint64 references = 0;
    quint64 payload = 0;
};

class Layout {
public:
    explicit Layout(const QByteArray& data) : data(data) {}

    bool read() {
        const qsizetype size = data.size();
        // Eight bytes of header and the trailer, so `trailer` below is at least 8.
        if (size < 8 + trailerBytes)
            return false;
        const qsizetype trailer = size - trailerBytes;
        offsetWidth = quint8(data[trailer + 6]);
        referenceWidth = quint8(data[trailer + 7]);
        objectCount = bigEndian(data, trailer + 8, 8);
        topObject = bigEndian(data, trailer + 16, 8);
        tableOffset = bigEndian(data, trailer + 24, 8);
        if (offsetWidth < 1 || offsetWidth > 8 || referenceWidth < 1 || referenceWidth > 8)
            return false;
        if (objectCount == 0 || topObject >= objectCount || tableOffset < 8 || tableOffset > quint64(trailer))
            return false;
        // Divided rather than multiplied, as a huge count would overflow. With the trailer at 968,
        // the table at 900 and two-byte offsets, at most 34 objects fit. This also ties the
        // vectors isBounded() allocates to the size of the data.
        return objectCount <= (quint64(trailer) - tableOffset) / offsetWidth;
    }

    quint64 objects() const { return objectCount; }
    quint64 top() const { return topObject; }

    // None when the object cannot be located or its header runs past the data.
    std::optional<Shape> shape(quint64 object) const {
        const quint64 offset = bigEndian(data, qsizetype(tableOffset + object * offsetWidth), offsetWidth);
        if (offset < 8 || offset >= tableOffset)
            return std::nullopt;
        const quint8 marker = quint8(data[qsizetype(offset)]);
        const int type = marker >> 4;
        const bool container = type == 0xA || type == 0xC || type == 0xD;
        const bool sized = container || (type >= 0x4 && type <= 0x7);
        // Numbers, dates and the like hold no references or text, so they count as one node
        // without payload.
        if (!sized)
            return Shape{};
        quint64 count = marker & 0x0F;
        quint64 position = offset + 1;
        // A low half of 15 means the count follows as an integer: 5F 10 14 is a text whose
        // one-byte count is 20, and its content starts three bytes after the marker's offset.
        if (count == 0x0F) {
            if (position >= tableOffset)
                return std::nullopt;
            const quint8 countMarker = quint8(data[qsizetype(position)]);
            const int width = 1 << (countMarker & 0x0F);
            if (countMarker >> 4 != 0x1 || width > 8 || position + 1 + quint64(width) > tableOffset)
                return std::nullopt;
            count = bigEndian(data, qsizetype(position + 1), width);
            position += 1 + quint64(width);
        }
        if (!container) {
            // UTF-16 text counts its units of two bytes; the library checks the bytes themselves.
            const quint64 unit = type == 0x6 ? 2 : 1;
            // The count can be any 64-bit number, so it is compared with the units that fit;
            // multiplying it first could wrap around and pass.
            if (count > (tableOffset - position) / unit)
                return std::nullopt;
            // Data (0x4) may hold zero bytes; only texts are searched.
            if (type != 0x4 && holdsNul(qsizetype(position), count, unit))
                return std::nullopt;
            return Shape{0, 0, count * unit};
        }
        const quint64 perEntry = type == 0xD ? 2 : 1;
        // A dictionary entry takes two references, key and value: three entries with two-byte
        // references need 12 bytes and yield 6 references.
        if (count > (tableOffset - position) / (perEntry * referenceWidth))
            return std::nullopt;
        return Shape{qsizetype(position), count * perEntry, 0};
    }

    quint64 reference(const Shape& shape, quint64 index) const {
        return bigEndian(data, shape.referencesStart + qsizetype(index * referenceWidth), referenceWidth);
    }

private:
    // Whether any of `count` text units of `unit` bytes at `start` is zero.
    bool holdsNul(qsizetype start, quint64 count, quint64 unit) const {
        const char* text = data.constData() + start;
        if (unit == 1)
            return memchr(text, 0, count) != nullptr;
        // A zero byte alone is no NUL: 00 41 is the letter A. Both bytes of the same unit must be
        // zero.
        for (quint64 i = 0; i < count; ++i) {
            if (text[2 * i] == 0 && text[2 * i + 1] == 0)
                return true;
        }
        return false;
    }

    const QByteArray& data;
    int offsetWidth = 0;
    int referenceWidth = 0;
    quint64 objectCount = 0;
    quint64 topObject = 0;
    quint64 tableOffset = 0;
};

} // namespace

bool BinaryPropertyListGuard::isBounded(const QByteArray& data, const Limits& limits) {
    Layout layout(data);
    if (!layout.read())
        return false;

    enum class State : quint8 { unseen, open, done };
    // The object and everything below it once shared objects are copied.
    struct Measure {
        int nesting = 0;
        quint64 nodes = 0;
        quint64 bytes = 0;
        bool within(const Limits& limits) const {
            // The divisions come first so that neither product below them can exceed maximumCost
            // or wrap. Both unit costs must be nonzero.
            return nesting <= limits.maximumNesting && nodes <= limits.maximumCost / limits.nodeCost &&
                   bytes <= limits.maximumCost / limits.byteCost &&
                   nodes * limits.nodeCost + bytes * limits.byteCost <= limits.maximumCost;
        }
    };
    struct Frame {
        quint64 object;
        Shape shape;
        quint64 next = 0;
    };
    std::vector<State> states(layout.objects(), State::unseen);
    std::vector<Measure> measures(layout.objects());
    std::vector<Frame> stack;

    const auto open = [&](quint64 object) {
        const std::optional<Shape> shape = layout.shape(object);
        if (!shape)
            return false;
        states[object] = State::open;
        stack.push_back({object, *shape});
        return true;
    };
    if (!open(layout.top()))
        return false;

    // Depth first, without recursion: a hostile list may be as deep as it has objects.
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.next < frame.shape.references) {
            // The index advances before open() is called, because pushing onto the stack may move
            // the frames and leave `frame` dangling. The next round fetches it anew.
            const quint64 child = layout.reference(frame.shape, frame.next++);
            if (child >= layout.objects() || states[child] == State::open)
                return false; // a dangling reference or a cycle
            if (states[child] == State::unseen && !open(child))
                return false;
            continue;
        }
        Measure measure{0, 1, frame.shape.payload};
        if (!measure.within(limits))
            return false;
        // A child counts again for every reference to it. An array naming one leaf twice has 3
        // nodes, an array naming that array twice has 7, so 30 such levels reach over two billion.
        // Checking after each addition stops the sums long before they overflow.
        for (quint64 i = 0; i < frame.shape.references; ++i) {
            const Measure& child = measures[layout.reference(frame.shape, i)];
            measure.nesting = std::max(measure.nesting, child.nesting + 1);
            measure.nodes += child.nodes;
            measure.bytes += child.bytes;
            if (!measure.within(limits))
                return false;
        }
        measures[frame.object] = measure;
        states[frame.object] = State::done;
        stack.pop_back();
    }
    return true;
}
