// The model's side of editing gestures and of pasting: the cells a resize writes, and
// shapes from outside put on a page.
#include "model/document.h"
#include "model/fileformat.h"
#include "snapshot.h"

#include <gtest/gtest.h>
#include <cmath>
#include <numbers>

using namespace model;

namespace {

template <class F>
void expectRefused(Document& doc, const QString& name, F&& f)
{
    const QString before = snapshot(doc);
    const int steps = doc.undoStack()->count();
    try {
        f();
        ADD_FAILURE() << "no error, expected " << name.toStdString();
    } catch (const Error& e) {
        EXPECT_EQ(e.name(), name) << e.message().toStdString();
    }
    EXPECT_EQ(snapshot(doc), before);
    EXPECT_EQ(doc.undoStack()->count(), steps);
}

} // namespace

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
    expectRefused(doc, err::BadArgument, [&] { doc.resizeShape(page, line, 0, 0, 1, 1, {}); });
    expectRefused(doc, err::BadValue, [&] { doc.resizeShape(page, box, 0, 0, -1, 1, {}); });
    expectRefused(doc, err::BadValue, [&] { doc.resizeShape(page, box, NAN, 0, 1, 1, {}); });
    doc.setFormula(page, box, QStringLiteral("PinY"), QStringLiteral("GUARD(1.5)"), false);
    // Width and Height go in before the guarded pin refuses: all of it is put back.
    expectRefused(doc, err::CellGuarded, [&] { doc.resizeShape(page, box, -1, -0.5, 4, 2, {}); });
    expectRefused(doc, err::BadValue, [&] { doc.setCellValues(page, box, {{CellId::Angle, INFINITY}}, {}); });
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
    expectRefused(doc, err::TooManyShapes, [&] { doc.addShapes(page, two, 0, 0, {}); });
    // Shapes made for another formula syntax would mix separators into the drawing.
    std::vector<Shape> comma = readBack(doc, {a}, Syntax::comma());
    expectRefused(doc, err::BadArgument, [&] { doc.addShapes(page, comma, 0, 0, {}); });
    {
        Document::ActingAs as(doc, QStringLiteral(":1.2"));
        doc.beginUndoScope(QStringLiteral("Build"));
    }
    expectRefused(doc, err::Busy, [&] { doc.addShapes(page, shapes, 0, 0, {}); });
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
    expectRefused(t.doc, err::BadValue, [&] { t.doc.scaleShapes(t.page, both, {1, 1, 4, 2}, {1, 1, -8, 2}, {}); });
    expectRefused(t.doc, err::BadValue, [&] { t.doc.rotateShapes(t.page, both, 3, NAN, 0.5, {}); });
    expectRefused(t.doc, err::NoSuchShape, [&] { t.doc.rotateShapes(t.page, {t.box, 999}, 3, 2, 0.5, {}); });
    // The line comes second: the box's new cells are not kept either.
    t.doc.setFormula(t.page, t.line, QStringLiteral("EndY"), QStringLiteral("GUARD(3)"), false);
    expectRefused(t.doc, err::CellGuarded, scale);
    expectRefused(t.doc, err::CellGuarded, turn);
    t.doc.setFormula(t.page, t.line, QStringLiteral("EndY"), QStringLiteral("3"), true);
    {
        Document::ActingAs as(t.doc, QStringLiteral(":1.2"));
        t.doc.beginUndoScope(QStringLiteral("Build"));
    }
    expectRefused(t.doc, err::Busy, scale);
    expectRefused(t.doc, err::Busy, turn);
}
