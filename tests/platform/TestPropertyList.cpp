#include "PlatformError.h"
#include "PropertyList.h"
#include "support/BinaryListFixture.h"

#include <QtTest>

namespace {

using BinaryListFixture::bigEndian;
using BinaryListFixture::binaryList;

// A marker with its count, the count in an integer object of its own from 15 on.
QByteArray marker(int type, quint64 count) {
    if (count < 15)
        return QByteArray(1, char(type << 4 | int(count)));
    return QByteArray(1, char(type << 4 | 0xF)) + char(0x13) + bigEndian(count, 8);
}

QByteArray arrayObject(const QList<quint32>& references) {
    QByteArray object = marker(0xA, quint64(references.size()));
    for (const quint32 reference : references)
        object += bigEndian(reference, 4);
    return object;
}

QByteArray textObject(const QByteArray& ascii) {
    return marker(0x5, quint64(ascii.size())) + ascii;
}

QByteArray utf16Object(const QString& text) {
    QByteArray object = marker(0x6, quint64(text.size()));
    for (const QChar unit : text)
        object += bigEndian(unit.unicode(), 2);
    return object;
}

// A dictionary of one key and its value, both by reference.
QByteArray dictObject(quint32 key, quint32 value) {
    return marker(0xD, 1) + bigEndian(key, 4) + bigEndian(value, 4);
}

// An array of `count` one-byte references to one Boolean, within the list's own bytes.
QByteArray sharedBooleans(quint64 count) {
    const QByteArray array = marker(0xA, count) + QByteArray(qsizetype(count), '\x01');
    const QByteArray data = "bplist00" + array + '\x09';
    return data + bigEndian(8, 4) + bigEndian(quint64(8 + array.size()), 4) + QByteArray(6, '\0') + char(4) + char(1) +
           bigEndian(2, 8) + bigEndian(0, 8) + bigEndian(quint64(data.size()), 8);
}

// `levels` arrays, each holding the next twice, over one text.
QByteArray doublingLevels(int levels, const QByteArray& text) {
    QList<QByteArray> objects;
    for (quint32 i = 0; i < quint32(levels); ++i)
        objects << arrayObject({i + 1, i + 1});
    return binaryList(objects << textObject(text));
}

// `depth` arrays, each holding the next.
QByteArray binaryChain(int depth) {
    QList<QByteArray> objects;
    for (int i = 0; i < depth - 1; ++i)
        objects << arrayObject({quint32(i + 1)});
    objects << arrayObject({});
    return binaryList(objects);
}

const QByteArray xmlHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST "
                           "1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<plist version=\"1.0\">";

QByteArray xmlList(const QByteArray& body) {
    return xmlHead + body + "</plist>";
}

QByteArray xmlChain(int depth) {
    return xmlList(QByteArray("<array>").repeated(depth) + QByteArray("</array>").repeated(depth));
}

// `piece` repeated, each time followed by `ending` at the end, up to the list cap of 1,000,000 bytes.
QByteArray xmlFilling(const QByteArray& piece, const QByteArray& ending = {}) {
    const qsizetype room = 1'000'000 - xmlList({}).size();
    const qsizetype count = room / (piece.size() + ending.size());
    return xmlList(piece.repeated(count) + ending.repeated(count));
}

// Parses on a thread with a small stack, so that parsing by recursion over a hostile list fails here.
QString outcomeOfReading(const QByteArray& data) {
    QString outcome;
    std::unique_ptr<QThread> thread(QThread::create([&] {
        try {
            PropertyList::fromData(data);
            outcome = QStringLiteral("read");
        } catch (const PlatformError& error) {
            outcome =
                error.domain == PlatformError::Domain::PropertyList ? QStringLiteral("refused") : error.description;
        }
    }));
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

private slots:
    void readsXMLAndBinaryAlike() {
        QVariantList documents;
        for (int i = 0; i < 40; ++i)
            documents << QVariantMap{{QStringLiteral("CFBundleTypeName"), QStringLiteral("Design %1").arg(i)},
                                     {QStringLiteral("LSItemContentTypes"), QVariantList{QStringLiteral("svg")}}};
        const QVariantMap value{{QStringLiteral("CFBundleIdentifier"), QStringLiteral("example.quorvessa.app")},
                                {QStringLiteral("Name"), QStringLiteral("ქართული")},
                                {QStringLiteral("Size"), qint64(8'000'000'000)},
                                {QStringLiteral("Enabled"), true},
                                {QStringLiteral("Icon"), QByteArray(5000, '\x01')},
                                {QStringLiteral("CFBundleDocumentTypes"), documents}};
        const QByteArray xml = PropertyList::toXml(value);
        QCOMPARE(PropertyList::fromData(xml), QVariant(value));
        QCOMPARE(PropertyList::fromData(PropertyList::toBinary(value)), QVariant(value));
    }

    void refusesHostileLists_data() {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<bool>("readable");
        QTest::newRow("XML 512 deep") << xmlChain(512) << true;
        QTest::newRow("XML 513 deep") << xmlChain(513) << false;
        QTest::newRow("XML 65,000 deep") << xmlChain(65'000) << false;
        QTest::newRow("binary 512 deep") << binaryChain(512) << true;
        QTest::newRow("binary 513 deep") << binaryChain(513) << false;
        QTest::newRow("binary 100,000 deep") << binaryChain(100'000) << false;
        QTest::newRow("binary array holding itself") << binaryList({arrayObject({0})}) << false;
        QTest::newRow("binary cycle of two") << binaryList({arrayObject({1}), arrayObject({0})}) << false;
        QList<QByteArray> doubling;
        for (quint32 i = 0; i < 60; ++i)
            doubling << arrayObject({i + 1, i + 1});
        doubling << arrayObject({});
        QTest::newRow("binary doubling shared arrays") << binaryList(doubling) << false;
        QList<QByteArray> sharedText;
        sharedText << (QByteArray(1, char(0xAF)) + char(0x12) + bigEndian(20'000, 4));
        for (int i = 0; i < 20'000; ++i)
            sharedText.last() += bigEndian(1, 4);
        sharedText << (QByteArray(1, char(0x5F)) + char(0x12) + bigEndian(50'000, 4) + QByteArray(50'000, 'x'));
        QTest::newRow("binary text shared 20,000 times") << binaryList(sharedText) << false;
        QTest::newRow("binary reference past the objects") << binaryList({arrayObject({5})}) << false;
        QTest::newRow("binary truncated") << PropertyList::toBinary(QVariantMap{{"a", 1}}).chopped(3) << false;
        QTest::newRow("binary header only") << QByteArray("bplist00") << false;
        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("text") << QByteArray("CFBundleIdentifier = app;") << false;
    }
    void refusesHostileLists() { compareOutcome(); }

    void refusesTextHoldingNul_data() {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<bool>("readable");
        const QByteArray nul(1, '\0');
        QTest::newRow("XML string") << xmlList("<dict><key>CFBundleIdentifier</key><string>example.quorvessa.app" +
                                               nul + "evil</string></dict>")
                                    << false;
        QTest::newRow("XML key") << xmlList("<dict><key>CFBundleIdentifier" + nul +
                                            "x</key><string>example.quorvessa.app</string></dict>")
                                 << false;
        QTest::newRow("XML CDATA") << xmlList("<array><string><![CDATA[a" + nul + "b]]></string></array>") << false;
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
        QTest::newRow("binary data") << binaryList({arrayObject({1}), marker(0x4, 3) + nul + nul + nul}) << true;
    }
    void refusesTextHoldingNul() { compareOutcome(); }

    void boundsWhatAListCosts_data() {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<bool>("readable");
        // 48 MiB at 256 bytes a node: the array and 196,607 copies of one Boolean.
        QTest::newRow("shared Boolean at the bound") << sharedBooleans(196'607) << true;
        QTest::newRow("shared Boolean past the bound") << sharedBooleans(196'608) << false;
        QTest::newRow("a million shared items") << sharedBooleans(999'900) << false;
        QTest::newRow("24 doubly shared levels over 990 kB") << doublingLevels(24, QByteArray(990'000, 'x')) << false;
        QTest::newRow("24 doubly shared levels over a short text") << doublingLevels(24, "x") << false;
        // 48 MiB at 4 bytes a byte: 251 copies of a text of 50,000 bytes, each a node too.
        QList<QByteArray> sharedText{arrayObject(QList<quint32>(251, 1)), textObject(QByteArray(50'000, 't'))};
        QTest::newRow("shared text at the bound") << binaryList(sharedText) << true;
        sharedText[0] = arrayObject(QList<quint32>(252, 1));
        QTest::newRow("shared text past the bound") << binaryList(sharedText) << false;
        QList<QByteArray> distinct{QByteArray()};
        QList<quint32> references;
        for (quint32 i = 1; i <= 90'000; ++i) {
            distinct << QByteArray(1, char(0x10)) + char(i & 0xFF);
            references << i;
        }
        distinct[0] = arrayObject(references);
        QTest::newRow("90,000 distinct items") << binaryList(distinct) << true;
        QTest::newRow("XML of empty items up to the cap") << xmlFilling("<true/>") << true;
        QByteArray entries;
        for (int i = 0; entries.size() < 990'000; ++i)
            entries += "<key>k" + QByteArray::number(i) + "</key><false/>";
        QTest::newRow("XML dictionary up to the cap") << xmlList("<dict>" + entries + "</dict>") << true;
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
        QTest::newRow("end tags that do not match") << xmlFilling("<array></dict>", end) << false;
        QTest::newRow("comments and CDATA in text")
            << xmlList("<array><string>a<!-- <array> -->b<![CDATA[<array>]]></string><true/></array>") << true;
        QTest::newRow("empty containers")
            << xmlList(QByteArray("<array/><dict/>").repeated(1000).prepend("<array>") + "</array>") << true;
    }
    void boundsXMLNestingBeforeParsing() { compareOutcome(); }

    void boundsEntityReplacement_data() {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<bool>("readable");
        QTest::newRow("entities filling one text")
            << xmlList("<string>" + QByteArray("&lt;").repeated(249'000) + "</string>") << false;
        QTest::newRow("character references filling one text")
            << xmlList("<string>" + QByteArray("&#xFFFF;").repeated(124'000) + "</string>") << false;
        QTest::newRow("entities in short texts") << xmlFilling("<string>&lt;&amp;&gt;</string>") << true;
        QTest::newRow("a few entities in a long text")
            << xmlList("<string>" + QByteArray(500'000, 'x') + QByteArray("&amp;").repeated(2000) + "</string>")
            << true;
    }
    void boundsEntityReplacement() { compareOutcome(); }
};

QTEST_GUILESS_MAIN(TestPropertyList)
#include "TestPropertyList.moc"
