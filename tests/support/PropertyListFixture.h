#pragma once

#include "BinaryListFixture.h"

#include <QList>
#include <QString>

// Property lists built piece by piece: binary objects, and XML lists made to reach the list cap or to nest deep.
namespace PropertyListFixture {

using BinaryListFixture::bigEndian;
using BinaryListFixture::binaryList;

// A marker with its count, the count in an integer object of its own from 15 on.
inline QByteArray marker(int type, quint64 count) {
    if (count < 15)
        return QByteArray(1, char(type << 4 | int(count)));
    return QByteArray(1, char(type << 4 | 0xF)) + char(0x13) + bigEndian(count, 8);
}

inline QByteArray arrayObject(const QList<quint32>& references) {
    QByteArray object = marker(0xA, quint64(references.size()));
    for (const quint32 reference : references)
        object += bigEndian(reference, 4);
    return object;
}

inline QByteArray textObject(const QByteArray& ascii) {
    return marker(0x5, quint64(ascii.size())) + ascii;
}

inline QByteArray utf16Object(const QString& text) {
    QByteArray object = marker(0x6, quint64(text.size()));
    for (const QChar unit : text)
        object += bigEndian(unit.unicode(), 2);
    return object;
}

// A dictionary of one key and its value, both by reference.
inline QByteArray dictObject(quint32 key, quint32 value) {
    return marker(0xD, 1) + bigEndian(key, 4) + bigEndian(value, 4);
}

// An array of `count` one-byte references to one Boolean, within the list's own bytes.
inline QByteArray sharedBooleans(quint64 count) {
    const QByteArray array = marker(0xA, count) + QByteArray(qsizetype(count), '\x01');
    const QByteArray data = "bplist00" + array + '\x09';
    return data + bigEndian(8, 4) + bigEndian(quint64(8 + array.size()), 4) + QByteArray(6, '\0') + char(4) + char(1) +
           bigEndian(2, 8) + bigEndian(0, 8) + bigEndian(quint64(data.size()), 8);
}

// `levels` arrays, each holding the next twice, over one text.
inline QByteArray doublingLevels(int levels, const QByteArray& text) {
    QList<QByteArray> objects;
    for (quint32 i = 0; i < quint32(levels); ++i)
        objects << arrayObject({i + 1, i + 1});
    return binaryList(objects << textObject(text));
}

// `depth` arrays, each holding the next.
inline QByteArray binaryChain(int depth) {
    QList<QByteArray> objects;
    for (int i = 0; i < depth - 1; ++i)
        objects << arrayObject({quint32(i + 1)});
    objects << arrayObject({});
    return binaryList(objects);
}

// An array of `count` distinct one-byte integers.
inline QByteArray distinctItems(quint32 count) {
    QList<QByteArray> objects{QByteArray()};
    QList<quint32> references;
    for (quint32 i = 1; i <= count; ++i) {
        objects << QByteArray(1, char(0x10)) + char(i & 0xFF);
        references << i;
    }
    objects[0] = arrayObject(references);
    return binaryList(objects);
}

inline const QByteArray xmlHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST "
    "1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<plist version=\"1.0\">";

inline QByteArray xmlList(const QByteArray& body) {
    return xmlHead + body + "</plist>";
}

inline QByteArray xmlChain(int depth) {
    return xmlList(QByteArray("<array>").repeated(depth) + QByteArray("</array>").repeated(depth));
}

// `piece` repeated, each time followed by `ending` at the end, up to the list cap of 1,000,000 bytes.
inline QByteArray xmlFilling(const QByteArray& piece, const QByteArray& ending = {}) {
    const qsizetype room = 1'000'000 - xmlList({}).size();
    const qsizetype count = room / (piece.size() + ending.size());
    return xmlList(piece.repeated(count) + ending.repeated(count));
}

// `piece` repeated inside one array, up to the list cap.
inline QByteArray xmlArrayFilling(const QByteArray& piece) {
    const qsizetype room = 1'000'000 - xmlList("<array></array>").size();
    return xmlList("<array>" + piece.repeated(room / piece.size()) + "</array>");
}

// A dictionary of distinct keys, each with a Boolean, up to about 990 kB.
inline QByteArray xmlDictionaryFilling() {
    QByteArray entries;
    for (int i = 0; entries.size() < 990'000; ++i)
        entries += "<key>k" + QByteArray::number(i) + "</key><false/>";
    return xmlList("<dict>" + entries + "</dict>");
}

} // namespace PropertyListFixture
