// The typed calls of every copy: the number the host keeps, worked out without text,
// and what the default typed calls send.
#include "host/link.h"
#include "host/numbertext.h"

#include <QByteArray>
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

using namespace host;

namespace {

// The text route: the formula's text, read back as the host reads a plain number.
std::optional<double> viaText(double value)
{
    bool ok = false;
    const double v = formulaNumber(value, QLatin1Char('.')).toLatin1().toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return std::nullopt;
    return v;
}

void expectSameAsText(double value)
{
    // Checks the typed route against the text route. Both must agree on whether there is a value,
    // and when there is one their bit patterns must be equal, so 0.0 against -0.0 fails, and so
    // does a difference in the last bit.
    const std::optional<double> typed = formulaNumberValue(value);
    const std::optional<double> text = viaText(value);
    ASSERT_EQ(typed.has_value(), text.has_value()) << formulaNumber(value, QLatin1Char('.')).toStdString();
    if (typed) {
        EXPECT_EQ(std::bit_cast<std::uint64_t>(*typed), std::bit_cast<std::uint64_t>(*text))
            << formulaNumber(value, QLatin1Char('.')).toStdString() << " from " << value;
    }
}

TEST(FormulaNumberValue, EdgeCasesReadBackAsTheirText)
{
    const double max = std::numeric_limits<double>::max();
    const double cases[] = {
        0.0, -0.0, 1, -1, 0.1, -0.1, 1.5707963267949, 90.0000000000003, 1E-05, 0.0001, 0.00009999999999999999,
        2.5E+15, 1E+15, 999999999999999.0, 999999999999999.5, 9999999999999995.0, 1.23456789012346E+17,
        // exact halves at the 16th digit: Qt rounds them away from zero, to_chars to even
        1234567890123445.0, 1234567890123455.0, 123456789012344.5, 123456789012345.5, 12345678901234.25,
        12345678901234.75, 1000000000000005.0, 1000000000000015.0, 0.5, 2.5, 0.125, 1.0000000000000025,
        // tiny, subnormal, huge, and the largest doubles, whose text overflows
        1e-300, 4.9406564584124654e-324, 2.2250738585072014e-308, 1e300, 1.7976931348623e308,
        1.79769313486231e308, 1.797693134862315e308, max, std::nextafter(max, 0.0),
        // where the scale of 15 digits changes, and the ends of the range rounded without text
        1e14, std::nextafter(1e14, 0.0), std::nextafter(1e14, 1e300), 99999999999999.95, 1e-8,
        std::nextafter(1e-8, 0.0), 9.9999999999999995e-9, 0.99999999999999995, 9.99999999999999949,
        0.30000000000000004, 1234.56789012345678,
    };
    // Each case is tried with both signs.
    for (const double v : cases) {
        expectSameAsText(v);
        expectSameAsText(-v);
    }
    // Negative zero comes back as positive zero, whose bit pattern is all zeros.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(*formulaNumberValue(-0.0)), 0u) << "no -0";
    // The largest double has no value, because its formatted text overflows when read back.
    EXPECT_FALSE(formulaNumberValue(max).has_value());
    // Worked half: 1234567890123445 kept to 15 significant digits is the exact half
    // 123456789012344.5 times 10. It rounds away from zero to 1234567890123450.
    EXPECT_EQ(*formulaNumberValue(1234567890123445.0), 1234567890123450.0);
}

TEST(FormulaNumberValue, ManyValuesReadBackAsTheirText)
{
    // A fixed seed makes every run check the same 200000 rounds of values.
    std::mt19937_64 random(20261218);
    std::uniform_real_distribution<double> coordinate(-200, 200);
    std::uniform_int_distribution<std::uint64_t> bits;
    // Draws 16-digit integers. Below, integer division by 10 and adding 5 turns, for example,
    // 1234567890123456 into 1234567890123455, and a power of ten from 1e-25 to 1e5 then scales it.
    std::uniform_int_distribution<std::int64_t> digits16(1000000000000000, 9999999999999999);
    std::uniform_int_distribution<int> shift(-25, 5);
    for (int i = 0; i < 200000; ++i) {
        expectSameAsText(coordinate(random));
        // Any 64-bit pattern read as a double, so subnormals, huge exponents and negative values
        // all occur. Infinity and NaN are skipped.
        const double any = std::bit_cast<double>(bits(random));
        if (std::isfinite(any))
            expectSameAsText(any);
        // 16 digits ending in 5, scaled: many exact halves among them
        const double half = double(digits16(random) / 10 * 10 + 5) * std::pow(10.0, shift(random));
        expectSameAsText(half);
        // Stops after the first round with a failure, instead of reporting up to 200000 of them.
        if (HasFailure())
            return;
    }
}

// A link that keeps the calls it is given.
class CallLog : public Link {
public:
    // One recorded call: the operation name, its arguments as passed, and the error mode it was
    // queued with.
    struct Call {
        QString op;
        QVariantList args;
        OnError onError;
    };
    std::vector<Call> calls;
    // Records every call and hands back a new CallState, so a test can set a call's status by
    // hand. flush does nothing because nothing is sent.
    CallHandle call(const QString& op, QVariantList args, OnError onError) override
    {
        calls.push_back({op, args, onError});
        return std::make_shared<CallState>();
    }
    void flush() override {}
};

TEST(LinkTypedCalls, DefaultsAreTheAutomationCalls)
{
    CallLog link;
    const QString ref = QStringLiteral("primary");
    const QString cell = QStringLiteral("PinX");
    // Expected below: SetFormulaForce carries the number as text, with the given separator and 15
    // significant digits (1/3 with ',' gives 0,333333333333333, and -0.0 gives 0).
    // SetFormulaForceSum instead passes the number and the separator as separate arguments.
    link.queueCheckActivePage(3);
    link.queueDuplicate(0, QStringLiteral("name:Box"));
    link.queueSetNumber(0, ref, cell, 1.0 / 3, QLatin1Char(','));
    link.queueSetNumber(0, ref, cell, -0.0, QLatin1Char('.'));
    link.queueSetNumberSum(0, ref, QStringLiteral("Angle"), 0.25, QLatin1Char(','));
    // Changes the error mode only for calls queued after it; the five calls before it keep Stop.
    link.setWrapperMode(OnError::Continue);
    link.queueDeselectAll();

    const std::vector<CallLog::Call> expected = {
        {"CheckActivePage", {3}, OnError::Stop},
        {"Duplicate", {0, "name:Box"}, OnError::Stop},
        {"SetFormulaForce", {0, ref, cell, "0,333333333333333"}, OnError::Stop},
        {"SetFormulaForce", {0, ref, cell, "0"}, OnError::Stop},
        {"SetFormulaForceSum", {0, ref, "Angle", 0.25, ","}, OnError::Stop},
        {"DeselectAll", {}, OnError::Continue},
    };
    ASSERT_EQ(link.calls.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].op.toStdString());
        EXPECT_EQ(link.calls[i].op, expected[i].op);
        EXPECT_EQ(link.calls[i].args, expected[i].args);
        EXPECT_EQ(link.calls[i].onError, expected[i].onError);
    }
}

TEST(LinkTypedCalls, ContinueOnErrorsCollectsThem)
{
    CallLog link;
    // While the scope lives, calls go with OnError::Continue. The duplicate is marked Failed by
    // hand after it is queued, and firstFailure still returns that handle.
    ContinueOnErrors scope(link);
    const CallHandle duplicate = link.queueDuplicate(0, QStringLiteral("name:Box"));
    duplicate->status = CallState::Failed;
    link.queueSetNumber(0, QStringLiteral("primary"), QStringLiteral("PinX"), 1, QLatin1Char('.'));
    EXPECT_EQ(scope.firstFailure(), duplicate);
    EXPECT_EQ(link.calls.back().onError, OnError::Continue);
}

} // namespace
