/*
 * Checks how a printf-like template is filled in for a given locale. Each row of formats_data()
 * holds a template, a locale name, the arguments as variants and the expected text; formats()
 * turns the variants into FormatArgument values and compares the result of
 * LocalizedFormat::format() exactly. Besides plain substitution, the rows fix what happens to
 * specifiers that cannot be served: they stay in the text as written.
 */
#include "LocalizedFormat.h"

#include <QtTest>

namespace {

// The type stored in the variant decides which argument is built, so a row chooses it by its
// literal: 1 gives an integer, 1.5 a double. Types without a case of their own go through
// toString().
QList<FormatArgument> formatArguments(const QVariantList& values) {
    QList<FormatArgument> arguments;
    for (const QVariant& value : values) {
        switch (value.typeId()) {
        case QMetaType::Int:
        case QMetaType::LongLong:
            arguments.append(value.toLongLong());
            break;
        // Kept apart from the signed case because 18446744073709551615 does not fit a signed
        // 64-bit integer.
        case QMetaType::ULongLong:
            arguments.append(value.toULongLong());
            break;
        case QMetaType::Double:
            arguments.append(value.toDouble());
            break;
        default:
            arguments.append(value.toString());
        }
    }
    return arguments;
}

} // namespace

class TestLocalizedFormat : public QObject {
    Q_OBJECT

private slots:
    void formats_data() {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QVariantList>("arguments");
        QTest::addColumn<QString>("expected");
        const auto text = [](const char* utf8) { return QVariant(QString::fromUtf8(utf8)); };

        QTest::newRow("text") << "Version %@"
                              << "it_IT" << QVariantList{text("2.1")} << "Version 2.1";
        // Inserted text must not be scanned again: the %@ and %d inside the argument come out
        // unchanged.
        QTest::newRow("text is not read as a format") << "%@!"
                                                      << "en_US" << QVariantList{text("50%@ %d")} << "50%@ %d!";
        // Digits are not grouped, although the locale has a group separator.
        QTest::newRow("integer") << "%d files"
                                 << "ru_RU" << QVariantList{1234567} << "1234567 files";
        QTest::newRow("negative long long") << "%lld"
                                            << "en_US" << QVariantList{qlonglong(-7)} << "-7";
        QTest::newRow("unsigned") << "%lu"
                                  << "en_US" << QVariantList{qulonglong(18446744073709551615ull)}
                                  << "18446744073709551615";
        QTest::newRow("decimal comma") << "%.1f"
                                       << "it_IT" << QVariantList{2.26} << "2,3";
        QTest::newRow("decimal point") << "%.2f"
                                       << "en_US" << QVariantList{1234.5} << "1234.50";
        // 97.6 rounds to 98, and the doubled percent sign yields a single one.
        QTest::newRow("no decimals") << "%.0f%%"
                                     << "ru_RU" << QVariantList{97.6} << "98%";
        QTest::newRow("default precision") << "%f"
                                           << "ka_GE" << QVariantList{1.5} << "1,500000";
        QTest::newRow("number as text") << "%@"
                                        << "ru_RU" << QVariantList{1.5} << "1,5";
        QTest::newRow("percent") << "100%% of %@"
                                 << "en_US" << QVariantList{text("it")} << "100% of it";
        QTest::newRow("positions") << "%2$@, %1$@"
                                   << "en_US" << QVariantList{text("a"), text("b")} << "b, a";
        QTest::newRow("position reused") << "%1$@%1$@"
                                         << "en_US" << QVariantList{text("x")} << "xx";
        QTest::newRow("missing argument") << "%@ and %@"
                                          << "en_US" << QVariantList{text("a")} << "a and %@";
        // Positions count from one, so position zero names no argument.
        QTest::newRow("position zero") << "%0$@"
                                       << "en_US" << QVariantList{text("a")} << "%0$@";
        // The specifier left in place must not use up "a", or the %@ after it would find nothing.
        QTest::newRow("unknown conversion takes no argument") << "%x %@"
                                                              << "en_US" << QVariantList{text("a")} << "%x a";
        QTest::newRow("width is not understood") << "%5d"
                                                 << "en_US" << QVariantList{1} << "%5d";
        // The text "7" is not converted to a number, so the specifier stays.
        QTest::newRow("text for a number") << "%d"
                                           << "en_US" << QVariantList{text("7")} << "%d";
        QTest::newRow("percent at end") << "50%"
                                        << "en_US" << QVariantList{text("a")} << "50%";
        QTest::newRow("non-latin text around")
            << "ვერსია %@ — «%@»"
            << "ka_GE" << QVariantList{text("1.0"), text("Кор")} << "ვერსია 1.0 — «Кор»";
    }
    void formats() {
        QFETCH(QString, format);
        QFETCH(QString, locale);
        QFETCH(QVariantList, arguments);
        QFETCH(QString, expected);
        QCOMPARE(LocalizedFormat::format(format, QLocale(locale), formatArguments(arguments)), expected);
    }
};

QTEST_APPLESS_MAIN(TestLocalizedFormat)
#include "TestLocalizedFormat.moc"
