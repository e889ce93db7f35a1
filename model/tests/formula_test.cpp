/*
 * Checks that Formula::parse and evaluate give the right values under both the point syntax and
 * the comma syntax. Bad input must raise err::BadFormula, with a message naming the 1-based
 * position of the fault. References, GUARD detection, the nesting and length bounds, number
 * formatting and locale-derived syntax are also checked against fixed cases. Value and error cases
 * run as parameterized suites, whose structs carry the syntax choice, the text and the
 * expectation. Evaluation reads cells through cellValue, which fails the test on any name it does
 * not know.
 */
#include "model/error.h"
#include "model/formula.h"

#include <gtest/gtest.h>
#include <QLocale>
#include <cmath>
#include <numbers>

using namespace model;

namespace {

// Cell values the formulas below read.
double cellValue(const QString& name)
{
    if (name == QLatin1String("Width")) return 2;
    if (name == QLatin1String("Char.Size")) return 0.5;
    if (name == QLatin1String("Para.HorzAlign")) return 1;
    // Any other name is an unexpected reference. ADD_FAILURE marks the test failed but lets
    // evaluation finish with 0, so one wrong reference is reported without aborting the suite.
    ADD_FAILURE() << "unexpected reference " << name.toStdString();
    return 0;
}

// One evaluation case: comma picks Syntax::comma() over Syntax::point(), and value is the expected
// result of evaluating text.
struct ValueCase {
    bool comma;
    const char* text;
    double value;
};

// Lets gtest name each parameter by its syntax tag and text rather than printing the struct as raw
// bytes.
std::ostream& operator<<(std::ostream& os, const ValueCase& c)
{
    return os << (c.comma ? "[comma] " : "[point] ") << c.text;
}

class FormulaValue : public testing::TestWithParam<ValueCase> {};

TEST_P(FormulaValue, Evaluates)
{
    const ValueCase& c = GetParam();
    const Syntax syntax = c.comma ? Syntax::comma() : Syntax::point();
    const Formula f = Formula::parse(QString::fromUtf8(c.text), syntax);
    // The tolerance is relative for large results and absolute near zero: for 2.5E+15 it is 1e-12
    // * 2.5e15 = 2500, and for 0.5 it is 1e-12.
    EXPECT_NEAR(f.evaluate(cellValue), c.value, 1e-12 * std::max(1.0, std::abs(c.value)));
}

const double pi = std::numbers::pi;

INSTANTIATE_TEST_SUITE_P(Both, FormulaValue, testing::Values(
    ValueCase{false, "1.5", 1.5}, ValueCase{false, ".5", 0.5}, ValueCase{false, "1E-05", 1e-5},
    ValueCase{false, "2.5E+15", 2.5e15}, ValueCase{false, "3e2", 300},
    ValueCase{false, "1+2*3", 7}, ValueCase{false, "(1+2)*3", 9}, ValueCase{false, "10/4-1", 1.5},
    ValueCase{false, "8-2-1", 5}, ValueCase{false, "8/2/2", 2},
    ValueCase{false, "-2^2", -4}, ValueCase{false, "2^3^2", 512}, ValueCase{false, "2^-1", 0.5},
    ValueCase{false, "--3", 3}, ValueCase{false, "-(1-3)", 2}, ValueCase{false, " 1 +\t2 ", 3},
    ValueCase{false, "25.4 mm", 1}, ValueCase{false, "2.54cm", 1}, ValueCase{false, "72 pt", 1},
    ValueCase{false, "3 in", 3}, ValueCase{false, "180 deg", pi}, ValueCase{false, "1 rad", 1},
    ValueCase{false, "1 in + 36 pt", 1.5}, ValueCase{false, "-90 deg", -pi / 2},
    ValueCase{false, "Width*0.5", 1}, ValueCase{false, "-Width", -2}, ValueCase{false, "Width^2", 4},
    ValueCase{false, "GUARD(Char.Size)", 0.5}, ValueCase{false, "guard(2)+1", 3},
    ValueCase{false, "SQRT(16)", 4}, ValueCase{false, "ATAN2(1,1)", pi / 4},
    ValueCase{false, "ATAN2(-1, -1)", -3 * pi / 4}, ValueCase{false, "Para.HorzAlign+Width", 3},
    ValueCase{true, "1,5", 1.5}, ValueCase{true, ",5", 0.5}, ValueCase{true, "2,5E+15", 2.5e15},
    ValueCase{true, "Width*0,5", 1}, ValueCase{true, "25,4 mm", 1}, ValueCase{true, "ATAN2(1;1)", pi / 4},
    ValueCase{true, "ATAN2(1,5;1,5)", pi / 4}, ValueCase{true, "1,5E-05 in", 1.5e-5}));

// position is the 1-based character position the error message must end with. One past the end
// means the input ran out, as "   " reports 4.
struct ErrorCase {
    bool comma;
    const char* text;
    int position;
};

std::ostream& operator<<(std::ostream& os, const ErrorCase& c)
{
    return os << (c.comma ? "[comma] " : "[point] ") << '"' << c.text << '"';
}

class FormulaError : public testing::TestWithParam<ErrorCase> {};

TEST_P(FormulaError, NamesPosition)
{
    const ErrorCase& c = GetParam();
    const Syntax syntax = c.comma ? Syntax::comma() : Syntax::point();
    try {
        Formula::parse(QString::fromUtf8(c.text), syntax);
        // FAIL ends the test body here, so the catch block is reached only when parse throws.
        FAIL() << "accepted";
    } catch (const Error& e) {
        // Only Error is caught here; any other exception type escapes to gtest and fails the test
        // there.
        EXPECT_EQ(e.name(), err::BadFormula);
        EXPECT_TRUE(e.message().endsWith(QStringLiteral("at position %1").arg(c.position)))
            << e.message().toStdString();
    }
}

// Positions name the first character that cannot be taken. Under point syntax "SQRT(1,2)" stops at
// the ',' in position 7. Under comma syntax "ATAN2(1,1)" reads 1,1 as one number, then finds ')'
// at position 10 where a second argument was due. Unknown names and functions report the start of
// the name, and "1E999" reports the start of the number that overflows a double.
INSTANTIATE_TEST_SUITE_P(Both, FormulaError, testing::Values(
    ErrorCase{false, "", 1}, ErrorCase{false, "   ", 4}, ErrorCase{false, "1+", 3},
    ErrorCase{false, "1,5", 2}, ErrorCase{false, "(1+2", 5}, ErrorCase{false, "1+*2", 3},
    ErrorCase{false, "1)", 2}, ErrorCase{false, "Foo+1", 1}, ErrorCase{false, "1+Wdth", 3},
    ErrorCase{false, "SIN(1)", 1}, ErrorCase{false, "ATAN2(1;1)", 8}, ErrorCase{false, "ATAN2(1)", 8},
    ErrorCase{false, "SQRT(1,2)", 7}, ErrorCase{false, "1E", 2}, ErrorCase{false, "2 inch", 3},
    ErrorCase{false, "2 Width", 3}, ErrorCase{false, "1E999", 1}, ErrorCase{false, "Width#", 6},
    ErrorCase{true, "1.5", 2}, ErrorCase{true, "ATAN2(1,1)", 10}, ErrorCase{true, "1,5,5", 4},
    ErrorCase{true, "Width*0.5", 8}));

// references lists names in order of first appearance, without repeats, so Width appears once.
// referencePosition is 1-based: Char.Size starts at 14, after the 13 characters "Width*Width+ ",
// and LocPinX starts at 24.
TEST(Formula, ReferencesGuardAndPositions)
{
    const Formula f = Formula::parse(QStringLiteral("Width*Width+ Char.Size-LocPinX"), Syntax::point());
    EXPECT_EQ(f.references(), (QStringList{"Width", "Char.Size", "LocPinX"}));
    EXPECT_EQ(f.referencePosition(QStringLiteral("Char.Size")), 14);
    EXPECT_EQ(f.referencePosition(QStringLiteral("LocPinX")), 24);
    EXPECT_EQ(f.referencePosition(QStringLiteral("PinX")), 0); // not a substring match
    // guarded is true only when the whole formula, outer spaces aside, is a single GUARD call. As
    // the next lines show, GUARD inside a sum or as an argument does not count.
    EXPECT_FALSE(f.guarded());

    EXPECT_TRUE(Formula::parse(QStringLiteral(" GUARD(Width) "), Syntax::point()).guarded());
    EXPECT_FALSE(Formula::parse(QStringLiteral("GUARD(1)+1"), Syntax::point()).guarded());
    EXPECT_FALSE(Formula::parse(QStringLiteral("SQRT(GUARD(1))"), Syntax::point()).guarded());
    // A unit word such as pt is not a reference.
    EXPECT_TRUE(Formula::parse(QStringLiteral("12 pt"), Syntax::point()).references().isEmpty());
}

// Nesting and length are bounded; anything below the bounds parses and evaluates
// (postfix evaluation: a long flat chain is as safe as a short one).
TEST(Formula, NestingAndLengthAreBounded)
{
    // n - 1 parentheses plus the innermost operand reach exactly kMaxNesting. Each unary sign,
    // function call and chained exponent adds a level too, so "SQRT(GUARD(" repeated n times makes
    // 2n levels.
    const int n = Formula::kMaxNesting;
    auto repeat = [](const char* s, int times) { return QString::fromLatin1(s).repeated(times); };
    const struct {
        const char* name;
        QString text;
        bool accepted;
        double value;
    } cases[] = {
        // n - 1 parentheses make n levels with the innermost operand.
        {"parentheses at the limit", repeat("(", n - 1) + QStringLiteral("7") + repeat(")", n - 1), true, 7},
        {"parentheses over the limit", repeat("(", n) + QStringLiteral("7") + repeat(")", n), false, 0},
        {"11,000 parentheses", repeat("(", 11000) + QStringLiteral("1") + repeat(")", 11000), false, 0},
        {"signs at the limit", repeat("-", n - 1) + QStringLiteral("2"), true, -2},
        {"signs over the limit", repeat("-", n) + QStringLiteral("2"), false, 0},
        {"65,000 signs", repeat("-", 65000) + QStringLiteral("2"), false, 0},
        {"calls over the limit", repeat("SQRT(GUARD(", n) + QStringLiteral("4") + repeat("))", n), false, 0},
        {"exponents over the limit", repeat("1^", n) + QStringLiteral("1"), false, 0},
        {"long flat sum", QStringLiteral("1") + repeat("+1", (Formula::kMaxLength - 1) / 2), true,
         1 + (Formula::kMaxLength - 1) / 2},
        {"long flat product of references", QStringLiteral("Width") + repeat("*Width", (Formula::kMaxLength - 5) / 6),
         true, std::pow(2.0, 1 + (Formula::kMaxLength - 5) / 6)},
        {"one character too long", QStringLiteral("1") + QString(Formula::kMaxLength, QLatin1Char(' ')), false, 0},
    };
    // The flat sum has 1 + 2 * ((kMaxLength - 1) / 2) characters and the product 5 + 6 *
    // ((kMaxLength - 5) / 6), both at most kMaxLength. The last case has kMaxLength + 1
    // characters.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.accepted) {
            const Formula f = Formula::parse(c.text, Syntax::point());
            // Exact comparison holds because every accepted value is a small integer or a power of
            // two, which doubles represent exactly.
            EXPECT_EQ(f.evaluate(cellValue), c.value);
            continue;
        }
        try {
            Formula::parse(c.text, Syntax::point());
            // ADD_FAILURE rather than FAIL keeps the loop going over the remaining cases.
            ADD_FAILURE() << "accepted";
        } catch (const Error& e) {
            EXPECT_EQ(e.name(), err::BadFormula);
            // Either bound may be the one hit, so the message only has to contain one of the two
            // words.
            EXPECT_TRUE(e.message().contains(QLatin1String("nested")) || e.message().contains(QLatin1String("longer")))
                << e.message().toStdString();
        }
    }
}

// The cases show 15 significant digits, so 0.1 + 0.2 prints as 0.3 and 123456789012345678 rounds
// to 1.23456789012346E+17. Very small and very large values take an exponent with a sign and two
// digits, and -0 prints as 0. The two syntaxes differ only in the decimal mark.
TEST(Syntax, NumberFormatting)
{
    const struct {
        double value;
        const char* point;
        const char* comma;
    } cases[] = {
        {1e-5, "1E-05", "1E-05"},
        {2.5e15, "2.5E+15", "2,5E+15"},
        {90.0000000000003, "90.0000000000003", "90,0000000000003"},
        {0.1 + 0.2, "0.3", "0,3"},
        {-0.0, "0", "0"},
        {-1.25, "-1.25", "-1,25"},
        {123456789012345678.0, "1.23456789012346E+17", "1,23456789012346E+17"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Syntax::point().number(c.value), QString::fromLatin1(c.point));
        EXPECT_EQ(Syntax::comma().number(c.value), QString::fromLatin1(c.comma));
    }
}

TEST(Syntax, FollowsLocale)
{
    // A locale whose decimal mark is a comma gets ';' as its list separator, which ATAN2(1;1)
    // needs under comma syntax.
    const Syntax german = Syntax::fromLocale(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(german.decimal, QLatin1Char(','));
    EXPECT_EQ(german.list, QLatin1Char(';'));
    const Syntax c = Syntax::fromLocale(QLocale::c());
    EXPECT_EQ(c.decimal, QLatin1Char('.'));
    EXPECT_EQ(c.list, QLatin1Char(','));
    // A number written by one syntax reads back in it.
    for (const Syntax& s : {Syntax::point(), Syntax::comma()})
        for (double v : {1e-5, 2.5e15, -3.75, 1.0 / 3})
            EXPECT_NEAR(Formula::parse(s.number(v), s).evaluate(cellValue), v, std::abs(v) * 1e-14);
}

} // namespace
