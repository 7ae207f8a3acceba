#pragma once

#include <QByteArray>

// The property-list library parses binary lists recursively and copies every shared object each time it is
// referenced, so a small hostile list can exhaust the stack or the memory. This looks at the structure alone.
namespace BinaryPropertyListGuard {

// Whether a binary property list is well-formed in its offsets and references, free of cycles, nests at most
// `maximumNesting` containers deep and, with every shared object copied, weighs at most `maximumWeight` bytes.
bool isBounded(const QByteArray& data, int maximumNesting, quint64 maximumWeight);

} // namespace BinaryPropertyListGuard
