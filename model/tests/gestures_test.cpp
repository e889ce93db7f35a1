// The arithmetic of gestures, apart from any document.
#include "model/cellengine.h"
#include "model/gestures.h"

#include <gtest/gtest.h>
#include <numbers>

using namespace model;

// A box with no width (one vertical line chosen alone) moves sideways instead of
// dividing by zero, and still scales along the axis it has.
TEST(Gestures, AxisWithoutExtentIsMovedNotScaled)
{
    const BoxMap map({1, 1, 0, 2}, {3, 0, 5, 4});
    EXPECT_DOUBLE_EQ(map.x(1), 3);
    EXPECT_DOUBLE_EQ(map.y(1), 0);
    EXPECT_DOUBLE_EQ(map.y(3), 4);

    const Syntax syntax = Syntax::point();
    Shape s = templateShape(syntax, true);
    putValue(s, CellId::BeginX, 1, false);
    putValue(s, CellId::BeginY, 1, false);
    putValue(s, CellId::EndX, 1, false);
    putValue(s, CellId::EndY, 3, false);
    scaleShape(s, map);
    recompute(syntax, s, -1);
    EXPECT_DOUBLE_EQ(s.value(CellId::BeginX), 3);
    EXPECT_DOUBLE_EQ(s.value(CellId::EndX), 3);
    EXPECT_DOUBLE_EQ(s.value(CellId::Width), 4);
}

// A turned shape's angle stays in (-pi, pi], -pi included as pi, as a turn gesture on
// one shape leaves it.
TEST(Gestures, TurnedAngleStaysInHalfOpenRange)
{
    constexpr double pi = std::numbers::pi;
    const struct {
        double before, turn, after;
    } cases[] = {
        {pi / 2, pi / 2, pi},
        {-pi / 2, -pi / 2, pi},       // lands on -pi
        {0, -pi, pi},
        {3 * pi / 4, pi / 2, -3 * pi / 4},
        {0.25, 2 * pi, 0.25},
        {-3, -1, 2 * pi - 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.before) + " + " + std::to_string(c.turn));
        const double a = Turn(0, 0, c.turn).angleAfter(c.before);
        EXPECT_NEAR(a, c.after, 1e-12);
        EXPECT_GT(a, -pi);
        EXPECT_LE(a, pi);
    }
}
