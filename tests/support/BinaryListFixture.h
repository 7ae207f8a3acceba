#pragma once

#include <QByteArray>
#include <QList>

// Binary property lists written object by object, for lists no writer would make.
namespace BinaryListFixture {

inline QByteArray bigEndian(quint64 value, int width) {
    QByteArray bytes(width, '\0');
    for (int i = 0; i < width; ++i)
        bytes[width - 1 - i] = char((value >> (8 * i)) & 0xFF);
    return bytes;
}

// A binary list from raw objects, with 4-byte offsets and references, the first object at the top.
inline QByteArray binaryList(const QList<QByteArray>& objects) {
    QByteArray data = "bplist00";
    QByteArray table;
    for (const QByteArray& object : objects) {
        table += bigEndian(quint64(data.size()), 4);
        data += object;
    }
    const quint64 tableOffset = quint64(data.size());
    return data + table + QByteArray(6, '\0') + char(4) + char(4) + bigEndian(quint64(objects.size()), 8) +
           bigEndian(0, 8) + bigEndian(tableOffset, 8);
}

} // namespace BinaryListFixture
