#include "numbertext.h"

#include <bit>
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

// The 15-digit rounding read back, told from the value's shortest digits that read back
// as it (`digits`, up to 17, and the exponent of the first). With 15 or fewer they are
// that rounding. With more, no 15- or 16-digit decimal lies between them and the value
// (it would be shorter), so they round as the value does; only a 16th digit 5 that ends
// them says nothing: not for here. nullopt: the rounding reads back as no finite number.
std::optional<double> fromShortest(double value, const char* digits, int count, int exp10)
{
    if (count <= 15)
        return value;
    std::uint64_t rounded = 0;
    for (int i = 0; i < 15; ++i)
        rounded = rounded * 10 + std::uint64_t(digits[i] - '0');
    if (digits[15] >= '5')
        ++rounded;
    // rounded × 10^(exp10 - 14): an exact integer below 2^53 times or over an exact power
    // of ten is one rounding, the right one; otherwise read as text.
    static constexpr double powers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                        1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    const int scale = exp10 - 14;
    const double sign = value < 0 ? -1.0 : 1.0;
    if (scale >= 0 && scale <= 22)
        return sign * (double(rounded) * powers[scale]);
    if (scale < 0 && scale >= -22)
        return sign * (double(rounded) / powers[-scale]);
    char text[48];
    auto r = std::to_chars(text, text + 24, rounded); // at most 16 digits
    *r.ptr = 'e';
    r = std::to_chars(r.ptr + 1, text + sizeof text, scale);
    double v = 0;
    const auto [end, error] = std::from_chars(text, r.ptr, v);
    if (error != std::errc() || end != r.ptr || !std::isfinite(v))
        return std::nullopt;
    return sign * v;
}

// The rounding without text, for magnitudes in [1e-8, 1e14): there |value| × 10^k lies in
// [1e14, 1e15) for a k in [0, 22], where 10^k is an exact double. The product's exact
// value is p + err (a fused multiply-add gives the error exactly); rounding it to an
// integer r and dividing by 10^k rounds once, as reading the text back does. nullopt:
// outside that range, for the text's way.
std::optional<double> byScaling(double value)
{
    static constexpr double powers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                        1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    const double a = std::fabs(value);
    if (!(a >= 1e-8 && a < 1e14))
        return std::nullopt;
    // a = m 2^exp2 with m in [1/2, 1) (a is normal here); 10^e <= a < 10^(e+1) for e about
    // (exp2 - 1) log10(2), 78913 / 2^18 near enough; corrected on the exact product below.
    const int exp2 = int(std::bit_cast<std::uint64_t>(a) >> 52) - 1022;
    int k = 14 - (((exp2 - 1) * 78913) >> 18);
    for (int tries = 0; tries < 3; ++tries) {
        if (k < 0 || k > 22)
            return std::nullopt;
        const double s = powers[k];
        const double p = a * s;
        const double err = std::fma(a, s, -p);
        if (p < 1e14 || (p == 1e14 && err < 0)) {
            ++k;
            continue;
        }
        if (p > 1e15 || (p == 1e15 && err >= 0)) {
            --k;
            continue;
        }
        // p < 2^50: its spacing is 1/8 or finer, so f is exact and |err| is at most half of it.
        // Adding and taking away 1.5 × 2^52 rounds it to an integer, half to even.
        constexpr double kRound = 6755399441055744.0;
        double r = (p + kRound) - kRound;
        const double f = p - r;
        if (f == 0.5) {
            if (err >= 0) // above the half, or the half itself: away from zero, as the text
                r += 1;
        } else if (f == -0.5) {
            if (err < 0)
                r -= 1;
        }
        const double rounded = r / s;
        return value < 0 ? -rounded : rounded;
    }
    return std::nullopt;
}

} // namespace

std::optional<double> formulaNumberValue(double value)
{
    if (value == 0 || !std::isfinite(value))
        return value == 0 ? std::optional<double>(0.0) : std::nullopt;
    if (const std::optional<double> v = byScaling(value))
        return v;
    {
        // The shortest digits settle all but a few values, and cost the least.
        char shortest[40];
        const auto s = std::to_chars(shortest, shortest + sizeof shortest, std::fabs(value), std::chars_format::scientific);
        char digits[20];
        int count = 0;
        const char* p = shortest;
        for (; p < s.ptr && *p != 'e'; ++p)
            if (*p != '.')
                digits[count++] = *p;
        int exp10 = 0;
        if (p < s.ptr)
            std::from_chars(p[1] == '+' ? p + 2 : p + 1, s.ptr, exp10);
        if (count != 16 || digits[15] != '5')
            return fromShortest(value, digits, count, exp10);
    }
    // 15 significant digits, rounded to nearest. An exact half goes away from zero in
    // Qt's formatting, to even here: those are told apart by the value's exact digits.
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
