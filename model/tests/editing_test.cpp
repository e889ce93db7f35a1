// The model's side of editing gestures and of pasting: the cells a resize writes, and
// shapes from outside put on a page.
#include "model/document.h"
#include "model/fileformat.h"
#include "snapshot.h"

#include <gtest/gtest.h>
#include <cmath>
#include <numbers>

using namespace model;

// The box lands where it was asked whatever the pin's place in it and the turn.
TEST(Resize, BoxLandsWhereAskedWhateverThePinAndTurn)
{
    const struct {
        const char* what;
        const char* locPinX;   // nullptr: the default, the middle
        double angleDeg;
        double pinX, pinY;
    } cases[] = {
        // Box 2 x 1 with its pin at (2, 1.5); the new box is 3 x 2 with its lower left
        // corner half an inch below the pin, at the box's old left edge.
        {"pin in the middle", nullptr, 0, 2.5, 2},            // corner (1, 1) + (1.5, 1)
        {"pin at the left edge, a plain value", "0", 0, 2, 2}, // corner (2, 1) + (0, 1)
        {"pin a quarter in, a formula of the width", "Width*0.25", 0, 2.25, 2}, // (1.5, 1) + (0.75, 1)
        {"turned a quarter", nullptr, 90, 1.5, 2},           // the pin's (0.5, 0.5) turned to (-0.5, 0.5)
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Document doc(Syntax::point());
        const int page = doc.activePageId();
        const int id = doc.drawRectangle(page, 1, 1, 3, 2);
        double left = -1;
        if (c.locPinX) {
            doc.setFormula(page, id, QStringLiteral("LocPinX"), QString::fromLatin1(c.locPinX), false);
            left = -doc.resultIU(page, id, QStringLiteral("LocPinX"));
        }
        if (c.angleDeg)
            doc.setResultIU(page, id, QStringLiteral("Angle"), c.angleDeg * std::numbers::pi / 180);
        const int steps = doc.undoStack()->count();
        doc.resizeShape(page, id, left, -0.5, 3, 2, QStringLiteral("Resize"));
        EXPECT_EQ(doc.undoStack()->count(), steps + 1);
        EXPECT_DOUBLE_EQ(doc.resultIU(page, id, QStringLiteral("Width")), 3);
        EXPECT_DOUBLE_EQ(doc.resultIU(page, id, QStringLiteral("Height")), 2);
        EXPECT_NEAR(doc.resultIU(page, id, QStringLiteral("PinX")), c.pinX, 1e-12);
        EXPECT_NEAR(doc.resultIU(page, id, QStringLiteral("PinY")), c.pinY, 1e-12);
        if (c.locPinX) { // the pin's formula stays: only the box's cells are written
            EXPECT_EQ(doc.formula(page, id, QStringLiteral("LocPinX")), QString::fromLatin1(c.locPinX));
        }
    }
}

TEST(Resize, RefusalsChangeNothing)
{
    Document doc(Syntax::point());
    const int page = doc.activePageId();
    const int box = doc.drawRectangle(page, 1, 1, 3, 2);
    const int line = doc.drawLine(page, 0, 0, 1, 1);
    expectRefusedUnchanged(doc, err::BadArgument, [&] { doc.resizeShape(page, line, 0, 0, 1, 1, {}); });
    expectRefusedUnchanged(doc, err::BadValue, [&] { doc.resizeShape(page, box, 0, 0, -1, 1, {}); });
    expectRefusedUnchanged(doc, err::BadValue, [&] { doc.resizeShape(page, box, NAN, 0, 1, 1, {}); });
    doc.setFormula(page, box, QStringLiteral("PinY"), QStringLiteral("GUARD(1.5)"), false);
    // Width and Height go in before the guarded pin refuses: all of it is put back.
    expectRefusedUnchanged(doc, err::CellGuarded, [&] { doc.resizeShape(page, box, -1, -0.5, 4, 2, {}); });
    expectRefusedUnchanged(doc, err::BadValue, [&] { doc.setCellValues(page, box, {{CellId::Angle, INFINITY}}, {}); });
}

namespace {
std::vector<Shape> readBack(const Document& from, const QList<int>& ids, const Syntax& syntax)
{
    return FileFormat::shapesFromJson(syntax, FileFormat::shapesToJson(from, from.activePageId(), ids), 1 << 20, 100);
}
} // namespace

// Shapes from another drawing: translated into the document's formula syntax, named and
// numbered for their new page, moved as asked, selected, one undo step.
TEST(AddShapes, ShapesFromAnotherDrawingArriveAsOneUndoStep)
{
    Document from(Syntax::point());
    const int fp = from.activePageId();
    const int a = from.drawRectangle(fp, 1, 1, 3, 2);
    from.setFormula(fp, a, QStringLiteral("Height"), QStringLiteral("ATAN2(Width, 1.5) + 0.5"), false);
    from.setName(fp, a, QStringLiteral("Frame"));
    const int b = from.drawLine(fp, 0, 0, 1, 1);

    Document to(Syntax::comma());
    const int tp = to.activePageId();
    const int existing = to.drawRectangle(tp, 5, 5, 6, 6);
    to.setName(tp, existing, QStringLiteral("Frame"));
    const int steps = to.undoStack()->count();
    const QList<int> ids = to.addShapes(tp, readBack(from, {a, b}, to.syntax()), 0.5, -0.25, QStringLiteral("Paste"));
    ASSERT_EQ(ids.size(), 2);
    EXPECT_EQ(to.undoStack()->count(), steps + 1);
    EXPECT_EQ(to.selection(), ids);
    EXPECT_EQ(to.shape(tp, ids[0]).name, QStringLiteral("Frame.%1").arg(ids[0]));
    EXPECT_EQ(to.shape(tp, ids[1]).name, QStringLiteral("Sheet.%1").arg(ids[1]));
    EXPECT_EQ(to.formula(tp, ids[0], QStringLiteral("Height")), QStringLiteral("ATAN2(Width; 1,5) + 0,5"));
    EXPECT_DOUBLE_EQ(to.resultIU(tp, ids[0], QStringLiteral("Height")),
                     from.resultIU(fp, a, QStringLiteral("Height")));
    EXPECT_DOUBLE_EQ(to.resultIU(tp, ids[0], QStringLiteral("PinX")), 2.5);
    EXPECT_DOUBLE_EQ(to.resultIU(tp, ids[1], QStringLiteral("EndY")), 0.75);   // a line moves by its ends
    to.undoStack()->undo();
    EXPECT_EQ(to.activePage().count(), 1);
}

TEST(AddShapes, LimitsAndGuardsAreKept)
{
    Document doc(Syntax::point());
    const int page = doc.activePageId();
    const int a = doc.drawRectangle(page, 1, 1, 2, 2);
    doc.setFormula(page, a, QStringLiteral("PinX"), QStringLiteral("GUARD(1.5)"), false);
    std::vector<Shape> shapes = readBack(doc, {a}, doc.syntax());

    // A guarded pin cannot be moved: the copy keeps its place (and its guard).
    const QList<int> ids = doc.addShapes(page, shapes, 1, 1, QStringLiteral("Paste"));
    EXPECT_DOUBLE_EQ(doc.resultIU(page, ids[0], QStringLiteral("PinX")), 1.5);
    EXPECT_EQ(doc.formula(page, ids[0], QStringLiteral("PinX")), QStringLiteral("GUARD(1.5)"));

    doc.setShapeLimit(3);
    std::vector<Shape> two = {shapes[0], shapes[0]};
    expectRefusedUnchanged(doc, err::TooManyShapes, [&] { doc.addShapes(page, two, 0, 0, {}); });
    // Shapes made for another formula syntax would mix separators into the drawing.
    std::vector<Shape> comma = readBack(doc, {a}, Syntax::comma());
    expectRefusedUnchanged(doc, err::BadArgument, [&] { doc.addShapes(page, comma, 0, 0, {}); });
    {
        Document::ActingAs as(doc, QStringLiteral(":1.2"));
        doc.beginUndoScope(QStringLiteral("Build"));
    }
    expectRefusedUnchanged(doc, err::Busy, [&] { doc.addShapes(page, shapes, 0, 0, {}); });
}

namespace {
// A box 2 x 1 with its pin at (2, 1.5) and a line from (4, 1) to (5, 3): together they
// fill the box from (1, 1) to (5, 3).
struct TwoShapes {
    Document doc{Syntax::point()};
    int page = doc.activePageId();
    int box = doc.drawRectangle(page, 1, 1, 3, 2);
    int line = doc.drawLine(page, 4, 1, 5, 3);
    double cell(int id, const char* name) const { return doc.resultIU(page, id, QString::fromLatin1(name)); }
};
constexpr double kDeg = std::numbers::pi / 180;
} // namespace

// Several shapes scaled or turned as one: pins and line ends move with the box, 2-D
// shapes take the stretch along their own axes or the turn, one undo step for all.
TEST(GroupGestures, ScaleAndTurnWriteEveryShapeInOneUndoStep)
{
    const struct {
        const char* what;
        double boxAngleDeg;            // the 2-D shape's angle before
        bool turn;                     // else a scale from (1, 1, 4, 2) to `to`
        PageBox to;
        double turnDeg;                // about (3, 2)
        double pinX, pinY, width, height, angleDeg;
        double beginX, beginY, endX, endY;
    } cases[] = {
        {"twice as wide", 0, false, {1, 1, 8, 2}, 0, 3, 1.5, 4, 1, 0, 7, 1, 9, 3},
        {"halved and moved", 0, false, {0, 0, 2, 1}, 0, 0.5, 0.25, 1, 0.5, 0, 1.5, 0, 2, 1},
        {"a quarter-turned box stretches along its height", 90, false, {1, 1, 8, 2}, 0, 3, 1.5, 2, 2, 90,
         7, 1, 9, 3},
        {"a quarter turn", 0, true, {}, 90, 3.5, 1, 2, 1, 90, 4, 3, 2, 4},
        {"a half turn past 180 degrees wraps the angle", 170, true, {}, 180, 4, 2.5, 2, 1, -10, 2, 3, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TwoShapes t;
        if (c.boxAngleDeg != 0)
            t.doc.setResultIU(t.page, t.box, QStringLiteral("Angle"), c.boxAngleDeg * kDeg);
        const QString before = snapshot(t.doc);
        const int steps = t.doc.undoStack()->count();
        if (c.turn)
            t.doc.rotateShapes(t.page, {t.box, t.line}, 3, 2, c.turnDeg * kDeg, QStringLiteral("Rotate"));
        else
            t.doc.scaleShapes(t.page, {t.box, t.line}, {1, 1, 4, 2}, c.to, QStringLiteral("Resize"));
        EXPECT_NEAR(t.cell(t.box, "PinX"), c.pinX, 1e-12);
        EXPECT_NEAR(t.cell(t.box, "PinY"), c.pinY, 1e-12);
        EXPECT_NEAR(t.cell(t.box, "Width"), c.width, 1e-12);
        EXPECT_NEAR(t.cell(t.box, "Height"), c.height, 1e-12);
        EXPECT_NEAR(t.cell(t.box, "Angle"), c.angleDeg * kDeg, 1e-12);
        EXPECT_NEAR(t.cell(t.line, "BeginX"), c.beginX, 1e-12);
        EXPECT_NEAR(t.cell(t.line, "BeginY"), c.beginY, 1e-12);
        EXPECT_NEAR(t.cell(t.line, "EndX"), c.endX, 1e-12);
        EXPECT_NEAR(t.cell(t.line, "EndY"), c.endY, 1e-12);
        ASSERT_EQ(t.doc.undoStack()->count(), steps + 1);
        EXPECT_EQ(t.doc.undoStack()->text(steps), QString::fromLatin1(c.turn ? "Rotate" : "Resize"));
        t.doc.undoStack()->undo();
        EXPECT_EQ(snapshot(t.doc), before);
    }
}

// One shape that refuses stops the gesture for all of them.
TEST(GroupGestures, OneRefusalChangesNoShape)
{
    TwoShapes t;
    const QList<int> both{t.box, t.line};
    const auto scale = [&] { t.doc.scaleShapes(t.page, both, {1, 1, 4, 2}, {1, 1, 8, 2}, {}); };
    const auto turn = [&] { t.doc.rotateShapes(t.page, both, 3, 2, 0.5, {}); };
    expectRefusedUnchanged(t.doc, err::BadValue, [&] { t.doc.scaleShapes(t.page, both, {1, 1, 4, 2}, {1, 1, -8, 2}, {}); });
    expectRefusedUnchanged(t.doc, err::BadValue, [&] { t.doc.rotateShapes(t.page, both, 3, NAN, 0.5, {}); });
    expectRefusedUnchanged(t.doc, err::NoSuchShape, [&] { t.doc.rotateShapes(t.page, {t.box, 999}, 3, 2, 0.5, {}); });
    // The line comes second: the box's new cells are not kept either.
    t.doc.setFormula(t.page, t.line, QStringLiteral("EndY"), QStringLiteral("GUARD(3)"), false);
    expectRefusedUnchanged(t.doc, err::CellGuarded, scale);
    expectRefusedUnchanged(t.doc, err::CellGuarded, turn);
    t.doc.setFormula(t.page, t.line, QStringLiteral("EndY"), QStringLiteral("3"), true);
    {
        Document::ActingAs as(t.doc, QStringLiteral(":1.2"));
        t.doc.beginUndoScope(QStringLiteral("Build"));
    }
    expectRefusedUnchanged(t.doc, err::Busy, scale);
    expectRefusedUnchanged(t.doc, err::Busy, turn);
}

namespace {

// A plain rectangle, one turned by 30 degrees, a line and an ellipse whose pin sits at
// its left edge, their middles apart along both axes.
struct ArrangeFixture {
    Document doc{Syntax::point()};
    int page = doc.activePageId();
    QList<int> ids;

    ArrangeFixture()
    {
        ids << doc.drawRectangle(page, 0, 0, 2, 1);
        ids << doc.drawRectangle(page, 3, 2, 4, 5);
        doc.setResultIU(page, ids.back(), QStringLiteral("Angle"), std::numbers::pi / 6);
        ids << doc.drawLine(page, 8, 5, 6, 7.5);
        ids << doc.drawRectangle(page, 10, 9, 11.5, 10, Geometry::Ellipse);
        doc.setFormula(page, ids.back(), QStringLiteral("LocPinX"), QStringLiteral("0"), false);
    }
    std::vector<PageBox> boxes() const
    {
        std::vector<PageBox> out;
        for (int id : ids)
            out.push_back(boxOnPage(doc.shape(page, id)));
        return out;
    }
};

double right(const PageBox& b) { return b.left + b.width; }
double top(const PageBox& b) { return b.bottom + b.height; }

} // namespace

// Each edge lines up on the box around the selection; shapes only move, each command
// is one undo step named after it.
TEST(Arrange, AlignLinesUpTheBoxesOfTurnedShapesAndLines)
{
    using Get = double (*)(const PageBox&);
    const struct {
        AlignEdge edge;
        const char* text;
        bool vertical;     // the edge is a vertical line: shapes move sideways
        Get at;
    } cases[] = {
        {AlignEdge::Left, "Align Left", true, [](const PageBox& b) { return b.left; }},
        {AlignEdge::Center, "Align Centres", true, [](const PageBox& b) { return b.left + b.width / 2; }},
        {AlignEdge::Right, "Align Right", true, right},
        {AlignEdge::Top, "Align Top", false, top},
        {AlignEdge::Middle, "Align Middles", false, [](const PageBox& b) { return b.bottom + b.height / 2; }},
        {AlignEdge::Bottom, "Align Bottom", false, [](const PageBox& b) { return b.bottom; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ArrangeFixture f;
        const auto before = f.boxes();
        PageBox all{before[0].left, before[0].bottom, 0, 0};
        double r = right(before[0]), t = top(before[0]);
        for (const PageBox& b : before) {
            all.left = std::min(all.left, b.left);
            all.bottom = std::min(all.bottom, b.bottom);
            r = std::max(r, right(b));
            t = std::max(t, top(b));
        }
        all.width = r - all.left;
        all.height = t - all.bottom;
        const double angle = f.doc.resultIU(f.page, f.ids[1], QStringLiteral("Angle"));
        const QString snap = snapshot(f.doc);
        const int steps = f.doc.undoStack()->count();

        // The first shape listed again counts once.
        f.doc.alignShapes(f.page, f.ids + QList<int>{f.ids[0]}, c.edge);
        const auto after = f.boxes();
        for (size_t i = 0; i < after.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_NEAR(c.at(after[i]), c.at(all), 1e-9);
            EXPECT_NEAR(c.vertical ? after[i].bottom : after[i].left, c.vertical ? before[i].bottom : before[i].left, 1e-9);
            EXPECT_NEAR(after[i].width, before[i].width, 1e-9);
            EXPECT_NEAR(after[i].height, before[i].height, 1e-9);
        }
        EXPECT_DOUBLE_EQ(f.doc.resultIU(f.page, f.ids[1], QStringLiteral("Angle")), angle);
        EXPECT_EQ(f.doc.undoStack()->count(), steps + 1);
        EXPECT_EQ(f.doc.undoStack()->undoText(), QLatin1String(c.text));

        // Aligned again: nothing moves, no step.
        f.doc.alignShapes(f.page, f.ids, c.edge);
        EXPECT_EQ(f.doc.undoStack()->count(), steps + 1);
        f.doc.undoStack()->undo();
        EXPECT_EQ(snapshot(f.doc), snap);
    }
}

// Equal gaps between neighbours along the axis; the outer two and the other axis stay.
TEST(Arrange, DistributeLeavesEqualGaps)
{
    for (const DistributeAxis axis : {DistributeAxis::Horizontal, DistributeAxis::Vertical}) {
        const bool h = axis == DistributeAxis::Horizontal;
        SCOPED_TRACE(h ? "horizontal" : "vertical");
        ArrangeFixture f;
        const auto before = f.boxes();
        const QString snap = snapshot(f.doc);
        const int steps = f.doc.undoStack()->count();

        // Listed out of order: the order on the page counts.
        f.doc.distributeShapes(f.page, {f.ids[2], f.ids[0], f.ids[3], f.ids[1]}, axis);
        const auto after = f.boxes();
        const auto lo = [h](const PageBox& b) { return h ? b.left : b.bottom; };
        const auto hi = [h](const PageBox& b) { return h ? right(b) : top(b); };
        const double gap = lo(after[1]) - hi(after[0]);
        EXPECT_NEAR(lo(after[2]) - hi(after[1]), gap, 1e-9);
        EXPECT_NEAR(lo(after[3]) - hi(after[2]), gap, 1e-9);
        for (size_t i : {size_t(0), size_t(3)}) {
            EXPECT_EQ(after[i].left, before[i].left);
            EXPECT_EQ(after[i].bottom, before[i].bottom);
        }
        for (size_t i = 0; i < after.size(); ++i) {
            EXPECT_NEAR(h ? after[i].bottom : after[i].left, h ? before[i].bottom : before[i].left, 1e-9) << i;
            EXPECT_NEAR(after[i].width, before[i].width, 1e-9) << i;
            EXPECT_NEAR(after[i].height, before[i].height, 1e-9) << i;
        }
        EXPECT_EQ(f.doc.undoStack()->count(), steps + 1);
        EXPECT_EQ(f.doc.undoStack()->undoText(), h ? QStringLiteral("Distribute Horizontally")
                                                   : QStringLiteral("Distribute Vertically"));
        f.doc.undoStack()->undo();
        EXPECT_EQ(snapshot(f.doc), snap);
    }
}

// Too few shapes, a missing one, or a guarded pin of a shape that would move: refused,
// nothing moves. A guarded pin that need not move is no obstacle.
TEST(Arrange, RefusalsChangeNothing)
{
    ArrangeFixture f;
    Document& doc = f.doc;
    const int a = f.ids[0], b = f.ids[1], c = f.ids[2], d = f.ids[3];
    expectRefusedUnchanged(doc, err::BadArgument, [&] { doc.alignShapes(f.page, {a}, AlignEdge::Left); });
    expectRefusedUnchanged(doc, err::BadArgument, [&] { doc.alignShapes(f.page, {a, a}, AlignEdge::Left); });
    expectRefusedUnchanged(doc, err::BadArgument, [&] { doc.distributeShapes(f.page, {a, b, b}, DistributeAxis::Vertical); });
    expectRefusedUnchanged(doc, err::NoSuchShape, [&] { doc.alignShapes(f.page, {a, 99}, AlignEdge::Left); });
    expectRefusedUnchanged(doc, err::NoSuchPage, [&] { doc.alignShapes(7, {a, b}, AlignEdge::Left); });

    doc.setFormula(f.page, a, QStringLiteral("PinX"), QStringLiteral("GUARD(1)"), false);
    expectRefusedUnchanged(doc, err::CellGuarded, [&] { doc.alignShapes(f.page, {a, b, c}, AlignEdge::Right); });
    // A guarded line end moves no line.
    doc.setFormula(f.page, c, QStringLiteral("EndY"), QStringLiteral("GUARD(7.5)"), false);
    expectRefusedUnchanged(doc, err::CellGuarded, [&] { doc.alignShapes(f.page, {b, c}, AlignEdge::Bottom); });

    // The guarded shape is the leftmost one: it stays, the others move.
    doc.alignShapes(f.page, {a, b, d}, AlignEdge::Left);
    EXPECT_EQ(doc.formula(f.page, a, QStringLiteral("PinX")), QStringLiteral("GUARD(1)"));
    EXPECT_NEAR(boxOnPage(doc.shape(f.page, d)).left, 0, 1e-9);
}
