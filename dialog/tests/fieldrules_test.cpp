/*
 * Checks the pure text rules that the dialog's fields apply on exit, under a locale with a decimal
 * comma and one with a decimal point. Each case is written once, with '%' for the separator, and
 * is expanded per locale. The parameterised suite runs every case under both locales, and every
 * rule's output must parse again with parseLocaleNumber. A separate test pins down which
 * separators and groupings that parser accepts, and that the rules write numbers back without
 * grouping.
 */
#include "dialog/fieldrules.h"

#include <QLocale>
#include <gtest/gtest.h>
#include <ostream>

using namespace fieldrules;

// Test names and messages show the locale by name.
void PrintTo(const QLocale& locale, std::ostream* os)
{
    *os << locale.name().toStdString();
}

namespace {

// Cases are written with '%' for the locale's decimal separator.
QString inLocale(const char* text, const QLocale& locale)
{
    // fromUtf8 keeps Cyrillic cases intact. Only '%' is replaced, so the other characters reach
    // the rule as written.
    return QString::fromUtf8(text).replace(QLatin1Char('%'), locale.decimalPoint());
}

// Parameterised by the locale the rules parse and format with.
class UnderLocale : public ::testing::TestWithParam<QLocale> {};

// Count0 and Count1 are both normaliseWholeCount, differing only in the replacement, 0 or 1. apply
// maps each value to its function.
enum class Rule { Count0, Count1, Number, Magnitude };

struct Case {
    Rule rule;
    const char* typed;
    const char* shown;
};

QString apply(Rule rule, const QString& typed, const QLocale& locale)
{
    switch (rule) {
    case Rule::Count0: return normaliseWholeCount(typed, 0, locale);
    case Rule::Count1: return normaliseWholeCount(typed, 1, locale);
    case Rule::Number: return normaliseNumber(typed, locale);
    case Rule::Magnitude: return normaliseMagnitude(typed, locale);
    }
    return {};
}

} // namespace

TEST_P(UnderLocale, FieldRulesNormaliseWhatTheBuildersCannotUse)
{
    const QLocale locale = GetParam();
    // The whole-count rule drops the fraction ("2%7" gives 2, "32767%9" gives 32767). Anything
    // negative, above 32767, empty or not finite gives the replacement. Yet Count1 keeps a typed
    // "0" while turning "-0%5" into 1. The number rule returns the typed text unchanged, spaces
    // included, or 0. The magnitude rule reformats the absolute value: "-12%50" becomes "12%5",
    // and 123456789012345678 keeps 15 significant digits in exponent form.
    const Case cases[] = {
        // Whole count with replacement 0 (Shtuk).
        {Rule::Count0, "abc", "0"},
        {Rule::Count0, "", "0"},
        {Rule::Count0, "-3", "0"},
        {Rule::Count0, "40000", "0"},
        {Rule::Count0, "2%7", "2"},
        {Rule::Count0, "0", "0"},
        {Rule::Count0, "-0", "0"},
        {Rule::Count0, "-0%5", "0"},
        {Rule::Count0, "32767%9", "32767"},
        {Rule::Count0, "32768", "0"},
        {Rule::Count0, " 7 ", "7"},
        {Rule::Count0, "1E3", "1000"},
        {Rule::Count0, "inf", "0"},
        {Rule::Count0, "nan", "0"},
        {Rule::Count0, "1e400", "0"},
        // Whole count with replacement 1 (NambeRey, NambeCol).
        {Rule::Count1, "abc", "1"},
        {Rule::Count1, "", "1"},
        {Rule::Count1, "-1", "1"},
        {Rule::Count1, "40000", "1"},
        {Rule::Count1, "-0%5", "1"},
        {Rule::Count1, "3%9", "3"},
        {Rule::Count1, "0", "0"},
        {Rule::Count1, "32767", "32767"},
        {Rule::Count1, "-inf", "1"},
        // Number: kept exactly as typed, or 0.
        {Rule::Number, "12%5", "12%5"},
        {Rule::Number, "-7", "-7"},
        {Rule::Number, " 12%50 ", " 12%50 "},
        {Rule::Number, "1E3", "1E3"},
        {Rule::Number, "x", "0"},
        {Rule::Number, "", "0"},
        {Rule::Number, "inf", "0"},
        {Rule::Number, "NaN", "0"},
        {Rule::Number, "1e999", "0"},
        {Rule::Number, "1e-999", "0"},
        {Rule::Number, "пять", "0"},
        // Magnitude: the absolute value written back, or 0.
        {Rule::Magnitude, "-50", "50"},
        {Rule::Magnitude, "-90", "90"},
        {Rule::Magnitude, "abc", "0"},
        {Rule::Magnitude, "", "0"},
        {Rule::Magnitude, "-12%50", "12%5"},
        {Rule::Magnitude, "007", "7"},
        {Rule::Magnitude, "-0", "0"},
        {Rule::Magnitude, "-1e200", "1E+200"},  // its square overflows
        {Rule::Magnitude, "1e-200", "1E-200"},  // its square underflows
        {Rule::Magnitude, "-inf", "0"},
        {Rule::Magnitude, "123456789012345678", "1%23456789012346E+17"},
    };
    // Every case runs under the current locale parameter, with both the typed and the expected
    // text expanded for it.
    for (const Case& c : cases) {
        const QString typed = inLocale(c.typed, locale);
        // The trace shows the rule's enum value and the typed text, since the array elements have
        // no names.
        SCOPED_TRACE(::testing::Message() << int(c.rule) << " typed \"" << typed.toStdString() << '"');
        const QString shown = apply(c.rule, typed, locale);
        EXPECT_EQ(shown, inLocale(c.shown, locale));
        // What a rule leaves in a field is a number the builders can read.
        EXPECT_TRUE(parseLocaleNumber(shown, locale).has_value());
    }
}

// toCount16 rounds exact halves to even: 2.5 gives 2, 3.5 gives 4, -2.5 gives -2 and -3.5 gives
// -4. Anything past a half rounds away, so 2.5000001 gives 3. The rounded value must fit qint16.
// 32767.4 gives 32767, but 32767.5 would round to 32768 and gives nullopt. -32768.5 rounds to the
// even -32768, while -32768.6 would give -32769 and fails.
TEST_P(UnderLocale, CountsRoundHalvesToEvenWithin16Bits)
{
    const QLocale locale = GetParam();
    const std::pair<const char*, std::optional<qint16>> cases[] = {
        {"2%5", 2},         {"3%5", 4},          {"-2%5", -2},        {"-3%5", -4},
        {"0%5", 0},         {"1%5", 2},          {"2%4999", 2},       {"2%5000001", 3},
        {"32767%4", 32767}, {"32767%5", {}},     {"-32768%5", -32768}, {"-32768%6", {}},
        {"-32769", {}},     {"1E4", 10000},      {"abc", {}},         {"", {}},
        {"inf", {}},        {"nan", {}},
    };
    for (const auto& [text, count] : cases) {
        const QString typed = inLocale(text, locale);
        SCOPED_TRACE(typed.toStdString());
        EXPECT_EQ(toCount16(typed, locale), count);
    }
}

// Each instance is named by the locale's name, for example ru_RU or en_US, through the lambda and
// PrintTo.
INSTANTIATE_TEST_SUITE_P(DecimalCommaAndPoint, UnderLocale,
                         ::testing::Values(QLocale(QLocale::Russian, QLocale::Russia),
                                           QLocale(QLocale::English, QLocale::UnitedStates)),
                         [](const auto& info) { return info.param.name().toStdString(); });

// parseLocaleNumber accepts only the locale's own decimal separator and no group separators. Under
// Russian, "1,000" reads as 1.0, while under English it is rejected instead of read as a thousand.
// Spaces and no-break spaces between digits are rejected too.
TEST(LocaleNumbers, OnlyTheLocalesDecimalSeparatorAndNoGrouping)
{
    const QLocale ru(QLocale::Russian, QLocale::Russia);
    const QLocale en(QLocale::English, QLocale::UnitedStates);
    EXPECT_EQ(parseLocaleNumber("12,5", ru), 12.5);
    EXPECT_EQ(parseLocaleNumber("12.5", ru), std::nullopt);
    EXPECT_EQ(parseLocaleNumber("12.5", en), 12.5);
    EXPECT_EQ(parseLocaleNumber("12,5", en), std::nullopt);
    // A comma is a decimal separator in one locale and a group separator in the other.
    EXPECT_EQ(parseLocaleNumber("1,000", ru), 1.0);
    EXPECT_EQ(parseLocaleNumber("1,000", en), std::nullopt);
    EXPECT_EQ(parseLocaleNumber(QString::fromUtf8("1\u00a0000"), ru), std::nullopt);
    EXPECT_EQ(parseLocaleNumber("1 000", ru), std::nullopt);
    // Written back without grouping, so that the rules' own output reads again.
    EXPECT_EQ(normaliseMagnitude("-1234567", ru), "1234567");
    EXPECT_EQ(normaliseMagnitude("-1234567", en), "1234567");
    EXPECT_EQ(normaliseWholeCount("12345,9", 0, ru), "12345");
    EXPECT_EQ(normaliseWholeCount("12345.9", 0, en), "12345");
}
