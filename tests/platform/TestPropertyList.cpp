#include "PlatformError.h"
#include "PropertyList.h"

#include <QtTest>

#include <plist/plist.h>

namespace {

QByteArray bigEndian(quint64 value, int width) {
    QByteArray bytes(width, '\0');
    for (int i = 0; i < width; ++i)
        bytes[width - 1 - i] = char((value >> (8 * i)) & 0xFF);
    return bytes;
}

// A binary list from raw objects, with 4-byte offsets and references, the first object at the top.
QByteArray binaryList(const QList<QByteArray>& objects) {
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

QByteArray arrayObject(const QList<quint32>& references) {
    QByteArray object(1, char(0xA0 | references.size()));
    for (const quint32 reference : references)
        object += bigEndian(reference, 4);
    return object;
}

// `depth` arrays, each holding the next.
QByteArray binaryChain(int depth) {
    QList<QByteArray> objects;
    for (int i = 0; i < depth - 1; ++i)
        objects << arrayObject({quint32(i + 1)});
    objects << arrayObject({});
    return binaryList(objects);
}

QByteArray xmlChain(int depth) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\">" + QByteArray("<array>").repeated(depth) +
           QByteArray("</array>").repeated(depth) + "</plist>";
}

QByteArray toBinary(const QByteArray& xml) {
    plist_t root = nullptr;
    plist_from_xml(xml.constData(), uint32_t(xml.size()), &root);
    char* bytes = nullptr;
    uint32_t length = 0;
    plist_to_bin(root, &bytes, &length);
    const QByteArray binary(bytes, length);
    free(bytes);
    plist_free(root);
    return binary;
}

} // namespace

class TestPropertyList : public QObject {
    Q_OBJECT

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
        QCOMPARE(PropertyList::fromData(toBinary(xml)), QVariant(value));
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
        QTest::newRow("binary truncated") << toBinary(PropertyList::toXml(QVariantMap{{"a", 1}})).chopped(3) << false;
        QTest::newRow("binary header only") << QByteArray("bplist00") << false;
        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("text") << QByteArray("CFBundleIdentifier = app;") << false;
    }
    void refusesHostileLists() {
        QFETCH(QByteArray, data);
        QFETCH(bool, readable);
        try {
            PropertyList::fromData(data);
            QVERIFY2(readable, "the list was read");
        } catch (const PlatformError& error) {
            QVERIFY2(!readable, qPrintable(error.description));
            QCOMPARE(error.domain, PlatformError::Domain::PropertyList);
        }
    }
};

QTEST_GUILESS_MAIN(TestPropertyList)
#include "TestPropertyList.moc"
