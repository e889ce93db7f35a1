// Draw's placing matrix against the add-on's cells (no office needed).
#include "lo/draw/geometry.h"

#include <gtest/gtest.h>
#include <cmath>

using lo::draw::Matrix;
using lo::draw::Place;

TEST(DrawGeometry, UprightShapeReadsFromItsMatrix)
{
    // 20 x 10 mm with its top left corner 10 mm right and 20 mm down, on a 297 mm page.
    const Matrix m{2000, 0, 1000, 0, 1000, 2000};
    const Place p = lo::draw::placeOf(m, 29700);
    EXPECT_DOUBLE_EQ(p.pinX, 2000 / 2540.0);
    EXPECT_DOUBLE_EQ(p.pinY, (29700 - 2500) / 2540.0);
    EXPECT_DOUBLE_EQ(p.width, 2000 / 2540.0);
    EXPECT_DOUBLE_EQ(p.height, 1000 / 2540.0);
    EXPECT_DOUBLE_EQ(p.angle, 0);
}

TEST(DrawGeometry, PlacesSurviveTheMatrix)
{
    for (const double angle : {0.0, 0.5, M_PI / 2, -2.5, M_PI}) {
        for (const bool mirrored : {false, true}) {
            SCOPED_TRACE(angle);
            const Place in{3.25, 4.5, 1.2, 0.4, angle};
            const Matrix m = lo::draw::matrixOf(in, 27940, mirrored);
            EXPECT_EQ(lo::draw::isMirrored(m), mirrored);
            const Place out = lo::draw::placeOf(m, 27940);
            EXPECT_NEAR(out.pinX, in.pinX, 1e-12);
            EXPECT_NEAR(out.pinY, in.pinY, 1e-12);
            EXPECT_NEAR(out.width, in.width, 1e-12);
            EXPECT_NEAR(out.height, in.height, 1e-12);
            EXPECT_NEAR(std::remainder(out.angle - in.angle, 2 * M_PI), 0, 1e-12);
        }
    }
    // A quarter turn counter-clockwise on screen: the shape's X axis points up, Y down
    // the page is negative.
    const Matrix up = lo::draw::matrixOf({2, 2, 1, 0.5, M_PI / 2}, 10000);
    EXPECT_NEAR(up.a11, 0, 1e-9);
    EXPECT_NEAR(up.a21, -2540, 1e-9);
}
