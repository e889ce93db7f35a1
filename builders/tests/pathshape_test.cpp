// The add-on's arrays of a path shape: every copy is placed as a 2-D shape with the same
// pin would be, and its outline goes along with the pin and the turn.
#include "builders/circulararray.h"
#include "builders/rectarray.h"
#include "fixture.h"
#include "model/path.h"

#include <cmath>

namespace {

struct PathArrays : BuilderFixture {
    // A curved, turned outline whose box has its pin at (1, 2), and a plain rectangle with
    // the same pin to compare with.
    int box = rect(1, 2, 1, 0.75);
    int path = doc.drawPath(page, model::parsePathData(u"M0.5 1.625 C0.5 2.625 1.5 2.625 1.5 1.625 L1 2 Z",
                                                       model::kMaxCellValue));

    PathArrays()
    {
        for (const int id : {box, path})
            doc.setFormula(page, id, QStringLiteral("Angle"), QStringLiteral("20 deg"), false);
    }

    std::vector<QStringList> placements()
    {
        std::vector<QStringList> out;
        for (int id : journalIds())
            out.push_back({formula(id, "PinX"), formula(id, "PinY"), formula(id, "Angle")});
        return out;
    }

    // Every copy's outline on the page is the source's turned by `turn` radians about
    // `centre`, then moved by the offset that takes the source's pin to the copy's.
    void expectOutlinesFollow(double turn, QPointF centre)
    {
        const model::Path source = model::pathOnPage(doc.shape(page, path));
        const double px = value(path, "PinX"), py = value(path, "PinY");
        for (int id : journalIds()) {
            SCOPED_TRACE(id);
            const double c = std::cos(turn), s = std::sin(turn);
            // The source's pin turned about the centre, and where the copy's pin is.
            const double tx = centre.x() + c * (px - centre.x()) - s * (py - centre.y());
            const double ty = centre.y() + s * (px - centre.x()) + c * (py - centre.y());
            const double dx = value(id, "PinX") - tx, dy = value(id, "PinY") - ty;
            const model::Path copy = model::pathOnPage(doc.shape(page, id));
            ASSERT_EQ(copy.ops(), source.ops());
            for (size_t i = 0; i < copy.points().size(); ++i) {
                const model::PathPoint p = source.points()[i];
                const double x = centre.x() + c * (p.x - centre.x()) - s * (p.y - centre.y()) + dx;
                const double y = centre.y() + s * (p.x - centre.x()) + c * (p.y - centre.y()) + dy;
                EXPECT_NEAR(copy.points()[i].x, x, 1e-9) << i;
                EXPECT_NEAR(copy.points()[i].y, y, 1e-9) << i;
            }
        }
    }
};

TEST_F(PathArrays, RectangularArrayPlacesCopiesAsAnyShape)
{
    builders::RectArrayInput in;
    in.rows = 3;
    in.columns = 2;
    in.rowPitchMm = 30;
    in.columnPitchMm = -40;
    in.rowShiftMm = 5;
    in.columnShiftMm = 0;
    in.shapeName = name(box);
    ASSERT_EQ(builders::buildRectArray(env, in).outcome, builders::Outcome::Built);
    const std::vector<QStringList> boxes = placements();
    journal.clear();
    in.shapeName = name(path);
    ASSERT_EQ(builders::buildRectArray(env, in).outcome, builders::Outcome::Built);
    ASSERT_EQ(journalIds().size(), 5u);
    EXPECT_EQ(placements(), boxes);
    for (int id : journalIds())
        EXPECT_EQ(doc.shape(page, id).path, doc.shape(page, path).path);
    expectOutlinesFollow(0, {});
}

TEST_F(PathArrays, CircularArrayTurnsCopiesAboutTheCentre)
{
    const int centre = doc.drawRectangle(page, 3.9, 3.9, 4.1, 4.1, model::Geometry::Ellipse);
    for (const bool turn : {true, false}) {
        SCOPED_TRACE(turn);
        builders::CircularArrayInput in;
        in.centreName = name(centre);
        in.itemCount = 6;
        in.arcAngle = 360;
        in.step = [] { return false; };
        in.turn = [turn] { return turn; };
        const QString boxName = name(box), pathName = name(path);
        in.shapeName = [boxName] { return boxName; };
        journal.clear();
        ASSERT_EQ(builders::buildCircularArray(env, in).outcome, builders::Outcome::Built);
        const std::vector<QStringList> boxes = placements();
        in.shapeName = [pathName] { return pathName; };
        journal.clear();
        ASSERT_EQ(builders::buildCircularArray(env, in).outcome, builders::Outcome::Built);
        ASSERT_EQ(journalIds().size(), 5u);
        EXPECT_EQ(placements(), boxes);
        if (turn) {
            // Copy k sits k sixths of a turn on, turned by as much.
            const std::vector<int> ids = journalIds();
            for (size_t k = 0; k < ids.size(); ++k) {
                journal = QString::number(ids[k]) + QLatin1Char(',');
                expectOutlinesFollow(2 * M_PI * double(k + 1) / 6, {4, 4});
            }
        } else {
            expectOutlinesFollow(0, {}); // moved only: the pins tell where
        }
    }
}

} // namespace
