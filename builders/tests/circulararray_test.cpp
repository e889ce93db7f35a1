/*
 * Checks buildCircularArray against a fixture document whose centre is an ellipse pinned at (4,
 * 4). Each test draws a shape, builds, and compares the cell texts or polar angles of the copies
 * listed in the journal. The step and turn options reach the input as lambdas over the fixture's
 * fields, so a test can change them between builds or during one.
 */
#include "builders/circulararray.h"
#include "fixture.h"

#include <cmath>

using builders::CircularArrayInput;
using builders::Outcome;
using builders::PolarAngle;

namespace {

struct CircularArray : BuilderFixture {
    explicit CircularArray(model::Syntax syntax = model::Syntax::point()) : BuilderFixture(syntax) {}
    int centre = doc.drawRectangle(page, 3.9, 3.9, 4.1, 4.1, model::Geometry::Ellipse); // pin (4, 4)
    bool step = false;
    bool turn = true;

    CircularArrayInput input(int shape, qint16 count, double arc)
    {
        CircularArrayInput in;
        const QString shapeName = name(shape);
        // The shape name is given as a callable; the captured copy keeps it valid after input()
        // returns.
        in.shapeName = [shapeName] { return shapeName; };
        in.centreName = name(centre);
        in.itemCount = count;
        in.arcAngle = arc;
        // Capturing this lets a test flip step or turn while a build runs and have the build read
        // the change.
        in.step = [this] { return step; };
        in.turn = [this] { return turn; };
        return in;
    }

    std::vector<QStringList> cells(std::initializer_list<const char*> names)
    {
        std::vector<QStringList> out;
        for (int id : journalIds()) {
            QStringList row;
            for (const char* n : names)
                row << formula(id, n);
            out.push_back(row);
        }
        return out;
    }

    // Polar angle of each copy's pin about the centre, degrees in [0, 360).
    std::vector<double> copyAngles()
    {
        std::vector<double> out;
        for (int id : journalIds()) {
            double a = std::atan2(value(id, "PinY") - 4, value(id, "PinX") - 4) * 180 / M_PI;
            // The 1e-9 nudge leaves an angle a hair below zero near 0 instead of near 360: -1e-12
            // comes out as about -1e-12, and -45 as 315.
            out.push_back(std::fmod(a + 360 + 1e-9, 360) - 1e-9);
        }
        return out;
    }
};

QStringList L(std::initializer_list<const char*> items)
{
    QStringList l;
    for (const char* i : items)
        l << QString::fromLatin1(i);
    return l;
}

} // namespace

TEST(PolarAngleTest, FixedValuesOnTheAxes)
{
    EXPECT_EQ(PolarAngle(0, 0, 0), 0);
    // On the axes the results carry double rounding rather than exact degrees, except 0 for the
    // origin and the positive X axis.
    EXPECT_EQ(builders::numberText(PolarAngle(0, 1, 1), '.'), QStringLiteral("90.0000000000003"));
    // Straight below: 270.0000000000003 in double arithmetic (its 15-digit text is "270").
    EXPECT_EQ(PolarAngle(0, -1, 1), 180 / builders::Pi15 * 4.71238898038469);
    EXPECT_GT(PolarAngle(0, -1, 1), 270);
    // The expected value is written as the same arithmetic, so it is the exact double rather than
    // 180.
    EXPECT_EQ(PolarAngle(-1, 0, 1), 180 / builders::Pi15 * builders::Pi15);
    EXPECT_EQ(PolarAngle(2, 0, 2), 0);
    // Below the positive X axis the angle comes out negative (-45), while the other quadrants give
    // 225 and 135.
    EXPECT_NEAR(PolarAngle(1, -1, std::sqrt(2)), -45, 1e-12);
    EXPECT_NEAR(PolarAngle(-1, -1, std::sqrt(2)), 225, 1e-12);
    EXPECT_NEAR(PolarAngle(-1, 1, std::sqrt(2)), 135, 1e-12);
}

TEST_F(CircularArray, FullCircleTurnedWritesExactTexts)
{
    const int shape = rect(5, 4);
    const auto result = builders::buildCircularArray(env, input(shape, 4, 360));
    EXPECT_EQ(result.outcome, Outcome::Built);
    // Four items over 360 degrees give three copies at 90, 180 and 270 degrees about (4, 4),
    // radius 1 from the pin (5, 4). Each copy is turned by its angle in radians, written as a
    // 15-digit text.
    EXPECT_EQ(cells({"PinX", "PinY", "Angle"}),
              (std::vector<QStringList>{L({"4", "5", "1.5707963267949"}), L({"3", "4", "3.14159265358979"}),
                                         L({"4", "3", "4.71238898038469"})}));
    EXPECT_EQ(journalIds().size(), 3u);
    EXPECT_LT(journalIds()[0], journalIds()[1]);
    EXPECT_EQ(formula(shape, "PinX"), QStringLiteral("5")); // the picked shape stays
}

struct CircularArrayComma : CircularArray {
    CircularArrayComma() : CircularArray(model::Syntax::comma()) {}
};

// The turn is added to the copy's own angle by the host: the text is the one the
// add-on would have written after reading that angle, decimal comma included.
TEST_F(CircularArrayComma, TurnAddsToTheCopysOwnAngle)
{
    const int shape = rect(5, 4);
    doc.setFormula(page, shape, QStringLiteral("Angle"), QStringLiteral("0,25"), false);
    ASSERT_EQ(builders::buildCircularArray(env, input(shape, 5, 360)).outcome, Outcome::Built);
    const std::vector<int> ids = journalIds();
    ASSERT_EQ(ids.size(), 4u);
    // The expected offset grows by addition (72, 144, 216, 288), one copy after another.
    double offset = 360.0 / 5;
    for (int id : ids) {
        SCOPED_TRACE(id);
        EXPECT_EQ(formula(id, "Angle"), builders::numberText(builders::Pi15 / 180 * offset + 0.25, ','));
        EXPECT_TRUE(formula(id, "Angle").contains(QLatin1Char(','))) << formula(id, "Angle").toStdString();
        offset = 360.0 / 5 + offset;
    }
    EXPECT_EQ(formula(shape, "Angle"), QStringLiteral("0,25"));
}

TEST_F(CircularArray, ArcStepAndCountCases)
{
    const int shape = rect(5, 4);
    turn = false;
    // Without step, the increment is arc / count (90 / 3 = 30) and count - 1 copies follow. With
    // step, the increment is the whole arc (30, 60, 90). A count of 0 or 1 makes no copies.
    const struct {
        bool step;
        qint16 count;
        double arc;
        std::vector<double> angles;
    } cases[] = {
        {false, 3, 90, {30, 60}},      // one step short of the arc's end
        {true, 4, 30, {30, 60, 90}},
        {false, 2, 360, {180}},
        {false, 1, 360, {}},
        {false, 0, 360, {}},
        {false, 3, 0, {0, 0}},         // every copy on the picked shape
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " items, " << c.arc);
        step = c.step;
        builders::buildCircularArray(env, input(shape, c.count, c.arc));
        const auto angles = copyAngles();
        ASSERT_EQ(angles.size(), c.angles.size());
        for (size_t i = 0; i < angles.size(); ++i)
            EXPECT_NEAR(angles[i], c.angles[i], 1e-9);
        for (int id : journalIds())
            EXPECT_EQ(formula(id, "Angle"), formula(shape, "Angle")); // not turned
        // Removing the copies and emptying the journal lets each case start from the centre and
        // the picked shape alone.
        for (int id : journalIds())
            doc.deleteShape(page, id);
        journal.clear();
    }
}

TEST_F(CircularArray, ShapeOnTheCentreStaysThereButIsTurned)
{
    const int shape = rect(4, 4);
    builders::buildCircularArray(env, input(shape, 3, 360));
    EXPECT_EQ(cells({"PinX", "PinY"}), (std::vector<QStringList>{L({"4", "4"}), L({"4", "4"})}));
    // A shape on the centre has no radius to move along, yet its two copies turn by 120 and 240
    // degrees.
    EXPECT_NEAR(value(journalIds()[0], "Angle"), builders::Pi15 / 180 * 120, 1e-12);
    EXPECT_NEAR(value(journalIds()[1], "Angle"), builders::Pi15 / 180 * 240, 1e-12);
}

TEST_F(CircularArray, TurnedLineRotatesBothEnds)
{
    const int line = doc.drawLine(page, 4, 4, 4, 6);
    builders::buildCircularArray(env, input(line, 4, 360));
    // Columns are BeginX, EndX, BeginY, EndY. The end (4, 6) turns about the centre to (2, 4), (4,
    // 2) and (6, 4), while the begin stays on the centre.
    EXPECT_EQ(cells({"BeginX", "EndX", "BeginY", "EndY"}),
              (std::vector<QStringList>{L({"4", "2", "4", "4"}), L({"4", "4", "4", "2"}), L({"4", "6", "4", "4"})}));
}

TEST_F(CircularArray, ShiftedLineKeepsItsDirection)
{
    const int line = doc.drawLine(page, 4.5, 4, 5.5, 4); // pin (5, 4), end (5.5, 4)
    turn = false;
    builders::buildCircularArray(env, input(line, 4, 360));
    // Only the pin (5, 4) moves, to (4, 5), (3, 4) and (4, 3). Both ends follow it unrotated, so
    // each copy stays horizontal.
    EXPECT_EQ(cells({"BeginX", "BeginY", "EndX", "EndY"}),
              (std::vector<QStringList>{L({"3.5", "5", "4.5", "5"}), L({"2.5", "4", "3.5", "4"}),
                                         L({"3.5", "3", "4.5", "3"})}));
}

TEST_F(CircularArray, LineWithBothEndsOnTheCentre)
{
    const int line = doc.drawLine(page, 4, 4, 4, 4);
    journal = QStringLiteral("7,");
    journal.clear(); // the dialog empties it before the build
    // Turning a line whose ends both lie on the centre is refused before anything is made, so the
    // page still holds just the centre and the line.
    EXPECT_EQ(builders::buildCircularArray(env, input(line, 4, 360)).outcome, Outcome::ZeroLengthLine);
    EXPECT_TRUE(journal.isEmpty());
    EXPECT_EQ(doc.activePage().count(), 2);

    turn = false; // shifting: copies on the centre, no message
    EXPECT_EQ(builders::buildCircularArray(env, input(line, 4, 360)).outcome, Outcome::Built);
    EXPECT_EQ(cells({"BeginX", "BeginY", "EndX", "EndY"}),
              (std::vector<QStringList>(3, L({"4", "4", "4", "4"}))));
}

TEST_F(CircularArray, StepOptionReadAnewForEveryCopy)
{
    const int shape = rect(5, 4);
    turn = false;
    int copies = 0;
    env.animate = [&] {
        if (++copies == 1)
            step = true; // switched after the first copy: later offsets grow by the whole angle
        return false;
    };
    builders::buildCircularArray(env, input(shape, 4, 60));
    // 15 (arc / count); the offset for copy 2 was advanced before the switch (30);
    // then it grows by the whole angle (90)
    const auto angles = copyAngles();
    ASSERT_EQ(angles.size(), 3u);
    EXPECT_NEAR(angles[0], 15, 1e-9);
    EXPECT_NEAR(angles[1], 30, 1e-9);
    EXPECT_NEAR(angles[2], 90, 1e-9);
}

TEST_F(CircularArray, OverflowAfterACopyKeepsItInTheJournal)
{
    const int shape = rect(5, 4);
    step = true;
    // With step, the offset is the whole arc, so the first copy is made at 1e308 and the next
    // offset overflows. That one copy stays in the journal and on the page (3 shapes), and the
    // message says Cancel will remove it.
    const auto result = builders::buildCircularArray(env, input(shape, 3, 1e308)); // the offset overflows
    EXPECT_EQ(result.outcome, Outcome::Failed);
    EXPECT_EQ(journalIds().size(), 1u);
    EXPECT_EQ(doc.activePage().count(), 3);
    EXPECT_TRUE(result.failure.contains(QStringLiteral("«Отмена» удалит")));
}

TEST_F(CircularArray, MissingCentreIsReportedNotBuilt)
{
    const int shape = rect(5, 4);
    CircularArrayInput in = input(shape, 4, 360);
    in.centreName = QStringLiteral("Sheet.999");
    // A centre name that matches no shape fails before any copy is made, leaving the page at its
    // two shapes.
    const auto result = builders::buildCircularArray(env, in);
    EXPECT_EQ(result.outcome, Outcome::Failed);
    EXPECT_FALSE(result.failure.isEmpty());
    EXPECT_FALSE(result.failure.contains(QStringLiteral("Отмена"))); // nothing was made to remove
    EXPECT_EQ(doc.activePage().count(), 2);
}
