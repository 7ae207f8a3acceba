#pragma once

#include <QByteArray>
#include <QVariant>

// Binary property lists, read without recursion: a hostile list may be as deep as it has objects, share one
// object everywhere or reference itself. Each object is read once; its value is shared where it is referenced.
namespace BinaryPropertyListReader {

// What the list may grow to once every shared object is counted where it is referenced: its nesting (every
// container counts), and its cost counted as `nodeCost` for every object (keys included) and `byteCost` for
// every byte of text and data.
struct Limits {
    int maximumNesting;
    quint64 nodeCost;
    quint64 byteCost;
    quint64 maximumCost;
};

// The value of a binary list as PropertyList describes it. Throws the parse error when the list is malformed in
// its offsets or references, holds a cycle, a value of a kind those types do not carry or one they cannot carry
// exactly, a dictionary naming a key twice, or exceeds `limits`.
QVariant read(const QByteArray& data, const Limits& limits);

} // namespace BinaryPropertyListReader
