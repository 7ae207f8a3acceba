/*
 * Scans a format once from left to right, copying plain characters and replacing the specifiers it
 * can convert. One index moves through the text: a specifier is read as position, precision,
 * length modifiers and conversion letter, in that order. When a step fails, the part read so far
 * is copied unchanged and scanning goes on behind it.
 */
#include "LocalizedFormat.h"

#include <optional>

namespace {

bool isAsciiDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}

// No result means that the conversion and the argument do not fit, and the caller then keeps the
// specifier as written.
std::optional<QString> convert(QChar conversion, std::optional<int> precision, const FormatArgument& argument,
                               const QLocale& locale) {
    const auto& value = argument.value;
    switch (conversion.unicode()) {
    case u'@':
        if (precision)
            return std::nullopt;
        if (const auto* text = std::get_if<QString>(&value))
            return *text;
        if (const auto* number = std::get_if<qint64>(&value))
            return locale.toString(*number);
        if (const auto* number = std::get_if<quint64>(&value))
            return locale.toString(*number);
        return locale.toString(std::get<double>(value), 'g', QLocale::FloatingPointShortest);
    case u'd':
    case u'i':
    case u'u':
        if (precision)
            return std::nullopt;
        if (const auto* number = std::get_if<qint64>(&value))
            return locale.toString(*number);
        if (const auto* number = std::get_if<quint64>(&value))
            return locale.toString(*number);
        return std::nullopt;
    // Integers are accepted here too, while "%d" refuses a double. Without a precision six
    // decimals are written, so 2.5 becomes "2.500000" in an English locale.
    case u'f':
        if (const auto* number = std::get_if<double>(&value))
            return locale.toString(*number, 'f', precision.value_or(6));
        if (const auto* number = std::get_if<qint64>(&value))
            return locale.toString(double(*number), 'f', precision.value_or(6));
        if (const auto* number = std::get_if<quint64>(&value))
            return locale.toString(double(*number), 'f', precision.value_or(6));
        return std::nullopt;
    default:
        return std::nullopt;
    }
}

} // namespace

QString LocalizedFormat::format(QStringView format, const QLocale& locale, const QList<FormatArgument>& arguments) {
    // The platform writes format numbers without group separators.
    QLocale numbers = locale;
    numbers.setNumberOptions(QLocale::OmitGroupSeparator);

    QString result;
    result.reserve(format.size());
    qsizetype nextArgument = 0;
    qsizetype i = 0;
    // Reads at most nine digits, since 999999999 still fits an int, and moves i past them. Without
    // a digit there is no result and i stays where it was.
    const auto readNumber = [&]() -> std::optional<int> {
        const qsizetype from = i;
        while (i < format.size() && isAsciiDigit(format[i]) && i - from < 9)
            ++i;
        if (i == from)
            return std::nullopt;
        return format.sliced(from, i - from).toInt();
    };

    while (i < format.size()) {
        if (format[i] != u'%') {
            result += format[i++];
            continue;
        }
        const qsizetype start = i++;
        const auto keepAsWritten = [&] { result += format.sliced(start, i - start); };

        if (i < format.size() && format[i] == u'%') {
            ++i;
            result += u'%';
            continue;
        }
        std::optional<qsizetype> position;
        if (const auto number = readNumber()) {
            // A number counts only as a position, from 1 and closed by "$". In "%5d" the "%5" is
            // kept and the "d" then follows as plain text, so the output is again "%5d".
            if (i >= format.size() || format[i] != u'$' || *number == 0) {
                keepAsWritten();
                continue;
            }
            ++i;
            position = *number - 1;
        }
        std::optional<int> precision;
        if (i < format.size() && format[i] == u'.') {
            ++i;
            precision = readNumber().value_or(0);
        }
        // Length modifiers are dropped because the argument's own type already tells its width.
        while (i < format.size() && QStringView(u"hlqzjt").contains(format[i]))
            ++i;
        if (i >= format.size()) {
            keepAsWritten();
            continue;
        }
        const QChar conversion = format[i++];
        if (!QStringView(u"@diuf").contains(conversion)) {
            keepAsWritten();
            continue;
        }
        // A position leaves the running count alone: "%2$@ %@" takes the second argument, then the
        // first. A plain specifier uses up its argument even when the conversion fails.
        const qsizetype index = position ? *position : nextArgument++;
        const auto converted =
            index < arguments.size() ? convert(conversion, precision, arguments[index], numbers) : std::nullopt;
        if (converted)
            result += *converted;
        else
            keepAsWritten();
    }
    return result;
}
