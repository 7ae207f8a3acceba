#pragma once

#include <QString>
#include <QStringView>
#include <concepts>
#include <variant>

// One argument of a text used as a format: a text for "%@", or a number.
struct FormatArgument {
    FormatArgument(const QString& text) : value(text) {}
    FormatArgument(QStringView text) : value(text.toString()) {}
    FormatArgument(const char* utf8) : value(QString::fromUtf8(utf8)) {}
    template <std::signed_integral T> FormatArgument(T number) : value(qint64(number)) {}
    template <std::unsigned_integral T> FormatArgument(T number) : value(quint64(number)) {}
    template <std::floating_point T> FormatArgument(T number) : value(double(number)) {}

    std::variant<QString, qint64, quint64, double> value;
};
