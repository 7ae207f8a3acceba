#pragma once

#include <QByteArray>

// The property-list library parses binary lists recursively, copies every shared object each time it is
// referenced and aborts on a text holding NUL, so a small hostile list can exhaust the stack or the memory or
// end the process. This looks at the structure alone, before the library sees the bytes.
namespace BinaryPropertyListGuard {

// What the list may grow to once every shared object is copied where it is referenced: its nesting, and its
// cost counted as `nodeCost` for every object (keys included) and `byteCost` for every byte of text and data.
struct Limits {
    int maximumNesting;
    quint64 nodeCost;
    quint64 byteCost;
    quint64 maximumCost;
};

// Whether a binary property list is well-formed in its offsets and references, free of cycles and of texts
// holding NUL, and stays within `limits` when expanded.
bool isBounded(const QByteArray& data, const Limits& limits);

} // namespace BinaryPropertyListGuard
