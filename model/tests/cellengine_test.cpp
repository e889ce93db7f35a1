// The cell engine on lone shapes: what a file's line must agree with, and the shortcut
// that stores a plain number's text without formatting its value.
#include "model/cellengine.h"

#include <gtest/gtest.h>
#include <cmath>
#include <numbers>

using namespace model;

namespace {

// A line from (1, 1) to (4, 5): pin (2.5, 3), width 5, angle atan2(4, 3).
Shape line(const Syntax& syntax)
{
    Shape s = templateShape(syntax, true);
    putValue(s, CellId::BeginX, 1, false);
    putValue(s, CellId::BeginY, 1, false);
    putValue(s, CellId::EndX, 4, false);
    putValue(s, CellId::EndY, 5, false);
    recompute(syntax, s, -1);
    return s;
}

} // namespace

// A line read from outside may store its pin, width and angle, but only as its end
// points give them; an agreeing cell goes back to following the ends.
TEST(CellEngine, StoredLineCellsMustAgreeWithTheEnds)
{
    const double angle = std::atan2(4, 3);
    const struct {
        CellId cell;
        double stored;
        bool accepted;
    } cases[] = {
        {CellId::PinX, 2.5, true},
        {CellId::PinX, 2.5 + 1e-12, true},               // another rounding of the same sum
        {CellId::PinX, 2.6, false},
        {CellId::PinY, 3.001, false},
        {CellId::Width, 5, true},
        {CellId::Width, 4.999, false},
        {CellId::Angle, angle + 2 * std::numbers::pi, true}, // the same direction
        {CellId::Angle, angle - 2 * std::numbers::pi, true},
        {CellId::Angle, angle + std::numbers::pi, false},     // the ends swapped
    };
    const Syntax syntax = Syntax::point();
    const QString follows = line(syntax).formula(CellId::PinX);
    for (const auto& c : cases) {
        SCOPED_TRACE(cellName(c.cell).toStdString() + " = " + std::to_string(c.stored));
        Shape s = line(syntax);
        const QString derived = s.formula(c.cell);
        const double value = s.value(c.cell);
        s.setCell(c.cell, syntax.number(c.stored), c.stored, false, false);
        ASSERT_NE(s.formula(c.cell), derived);
        if (!c.accepted) {
            try {
                checkShape(syntax, s);
                ADD_FAILURE() << "accepted";
            } catch (const Error& e) {
                EXPECT_EQ(e.name(), err::BadValue);
                EXPECT_TRUE(e.message().contains(cellName(c.cell))) << e.message().toStdString();
            }
            continue;
        }
        checkShape(syntax, s);
        EXPECT_EQ(s.formula(c.cell), derived);
        EXPECT_NEAR(s.value(c.cell), value, 1e-15);
        // It follows the ends again: moving an end moves the pin.
        writeCell(syntax, s, CellId::EndX, QStringLiteral("6"), false);
        EXPECT_DOUBLE_EQ(s.value(CellId::PinX), 3.5);
        EXPECT_EQ(s.formula(CellId::PinX), follows);
    }
}

// Writing a line's pin, width or angle moves its ends, and a guarded end refuses it.
TEST(CellEngine, LineGeometryCellsMoveTheEnds)
{
    const Syntax syntax = Syntax::point();
    Shape s = line(syntax);
    writeCell(syntax, s, CellId::PinX, QStringLiteral("0.5"), false);   // a translation
    EXPECT_DOUBLE_EQ(s.value(CellId::BeginX), -1);
    EXPECT_DOUBLE_EQ(s.value(CellId::EndX), 2);
    EXPECT_DOUBLE_EQ(s.value(CellId::EndY), 5);
    writeCell(syntax, s, CellId::Angle, QStringLiteral("90 deg"), false); // about the pin, length kept
    EXPECT_NEAR(s.value(CellId::BeginX), 0.5, 1e-12);
    EXPECT_NEAR(s.value(CellId::BeginY), 0.5, 1e-12);
    EXPECT_NEAR(s.value(CellId::EndX), 0.5, 1e-12);
    EXPECT_NEAR(s.value(CellId::EndY), 5.5, 1e-12);
    EXPECT_NEAR(s.value(CellId::Width), 5, 1e-12);

    writeCell(syntax, s, CellId::EndY, QStringLiteral("GUARD(5.5)"), false);
    Shape refused = s; // a refused write may leave it half written: the caller puts it back
    try {
        writeCell(syntax, refused, CellId::Width, QStringLiteral("2"), false);
        ADD_FAILURE() << "a guarded end did not refuse";
    } catch (const Error& e) {
        EXPECT_EQ(e.name(), err::CellGuarded);
        EXPECT_TRUE(e.message().contains(QLatin1String("EndY"))) << e.message().toStdString();
    }
    writeCell(syntax, s, CellId::Width, QStringLiteral("2"), true); // forced through the guard
    EXPECT_NEAR(s.value(CellId::BeginY), 2, 1e-12);
    EXPECT_NEAR(s.value(CellId::EndY), 4, 1e-12);
}

// The shortcut may only claim a text is the value's own rendering when Syntax::number
// gives exactly that text back; otherwise a cell would show another text than the one
// written. Checked on a sweep of decimals, and on the cases where it must apply.
TEST(CellEngine, OwnRenderingShortcutNeverClaimsAnotherText)
{
    const struct {
        const char* text;
        bool own;
    } cases[] = {
        {"12.5", true}, {"-0.5", true}, {"0.0001", true}, {"123456789012345", true}, {"0.000123456789012345", true},
        {"0.00001", false},          // formatted "1E-05"
        {"1234567890123456", false}, // 16 digits
        {"12.50", false}, {"007", false}, {"0", false}, {"1e3", false}, {"5.", false},
    };
    for (const Syntax& syntax : {Syntax::point(), Syntax::comma()}) {
        const auto local = [&](QString t) { return t.replace(QLatin1Char('.'), syntax.decimal); };
        for (const auto& c : cases) {
            const QString text = local(QString::fromLatin1(c.text));
            SCOPED_TRACE(text.toStdString());
            ASSERT_TRUE(plainNumber(syntax, text).has_value());
            EXPECT_EQ(isOwnRendering(syntax.decimal, text), c.own);
            if (c.own) {
                EXPECT_EQ(syntax.number(*plainNumber(syntax, text)), text);
            }
        }
        int claimed = 0;
        quint64 seed = 12345;
        for (int i = 0; i < 20000; ++i) {
            seed = seed * 6364136223846793005ull + 1442695040888963407ull;
            const QString mantissa = QString::number(seed >> 8).left(1 + int(seed >> 60)); // 1 to 16 digits
            const int digits = int(mantissa.size());
            const int point = int((seed >> 40) % (digits + 4)) - 3; // some with leading zeros
            QString text = point <= 0 ? QStringLiteral("0.") + QString(-point, QLatin1Char('0')) + mantissa
                         : point >= digits ? mantissa
                                           : mantissa.left(point) + QLatin1Char('.') + mantissa.mid(point);
            if (seed & 1)
                text.prepend(QLatin1Char('-'));
            text = local(text);
            const auto value = plainNumber(syntax, text);
            ASSERT_TRUE(value.has_value()) << text.toStdString();
            if (isOwnRendering(syntax.decimal, text)) {
                ++claimed;
                ASSERT_EQ(syntax.number(*value), text);
            }
        }
        EXPECT_GT(claimed, 5000); // the sweep reaches the shortcut
    }
}
