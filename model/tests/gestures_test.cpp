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

// The box on the page takes the turn, the pin's place in the shape and a line's ends.
TEST(Gestures, BoxOnPageOfTurnedShapesAndLines)
{
    constexpr double pi = std::numbers::pi;
    const Syntax syntax = Syntax::point();
    const struct {
        const char* what;
        bool oneD;
        // 2-D: PinX, PinY, Width, Height, LocPinX, LocPinY, Angle; 1-D: BeginX, BeginY, EndX, EndY.
        double v[7];
        PageBox box;
    } cases[] = {
        {"plain, pin in the middle", false, {2, 3, 2, 1, 1, 0.5, 0}, {1, 2.5, 2, 1}},
        {"a quarter turn about a corner pin", false, {1, 1, 2, 1, 0, 0, pi / 2}, {0, 1, 1, 2}},
        {"a square turned by 45 degrees", false, {0, 0, 1, 1, 0.5, 0.5, pi / 4},
         {-std::sqrt(0.5), -std::sqrt(0.5), std::sqrt(2.0), std::sqrt(2.0)}},
        {"a half turn", false, {0, 0, 2, 1, 0, 0, pi}, {-2, -1, 2, 1}},
        {"a line drawn right to left, downward", true, {3, 4, 1, 1}, {1, 1, 2, 3}},
        {"a vertical line", true, {1, 0, 1, 2}, {1, 0, 0, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Shape s = templateShape(syntax, c.oneD);
        const CellId cells2d[] = {CellId::PinX, CellId::PinY, CellId::Width, CellId::Height,
                                  CellId::LocPinX, CellId::LocPinY, CellId::Angle};
        const CellId cells1d[] = {CellId::BeginX, CellId::BeginY, CellId::EndX, CellId::EndY};
        if (c.oneD)
            for (int i = 0; i < 4; ++i)
                putValue(s, cells1d[i], c.v[i], false);
        else
            for (int i = 0; i < 7; ++i)
                putValue(s, cells2d[i], c.v[i], false);
        recompute(syntax, s, -1);
        const PageBox b = boxOnPage(s);
        EXPECT_NEAR(b.left, c.box.left, 1e-12);
        EXPECT_NEAR(b.bottom, c.box.bottom, 1e-12);
        EXPECT_NEAR(b.width, c.box.width, 1e-12);
        EXPECT_NEAR(b.height, c.box.height, 1e-12);
    }
}

// Boxes are taken in the order of their middles, whatever their order in the list or
// their sizes; boxes with the same middle keep the list's order; inner boxes wider than
// the room between the outer two overlap by equal amounts.
TEST(Gestures, DistributeTakesBoxesByTheirMiddles)
{
    const struct {
        const char* what;
        std::vector<PageBox> boxes;
        std::vector<double> dx;
    } cases[] = {
        {"listed out of order", {{10, 0, 2, 1}, {0, 0, 2, 1}, {3, 0, 1, 1}}, {0, 0, 2.5}},
        // The wide box's left edge is left of the first box's, yet its middle is inner.
        {"a wide inner box", {{0, 0, 2, 1}, {-1, 0, 12, 1}, {10, 0, 2, 1}}, {0, 1, 0}},
        {"equal middles keep the list's order", {{0, 0, 1, 1}, {4, 0, 2, 1}, {4.5, 0, 1, 1}, {10, 0, 1, 1}},
         {0, -1, 2.5, 0}},
        {"too little room", {{0, 0, 1, 1}, {1, 0, 4, 1}, {3, 0, 1, 1}}, {0, -1, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto offsets = distributeOffsets(c.boxes, DistributeAxis::Horizontal);
        ASSERT_EQ(offsets.size(), c.dx.size());
        for (size_t i = 0; i < offsets.size(); ++i) {
            EXPECT_NEAR(offsets[i].dx, c.dx[i], 1e-12) << i;
            EXPECT_EQ(offsets[i].dy, 0) << i;
        }
    }
}
