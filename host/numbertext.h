#pragma once
#include <QChar>
#include <QString>
#include <optional>

// Numbers as the add-on writes them into formulas, and as the host keeps them.
namespace host {

// General format, at most 15 significant digits, `decimal` as the separator, exponent
// form below 1E-4 and from 1E+15 ("1E-05"), never "-0". Qt's formatting, which does
// not follow setlocale(). `value` must be finite.
QString formulaNumber(double value, QChar decimal);

// The value the host holds after reading formulaNumber(value, ...) back, worked out
// without text or allocation; nullopt where that text reads back as no finite number
// (next to the largest double), which the host refuses. `value` must be finite.
std::optional<double> formulaNumberValue(double value);

} // namespace host
