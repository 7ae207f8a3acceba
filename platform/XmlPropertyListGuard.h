#pragma once

#include <QByteArray>

// The property-list library parses XML recursively, one level per open element, and cuts text at a NUL while
// keeping its length, which its own checks then abort on. This reads the markup alone, the way the library
// tokenises it, before the library sees the bytes.
namespace XmlPropertyListGuard {

// Whether an XML property list holds no NUL byte, nests at most `maximumNesting` elements deep (the <plist>
// element counts) and uses no markup whose end the library could find elsewhere than this reading does.
bool isBounded(const QByteArray& data, int maximumNesting);

} // namespace XmlPropertyListGuard
