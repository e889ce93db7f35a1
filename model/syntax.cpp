/*
 * Builds the formula syntax from a locale's decimal separator, with ';' between arguments wherever
 * that separator is ','. Formats numbers as 15-significant-digit general text in that separator.
 */
#include "syntax.h"

namespace model {

Syntax Syntax::fromLocale(const QLocale& locale)
{
    const QString point = locale.decimalPoint();
    // Only the separator string's first character is kept, and '.' is used when the string is
    // empty.
    const QChar decimal = point.isEmpty() ? QLatin1Char('.') : point.at(0);
    // A decimal comma cannot also separate arguments.
    return {decimal, decimal == QLatin1Char(',') ? QLatin1Char(';') : QLatin1Char(',')};
}

Syntax Syntax::system()
{
    return fromLocale(QLocale::system());
}

QString Syntax::number(double value) const
{
    if (value == 0)
        value = 0; // no "-0"
    QString text = QString::number(value, 'G', 15);
    if (decimal != QLatin1Char('.'))
        text.replace(QLatin1Char('.'), decimal);
    return text;
}

} // namespace model
