#include "numbertext.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace host {

QString formulaNumber(double value, QChar decimal)
{
    if (value == 0)
        value = 0; // no "-0"
    QString text = QString::number(value, 'G', 15);
    if (decimal != QLatin1Char('.'))
        text.replace(QLatin1Char('.'), decimal);
    return text;
}

namespace {

// Whether `value` is exactly digits × 10^exp10 (`digits` odd): then its 16 digits are
// all it has, and a 5 last is an exact half.
bool exactly(double value, std::uint64_t digits, int exp10)
{
    int exp2 = 0;
    const double fraction = std::frexp(std::fabs(value), &exp2);
    std::uint64_t mantissa = std::uint64_t(std::ldexp(fraction, 53));
    exp2 -= 53;
    while ((mantissa & 1) == 0) {
        mantissa >>= 1;
        ++exp2;
    }
    // value = mantissa × 2^exp2 with mantissa odd; digits × 10^exp10 = digits × 5^exp10 × 2^exp10,
    // odd × 2^exp10 when exp10 >= 0, and (digits / 5^-exp10) × 2^exp10 otherwise.
    if (exp2 != exp10)
        return false;
    std::uint64_t five = 1;
    if (exp10 >= 0) {
        for (int i = 0; i < exp10; ++i) {
            if (five > (std::uint64_t(1) << 53) / 5)
                return false;
            five *= 5;
        }
        return five <= (std::uint64_t(1) << 53) / digits && digits * five == mantissa;
    }
    for (int i = 0; i < -exp10; ++i) {
        if (five > digits / 5)
            return false;
        five *= 5;
    }
    return digits % five == 0 && digits / five == mantissa;
}

} // namespace

std::optional<double> formulaNumberValue(double value)
{
    if (value == 0 || !std::isfinite(value))
        return value == 0 ? std::optional<double>(0.0) : std::nullopt;
    // 15 significant digits, rounded to nearest. An exact half goes away from zero in
    // Qt's formatting, to even here: those are told apart with 16 digits.
    char text[40];
    auto r = std::to_chars(text, text + sizeof text, value, std::chars_format::scientific, 14);
    char longer[40];
    const auto l = std::to_chars(longer, longer + sizeof longer, value, std::chars_format::scientific, 15);
    // longer: [-]d.ddddddddddddddde±xx; the 16th digit is just before the 'e'.
    const char* e = static_cast<const char*>(std::memchr(longer, 'e', size_t(l.ptr - longer)));
    if (e && e[-1] == '5') {
        std::uint64_t digits = 0;
        for (const char* p = longer; p < e; ++p)
            if (*p >= '0' && *p <= '9')
                digits = digits * 10 + std::uint64_t(*p - '0');
        int exp10 = 0;
        std::from_chars(e[1] == '+' ? e + 2 : e + 1, l.ptr, exp10);
        if (exactly(value, digits, exp10 - 15)) {
            // The half away from zero: 16 digits of the value nudged past the half.
            const double away = std::nextafter(value, value > 0 ? HUGE_VAL : -HUGE_VAL);
            r = std::to_chars(text, text + sizeof text, away, std::chars_format::scientific, 14);
        }
    }
    double v = 0;
    const auto [end, error] = std::from_chars(text, r.ptr, v);
    if (error != std::errc() || end != r.ptr || !std::isfinite(v))
        return std::nullopt;
    return v;
}

} // namespace host
