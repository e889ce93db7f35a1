#pragma once
#include <QLocale>
#include <QString>
#include <QtGlobal>
#include <optional>

// Reading and normalising the numeric fields of the dialog. The builders read the
// fields with the same conversion, so a text that survives a field's rule is one
// they can use.
namespace fieldrules {

// The text as a number under `locale` (its decimal separator; surrounding spaces,
// a sign and an exponent are allowed). Not a number: empty text, group separators,
// "inf", "nan", and values beyond the range of a double (overflow and underflow).
std::optional<double> parseLocaleNumber(const QString& text, const QLocale& locale);

// The text as a 16-bit count: parsed as above, then rounded to the nearest whole
// number with exact halves going to the even neighbour (2.5 -> 2, 3.5 -> 4). Fails
// for no number or a result outside -32768..32767.
std::optional<qint16> toCount16(const QString& text, const QLocale& locale);

// A number as the fields show it: up to 15 significant digits, no digit grouping,
// the locale's decimal separator, exponent form (1E+20) only for very large or
// small values; whole numbers as plain digits.
QString formatLocaleNumber(double value, const QLocale& locale);

// Whole count: the number rounded down (towards minus infinity); a text that is no
// number, a negative result or one beyond 32767 becomes `replacement`.
QString normaliseWholeCount(const QString& typed, int replacement, const QLocale& locale);

// Number: the text unchanged if it reads as a number, else "0".
QString normaliseNumber(const QString& typed, const QLocale& locale);

// Magnitude: the absolute value of the number (sqrt(x*x)), else "0".
QString normaliseMagnitude(const QString& typed, const QLocale& locale);

} // namespace fieldrules
