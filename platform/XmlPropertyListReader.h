#pragma once

#include <QByteArray>
#include <QVariant>

// XML property lists, read in one pass without recursion. The markup is the property-list subset of XML in
// UTF-8: declarations, comments, processing instructions and CDATA sections, no internal document type subset
// and no entities beyond the predefined ones and character references.
namespace XmlPropertyListReader {

// The value of an XML list as PropertyList describes it. Throws the parse error when the markup is malformed,
// holds NUL or text that is no UTF-8, nests more than `maximumNesting` containers deep, holds a value whose text
// is not exactly of its kind (an integer beyond 64 bits or with trailing text, a date that is no calendar date),
// or a dictionary naming a key twice.
QVariant read(const QByteArray& data, int maximumNesting);

} // namespace XmlPropertyListReader
