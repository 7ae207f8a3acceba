/*
 * Checks that PropertyList reads XML and binary lists to the same exact values, refuses malformed
 * or costly ones with a PlatformError, and writes nothing it would not read back. Most tests are
 * tables whose rows build a list from small helpers and the fixture. compareValue() then checks
 * value and type, while compareOutcome() only asks whether the list was read or refused, on a
 * thread with little stack. Several rows come in pairs on either side of a limit, so moving a
 * limit in the reader means changing both.
 */
#include "PlatformError.h"
#include "PropertyList.h"
#include "support/PropertyListFixture.h"

#include <QtTest>

#include <bit>
#include <limits>

namespace {

using namespace PropertyListFixture;

// A binary object from its marker byte and big-endian content.
QByteArray numberObject(int marker, quint64 high, quint64 low, int width) {
    // The low half of the marker gives the width as a power of two: 0x13 stands for 2^3 = 8 bytes,
    // 0x14 for 2^4 = 16. The caller must keep marker and width in step, as nothing here checks
    // them.
    QByteArray object(1, char(marker));
    // Only a sixteen-byte number has a high half. It goes first, being big-endian, so
    // numberObject(0x14, 0, 5, 16) gives the marker, eight zero bytes and then 5 in eight bytes.
    if (width == 16)
        object += bigEndian(high, 8);
    return object + bigEndian(low, std::min(width, 8));
}

// The eight bytes are the bit pattern of a double counting seconds from the start of 2001 in UTC,
// so 1.5 means 2001-01-01 00:00:01.500 and negative values lie before 2001.
QByteArray dateObject(double seconds) {
    return numberObject(0x33, 0, std::bit_cast<quint64>(seconds), 8);
}

// A binary list whose top array holds the one object given.
QByteArray binaryOne(const QByteArray& object) {
    // References are positions in the list passed to binaryList(): the array is object 0 and the
    // given object is 1.
    return binaryList({arrayObject({1}), object});
}

QDateTime utc(int year, int month, int day, int hour = 0, int minute = 0, int second = 0, int msecs = 0) {
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second, msecs), QTimeZone::utc());
}

// In the XML rows the same character appears as its UTF-8 bytes EF BB BF. Decoders often drop it
// at the start of a text; here it must survive.
const QString bom = QStringLiteral("\uFEFF");
const QString identifierKey = QStringLiteral("CFBundleIdentifier");

QByteArray xmlOne(const QByteArray& element) {
    return xmlList("<array>" + element + "</array>");
}

// Parses on a thread with a small stack, so that parsing by recursion over a hostile list fails here.
QString outcomeOfReading(const QByteArray& data) {
    // Written by the thread and read only after wait() has returned, so it needs no lock. If
    // neither branch sets it, it stays empty and matches neither expected word.
    QString outcome;
    std::unique_ptr<QThread> thread(QThread::create([&] {
        // The exception has to be caught inside the thread, since one leaving the thread's
        // function would end the whole test program.
        try {
            PropertyList::fromData(data);
            outcome = QStringLiteral("read");
        } catch (const PlatformError& error) {
            // An error of another domain returns its description instead, so the comparison fails
            // and shows what went wrong.
            outcome =
                error.domain == PlatformError::Domain::PropertyList ? QStringLiteral("refused") : error.description;
        }
    }));
    // The size counts only when set before start(). At 512 KiB, a chain 65,000 deep would leave a
    // recursive parser about 8 bytes of stack a level.
    thread->setStackSize(512 * 1024);
    thread->start();
    thread->wait();
    return outcome;
}

} // namespace

class TestPropertyList : public QObject {
    Q_OBJECT

    // The row's list is read exactly when the row says so, and is otherwise refused with a parse error.
    static void compareOutcome() {
        QFETCH(QByteArray, data);
        QFETCH(bool, readable);
        QCOMPARE(outcomeOfReading(data), readable ? QStringLiteral("read") : QStringLiteral("refused"));
    }

    // The row's list reads as exactly `value`, of the same type, or is refused when `value` is invalid.
    static void compareValue() {
        QFETCH(QByteArray, data);
        QFETCH(QVariant, value);
        QVariant read;
        try {
            read = PropertyList::fromData(data);
        } catch (const PlatformError& error) {
            // Even an expected refusal must carry the PropertyList domain; an error from elsewhere
            // fails the row.
            QCOMPARE(error.domain, PlatformError::Domain::PropertyList);
            QVERIFY2(!value.isValid(), qPrintable(error.description));
            return;
        }
        QVERIFY2(value.isValid(), "refusal expected");
        // Rows built with xmlOne() or binaryOne() wrap their value in an array, which is taken off
        // here; dictionaries come bare. An empty array gives an invalid item, which then fails the
        // type check.
        const QVariant item = read.typeId() == QMetaType::QVariantList ? read.toList().value(0) : read;
        // The types are compared first because QVariant equality converts between number types: a
        // quint64 5 and a qint64 5 would pass as equal.
        QCOMPARE(item.typeId(), value.typeId());
        QCOMPARE(item, value);
        if (value.typeId() == QMetaType::QVariantMap)
            QCOMPARE(item.toMap().keys(), value.toMap().keys());
    }

private slots:
    void readsXMLAndBinaryAlike() {
        QVariantList documents;
        // A binary marker byte counts up to 14 items itself. Forty entries, like the 5,000 bytes
        // of Icon below, need a separate integer for the count.
        for (int i = 0; i < 40; ++i)
            documents << QVariantMap{{QStringLiteral("CFBundleTypeName"), QStringLiteral("Design %1").arg(i)},
                                     {QStringLiteral("LSItemContentTypes"), QVariantList{QStringLiteral("svg")}}};
        // The values sit where formats and types differ. Size needs more than 32 bits, and Largest
        // fits only an unsigned number. The carriage return would become a line feed in XML if
        // written raw, and one key differs from CFBundleIdentifier by nothing but its leading
        // U+FEFF.
        const QVariantMap value{{QStringLiteral("CFBundleIdentifier"), QStringLiteral("example.quorvessa.app")},
                                {QStringLiteral("Name"), QStringLiteral("ქართული")},
                                {QStringLiteral("Size"), qint64(8'000'000'000)},
                                {QStringLiteral("Largest"), std::numeric_limits<quint64>::max()},
                                {QStringLiteral("Smallest"), std::numeric_limits<qint64>::min()},
                                {QStringLiteral("Ratio"), 0.1},
                                {bom + identifierKey, bom + QStringLiteral("x\r\n<&>\uFFFF")},
                                {QStringLiteral("Sealed"), utc(1900, 1, 1, 12)},
                                {QStringLiteral("Empty"), QVariantMap()},
                                {QStringLiteral("Enabled"), true},
                                {QStringLiteral("Icon"), QByteArray(5000, '\x01')},
                                {QStringLiteral("CFBundleDocumentTypes"), documents}};
        // QVariant finds -1 and 2^64-1 equal; their XML texts tell them apart.
        const QByteArray xml = PropertyList::toXml(value);
        QCOMPARE(PropertyList::fromData(xml), QVariant(value));
        QCOMPARE(PropertyList::toXml(PropertyList::fromData(xml)), xml);
        const QVariant fromBinary = PropertyList::fromData(PropertyList::toBinary(value));
        QCOMPARE(fromBinary, QVariant(value));
        // Were Largest read from binary as a signed number, it would pass the comparison above as
        // -1, but its XML would say -1 and not 18446744073709551615.
        QCOMPARE(PropertyList::toXml(fromBinary), xml);
    }

    void readsXMLValuesExactly_data() {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QVariant>("value");
        // An invalid QVariant is how a row tells compareValue() to expect a refusal.
        const QVariant refused;
        constexpr auto int64Min = std::numeric_limits<qint64>::min();
        // One past the largest qint64, so the type changes to quint64. The row for 2^63-1 holds
        // the other side of that edge and must stay a qint64.
        QTest::newRow("integer 2^63") << xmlOne("<integer>9223372036854775808</integer>") << QVariant(quint64(1) << 63);
        QTest::newRow("integer 2^64-1") << xmlOne("<integer>18446744073709551615</integer>")
                                        << QVariant(std::numeric_limits<quint64>::max());
        // One past the largest quint64. Arithmetic that wraps would read it as 0.
        QTest::newRow("integer 2^64") << xmlOne("<integer>18446744073709551616</integer>") << refused;
        QTest::newRow("integer of 30 digits") << xmlOne("<integer>" + QByteArray(30, '9') + "</integer>") << refused;
        // The magnitude 2^63 fits no qint64, so digits parsed as a positive qint64 and negated
        // afterwards would overflow on this legal value.
        QTest::newRow("integer -2^63") << xmlOne("<integer>-9223372036854775808</integer>") << QVariant(int64Min);
        QTest::newRow("integer -2^63-1") << xmlOne("<integer>-9223372036854775809</integer>") << refused;
        QTest::newRow("integer 2^63-1") << xmlOne("<integer>9223372036854775807</integer>")
                                        << QVariant(std::numeric_limits<qint64>::max());
        QTest::newRow("integer with a plus sign") << xmlOne("<integer>+12</integer>") << QVariant(qint64(12));
        QTest::newRow("integer 12abc") << xmlOne("<integer>12abc</integer>") << refused;
        QTest::newRow("integer with a space") << xmlOne("<integer> 12</integer>") << refused;
        QTest::newRow("integer in hexadecimal") << xmlOne("<integer>0x10</integer>") << refused;
        QTest::newRow("integer of a sign alone") << xmlOne("<integer>-</integer>") << refused;
        QTest::newRow("empty integer") << xmlOne("<integer/>") << refused;
        QTest::newRow("real") << xmlOne("<real>0.1</real>") << QVariant(0.1);
        // The largest double is about 1.8e308, so this would turn into infinity.
        QTest::newRow("real past the double range") << xmlOne("<real>1e400</real>") << refused;
        QTest::newRow("real 1.5x") << xmlOne("<real>1.5x</real>") << refused;
        QTest::newRow("date in 2001") << xmlOne("<date>2001-01-01T00:00:00Z</date>") << QVariant(utc(2001, 1, 1));
        // 2^31 seconds are about 68 years, so a signed 32-bit count from 2001 covers only late
        // 1932 to early 2069. This row and the next lie beyond each end.
        QTest::newRow("date before 1932")
            << xmlOne("<date>1900-01-01T00:00:01Z</date>") << QVariant(utc(1900, 1, 1, 0, 0, 1));
        QTest::newRow("date after 2069") << xmlOne("<date>2100-06-30T12:34:56Z</date>")
                                         << QVariant(utc(2100, 6, 30, 12, 34, 56));
        QTest::newRow("date in the year 9999")
            << xmlOne("<date>9999-12-31T23:59:59Z</date>") << QVariant(utc(9999, 12, 31, 23, 59, 59));
        QTest::newRow("junk date") << xmlOne("<date>yesterday</date>") << refused;
        // Must not roll over to March 2.
        QTest::newRow("date of February 30") << xmlOne("<date>2023-02-30T00:00:00Z</date>") << refused;
        // Some date parsers take hour 24 as midnight of the following day; here it is refused.
        QTest::newRow("date at hour 24") << xmlOne("<date>2023-01-01T24:00:00Z</date>") << refused;
        QTest::newRow("date without its zone") << xmlOne("<date>2023-01-01T00:00:00</date>") << refused;
        QTest::newRow("date with trailing text") << xmlOne("<date>2023-01-01T00:00:00Zx</date>") << refused;
        const QByteArray identifier = "<key>CFBundleIdentifier</key><string>example.quorvessa.app</string>";
        // Both entries must stay apart. If the mark were dropped, the two keys would be equal and
        // the first value could stand for the identifier. The literal is split after \xBF because
        // a hexadecimal escape swallows every hex digit that follows, and the C and F of the key
        // are such digits.
        QTest::newRow("key with a leading U+FEFF beside the real one")
            << xmlList("<dict><key>\xEF\xBB\xBF"
                       "CFBundleIdentifier</key><string>evil</string>" +
                       identifier + "</dict>")
            << QVariant(QVariantMap{{bom + identifierKey, QStringLiteral("evil")},
                                    {identifierKey, QStringLiteral("example.quorvessa.app")}});
        QTest::newRow("string with a leading U+FEFF")
            << xmlOne("<string>\xEF\xBB\xBFx</string>") << QVariant(bom + u'x');
        // XML 1.0 does not count U+FFFF among its characters, yet the list is read, which the
        // round trip in readsXMLAndBinaryAlike() relies on.
        QTest::newRow("string with U+FFFF")
            << xmlOne("<string>\xEF\xBF\xBF</string>") << QVariant(QString(QChar(0xFFFF)));
        // The one code point becomes two UTF-16 units, 0xD83D and 0xDE00, so it cannot be stored
        // as a single QChar.
        QTest::newRow("character reference beyond the BMP")
            << xmlOne("<string>&#x1F600;</string>") << QVariant(QString::fromUcs4(U"\U0001F600", 1));
        QTest::newRow("character reference to a surrogate") << xmlOne("<string>&#xD800;</string>") << refused;
        // Unicode ends at 0x10FFFF, one below this value.
        QTest::newRow("character reference past Unicode") << xmlOne("<string>&#x110000;</string>") << refused;
        // XML itself defines just amp, lt, gt, quot and apos; nbsp belongs to HTML.
        QTest::newRow("unknown entity") << xmlOne("<string>&nbsp;</string>") << refused;
        QTest::newRow("entity without its end") << xmlOne("<string>&amp</string>") << refused;
        // 0xA5 is a continuation byte with no lead byte before it. The next row's three bytes are
        // well formed in shape but decode to the surrogate U+D800.
        QTest::newRow("string that is no UTF-8") << xmlOne("<string>\\\xA5</string>") << refused;
        QTest::newRow("surrogate written in UTF-8") << xmlOne("<string>\xED\xA0\x80</string>") << refused;
        // The two entries agree in value too: a repeated key is refused whether or not it would
        // change anything.
        QTest::newRow("key named twice") << xmlList("<dict>" + identifier + identifier + "</dict>") << refused;
        QTest::newRow("key without a value") << xmlList("<dict><key>a</key></dict>") << refused;
        QTest::newRow("value without a key") << xmlList("<dict><true/></dict>") << refused;
        QTest::newRow("two values in the list") << xmlList("<true/><false/>") << refused;
        QTest::newRow("no value in the list") << xmlList("") << refused;
        QTest::newRow("Boolean holding text") << xmlOne("<true>no</true>") << refused;
        QTest::newRow("element inside a string") << xmlOne("<string>a<true/></string>") << refused;
        QTest::newRow("unknown element") << xmlOne("<uid>1</uid>") << refused;
        QTest::newRow("text between values") << xmlList("<array>x<true/></array>") << refused;
        // White space between the base64 groups is skipped: AAEC gives 0, 1, 2 and Aw== gives 3.
        // The expected array needs its length of 4, as its first byte is zero and would end a
        // plain C string.
        QTest::newRow("data in lines") << xmlOne("<data>\n\tAAEC\n\tAw==\n</data>")
                                       << QVariant(QByteArray("\x00\x01\x02\x03", 4));
        QTest::newRow("data that is no base64") << xmlOne("<data>A*==</data>") << refused;
    }
    void readsXMLValuesExactly() { compareValue(); }

    void readsBinaryValuesExactly_data() {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QVariant>("value");
        const QVariant refused;
        constexpr quint64 signBit = quint64(1) << 63;
        constexpr quint64 all = ~quint64(0);
        // Eight bytes are signed, so all ones mean -1, whereas the one-byte and four-byte rows are
        // unsigned: 0xFF is 255. Extending the sign at each width would break those.
        QTest::newRow("eight bytes of ones") << binaryOne(numberObject(0x13, 0, all, 8)) << QVariant(qint64(-1));
        QTest::newRow("one byte 255") << binaryOne(numberObject(0x10, 0, 0xFF, 1)) << QVariant(qint64(255));
        QTest::newRow("four bytes 2^32-1")
            << binaryOne(numberObject(0x12, 0, 0xFFFF'FFFF, 4)) << QVariant(qint64(0xFFFF'FFFF));
        // With a zero high half the low half is taken as unsigned, so 2^63 stays positive and
        // comes out as a quint64, though the same eight bytes alone would be negative.
        QTest::newRow("sixteen bytes 2^63") << binaryOne(numberObject(0x14, 0, signBit, 16)) << QVariant(signBit);
        QTest::newRow("sixteen bytes 2^64-1") << binaryOne(numberObject(0x14, 0, all, 16)) << QVariant(all);
        // The type follows the value and not the width: 5 fits a qint64, so it is one even when
        // stored in sixteen bytes.
        QTest::newRow("sixteen bytes 5") << binaryOne(numberObject(0x14, 0, 5, 16)) << QVariant(qint64(5));
        // A high half of all ones is -2^64, and adding the low half of 2^63 gives -2^63, the
        // smallest qint64. In the next row the low half is one less, which gives -2^63-1 and no
        // longer fits.
        QTest::newRow("sixteen bytes -2^63")
            << binaryOne(numberObject(0x14, all, signBit, 16)) << QVariant(std::numeric_limits<qint64>::min());
        QTest::newRow("sixteen bytes -2^63-1") << binaryOne(numberObject(0x14, all, signBit - 1, 16)) << refused;
        // Only the high half is set, so a reader looking at the low eight bytes alone would return
        // 0.
        QTest::newRow("sixteen bytes 2^64") << binaryOne(numberObject(0x14, 1, 0, 16)) << refused;
        QTest::newRow("integer of 32 bytes") << binaryOne(numberObject(0x15, 0, 0, 8)) << refused;
        QTest::newRow("date before 1932") << binaryOne(dateObject(-3'187'296'000.0)) << QVariant(utc(1900, 1, 1));
        QTest::newRow("date after 2069") << binaryOne(dateObject(3'155'673'600.0)) << QVariant(utc(2101, 1, 1));
        // A quarter second before 2001 is 23:59:59.750 of the day before. Cutting off the
        // fraction, or rounding it to whole seconds, would give midnight instead.
        QTest::newRow("date before 2001 with a fraction")
            << binaryOne(dateObject(-0.25)) << QVariant(utc(2000, 12, 31, 23, 59, 59, 750));
        QTest::newRow("date after 2001 with a fraction")
            << binaryOne(dateObject(1.5)) << QVariant(utc(2001, 1, 1, 0, 0, 1, 500));
        // NaN makes every ordered comparison false, so a range test that only asks whether a value
        // is too small or too large would let it through.
        QTest::newRow("date that is no number")
            << binaryOne(dateObject(std::numeric_limits<double>::quiet_NaN())) << refused;
        QTest::newRow("date of infinity") << binaryOne(dateObject(std::numeric_limits<double>::infinity())) << refused;
        QTest::newRow("date in the year 1") << binaryOne(dateObject(-63'113'904'000.0)) << QVariant(utc(1, 1, 1));
        // About 31,700 years after 2001 and still read, while ten times as much is refused; the
        // limit lies between the two rows.
        QTest::newRow("date of 10^12 seconds")
            << binaryOne(dateObject(1e12)) << QVariant(utc(2001, 1, 1).addSecs(1'000'000'000'000));
        QTest::newRow("date of 10^13 seconds") << binaryOne(dateObject(1e13)) << refused;
        // Beyond the range of a qint64, where converting the double to an integer is undefined in
        // C++.
        QTest::newRow("date of 2^64 seconds") << binaryOne(dateObject(18446744073709551616.0)) << refused;
        QTest::newRow("date in four bytes") << binaryOne(numberObject(0x32, 0, 0, 4)) << refused;
        // The float's 32 bits are widened to a quint64, of which the last four bytes are written.
        // 0.5 is exact in float and double alike, so the comparison needs no tolerance.
        QTest::newRow("real of four bytes")
            << binaryOne(numberObject(0x22, 0, std::bit_cast<quint32>(0.5f), 4)) << QVariant(0.5);
        const QByteArray identifier = textObject("example.quorvessa.app");
        // A binary dictionary lists the references of all keys before those of the values. Keys 1
        // and 2 thus pair with values 3 and 4: the marked key with "evil", the plain one with the
        // identifier.
        QTest::newRow("key with a leading U+FEFF beside the real one")
            << binaryList({marker(0xD, 2) + bigEndian(1, 4) + bigEndian(2, 4) + bigEndian(3, 4) + bigEndian(4, 4),
                           utf16Object(bom + identifierKey), textObject(identifierKey.toLatin1()), textObject("evil"),
                           identifier})
            << QVariant(QVariantMap{{bom + identifierKey, QStringLiteral("evil")},
                                    {identifierKey, QStringLiteral("example.quorvessa.app")}});
        QTest::newRow("string with a leading U+FEFF") << binaryOne(utf16Object(bom + u'x')) << QVariant(bom + u'x');
        QTest::newRow("surrogate pair") << binaryOne(utf16Object(QString::fromUcs4(U"\U0001F600", 1)))
                                        << QVariant(QString::fromUcs4(U"\U0001F600", 1));
        QTest::newRow("lone high surrogate") << binaryOne(utf16Object(QString(QChar(0xD800)) + u'x')) << refused;
        QTest::newRow("lone low surrogate at the end") << binaryOne(utf16Object(QString(QChar(0xDC00)))) << refused;
        QTest::newRow("ASCII string with a byte past ASCII") << binaryOne(textObject("\\\xA5")) << refused;
        QTest::newRow("UID") << binaryOne(QByteArray("\x80\x01", 2)) << refused;
        // The second object, 0x09, is a plain true, so the refusal is owed to the set around it.
        QTest::newRow("set") << binaryList({marker(0xC, 1) + bigEndian(1, 4), QByteArray(1, '\x09')}) << refused;
        QTest::newRow("null") << binaryOne(QByteArray(1, '\0')) << refused;
        // Both key references name object 1, so the key is repeated without a second copy of its
        // text in the list.
        QTest::newRow("key named twice")
            << binaryList({marker(0xD, 2) + bigEndian(1, 4) + bigEndian(1, 4) + bigEndian(2, 4) + bigEndian(3, 4),
                           textObject(identifierKey.toLatin1()), textObject("evil"), identifier})
            << refused;
        QTest::newRow("key that is an integer")
            << binaryList({dictObject(1, 1), numberObject(0x10, 0, 1, 1)}) << refused;
    }
    void readsBinaryValuesExactly() { compareValue(); }

    void refusesToWriteWhatCannotBeRead_data() {
        QTest::addColumn<QVariant>("value");
        // fromData() refuses NUL characters and lone surrogates, so both writers must throw on
        // them and not produce a list that cannot be read again.
        QTest::newRow("NUL in a string") << QVariant(QStringLiteral("a") + QChar(0) + u'b');
        QTest::newRow("NUL in a key") << QVariant(QVariantMap{{QString(QChar(0)), true}});
        QTest::newRow("lone surrogate") << QVariant(QVariantList{QString(QChar(0xD800))});
    }
    void refusesToWriteWhatCannotBeRead() {
        QFETCH(QVariant, value);
        QVERIFY_THROWS_EXCEPTION(PlatformError, PropertyList::toXml(value));
        QVERIFY_THROWS_EXCEPTION(PlatformError, PropertyList::toBinary(value));
    }

    void refusesHostileLists_data() {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<bool>("readable");
        // 512 levels are the deepest that is read, in either format. Each format has a row one
        // level past that, and one so deep that recursion would run out of the thread's stack.
        QTest::newRow("XML 512 deep") << xmlChain(512) << true;
        QTest::newRow("XML 513 deep") << xmlChain(513) << false;
        QTest::newRow("XML 65,000 deep") << xmlChain(65'000) << false;
        QTest::newRow("binary 512 deep") << binaryChain(512) << true;
        QTest::newRow("binary 513 deep") << binaryChain(513) << false;
        QTest::newRow("binary 100,000 deep") << binaryChain(100'000) << false;
        // Object 0 refers to itself, so following the references would never end. The next row
        // does the same by way of a second array.
        QTest::newRow("binary array holding itself") << binaryList({arrayObject({0})}) << false;
        QTest::newRow("binary cycle of two") << binaryList({arrayObject({1}), arrayObject({0})}) << false;
        // Each of the 60 arrays names the next one twice. Expanding them would reach the last
        // array 2^60 times, though the list holds just 61 small objects and no cycle.
        QList<QByteArray> doubling;
        for (quint32 i = 0; i < 60; ++i)
            doubling << arrayObject({i + 1, i + 1});
        doubling << arrayObject({});
        QTest::newRow("binary doubling shared arrays") << binaryList(doubling) << false;
        QList<QByteArray> sharedText;
        // A low half of F in the marker means that the count follows as an integer object; 0x12 is
        // one of four bytes.
        sharedText << (QByteArray(1, char(0xAF)) + char(0x12) + bigEndian(20'000, 4));
        for (int i = 0; i < 20'000; ++i)
            sharedText.last() += bigEndian(1, 4);
        // The list takes about 130 kB, but 20,000 copies of 50,000 bytes would come to 10^9 bytes.
        sharedText << (QByteArray(1, char(0x5F)) + char(0x12) + bigEndian(50'000, 4) + QByteArray(50'000, 'x'));
        QTest::newRow("binary text shared 20,000 times") << binaryList(sharedText) << false;
        QTest::newRow("binary reference past the objects") << binaryList({arrayObject({5})}) << false;
        // A binary list is read from the trailer at its end, so losing three bytes damages the
        // part that locates everything else.
        QTest::newRow("binary truncated") << PropertyList::toBinary(QVariantMap{{"a", 1}}).chopped(3) << false;
        QTest::newRow("binary header only") << QByteArray("bplist00") << false;
        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("text") << QByteArray("CFBundleIdentifier = app;") << false;
    }
    void refusesHostileLists() { compareOutcome(); }

    void refusesTextHoldingNul_data() {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<bool>("readable");
        // Built with a length, because a zero byte in a C string literal would end the text when
        // it is converted.
        const QByteArray nul(1, '\0');
        // Text cut at the NUL would read as the plain identifier, so the list as a whole is
        // refused.
        QTest::newRow("XML string") << xmlList("<dict><key>CFBundleIdentifier</key><string>example.quorvessa.app" +
                                               nul + "evil</string></dict>")
                                    << false;
        QTest::newRow("XML key") << xmlList("<dict><key>CFBundleIdentifier" + nul +
                                            "x</key><string>example.quorvessa.app</string></dict>")
                                 << false;
        QTest::newRow("XML CDATA") << xmlList("<array><string><![CDATA[a" + nul + "b]]></string></array>") << false;
        // A comment adds nothing to the value, yet a NUL in it is refused as well.
        QTest::newRow("XML comment") << xmlList("<array><!-- " + nul + " --></array>") << false;
        QTest::newRow("XML character reference") << xmlList("<array><string>a&#0;b</string></array>") << false;
        QTest::newRow("binary ASCII string")
            << binaryList({arrayObject({1}), textObject("app" + nul + "evil")}) << false;
        QTest::newRow("binary UTF-16 string")
            << binaryList({arrayObject({1}), utf16Object(QStringLiteral("ქ") + QChar(0) + u'x')}) << false;
        QTest::newRow("binary key") << binaryList({dictObject(1, 2), textObject("CFBundleIdentifier" + nul + "x"),
                                                   textObject("example.quorvessa.app")})
                                    << false;
        // Zero bytes that are no NUL character.
        QTest::newRow("binary UTF-16 unit with a zero byte")
            << binaryList({arrayObject({1}), utf16Object(QStringLiteral("\u0100\u0041"))}) << true;
        // Data is no text, so zero bytes are ordinary content. In the row above, the units 0x0100
        // and 0x0041 are stored as 01 00 00 41: two zero bytes meet, but no unit is zero, so the
        // check has to go by units.
        QTest::newRow("binary data") << binaryList({arrayObject({1}), marker(0x4, 3) + nul + nul + nul}) << true;
    }
    void refusesTextHoldingNul() { compareOutcome(); }

    void boundsWhatAListCosts_data() {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<bool>("readable");
        // 48 MiB at 256 bytes a node: the array and 196,607 copies of one Boolean.
        QTest::newRow("shared Boolean at the bound") << sharedBooleans(196'607) << true;
        // Makes 196,609 nodes, or 256 bytes more than 48 MiB. A shared object is charged for each
        // reference to it and not once.
        QTest::newRow("shared Boolean past the bound") << sharedBooleans(196'608) << false;
        QTest::newRow("a million shared items") << sharedBooleans(999'900) << false;
        // Two references at each of 24 levels lead to the text 2^24 = 16,777,216 times. In the
        // next row the nodes alone, at 256 bytes each, would take 4 GiB, however short the text.
        QTest::newRow("24 doubly shared levels over 990 kB") << doublingLevels(24, QByteArray(990'000, 'x')) << false;
        QTest::newRow("24 doubly shared levels over a short text") << doublingLevels(24, "x") << false;
        // 48 MiB at 4 bytes a byte: 251 copies of a text of 50,000 bytes, each a node too.
        QList<QByteArray> sharedText{arrayObject(QList<quint32>(251, 1)), textObject(QByteArray(50'000, 't'))};
        // Each copy costs 50,000 * 4 + 256 = 200,256 bytes. 251 of them and 256 for the array make
        // 50,264,512, just under the bound of 50,331,648.
        QTest::newRow("shared text at the bound") << binaryList(sharedText) << true;
        sharedText[0] = arrayObject(QList<quint32>(252, 1));
        // The 252nd copy brings the sum to 50,464,768 bytes, past the bound.
        QTest::newRow("shared text past the bound") << binaryList(sharedText) << false;
        // At 256 bytes a node this is about 23 MB, less than half the bound, so a long list
        // without sharing is still read.
        QTest::newRow("90,000 distinct items") << distinctItems(90'000) << true;
        QTest::newRow("XML of empty items up to the cap") << xmlArrayFilling("<true/>") << true;
        QTest::newRow("XML dictionary up to the cap") << xmlDictionaryFilling() << true;
    }
    void boundsWhatAListCosts() { compareOutcome(); }

    void boundsXMLNestingBeforeParsing_data() {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<bool>("readable");
        // Each list nests as deep as the cap allows, with end tags a count of tags alone would take as closing.
        const QByteArray end = "</array>";
        QTest::newRow("arrays up to the cap") << xmlFilling("<array>", end) << false;
        QTest::newRow("dictionaries up to the cap") << xmlFilling("<dict><key>k</key>", "</dict>") << false;
        QTest::newRow("never closed") << xmlFilling("<array>") << false;
        QTest::newRow("end tags in comments") << xmlFilling("<array><!-- </array> -->", end) << false;
        QTest::newRow("end tags in quotes of an instruction")
            << xmlFilling("<array><?x \" ?></array>\" ?>", end) << false;
        QTest::newRow("end tags in a document type") << xmlFilling("<array><!DOCTYPE a [</array>]>", end) << false;
        QTest::newRow("end tags in an attribute") << xmlFilling("<array a=\"</array>\">", end) << false;
        // An end tag of another name closes no array, so the depth must not go down for it.
        QTest::newRow("end tags that do not match") << xmlFilling("<array></dict>", end) << false;
        // The two <array> tags inside the comment and the CDATA section open nothing, and the
        // depth must not count them.
        QTest::newRow("comments and CDATA in text")
            << xmlList("<array><string>a<!-- <array> -->b<![CDATA[<array>]]></string><true/></array>") << true;
        // 2,000 empty containers lie side by side in one array. Counting each as opened but not
        // closed would give a depth of over 2,000 and refuse a flat list.
        QTest::newRow("empty containers")
            << xmlList(QByteArray("<array/><dict/>").repeated(1000).prepend("<array>") + "</array>") << true;
    }
    void boundsXMLNestingBeforeParsing() { compareOutcome(); }

    // Entities are replaced in one pass, so texts made of them are read like any other.
    void readsTextsFullOfEntities_data() {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<bool>("readable");
        // 249,000 entities of four bytes fill 996,000 bytes. Replacing them one at a time in place
        // would shift the remaining text each time, moving on the order of 10^11 bytes.
        QTest::newRow("entities filling one text")
            << xmlList("<string>" + QByteArray("&lt;").repeated(249'000) + "</string>") << true;
        QTest::newRow("character references filling one text")
            << xmlList("<string>" + QByteArray("&#xFFFF;").repeated(124'000) + "</string>") << true;
        QTest::newRow("entities in short texts") << xmlArrayFilling("<string>&lt;&amp;&gt;</string>") << true;
        // The few entities stand behind 500,000 plain characters, so a search starting again from
        // the front for each one would pass over 10^9 characters.
        QTest::newRow("a few entities in a long text")
            << xmlList("<string>" + QByteArray(500'000, 'x') + QByteArray("&amp;").repeated(2000) + "</string>")
            << true;
    }
    void readsTextsFullOfEntities() { compareOutcome(); }
};

QTEST_GUILESS_MAIN(TestPropertyList)
#include "TestPropertyList.moc"
