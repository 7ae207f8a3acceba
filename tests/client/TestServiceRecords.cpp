/*
 * Checks how JSON answers become typed records through WireDecoder, along with the language table
 * and the error type. The helpers at the top assemble JSON text from fragments, so a test can vary
 * one member and keep the rest valid. A slot whose name ends in _data fills a table, and Qt Test
 * runs the slot of the same name once per row. Most decoding tests first ask whether the text is
 * accepted at all, then decode it again to compare fields. The tests share no changing state, so
 * their order does not matter.
 */
#include "APIEnvelope.h"
#include "BootstrapResponse.h"
#include "CatalogResponse.h"
#include "EmptyResponse.h"
#include "LauncherLanguage.h"
#include "LicenseAPIError.h"
#include "LicenseSession.h"

#include <QtTest>

using WireDecoder::DecodingError;

namespace {

// A bare member without braces or a trailing comma, so it has to be the last thing inside the
// object it is pasted into.
const QByteArray license = R"("license": {"status": "active", "expires_at": "2030-01-01", "seats": 3})";

QByteArray sessionJson(const QByteArray& members) {
    return "{" + members + "}";
}

// Both arguments are pasted as raw JSON. The downloads text must be a complete value such as {},
// and extra must bring its own leading comma because it lands directly after the description.
QByteArray productJson(const QByteArray& downloads, const QByteArray& extra = {}) {
    return R"({"id": "quor-vessa", "name": "Quor Vessa", "version": "2.1", "description": "Laser design")" + extra +
           R"(, "downloads": )" + downloads + "}";
}

// The size is taken as text, not as a number, so that rows can send spellings a qint64 could not
// carry, such as 1.0, 1e3 or a quoted "123".
QByteArray assetJson(const QByteArray& bytes) {
    return R"({"url": "https://account.quorvessa.example/d/x.dmg", "sha256": "ab", "bytes": )" + bytes +
           R"(, "version": "2.1"})";
}

// Turns refusal into a plain false. The decoded value is dropped, and an exception of another type
// passes through, so an unrelated failure is not mistaken for a refused answer.
template <typename R> bool decodes(const QByteArray& json) {
    try {
        WireDecoder::decode<R>(json);
        return true;
    } catch (const DecodingError&) {
        return false;
    }
}

} // namespace

// Qt Test finds the tests as private slots, so a new one needs no registration. Because Q_OBJECT
// stands in a .cpp file, the generated .moc has to be included at the end of it.
class TestServiceRecords : public QObject {
    Q_OBJECT

private slots:
    // The rows spell out the conversion: outer underscores stay, the rest is split at underscores,
    // the first piece is lowered, and later pieces get one capital followed by small letters. A
    // key with a single piece is left untouched.
    void convertsKeys_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("field");
        QTest::newRow("snake") << "registration_available"
                               << "registrationAvailable";
        QTest::newRow("capitals") << "REGISTRATION_AVAILABLE"
                                  << "registrationAvailable";
        // Without an underscore there is nothing to join. Lowering the single piece anyway would
        // give servertime and lose keys that already have the field's spelling.
        QTest::newRow("one piece kept") << "serverTime"
                                        << "serverTime";
        QTest::newRow("capital first kept") << "Status"
                                            << "Status";
        QTest::newRow("empty") << ""
                               << "";
        // There is no piece between the underscores, so the key comes back whole and not empty.
        QTest::newRow("only underscores") << "___"
                                          << "___";
        // Two underscores in front and one behind survive around the converted middle: __ +
        // serverTime + _.
        QTest::newRow("outer underscores kept") << "__server_time_"
                                                << "__serverTime_";
        // A run of underscores separates like a single one; the empty piece between them adds
        // nothing.
        QTest::newRow("underscore runs") << "server__time"
                                         << "serverTime";
        // Letter case inside the pieces is discarded once there are two: sERVER becomes server and
        // tIME becomes Time.
        QTest::newRow("mixed piece") << "sERVER_tIME"
                                     << "serverTime";
    }
    void convertsKeys() {
        QFETCH(QString, key);
        QFETCH(QString, field);
        QCOMPARE(WireDecoder::convertKey(key), field);
    }

    void decodesSession_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("decodes");
        QTest::addColumn<QString>("token"); // null: none
        // Valid in all but the token, which rows put in front with its own comma; the license
        // fragment closes the list.
        const QByteArray base =
            R"("role": "owner", "email": "a@b.example", "name": "", "registered": true, )" + license;
        QTest::newRow("with token") << sessionJson(R"("token": "t1", )" + base) << true << "t1";
        // A null QString means that no token is expected. An empty string would mean a token that
        // is present but empty, so the two must not be swapped.
        QTest::newRow("without token") << sessionJson(base) << true << QString();
        // For an optional member, an explicit null counts the same as leaving it out.
        QTest::newRow("null token") << sessionJson(R"("token": null, )" + base) << true << QString();
        // Optional does not mean lenient: a value of the wrong type refuses the whole session and
        // is not read as a missing token.
        QTest::newRow("token not text") << sessionJson(R"("token": 5, )" + base) << false << QString();
        QTest::newRow("no registered") << sessionJson(R"("role": "owner", "email": "a@b.example", "name": "n", )" +
                                                      license)
                                       << false << QString();
        // A required member may not be null either, unlike the token.
        QTest::newRow("null registered")
            << sessionJson(R"("role": "owner", "email": "e", "name": "n", "registered": null, )" + license) << false
            << QString();
        // Numbers are not taken for Booleans, so 1 does not pass as true.
        QTest::newRow("registered as number")
            << sessionJson(R"("role": "owner", "email": "e", "name": "n", "registered": 1, )" + license) << false
            << QString();
        // The license object is there but empty, which shows that required members are enforced in
        // nested records too.
        QTest::newRow("license without status")
            << sessionJson(R"("role": "owner", "email": "e", "name": "n", "registered": true, "license": {}})") << false
            << QString();
        // Status is a single piece, so conversion keeps its capital and it does not match the
        // field status, which then counts as missing.
        QTest::newRow("license status capitalised key")
            << sessionJson(R"("role": "o", "email": "e", "name": "n", "registered": true, "license": {"Status": "x"})")
            << false << QString();
        QTest::newRow("not an object") << QByteArray("[1]") << false << QString();
        QTest::newRow("not json") << QByteArray("<html>") << false << QString();
    }
    void decodesSession() {
        QFETCH(QByteArray, json);
        QFETCH(bool, decodes);
        QFETCH(QString, token);
        // The leading :: is needed because QFETCH has just declared a local bool named decodes
        // that hides the helper template.
        QCOMPARE(::decodes<LicenseSession>(json), decodes);
        // Rows that are refused have no record to look at; decoding again would throw out of the
        // test.
        if (!decodes)
            return;
        const LicenseSession session = WireDecoder::decode<LicenseSession>(json);
        // isNull and not isEmpty, since an empty token would still be a token.
        QCOMPARE(session.token.has_value(), !token.isNull());
        if (session.token)
            QCOMPARE(*session.token, token);
        QCOMPARE(session.license.status, QStringLiteral("active"));
        QCOMPARE(session.role, QStringLiteral("owner"));
    }

    void decodesBootstrap_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("decodes");
        QTest::addColumn<int>("approvalPending"); // -1: none
        QTest::newRow("snake, no approval")
            << QByteArray(R"({"registration_available": true, "server_time": "now"})") << true << -1;
        QTest::newRow("snake with approval")
            << QByteArray(R"({"registration_available": true, "server_time": "now", "approval_pending": false})")
            << true << 0;
        // Keys already spelled like the fields contain no underscore, pass through conversion
        // unchanged and match.
        QTest::newRow("field names as keys")
            << QByteArray(R"({"registrationAvailable": true, "serverTime": "now", "approvalPending": true})") << true
            << 1;
        // Converted piece by piece, REGISTRATION_AVAILABLE gives registrationAvailable, so
        // capitals do no harm as long as underscores separate the words.
        QTest::newRow("capital snake keys")
            << QByteArray(R"({"REGISTRATION_AVAILABLE": true, "SERVER_TIME": "now", "APPROVAL_PENDING": true})") << true
            << 1;
        // With no underscore the key keeps its capital R, is skipped as unknown, and the required
        // registrationAvailable is then missing.
        QTest::newRow("capital camel skipped")
            << QByteArray(R"({"RegistrationAvailable": true, "server_time": "now"})") << false << -1;
        QTest::newRow("no server time") << QByteArray(R"({"registration_available": true})") << false << -1;
        // A present value of the wrong type fails the answer even though the member itself is
        // optional.
        QTest::newRow("approval as text")
            << QByteArray(R"({"registration_available": true, "server_time": "t", "approval_pending": "yes"})") << false
            << -1;
        // An unknown member is passed over together with its nested value, so a service can add
        // members without breaking this record.
        QTest::newRow("unknown keys ignored")
            << QByteArray(R"({"registration_available": false, "server_time": "t", "motd": {"a": [1]}})") << true << -1;
    }
    void decodesBootstrap() {
        QFETCH(QByteArray, json);
        QFETCH(bool, decodes);
        QFETCH(int, approvalPending);
        QCOMPARE(::decodes<BootstrapResponse>(json), decodes);
        if (!decodes)
            return;
        const auto response = WireDecoder::decode<BootstrapResponse>(json);
        // One int carries three states: -1 expects no value, 0 a present false and 1 a present
        // true. Comparing only the Boolean would confuse absent with false.
        QCOMPARE(response.approvalPending.has_value(), approvalPending >= 0);
        if (response.approvalPending)
            QCOMPARE(*response.approvalPending, approvalPending == 1);
    }

    void decodesIntegers_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("decodes");
        QTest::addColumn<qint64>("value");
        QTest::newRow("whole") << QByteArray("123") << true << qint64(123);
        QTest::newRow("zero") << QByteArray("0") << true << qint64(0);
        QTest::newRow("negative") << QByteArray("-5") << true << qint64(-5);
        // Both ends of qint64 are accepted exactly; the rows 2^63 and below min go one step past
        // each and are refused.
        QTest::newRow("max") << QByteArray("9223372036854775807") << true << std::numeric_limits<qint64>::max();
        QTest::newRow("min") << QByteArray("-9223372036854775808") << true << std::numeric_limits<qint64>::min();
        // This is 2^53 + 1, which a double cannot hold: it would come back as 9007199254740992.
        // The integer must therefore be read without passing through a double.
        QTest::newRow("beyond 2^53 exact") << QByteArray("9007199254740993") << true << qint64(9007199254740993);
        // What counts is whether the value is whole, not how it is written: 1e3 is 1000.
        QTest::newRow("whole in exponent form") << QByteArray("1e3") << true << qint64(1000);
        QTest::newRow("whole with fraction zero") << QByteArray("1.0") << true << qint64(1);
        // The fraction is zero, so the value is whole, yet a detour through a double would still
        // be off by one here.
        QTest::newRow("whole beyond 2^53 with fraction zero")
            << QByteArray("9007199254740993.0") << true << qint64(9007199254740993);
        // As a double this is exactly 2, so a check made after rounding would wrongly accept it.
        // The digits themselves have to be examined.
        QTest::newRow("fraction rounding to whole") << QByteArray("2.0000000000000001") << false << qint64(0);
        // The exponent moves the point past the fraction: 1.5e1 is 15. The next row goes the other
        // way, where 150e-1 drops a zero and is also 15.
        QTest::newRow("exponent and fraction") << QByteArray("1.5e1") << true << qint64(15);
        QTest::newRow("negative exponent") << QByteArray("150e-1") << true << qint64(15);
        QTest::newRow("leading zero is no JSON") << QByteArray("0123") << false << qint64(0);
        QTest::newRow("text") << QByteArray("\"123\"") << false << qint64(0);
        QTest::newRow("fraction") << QByteArray("1.5") << false << qint64(0);
        QTest::newRow("2^63") << QByteArray("9223372036854775808") << false << qint64(0);
        QTest::newRow("below min") << QByteArray("-9223372036854775809") << false << qint64(0);
        QTest::newRow("huge exponent") << QByteArray("1e300") << false << qint64(0);
        // The exponent fits in 64 bits but its negation does not, so code that flips the sign to
        // count places would overflow. The value is not whole and must simply be refused.
        QTest::newRow("exponent at the 64-bit minimum") << QByteArray("1e-9223372036854775808") << false << qint64(0);
        // Two fraction digits lower the exponent further: 125 times ten to the power
        // -9223372036854775809, which is one below the 64-bit minimum. The adjustment must not
        // wrap round.
        QTest::newRow("fraction and exponent near the minimum")
            << QByteArray("1.25e-9223372036854775807") << false << qint64(0);
        QTest::newRow("exponent at the 64-bit maximum") << QByteArray("1e9223372036854775807") << false << qint64(0);
        QTest::newRow("exponent beyond 64 bits") << QByteArray("1e-99999999999999999999") << false << qint64(0);
        // Zero stays zero whatever the exponent, so this is accepted although the exponent itself
        // fits no 64-bit integer.
        QTest::newRow("zero with an exponent beyond 64 bits")
            << QByteArray("0.0e99999999999999999999") << true << qint64(0);
        // Leading zeros make the exponent long, not large. Its value is 3, and 12000e-3 is 12, so
        // counting exponent digits would be the wrong test.
        QTest::newRow("whole through a long exponent")
            << QByteArray("12000e-0000000000000000000003") << true << qint64(12);
        // JSON wants a digit on both sides of the point; this row and the next three leave one out
        // in different places.
        QTest::newRow("no digit after the point") << QByteArray("1.") << false << qint64(0);
        QTest::newRow("no digit before the point") << QByteArray(".5") << false << qint64(0);
        QTest::newRow("negative without a digit before the point") << QByteArray("-.5") << false << qint64(0);
        QTest::newRow("no digit between point and exponent") << QByteArray("1.e3") << false << qint64(0);
        QTest::newRow("plus sign") << QByteArray("+1") << false << qint64(0);
        QTest::newRow("exponent without digits") << QByteArray("1e") << false << qint64(0);
        QTest::newRow("Boolean") << QByteArray("true") << false << qint64(0);
        QTest::newRow("null") << QByteArray("null") << false << qint64(0);
    }
    void decodesIntegers() {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, decodes);
        QFETCH(qint64, value);
        // The number sits as deep as in a real catalog: products, product, downloads, asset,
        // bytes. A refusal at the innermost level therefore has to travel up through all of them.
        const QByteArray json = R"({"products": [)" + productJson(R"({"x86_64": )" + assetJson(bytes) + "}") + "]}";
        QCOMPARE(::decodes<CatalogResponse>(json), decodes);
        if (decodes)
            QCOMPARE(WireDecoder::decode<CatalogResponse>(json).products[0].downloads["x86_64"].bytes, value);
    }

    // One unusable product refuses the whole catalog; the good one beside it is not returned on
    // its own.
    void decodesCatalogAsAWhole() {
        QVERIFY(WireDecoder::decode<CatalogResponse>(R"({"products": []})").products.isEmpty());
        const QByteArray good = productJson("{}");
        const QByteArray noDescription = R"({"id": "p", "name": "n", "version": "1", "downloads": {}})";
        QVERIFY(!decodes<CatalogResponse>(R"({"products": [)" + good + "," + noDescription + "]}"));
        QVERIFY(!decodes<CatalogResponse>(R"({"products": {}})"));
        // A number that strict JSON refuses fails the answer even under a key that is ignored.
        QVERIFY(!decodes<CatalogResponse>(R"({"products": [], "extra": 1.})"));
        QVERIFY(!decodes<CatalogResponse>(R"({"products": [], "extra": .5})"));
        QVERIFY(!decodes<CatalogResponse>(R"({"products": [], "extra": [-.5]})"));
        // Replacing the lower-case name touches the id alone, since the display name is written
        // Quor Vessa, so the second product differs just there. Order in the list must follow the
        // answer.
        const auto two = WireDecoder::decode<CatalogResponse>(R"({"products": [)" + good + "," +
                                                              productJson("{}").replace("quor-vessa", "second") + "]}");
        QCOMPARE(two.products.size(), 2);
        QCOMPARE(two.products[1].id, QStringLiteral("second"));
    }

    // Text, escapes, UTF-8 and framing as strict JSON has them, in the field that is read and under a key that is
    // ignored alike; every text keeps exactly its characters.
    void readsStrictJson_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("decodes");
        QTest::addColumn<QString>("serverTime"); // when it decodes
        // The time goes between the quotes untouched, so a row must supply bytes as they travel,
        // escapes included. The extra value sits under a key the record does not know and has to
        // be complete JSON.
        const auto answer = [](const QByteArray& time, const QByteArray& extra = "0") {
            return "{\"registration_available\": true, \"server_time\": \"" + time + "\", \"extra\": " + extra + "}";
        };
        // Refused rows leave the time null, which is harmless because it is compared only when the
        // answer decodes.
        const auto row = [](const char* name, const QByteArray& json, bool decodes, const QString& time = {}) {
            QTest::newRow(name) << json << decodes << time;
        };
        row("plain", answer("now"), true, "now");
        // The length is given because a constructor reading a C string would stop at the NUL and
        // send just the a.
        row("raw NUL in text", answer(QByteArray("a\0b", 3)), false);
        row("raw U+001F in text", answer("a\x1f"), false);
        row("raw tab in text", answer("a\tb"), false);
        // The literal is broken up to insert a real byte 01; inside a raw string the same
        // characters would be a backslash escape.
        row("raw control character in a key",
            QByteArray(R"({"registration_available": true, "server_time": "t", "e)"
                       "\x01"
                       R"(": 0})"),
            false);
        row("raw control character under an ignored key", answer("t", "[\"\x02\"]"), false);
        // Built from single characters, since a C string literal would end at the NUL and the
        // comparison would miss a shortened text.
        row("escaped NUL kept", answer(R"(a\u0000b)"), true, QString(QChar(u'a')) + QChar(0) + QChar(u'b'));
        row("escapes JSON has", answer("\\\"\\\\\\/\\b\\f\\n\\r\\t\\u00e9"), true, "\"\\/\b\f\n\r\t\u00e9");
        row("escape \\x", answer(R"(\x41)"), false);
        row("escape \\q", answer(R"(\q)"), false);
        row("escape \\a", answer(R"(\a)"), false);
        row("escape \\0", answer(R"(\0)"), false);
        row("escape \\'", answer("\\'"), false);
        row("escape \\U", answer(R"(\U0041)"), false);
        row("unknown escape in a key", R"({"registration_available": true, "server_time": "t", "\q": 0})", false);
        row("unknown escape under an ignored key", answer("t", R"({"a": ["\x41"]})"), false);
        row("backslash before a lone byte A5", answer("\\\xA5"), false);
        // A5 can only continue a UTF-8 sequence, and here nothing starts one.
        row("lone byte A5", answer("\xA5"), false);
        // C0 80 spells U+0000 in two bytes, while UTF-8 allows only the shortest form.
        row("overlong encoding", answer("\xC0\x80"), false);
        // These three bytes would be U+D800, half of a surrogate pair, which UTF-8 may not encode.
        row("encoded surrogate", answer("\xED\xA0\x80"), false);
        // These bytes would be U+110000, the first value past the end of Unicode.
        row("beyond U+10FFFF", answer("\xF4\x90\x80\x80"), false);
        // E2 announces three bytes, but the closing quote stands where the third should be. The
        // reader must not swallow the quote as part of the character.
        row("sequence cut short by the quote", answer("\xE2\x82"), false);
        row("invalid UTF-8 under an ignored key", answer("t", "\"\xFF\""), false);
        row("escaped lone high surrogate", answer(R"(\ud800)"), false);
        row("escaped lone low surrogate", answer(R"(\udc00)"), false);
        // The halves combine to one character: 0x10000 + 0x3D * 0x400 + 0x200 is 0x1F600.
        row("escaped surrogate pair", answer(R"(\ud83d\ude00)"), true, QStringLiteral("\U0001F600"));
        row("Georgian as sent", answer("ქართული"), true, "ქართული");
        // Inside a text the mark is an ordinary character. A converter that takes a leading mark
        // for an encoding sign would drop it, so this row and the following ones place it where
        // such a loss would show.
        row("raw byte order mark begins the text", answer("\xEF\xBB\xBFnow"), true, QStringLiteral("\uFEFFnow"));
        row("two raw byte order marks", answer("\xEF\xBB\xBF\xEF\xBB\xBFnow"), true, QStringLiteral("\uFEFF\uFEFFnow"));
        row("raw byte order mark before an escape", answer("\xEF\xBB\xBFn\\u006fw"), true, QStringLiteral("\uFEFFnow"));
        row("raw byte order mark before an escaped quote", answer("\xEF\xBB\xBF\\\"now"), true,
            QStringLiteral("\uFEFF\"now"));
        row("escaped byte order mark", answer(R"(\ufeffnow)"), true, QStringLiteral("\uFEFFnow"));
        row("raw byte order mark inside the text", answer("n\xEF\xBB\xBFow"), true, QStringLiteral("n\uFEFFow"));
        row("byte order mark alone", answer("\xEF\xBB\xBF"), true, QStringLiteral("\uFEFF"));
        // The mark becomes part of the key, so it no longer names server_time and the required
        // field is missing.
        row("byte order mark keeps a key apart from its field",
            "{\"registration_available\": true, \"\xEF\xBB\xBFserver_time\": \"t\"}", false);
        // Before the whole answer, by contrast, one mark is tolerated and does not reach the text.
        row("byte order mark before the answer", "\xEF\xBB\xBF" + answer("now"), true, "now");
        row("text after the answer", answer("now") + " x", false);
        row("second answer", answer("now") + answer("now"), false);
        row("NUL after the answer", answer("now") + QByteArray(1, '\0'), false);
        // NUL is not JSON whitespace, so it may not stand between members even though a space
        // could.
        row("NUL between members", QByteArray(R"({"registration_available": true,)") + '\0' + R"("server_time": "t"})",
            false);
        // The surrounding object is one level, so 1023 lists make exactly 1024. The next row adds
        // one more list and is refused.
        row("1024 levels", answer("t", QByteArray(1023, '[') + QByteArray(1023, ']')), true, "t");
        row("1025 levels", answer("t", QByteArray(1024, '[') + QByteArray(1024, ']')), false);
        // Depth like this has to end in an ordinary refusal; a reader recursing without a limit
        // would exhaust its stack.
        row("nesting far beyond the limit", answer("t", QByteArray(500000, '[') + QByteArray(500000, ']')), false);
        // Each x is a placeholder swapped for an opening object with one key, which gives 300000
        // nested objects around a 0.
        row("objects nested far beyond the limit",
            answer("t", QByteArray().fill('x', 300000).replace("x", R"({"a":)") + "0" + QByteArray(300000, '}')),
            false);
        // A skipped integer need not fit 64 bits; the range matters where a field is read.
        row("integer beyond 64 bits under an ignored key", answer("t", "123456789012345678901234567890"), true, "t");
        // Even under an ignored key a number must be representable: 1e400 lies above the largest
        // double, about 1.8e308.
        row("number beyond the range of a double", answer("t", "1e400"), false);
        row("literal cut short", answer("t", "nul"), false);
        row("trailing comma", answer("t", "[1,]"), false);
        // The largest answer the client takes, most of it ignored.
        const QByteArray shell = answer("t", "[]");
        QByteArray numbers = "1";
        // Each step adds two bytes and stops short of the space left over by the shell, so one or
        // two blanks remain to be filled. They pad the list to hit the size exactly.
        while (numbers.size() + 2 < 1999999 - shell.size())
            numbers += ",1";
        const QByteArray largest =
            answer("t", "[" + numbers + QByteArray(1999999 - shell.size() - numbers.size(), ' ') + "]");
        // Guards the arithmetic above, so that the row cannot quietly test a smaller answer.
        QCOMPARE(largest.size(), 1999999);
        row("largest answer", largest, true, "t");
    }
    void readsStrictJson() {
        QFETCH(QByteArray, json);
        QFETCH(bool, decodes);
        QFETCH(QString, serverTime);
        QCOMPARE(::decodes<BootstrapResponse>(json), decodes);
        if (decodes)
            QCOMPARE(WireDecoder::decode<BootstrapResponse>(json).serverTime, serverTime);
    }

    void picksAssetByExactArchitecture_data() {
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QString>("architecture");
        QTest::addColumn<bool>("found");
        QTest::newRow("x86_64") << QByteArray("x86_64") << "x86_64" << true;
        QTest::newRow("other architecture") << QByteArray("x86_64") << "arm64" << false;
        QTest::newRow("key in capitals") << QByteArray("X86_64") << "x86_64" << false;
        QTest::newRow("key with hyphen") << QByteArray("x86-64") << "x86_64" << false;
        // Keys of downloads are data, not field names, and stay as sent. Conversion would turn
        // arm_sixty into armSixty and make this lookup succeed; x86_64 would likewise become x8664
        // and be lost.
        QTest::newRow("key not converted") << QByteArray("arm_sixty") << "armSixty" << false;
    }
    void picksAssetByExactArchitecture() {
        QFETCH(QByteArray, key);
        QFETCH(QString, architecture);
        QFETCH(bool, found);
        // The product decodes in each row, whatever the key. What varies is whether the lookup
        // finds the asset afterwards.
        const auto product =
            WireDecoder::decode<CatalogProduct>(productJson("{\"" + key + "\": " + assetJson("7") + "}"));
        const auto asset = product.asset(QStringLiteral("full"), architecture);
        QCOMPARE(asset.has_value(), found);
        if (asset)
            QCOMPARE(asset->bytes, qint64(7));
    }

    void emptyDownloadsGiveNoAsset() {
        const auto product = WireDecoder::decode<CatalogProduct>(productJson("{}"));
        for (const QString& edition : {QStringLiteral("full"), QStringLiteral(""), QStringLiteral("lite")})
            for (const QString& architecture : {QStringLiteral("arm64"), QStringLiteral("x86_64")})
                QVERIFY(!product.asset(edition, architecture));
    }

    void decodesEnvelope_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("decodes");
        QTest::addColumn<bool>("hasData");
        QTest::addColumn<bool>("hasError");
        const QByteArray error = R"("error": {"code": "Some_Code", "message": "Nope"})";
        // The data does not fit the catalog, so the envelope is refused as a whole although its
        // error is well formed.
        QTest::newRow("error with bad data")
            << QByteArray(R"({"ok": false, "data": {"products": 3}, )" + error + "}") << false << false << true;
        // Null data counts as absent, which lets the error through.
        QTest::newRow("error with null data")
            << QByteArray(R"({"ok": false, "data": null, )" + error + "}") << true << false << true;
        QTest::newRow("data") << QByteArray(R"({"ok": true, "data": {"products": []}})") << true << true << false;
        QTest::newRow("missing ok") << QByteArray(R"({"data": {"products": []}})") << false << false << false;
        QTest::newRow("ok as number") << QByteArray(R"({"ok": 1})") << false << false << false;
        QTest::newRow("error without message")
            << QByteArray(R"({"ok": false, "error": {"code": "X"}})") << false << false << false;
        QTest::newRow("null error") << QByteArray(R"({"ok": true, "error": null})") << true << false << false;
    }
    void decodesEnvelope() {
        QFETCH(QByteArray, json);
        QFETCH(bool, decodes);
        QFETCH(bool, hasData);
        QFETCH(bool, hasError);
        using Envelope = APIEnvelope<CatalogResponse>;
        QCOMPARE(::decodes<Envelope>(json), decodes);
        if (!decodes)
            return;
        const Envelope envelope = WireDecoder::decode<Envelope>(json);
        QCOMPARE(envelope.data.has_value(), hasData);
        QCOMPARE(envelope.error.has_value(), hasError);
        if (hasError) {
            // The mixed case shows that code is passed on as sent; conversion applies to keys, not
            // to values.
            QCOMPARE(envelope.error->code, QStringLiteral("Some_Code"));
            QCOMPARE(envelope.error->message, QStringLiteral("Nope"));
        }
    }

    // The content of data does not matter here, only that it is there and not null. Each fragment
    // starts with a comma because it is pasted after the ok member.
    void emptyResponseIsAnyPresentValue_data() {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<bool>("present");
        QTest::newRow("object") << QByteArray(R"(, "data": {})") << true;
        QTest::newRow("list") << QByteArray(R"(, "data": [])") << true;
        QTest::newRow("Boolean") << QByteArray(R"(, "data": true)") << true;
        QTest::newRow("text") << QByteArray(R"(, "data": "x")") << true;
        QTest::newRow("null") << QByteArray(R"(, "data": null)") << false;
        QTest::newRow("missing") << QByteArray() << false;
    }
    void emptyResponseIsAnyPresentValue() {
        QFETCH(QByteArray, data);
        QFETCH(bool, present);
        const auto envelope = WireDecoder::decode<APIEnvelope<EmptyResponse>>(R"({"ok": true)" + data + "}");
        QCOMPARE(envelope.data.has_value(), present);
    }

    void looksUpLanguages_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<int>("language"); // -1: none
        QTest::newRow("en") << "en" << int(LauncherLanguage::english);
        QTest::newRow("ka") << "ka" << int(LauncherLanguage::georgian);
        QTest::newRow("ru") << "ru" << int(LauncherLanguage::russian);
        QTest::newRow("it") << "it" << int(LauncherLanguage::italian);
        // Codes match exactly, with no folding of case and no trimming, as the next row shows.
        QTest::newRow("EN") << "EN" << -1;
        QTest::newRow("leading space") << " en" << -1;
        QTest::newRow("de") << "de" << -1;
        QTest::newRow("empty") << "" << -1;
    }
    void looksUpLanguages() {
        QFETCH(QString, code);
        QFETCH(int, language);
        const auto found = LauncherLanguage::fromRawValue(code);
        // Using -1 for no language works because the kinds that are compared are not negative.
        QCOMPARE(found.has_value(), language >= 0);
        if (found) {
            QCOMPARE(int(found->kind()), language);
            QCOMPARE(found->rawValue(), code);
        }
    }

    void listsLanguagesInOrder() {
        QStringList names, codes;
        for (LauncherLanguage language : LauncherLanguage::allCases()) {
            names << language.name();
            codes << language.id();
        }
        // The extra parentheses keep the commas of the braced list from being read as separate
        // macro arguments. Both lists are compared in order, so moving a language fails the test.
        QCOMPARE(codes, (QStringList{"en", "ka", "ru", "it"}));
        QCOMPARE(names, (QStringList{"English", "ქართული", "Русский", "Italiano"}));
    }

    // A code the client knows and one it does not are treated alike: the description is the
    // message itself, and what() carries the same text as UTF-8.
    void errorDescriptionIsItsMessage() {
        const LicenseAPIError own(QStringLiteral("OFFLINE"), QStringLiteral("An internet connection is required."));
        const LicenseAPIError service(QStringLiteral("weird_Code"), QStringLiteral("Service says no."));
        QCOMPARE(own.localizedDescription(), own.message);
        QCOMPARE(service.localizedDescription(), QStringLiteral("Service says no."));
        QCOMPARE(QString::fromUtf8(service.what()), QStringLiteral("Service says no."));
        QCOMPARE(service.code, QStringLiteral("weird_Code"));
    }
};

// Runs with a core application and no GUI, so no display is needed.
QTEST_GUILESS_MAIN(TestServiceRecords)
#include "TestServiceRecords.moc"
