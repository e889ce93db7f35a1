/*
 * Tests Document, the undoable model of pages and shapes, through its direct methods. It covers
 * drawing, cell formulas and values, guards, names and IDs, selection, styles, pages, undo scopes,
 * the shape limit and the saved state. expectRefused runs a call that must throw and uses snapshot
 * to check that content and the undo step count stayed the same, while Signals records the change
 * signals a call emits. Shape IDs count up per page and page IDs per document, and neither is
 * reused after delete or undo. Document::ActingAs sets which client later calls come from, and an
 * open undo scope belongs to the client that opened it.
 */
#include "model/document.h"
#include "snapshot.h"

#include <gtest/gtest.h>
#include <functional>
#include <cmath>
#include <numbers>
#include <QElapsedTimer>
#include <functional>
#include <limits>

using namespace model;

namespace {

// Tolerance for values computed through formulas, whose last bits can differ from the literal.
constexpr double kEps = 1e-12;

// Runs `f`, expects Error `name`, and checks that nothing changed.
template <class F>
Error expectRefused(Document& doc, const QString& name, F&& f)
{
    // Both are taken before f runs, so the catch can show the refusal left no half-done change and
    // pushed no step.
    const QString before = snapshot(doc);
    const int steps = doc.undoStack()->count();
    try {
        f();
    } catch (const Error& e) {
        EXPECT_EQ(e.name(), name) << e.message().toStdString();
        EXPECT_EQ(snapshot(doc), before);
        EXPECT_EQ(doc.undoStack()->count(), steps);
        return e;
    }
    // Reached only when f returned normally.
    ADD_FAILURE() << "no error, expected " << name.toStdString();
    return Error({}, {});
}

// Counts every change signal of a document.
struct Signals {
    // Every connection uses context as its receiver, so Qt drops them all when this Signals is
    // destroyed, and a counter made later in the same test starts from nothing.
    explicit Signals(Document& doc)
    {
        QObject::connect(&doc, &Document::shapeAdded, &context, [this](int, int id) { added.append(id); });
        QObject::connect(&doc, &Document::shapeChanged, &context, [this](int, int id) { changed.append(id); });
        QObject::connect(&doc, &Document::shapeRemoved, &context, [this](int, int id) { removed.append(id); });
        QObject::connect(&doc, &Document::selectionChanged, &context, [this] { ++selection; });
        QObject::connect(&doc, &Document::activePageChanged, &context, [this](int) { ++activePage; });
        QObject::connect(&doc, &Document::pagesChanged, &context, [this] { ++pages; });
    }
    QObject context; // disconnects when the counter goes
    // Shape IDs in the order the signals came; each signal's page argument is dropped.
    QList<int> added, changed, removed;
    int selection = 0, activePage = 0, pages = 0;
};

TEST(Document, NewRectangleDefaults)
{
    Document doc(Syntax::point());
    const int p = doc.activePageId();
    // Corners (3, 4) and (1, 1) give x from 1 to 3 and y from 1 to 4: pin (2, 2.5), width 2,
    // height 3, local pin (1, 1.5).
    const int id = doc.drawRectangle(p, 3, 4, 1, 1); // corners in any order
    const Shape& s = doc.shape(p, id);
    EXPECT_EQ(s.name, QStringLiteral("Sheet.1"));
    EXPECT_FALSE(s.oneD);
    // Margins of 4 pt and a character size of 12 pt are held in inches, as 4/72 and 12/72.
    const struct { CellId cell; double value; } expected[] = {
        {CellId::PinX, 2}, {CellId::PinY, 2.5}, {CellId::Width, 2}, {CellId::Height, 3},
        {CellId::LocPinX, 1}, {CellId::LocPinY, 1.5}, {CellId::Angle, 0},
        {CellId::LeftMargin, 4.0 / 72}, {CellId::RightMargin, 4.0 / 72}, {CellId::TopMargin, 4.0 / 72},
        {CellId::BottomMargin, 4.0 / 72}, {CellId::ParaHorzAlign, 1}, {CellId::VerticalAlign, 1},
        {CellId::CharSize, 12.0 / 72}, {CellId::LineWeight, 0.01},
    };
    for (const auto& e : expected)
        EXPECT_NEAR(s.value(e.cell), e.value, kEps) << cellName(e.cell).toStdString();
    // A new shape becomes the only selected shape.
    EXPECT_EQ(doc.selection(), QList<int>{id});

    // The local pin follows the size.
    doc.setResultIU(p, id, QStringLiteral("Width"), 5);
    // A width of 5 makes LocPinX 5 × 0.5 = 2.5.
    EXPECT_NEAR(doc.resultIU(p, id, QStringLiteral("LocPinX")), 2.5, kEps);
}

TEST(Document, FormulasFollowReferencesInBothSyntaxes)
{
    for (const Syntax& syntax : {Syntax::point(), Syntax::comma()}) {
        SCOPED_TRACE(QString(syntax.decimal).toStdString());
        Document doc(syntax);
        const int p = doc.activePageId();
        const int id = doc.drawRectangle(p, 0, 0, 1, 1);
        // Rewrites a point-syntax literal with the syntax's own decimal separator, so one set of
        // literals serves both syntaxes.
        const auto dec = [&](const char* text) { return QString::fromLatin1(text).replace('.', syntax.decimal); };

        // A letter box: width from the character size, and the local pin from the width.
        doc.setFormula(p, id, QStringLiteral("Width"), QStringLiteral("GUARD(Char.Size)"), false);
        doc.setFormula(p, id, QStringLiteral("Char.Size"), dec("0.5 in"), false);
        EXPECT_NEAR(doc.resultIU(p, id, QStringLiteral("Width")), 0.5, kEps);
        EXPECT_NEAR(doc.resultIU(p, id, QStringLiteral("LocPinX")), 0.25, kEps);
        // A value written as a value is stored as its number text in the local syntax, "0.125" or
        // "0,125", and LocPinX becomes 0.0625.
        doc.setResultIU(p, id, QStringLiteral("Char.Size"), 0.125);
        EXPECT_EQ(doc.formula(p, id, QStringLiteral("Char.Size")), dec("0.125"));
        EXPECT_NEAR(doc.resultIU(p, id, QStringLiteral("LocPinX")), 0.0625, kEps);

        // A cell may read one that comes later in the cell list (PinX <- LocPinX <- Width).
        doc.setFormula(p, id, QStringLiteral("PinX"), QStringLiteral("LocPinX+1"), false);
        doc.setResultIU(p, id, QStringLiteral("Char.Size"), 1);
        // Char.Size 1 gives Width 1, then LocPinX 0.5, then PinX 1.5, even though PinX comes
        // before LocPinX in the cell list.
        EXPECT_NEAR(doc.resultIU(p, id, QStringLiteral("PinX")), 1.5, kEps);
        doc.setResultIU(p, id, QStringLiteral("Char.Size"), 0.125);
        // 0.0625 + 1.
        EXPECT_NEAR(doc.resultIU(p, id, QStringLiteral("PinX")), 1.0625, kEps);

        // A chain three deep, then a cycle through it is refused and changes nothing.
        doc.setFormula(p, id, QStringLiteral("Height"), dec("Width*2+1.5 mm"), false);
        // Width 0.125 doubled is 0.25, plus 1.5 mm, which is 1.5/25.4 in.
        EXPECT_NEAR(doc.resultIU(p, id, QStringLiteral("Height")), 0.25 + 1.5 / 25.4, kEps);
        // Char.Size → Height → Width → Char.Size would close a loop.
        Error e = expectRefused(doc, err::CircularReference, [&] {
            doc.setFormula(p, id, QStringLiteral("Char.Size"), QStringLiteral("1+Height"), false);
        });
        EXPECT_TRUE(e.message().contains(QStringLiteral("Char.Size"))) << e.message().toStdString();
        // Positions count from 1: in "1+Height", the reference starts at character 3.
        EXPECT_TRUE(e.message().endsWith(QStringLiteral("position 3"))) << e.message().toStdString();
        expectRefused(doc, err::CircularReference, [&] {
            doc.setFormula(p, id, QStringLiteral("PinX"), QStringLiteral("PinX+1"), false);
        });

        e = expectRefused(doc, err::BadFormula, [&] {
            doc.setFormula(p, id, QStringLiteral("PinY"), dec("1.5+"), false);
        });
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("cell PinY"))) << e.message().toStdString();
        // "1.5+" has four characters, so the missing operand is reported at position 5, just past
        // the end.
        EXPECT_TRUE(e.message().endsWith(QStringLiteral("position 5"))) << e.message().toStdString();

        // Non-finite results, directly or in a dependent cell.
        expectRefused(doc, err::BadValue, [&] { doc.setFormula(p, id, QStringLiteral("PinY"), QStringLiteral("1/0"), false); });
        expectRefused(doc, err::BadValue, [&] { doc.setFormula(p, id, QStringLiteral("PinY"), QStringLiteral("SQRT(-1)"), false); });
        // Angle now divides by Char.Size, so setting Char.Size to 0 fails in this dependent cell,
        // not in the cell written.
        doc.setFormula(p, id, QStringLiteral("Angle"), QStringLiteral("1/Char.Size"), false);
        expectRefused(doc, err::BadValue, [&] { doc.setResultIU(p, id, QStringLiteral("Char.Size"), 0); });
        expectRefused(doc, err::BadValue, [&] { doc.setResultIU(p, id, QStringLiteral("PinX"), std::nan("")); });
        expectRefused(doc, err::BadValue, [&] { doc.setResultIU(p, id, QStringLiteral("PinX"), INFINITY); });
        // A misspelt cell name gives NoSuchCell.
        expectRefused(doc, err::NoSuchCell, [&] { doc.setFormula(p, id, QStringLiteral("Widht"), QStringLiteral("1"), false); });
        expectRefused(doc, err::NoSuchShape, [&] { doc.setResultIU(p, id + 1, QStringLiteral("PinX"), 1); });
        expectRefused(doc, err::NoSuchPage, [&] { doc.setResultIU(p + 7, id, QStringLiteral("PinX"), 1); });
    }
}

// Values the canvas cannot draw (sizes in points would overflow) are refused like NaN,
// however they arrive; the bound itself is accepted.
TEST(Document, ValuesBeyondTheDrawableRangeAreRefused)
{
    Document doc(Syntax::point());
    const int p = doc.activePageId();
    const int box = doc.drawRectangle(p, 0, 0, 1, 1);
    const int line = doc.drawLine(p, 0, 0, 1, 1);
    // Char.Size times a million makes LineWeight the dependent cell that goes past the bound when
    // Char.Size is set to 1e7 below.
    doc.setFormula(p, box, QStringLiteral("LineWeight"), QStringLiteral("Char.Size*1E+6"), false);
    // The bound itself; "1E+12" below reads back equal to it.
    const double max = kMaxCellValue;

    // Each row reaches past the bound by another path: a value, a formula constant, a formula
    // result, a dependent cell, a new shape's corner or width, a line's length, and a move. The
    // width row keeps both corners inside the bound while the width, 1.5 times the bound, goes
    // past it.
    const struct {
        const char* name;
        std::function<void()> call;
    } refused[] = {
        {"value 1e308", [&] { doc.setResultIU(p, box, QStringLiteral("Width"), 1e308); }},
        {"value just past the bound", [&] { doc.setResultIU(p, box, QStringLiteral("PinX"), -std::nextafter(max, 2 * max)); }},
        {"formula constant", [&] { doc.setFormula(p, box, QStringLiteral("Height"), QStringLiteral("1E+13"), false); }},
        {"formula result", [&] { doc.setFormula(p, box, QStringLiteral("Angle"), QStringLiteral("10^300"), false); }},
        {"dependent result", [&] { doc.setResultIU(p, box, QStringLiteral("Char.Size"), 1e7); }},
        {"rectangle corner", [&] { doc.drawRectangle(p, -1e300, 0, 1, 1); }},
        {"rectangle width", [&] { doc.drawRectangle(p, -0.75 * max, 0, 0.75 * max, 1); }},
        {"line end", [&] { doc.drawLine(p, 0, 0, 1e13, 1); }},
        {"line length", [&] { doc.setResultIU(p, line, QStringLiteral("Width"), 1e200); }},
        {"move", [&] { doc.moveShapes(p, {box, line}, 1e300, 0); }},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        const Error e = expectRefused(doc, err::BadValue, c.call);
        EXPECT_TRUE(e.message().contains(QLatin1String("beyond"))) << e.message().toStdString();
    }

    // The bound itself is accepted, both as a width and as a negative pin.
    doc.setResultIU(p, box, QStringLiteral("Width"), max);
    doc.setResultIU(p, box, QStringLiteral("PinX"), -max);
    doc.setFormula(p, box, QStringLiteral("Height"), QStringLiteral("1E+12"), false);
    // Halving is exact, so LocPinX equals max / 2 with no tolerance.
    EXPECT_EQ(doc.resultIU(p, box, QStringLiteral("LocPinX")), max / 2);
    EXPECT_EQ(doc.resultIU(p, box, QStringLiteral("Height")), max);
}

TEST(Document, GuardedCells)
{
    Document doc(Syntax::point());
    const int p = doc.activePageId();
    const int id = doc.drawRectangle(p, 0, 0, 1, 1);
    // A formula that is a single GUARD call marks the cell guarded.
    doc.setFormula(p, id, QStringLiteral("Width"), QStringLiteral("GUARD(2 in)"), false);
    EXPECT_TRUE(doc.shape(p, id).cell(CellId::Width).guarded);

    Error e = expectRefused(doc, err::CellGuarded, [&] {
        doc.setFormula(p, id, QStringLiteral("Width"), QStringLiteral("3"), false);
    });
    EXPECT_EQ(e.message(), QStringLiteral("cell Width is guarded"));
    // Writing a value is refused the same way as writing a formula.
    expectRefused(doc, err::CellGuarded, [&] { doc.setResultIU(p, id, QStringLiteral("Width"), 3); });
    // Guarded or not, a malformed forced write is still refused.
    expectRefused(doc, err::BadFormula, [&] { doc.setFormula(p, id, QStringLiteral("Width"), QStringLiteral("3+"), true); });

    // A forced write replaces the formula and clears the guard; LocPinX follows the new width, 3 ×
    // 0.5.
    doc.setFormula(p, id, QStringLiteral("Width"), QStringLiteral("3"), true);
    EXPECT_FALSE(doc.shape(p, id).cell(CellId::Width).guarded);
    EXPECT_NEAR(doc.resultIU(p, id, QStringLiteral("LocPinX")), 1.5, kEps);
    doc.setResultIU(p, id, QStringLiteral("Width"), 4); // no longer guarded
    EXPECT_EQ(doc.formula(p, id, QStringLiteral("Width")), QStringLiteral("4"));

    // A guard inside an expression does not guard the cell.
    doc.setFormula(p, id, QStringLiteral("Height"), QStringLiteral("GUARD(1)+1"), false);
    doc.setResultIU(p, id, QStringLiteral("Height"), 5);
    EXPECT_EQ(doc.resultIU(p, id, QStringLiteral("Height")), 5);
}

TEST(Document, LineKeepsDerivedCells)
{
    // Comma syntax: decimals are written "2,5", and ATAN2 separates its arguments with ';'.
    Document doc(Syntax::comma());
    const int p = doc.activePageId();
    // From (1, 1) to (4, 5): pin (2.5, 3), length 5.
    const int id = doc.drawLine(p, 1, 1, 4, 5);
    const auto v = [&](const char* cell) { return doc.resultIU(p, id, QString::fromLatin1(cell)); };
    // Works out every derived cell from the four end values.
    const auto check = [&](double bx, double by, double ex, double ey) {
        EXPECT_NEAR(v("BeginX"), bx, 1e-9); EXPECT_NEAR(v("BeginY"), by, 1e-9);
        EXPECT_NEAR(v("EndX"), ex, 1e-9); EXPECT_NEAR(v("EndY"), ey, 1e-9);
        EXPECT_NEAR(v("PinX"), (bx + ex) / 2, 1e-9); EXPECT_NEAR(v("PinY"), (by + ey) / 2, 1e-9);
        EXPECT_NEAR(v("Width"), std::hypot(ex - bx, ey - by), 1e-9);
        EXPECT_NEAR(v("Angle"), std::atan2(ey - by, ex - bx), 1e-9);
        EXPECT_NEAR(v("LocPinX"), std::hypot(ex - bx, ey - by) / 2, 1e-9);
    };
    EXPECT_TRUE(doc.shape(p, id).oneD);
    EXPECT_EQ(doc.selection(), QList<int>{id});
    check(1, 1, 4, 5);

    doc.setResultIU(p, id, QStringLiteral("EndX"), -2);
    check(1, 1, -2, 5);
    // BeginY now follows EndY: 5 − 2.5 = 2.5.
    doc.setFormula(p, id, QStringLiteral("BeginY"), QStringLiteral("EndY-2,5"), false);
    check(1, 2.5, -2, 5);
    // 7 − 2.5 = 4.5.
    doc.setResultIU(p, id, QStringLiteral("EndY"), 7); // the begin point follows its formula
    check(1, 4.5, -2, 7);
    doc.setFormula(p, id, QStringLiteral("BeginY"), QStringLiteral("1"), false);
    check(1, 1, -2, 7);

    // Writing the pin moves both ends; length and direction stay.
    doc.setResultIU(p, id, QStringLiteral("PinX"), 0.5);
    // The pin moved from x −0.5 to 0.5, so both ends shift by 1.
    check(2, 1, -1, 7);
    doc.setFormula(p, id, QStringLiteral("PinY"), QStringLiteral("10 in"), false);
    // PinY goes from 4 to 10, so both ends shift by 6.
    check(2, 7, -1, 13);
    // Width and Angle turn and stretch the line about its pin.
    doc.setResultIU(p, id, QStringLiteral("Width"), 2);
    check(0.5 + std::cos(std::atan2(6, -3)) * -1, 10 + std::sin(std::atan2(6, -3)) * -1,
          0.5 + std::cos(std::atan2(6, -3)), 10 + std::sin(std::atan2(6, -3)));
    doc.setFormula(p, id, QStringLiteral("Angle"), QStringLiteral("90 deg"), false);
    // Turned to 90° about the pin, keeping length 2.
    check(0.5, 9, 0.5, 11);
    // Angle was applied through the ends, so its formula stays the derived one.
    EXPECT_EQ(doc.formula(p, id, QStringLiteral("Angle")), QStringLiteral("ATAN2(EndY-BeginY;EndX-BeginX)"));

    // PinX derives from BeginX, so this would loop.
    expectRefused(doc, err::CircularReference, [&] {
        doc.setFormula(p, id, QStringLiteral("BeginX"), QStringLiteral("PinX-1"), false);
    });
    doc.setFormula(p, id, QStringLiteral("EndX"), QStringLiteral("GUARD(3)"), false);
    // Writing the pin would move the guarded EndX, so it is refused.
    expectRefused(doc, err::CellGuarded, [&] { doc.setResultIU(p, id, QStringLiteral("PinX"), 9); });
}

TEST(Document, MoveShapesIsOneStep)
{
    Document doc(Syntax::point());
    const int p = doc.activePageId();
    const int box = doc.drawRectangle(p, 0, 0, 2, 2);
    const int line = doc.drawLine(p, 0, 0, 3, 4);
    const int steps = doc.undoStack()->count();
    // The box pin goes from (1, 1) to (2, −1). The line's ends (0, 0) and (3, 4) go to (1, −2) and
    // (4, 2), keeping length 5.
    doc.moveShapes(p, {box, line, box}, 1, -2); // listed twice, moved once
    EXPECT_EQ(doc.undoStack()->count(), steps + 1);
    EXPECT_NEAR(doc.resultIU(p, box, QStringLiteral("PinX")), 2, kEps);
    EXPECT_NEAR(doc.resultIU(p, box, QStringLiteral("PinY")), -1, kEps);
    EXPECT_NEAR(doc.resultIU(p, line, QStringLiteral("BeginX")), 1, kEps);
    EXPECT_NEAR(doc.resultIU(p, line, QStringLiteral("EndY")), 2, kEps);
    EXPECT_NEAR(doc.resultIU(p, line, QStringLiteral("PinY")), 0, kEps);
    EXPECT_NEAR(doc.resultIU(p, line, QStringLiteral("Width")), 5, kEps);

    // One guarded pin stops the whole move.
    doc.setFormula(p, box, QStringLiteral("PinX"), QStringLiteral("GUARD(2)"), false);
    // The guarded box comes second in the list, yet the line does not move either.
    expectRefused(doc, err::CellGuarded, [&] { doc.moveShapes(p, {line, box}, 1, 1); });
    expectRefused(doc, err::NoSuchShape, [&] { doc.moveShapes(p, {line, 99}, 1, 1); });
    expectRefused(doc, err::BadValue, [&] { doc.moveShapes(p, {line}, NAN, 1); });
    doc.undoStack()->undo(); // the guard
    doc.undoStack()->undo(); // the move
    // Both shapes are back where they started.
    EXPECT_NEAR(doc.resultIU(p, box, QStringLiteral("PinX")), 1, kEps);
    EXPECT_NEAR(doc.resultIU(p, line, QStringLiteral("EndX")), 3, kEps);
}

TEST(Document, IdsNeverReusedAndNamesUnique)
{
    Document doc(Syntax::point());
    const int p = doc.activePageId();
    const int a = doc.drawRectangle(p, 0, 0, 1, 1);
    const int b = doc.drawRectangle(p, 0, 0, 1, 1);
    const int c = doc.drawRectangle(p, 0, 0, 1, 1);
    // Shape IDs on a page start at 1.
    EXPECT_EQ((QList<int>{a, b, c}), (QList<int>{1, 2, 3}));

    doc.deleteShape(p, c);
    const int d = doc.drawRectangle(p, 0, 0, 1, 1);
    // Deleting 3 does not free it: the next shape is 4, named Sheet.4.
    EXPECT_EQ(d, 4);
    EXPECT_EQ(doc.shape(p, d).name, QStringLiteral("Sheet.4"));

    // Undo of a delete brings back ID and name; undo of a creation frees no ID.
    doc.deleteShape(p, b);
    doc.undoStack()->undo();
    EXPECT_EQ(doc.shape(p, b).name, QStringLiteral("Sheet.2"));
    EXPECT_EQ(doc.shapeByName(p, QStringLiteral("Sheet.2")).id, b);
    doc.undoStack()->undo(); // the creation of d
    EXPECT_THROW(doc.shape(p, d), Error);
    // ID 4 stays used, so the next is 5.
    EXPECT_EQ(doc.drawRectangle(p, 0, 0, 1, 1), 5);

    // Names: refused when taken, free again after a rename, a default name never collides.
    doc.setName(p, a, QStringLiteral("Box"));
    // A name held by another shape is refused, and so is a blank one.
    expectRefused(doc, err::BadArgument, [&] { doc.setName(p, b, QStringLiteral("Box")); });
    expectRefused(doc, err::BadArgument, [&] { doc.setName(p, b, QStringLiteral(" ")); });
    EXPECT_EQ(doc.shapeByName(p, QStringLiteral("Box")).id, a);
    // Renaming frees the old name.
    EXPECT_THROW(doc.shapeByName(p, QStringLiteral("Sheet.1")), Error);
    // Sheet.6 is the default name the next shape would get.
    doc.setName(p, b, QStringLiteral("Sheet.6"));
    const int e = doc.drawRectangle(p, 0, 0, 1, 1);
    EXPECT_EQ(e, 6);
    // The new shape 6 still gets a distinct name, and lookup by that name finds it.
    EXPECT_NE(doc.shape(p, e).name, QStringLiteral("Sheet.6"));
    EXPECT_EQ(doc.shapeByName(p, doc.shape(p, e).name).id, e);
    doc.undoStack()->undo(); // creation of e
    doc.undoStack()->undo(); // rename of b
    EXPECT_EQ(doc.shapeByName(p, QStringLiteral("Sheet.2")).id, b);
    EXPECT_THROW(doc.shapeByName(p, QStringLiteral("Sheet.6")), Error);
    // Undoing the creation of 6 does not give its ID back.
    EXPECT_EQ(doc.page(p).nextId(), 7);
}

TEST(Document, DuplicateIsAFullCopyAndTheOnlySelection)
{
    Document doc(Syntax::point());
    const int p = doc.activePageId();
    const int line = doc.drawLine(p, 0, 0, 2, 1);
    // The line is 1 and the ellipse is 2.
    const int box = doc.drawRectangle(p, 1, 1, 2, 3, Geometry::Ellipse);
    // 12/72 × 3 gives a width of 0.5.
    doc.setFormula(p, box, QStringLiteral("Width"), QStringLiteral("GUARD(Char.Size*3)"), false);
    doc.setText(p, box, QStringLiteral("Ω text"));
    doc.setFillStyle(p, box, QStringLiteral("None"));
    doc.setName(p, box, QStringLiteral("Box"));
    // true adds to the selection, after box.
    doc.select(line, true);
    ASSERT_EQ(doc.selection(), (QList<int>{box, line}));

    for (int original : {box, line}) {
        // A fresh counter for each duplicate, so the counts cover that one call.
        Signals sig(doc);
        const int copy = doc.duplicate(p, original);
        // Copies, so id and name can be overwritten to compare everything else.
        Shape a = doc.shape(p, original), b = doc.shape(p, copy);
        EXPECT_NE(b.id, a.id);
        EXPECT_NE(b.name, a.name);
        EXPECT_EQ(doc.shapeByName(p, b.name).id, copy);
        b.id = a.id;
        b.name = a.name;
        // Every cell: formula, value and guard.
        for (int c = 0; c < kCellCount; ++c) {
            const Cell ac = a.cell(CellId(c)), bc = b.cell(CellId(c));
            EXPECT_EQ(bc.formula, ac.formula);
            EXPECT_EQ(bc.value, ac.value);
            EXPECT_EQ(bc.guarded, ac.guarded);
        }
        EXPECT_EQ(b.text, a.text);
        EXPECT_EQ(b.fillStyle, a.fillStyle);
        EXPECT_EQ(b.lineStyle, a.lineStyle);
        EXPECT_EQ(b.geometry, a.geometry);
        EXPECT_EQ(b.oneD, a.oneD);
        EXPECT_EQ(doc.selection(), QList<int>{copy});
        EXPECT_EQ(sig.added, QList<int>{copy});
        EXPECT_EQ(sig.selection, 1);
    }
    EXPECT_TRUE(doc.shapeByName(p, QStringLiteral("Box")).id == box);
    // The copy of "Box" is "Box.3" and the copy of "Sheet.1" is "Sheet.4"; each name ends in the
    // copy's ID.
    EXPECT_EQ(doc.shape(p, 3).name, QStringLiteral("Box.3"));
    EXPECT_EQ(doc.shape(p, 4).name, QStringLiteral("Sheet.4"));

    // The copy follows its own cells: it is not linked to the original.
    doc.setResultIU(p, 3, QStringLiteral("Char.Size"), 1);
    // The copy's width follows its own Char.Size: 1 × 3 = 3, while the original stays at 0.5.
    EXPECT_NEAR(doc.resultIU(p, 3, QStringLiteral("Width")), 3, kEps);
    EXPECT_NEAR(doc.resultIU(p, box, QStringLiteral("Width")), 0.5, kEps);

    // On another page: a copy there, the window's selection stays.
    const int other = doc.addPage(QStringLiteral("Other"));
    const int there = doc.drawRectangle(other, 0, 0, 1, 1);
    const QList<int> selection = doc.selection();
    // Duplicating on a page that is not active leaves the selection alone.
    doc.duplicate(other, there);
    EXPECT_EQ(doc.selection(), selection);
    EXPECT_EQ(doc.page(other).count(), 2);
}

// A shape's text is bounded in UTF-8 bytes, whatever its characters take.
TEST(Document, TextIsBoundedInBytes)
{
    Document doc(Syntax::point());
    const int p = doc.activePageId();
    const int id = doc.drawRectangle(p, 0, 0, 1, 1);
    const QString emoji = QString::fromUtf8("\xF0\x9F\x99\x82");   // a surrogate pair, 4 bytes
    // Each row sits at kMaxTextBytes or just past it, measured in UTF-8 bytes: 1-byte ASCII,
    // 2-byte letters, 3-byte signs whose UTF-16 length is a third of their byte count, and 4-byte
    // surrogate pairs.
    const struct {
        const char* what;
        QString text;
        bool fits;
    } cases[] = {
        {"ASCII at the bound", QString(kMaxTextBytes, QLatin1Char('a')), true},
        {"ASCII a byte over", QString(kMaxTextBytes + 1, QLatin1Char('a')), false},
        {"2-byte letters at the bound", QString(kMaxTextBytes / 2, QChar(0x0416)), true},
        {"2-byte letters and a byte over", QString(kMaxTextBytes / 2, QChar(0x0416)) + QLatin1Char('a'), false},
        {"3-byte signs over, fewer units than bytes", QString(kMaxTextBytes / 3 + 1, QChar(0x20AC)), false},
        {"pairs at the bound", emoji.repeated(kMaxTextBytes / 4), true},
        {"pairs over", emoji.repeated(kMaxTextBytes / 4) + QLatin1Char('a'), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // textTooLong is checked on its own as well as through setText.
        EXPECT_EQ(textTooLong(c.text), !c.fits);
        if (c.fits) {
            doc.setText(p, id, c.text);
            EXPECT_EQ(doc.shape(p, id).text, c.text);
            // Cleared so the next row starts from an empty text.
            doc.setText(p, id, QString());
        } else {
            const Error e = expectRefused(doc, err::BadValue, [&] { doc.setText(p, id, c.text); });
            // The refusal reports the text's byte count.
            EXPECT_TRUE(e.message().contains(QString::number(c.text.toUtf8().size()))) << e.message().toStdString();
        }
    }
}

TEST(Document, Selection)
{
    Document doc(Syntax::point());
    const int p = doc.activePageId();
    const int a = doc.drawRectangle(p, 0, 0, 1, 1);
    const int b = doc.drawRectangle(p, 0, 0, 1, 1);
    const int c = doc.drawRectangle(p, 0, 0, 1, 1);
    Signals sig(doc);

    // false replaces the selection, true adds to it.
    doc.select(a, false);
    doc.select(b, true);
    doc.select(a, true); // already selected: no change
    doc.select(c, true);
    EXPECT_EQ(doc.selection(), (QList<int>{a, b, c}));
    // Three changes: a, b and c. Selecting a again emitted nothing.
    EXPECT_EQ(sig.selection, 3);

    doc.setSelection({c, a, c});
    // Repeats are dropped, and the first occurrence keeps its place.
    EXPECT_EQ(doc.selection(), (QList<int>{c, a}));
    doc.setSelection({c, a});
    // The same list again emits no signal.
    EXPECT_EQ(sig.selection, 4);
    // A single missing ID refuses the whole list.
    expectRefused(doc, err::NoSuchShape, [&] { doc.setSelection({a, 99}); });
    expectRefused(doc, err::NoSuchShape, [&] { doc.select(99, true); });

    doc.deleteShape(p, c); // the primary goes: the next one takes its place
    EXPECT_EQ(doc.selection(), QList<int>{a});
    EXPECT_EQ(sig.selection, 5);
    doc.deleteShape(p, b); // not selected: no selection signal
    EXPECT_EQ(sig.selection, 5);
    // The undo restores b without selecting it.
    doc.undoStack()->undo(); // b is back, still not selected
    EXPECT_EQ(doc.selection(), QList<int>{a});

    // Another page's shapes cannot be selected; switching the page clears the selection.
    const int q = doc.addPage();
    doc.drawRectangle(q, 0, 0, 1, 1);
    doc.drawRectangle(q, 0, 0, 1, 1);
    const int onQ = doc.drawRectangle(q, 0, 0, 1, 1); // an ID page p does not have
    EXPECT_EQ(doc.selection(), QList<int>{a});
    // ID 3 exists only on q, since c was deleted from p, so it cannot be selected on the active
    // page.
    expectRefused(doc, err::NoSuchShape, [&] { doc.select(onQ, true); });
    doc.setActivePage(q);
    EXPECT_TRUE(doc.selection().isEmpty());
    EXPECT_EQ(sig.selection, 6);
    EXPECT_EQ(sig.activePage, 1);
    // Setting the active page to itself and clearing an empty selection emit nothing.
    doc.setActivePage(q);
    doc.deselectAll();
    EXPECT_EQ(sig.selection, 6);
    EXPECT_EQ(sig.activePage, 1);
    doc.select(onQ, false);
    EXPECT_EQ(doc.selection(), QList<int>{onQ});
}

TEST(Document, Styles)
{
    Document doc(Syntax::point());
    const int p = doc.activePageId();
    const int id = doc.drawRectangle(p, 0, 0, 1, 1);
    // A new rectangle's default styles draw both line and fill.
    EXPECT_TRUE(styleHasLine(doc.shape(p, id).lineStyle));
    EXPECT_TRUE(styleHasFill(doc.shape(p, id).fillStyle));

    doc.setFormula(p, id, QStringLiteral("TopMargin"), QStringLiteral("GUARD(2 pt)"), false);
    // With Text Only, the unguarded margins become 0 and there is neither line nor fill.
    doc.setLineStyle(p, id, QStringLiteral("Text Only"));
    doc.setFillStyle(p, id, QStringLiteral("Text Only"));
    const Shape& s = doc.shape(p, id);
    EXPECT_FALSE(styleHasLine(s.lineStyle));
    EXPECT_FALSE(styleHasFill(s.fillStyle));
    EXPECT_EQ(s.value(CellId::LeftMargin), 0);
    EXPECT_EQ(s.value(CellId::RightMargin), 0);
    EXPECT_EQ(s.value(CellId::BottomMargin), 0);
    EXPECT_NEAR(s.value(CellId::TopMargin), 2.0 / 72, kEps); // guarded margin kept

    doc.setFillStyle(p, id, QStringLiteral("None"));
    EXPECT_EQ(doc.shape(p, id).fillStyle, QStringLiteral("None"));
    EXPECT_FALSE(styleHasFill(QStringLiteral("None")));
    // Style names are exact: wrong case, an empty name and an unknown name are refused for both
    // fill and line.
    for (const char* bad : {"normal", "", "Bold"}) {
        expectRefused(doc, err::NoSuchStyle, [&] { doc.setFillStyle(p, id, QString::fromLatin1(bad)); });
        expectRefused(doc, err::NoSuchStyle, [&] { doc.setLineStyle(p, id, QString::fromLatin1(bad)); });
    }
}

TEST(Document, UndoScopeIsOneStepAndRestoresExactly)
{
    Document doc(Syntax::comma());
    const int p = doc.activePageId();
    const int keep = doc.drawRectangle(p, 0, 0, 2, 1);
    const int gone = doc.drawLine(p, 0, 0, 1, 1);
    // Outside a scope each change of one shape is its own step.
    const int single = doc.undoStack()->count();
    doc.setText(p, keep, QStringLiteral("a"));
    doc.setFormula(p, keep, QStringLiteral("Height"), QStringLiteral("GUARD(Width/2)"), false);
    // Two changes, two steps.
    EXPECT_EQ(doc.undoStack()->count(), single + 2);
    // The undo reverts only the Height formula; the text stays.
    doc.undoStack()->undo();
    EXPECT_EQ(doc.shape(p, keep).text, QStringLiteral("a"));
    doc.undoStack()->redo();
    const int second = doc.addPage(QStringLiteral("Second"));
    doc.drawRectangle(second, 0, 0, 1, 1);
    const QString before = snapshot(doc, WithSelection::No);
    const int steps = doc.undoStack()->count();

    // Connected before the scope, so the signals of the undo below are counted.
    Signals sig(doc);
    doc.beginUndoScope(QStringLiteral("Construction"));
    // Fifty copies of keep, IDs 3 to 52, each moved, given its own character size and labelled.
    for (int i = 0; i < 50; ++i) {
        const int copy = doc.duplicate(p, keep);
        doc.setResultIU(p, copy, QStringLiteral("PinX"), i * 0.5);
        doc.setFormula(p, copy, QStringLiteral("Char.Size"), QStringLiteral("10 pt"), false);
        doc.setText(p, copy, QString::number(i));
    }
    doc.beginUndoScope(QStringLiteral("Inner"));
    // The nested scope joins the outer one rather than making a step of its own.
    EXPECT_EQ(doc.undoScopeDepth(), 2);
    doc.setFormula(p, keep, QStringLiteral("Height"), QStringLiteral("3"), true);
    doc.setName(p, keep, QStringLiteral("Renamed"));
    doc.setLineStyle(p, keep, QStringLiteral("Text Only"));
    doc.moveShapes(p, {keep, gone}, 1, -1);
    doc.deleteShape(p, gone);
    doc.endUndoScope();
    // After the inner scope ends, these still join the outer one.
    doc.renamePage(second, QStringLiteral("Zweite"));
    doc.removePage(second);
    doc.endUndoScope();
    EXPECT_EQ(doc.undoScopeDepth(), 0);
    expectRefused(doc, err::UndoScope, [&] { doc.endUndoScope(); });

    const QString after = snapshot(doc, WithSelection::No);
    ASSERT_NE(after, before);
    // The whole construction is a single step.
    EXPECT_EQ(doc.undoStack()->count(), steps + 1);

    // Clears what the scope itself emitted, so only the undo is counted.
    sig.removed.clear();
    sig.added.clear();
    doc.undoStack()->undo();
    EXPECT_EQ(snapshot(doc, WithSelection::No), before);
    EXPECT_EQ(sig.removed.size(), 50); // the copies went
    // Only gone is reported as added; the removed page comes back with its shape without a
    // shapeAdded.
    EXPECT_EQ(sig.added, QList<int>{gone});
    // The copy that was selected no longer exists.
    EXPECT_TRUE(doc.selection().isEmpty()); // the selected copy is gone
    doc.undoStack()->redo();
    EXPECT_EQ(snapshot(doc, WithSelection::No), after);
    doc.undoStack()->undo();
    EXPECT_EQ(snapshot(doc, WithSelection::No), before);
    // IDs stay unused after the undo.
    EXPECT_EQ(doc.drawRectangle(p, 0, 0, 1, 1), 53);
}

// A write to a copy made in the scope that fails half way (a cycle found after the
// cell was written) leaves the copy as it was, and the scope still undoes whole.
TEST(Document, FailedWriteInsideAScopeChangesNothing)
{
    Document doc(Syntax::point());
    const int p = doc.activePageId();
    const int source = doc.drawRectangle(p, 0, 0, 2, 1);
    const QString before = snapshot(doc, WithSelection::No);
    doc.beginUndoScope(QStringLiteral("Construction"));
    const int copy = doc.duplicate(p, source);
    doc.setFormula(p, copy, QStringLiteral("PinX"), QStringLiteral("3"), true);
    // Width now depends on Height.
    doc.setFormula(p, copy, QStringLiteral("Width"), QStringLiteral("Height*2"), true);
    const QString written = snapshot(doc, WithSelection::No);
    // Height = Width*2 closes the loop, which is found after the cell was written.
    expectRefused(doc, err::CircularReference,
                  [&] { doc.setFormula(p, copy, QStringLiteral("Height"), QStringLiteral("Width*2"), true); });
    // The two forced writes are still there; the failed one left no trace.
    EXPECT_EQ(snapshot(doc, WithSelection::No), written);
    doc.endUndoScope();
    doc.undoStack()->undo();
    // The undo returns to the state before the scope, and the redo brings back the written state.
    EXPECT_EQ(snapshot(doc, WithSelection::No), before);
    doc.undoStack()->redo();
    EXPECT_EQ(snapshot(doc, WithSelection::No), written);
    EXPECT_EQ(doc.formula(p, copy, QStringLiteral("Width")), QStringLiteral("Height*2"));
}

TEST(Document, Pages)
{
    Document doc(Syntax::point());
    // A new document has one page, "Page-1".
    ASSERT_EQ(doc.pages().size(), 1u);
    const int first = doc.activePageId();
    EXPECT_EQ(doc.activePage().name(), QStringLiteral("Page-1"));
    const int second = doc.addPage();
    EXPECT_EQ(doc.page(second).name(), QStringLiteral("Page-2"));
    // Page names must be unique, whether added or renamed.
    expectRefused(doc, err::BadArgument, [&] { doc.addPage(QStringLiteral("Page-1")); });
    expectRefused(doc, err::BadArgument, [&] { doc.renamePage(second, QStringLiteral("Page-1")); });
    expectRefused(doc, err::NoSuchPage, [&] { doc.setActivePage(42); });

    doc.drawRectangle(second, 0, 0, 1, 1);
    doc.setActivePage(second);
    // ID 1 on the second page, which is now active.
    doc.select(1, false);
    Signals sig(doc);
    doc.removePage(second); // the active page goes: its neighbour becomes active
    EXPECT_EQ(doc.activePageId(), first);
    EXPECT_TRUE(doc.selection().isEmpty());
    EXPECT_EQ(sig.activePage, 1);
    // The last remaining page cannot be removed.
    expectRefused(doc, err::BadArgument, [&] { doc.removePage(first); });
    const int third = doc.addPage();
    EXPECT_EQ(third, 3); // page IDs are not reused either
    EXPECT_EQ(doc.page(third).name(), QStringLiteral("Page-3"));

    doc.undoStack()->undo(); // add of the third
    doc.undoStack()->undo(); // removal of the second: it comes back with its shape
    ASSERT_EQ(doc.pages().size(), 2u);
    // The second page is back at index 1, its old place.
    EXPECT_EQ(doc.pages()[1]->id(), second);
    EXPECT_EQ(doc.page(second).count(), 1);
    EXPECT_EQ(doc.shape(second, 1).name, QStringLiteral("Sheet.1"));
    // ID 3 stays used, so the next page is 4.
    EXPECT_EQ(doc.addPage(), 4);
}

// A large page keeps IDs and names straight through mass copies and deletes (its
// speed is measured in bench/model_bench.cpp).
TEST(Document, LargePageKeepsIdsAndNames)
{
    Document doc(Syntax::point());
    const int p = doc.activePageId();
    const int seed = doc.drawRectangle(p, 0, 0, 1, 1);
    // Copies get IDs 2 to 1001, and all of them are then deleted.
    for (int i = 0; i < 1000; ++i)
        doc.duplicate(p, seed);
    for (int id = 2; id <= 1001; ++id)
        doc.deleteShape(p, id);
    // 100,000 more shapes, IDs 1002 to 101001.
    for (int i = 0; i < 100000; ++i)
        doc.drawRectangle(p, i, 0, i + 1, 1);
    EXPECT_EQ(doc.shapeByName(p, QStringLiteral("Sheet.60000")).id, 60000);
    // The name of a deleted shape no longer resolves.
    EXPECT_THROW(doc.shapeByName(p, QStringLiteral("Sheet.1001")), Error);

    // 29,000 deletions.
    for (int id = 2000; id < 31000; ++id)
        doc.deleteShape(p, id);
    // 1 + 100,000 − 29,000 = 71,001.
    EXPECT_EQ(doc.page(p).count(), 1 + 100000 - (31000 - 2000));
    EXPECT_THROW(doc.shape(p, 30999), Error);
    EXPECT_EQ(doc.shape(p, 31000).name, QStringLiteral("Sheet.31000"));
    EXPECT_EQ(doc.drawRectangle(p, 0, 0, 1, 1), 101002); // IDs are never reused
}

} // namespace

// A client's undo scope is its own: while it is open, every change by anyone else
// (the window is the empty client) is refused and joins nothing, and only the owner
// ends it; the owner's step stays one step.
TEST(Document, UndoScopeBelongsToItsClient)
{
    Document doc(Syntax::point());
    const int p = doc.activePageId();
    const int shape = doc.drawRectangle(p, 0, 0, 1, 1);
    // window is the empty string, the client that the window's own edits use.
    const QString a = QStringLiteral(":1.10"), b = QStringLiteral(":1.11"), window;
    {
        // The scope outlives ActingAs and stays owned by a.
        Document::ActingAs as(doc, a);
        doc.beginUndoScope(QStringLiteral("Array"));
        doc.duplicate(p, shape);
    }
    // The open scope already counts as one step on the stack.
    const int steps = doc.undoStack()->count();
    // Each row pairs a client with a call and the error it must get. Other clients' edits, scopes
    // and replacements are Busy. Ending someone else's scope, and the owner replacing the drawing
    // inside its own scope, are UndoScope.
    const struct {
        const char* what;
        QString client;
        QString error;
        std::function<void()> call;
    } refused[] = {
        {"window moves", window, err::Busy, [&] { doc.moveShapes(p, {shape}, 1, 0); }},
        {"window draws", window, err::Busy, [&] { doc.drawRectangle(p, 2, 2, 3, 3); }},
        {"window deletes", window, err::Busy, [&] { doc.deleteShape(p, shape); }},
        {"window adds a page", window, err::Busy, [&] { doc.addPage(); }},
        {"window opens its own scope", window, err::Busy, [&] { doc.beginUndoScope(QStringLiteral("Text")); }},
        {"window ends a's scope", window, err::UndoScope, [&] { doc.endUndoScope(); }},
        {"b sets a cell", b, err::Busy, [&] { doc.setResultIU(p, shape, QStringLiteral("PinX"), 5); }},
        {"b renames the page", b, err::Busy, [&] { doc.renamePage(p, QStringLiteral("X")); }},
        {"b opens a scope", b, err::Busy, [&] { doc.beginUndoScope(QStringLiteral("Other")); }},
        {"b ends a's scope", b, err::UndoScope, [&] { doc.endUndoScope(); }},
        {"b replaces the drawing", b, err::Busy, [&] {
             std::vector<std::unique_ptr<Page>> pages;
             pages.push_back(std::make_unique<Page>(1, QStringLiteral("New")));
             doc.replaceContent(std::move(pages), 1, 2);
         }},
        {"a replaces the drawing inside its own scope", a, err::UndoScope, [&] {
             std::vector<std::unique_ptr<Page>> pages;
             pages.push_back(std::make_unique<Page>(1, QStringLiteral("New")));
             doc.replaceContent(std::move(pages), 1, 2);
         }},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        Document::ActingAs as(doc, c.client);
        expectRefused(doc, c.error, c.call);
        // The refusal leaves a's scope open, one level deep and owned by a.
        EXPECT_EQ(doc.undoScopeDepth(), 1);
        EXPECT_EQ(doc.undoScopeOwner(), a);
    }
    // Undo from the window's menu does nothing inside the step.
    doc.undoStack()->undo();
    // Still the shape and a's copy.
    EXPECT_EQ(doc.page(p).count(), 2);

    doc.closeUndoScopesOf(b); // b leaving closes nothing of a's
    // Still one level, still owned by a.
    EXPECT_EQ(doc.undoScopeDepth(), 1);
    {
        Document::ActingAs as(doc, a);
        // The owner may nest, and the nested scope joins the open step.
        doc.beginUndoScope(QStringLiteral("Inner")); // the owner nests
        doc.duplicate(p, shape);
        doc.endUndoScope();
        doc.duplicate(p, shape);
        doc.endUndoScope();
    }
    EXPECT_EQ(doc.undoScopeDepth(), 0);
    // Both new copies joined the step already counted in steps.
    EXPECT_EQ(doc.undoStack()->count(), steps); // the whole construction is the one step
    // The original and three copies.
    EXPECT_EQ(doc.page(p).count(), 4);
    // With the scope closed, the window edits again. The two undos take back the move and then a's
    // whole scope.
    doc.moveShapes(p, {shape}, 1, 0); // the window edits again
    doc.undoStack()->undo();
    doc.undoStack()->undo();
    EXPECT_EQ(doc.page(p).count(), 1);

    // A client that leaves mid-scope has its scopes closed: one step again.
    {
        Document::ActingAs as(doc, b);
        // Two nested scopes, left open when b's ActingAs ends.
        doc.beginUndoScope(QStringLiteral("Half"));
        doc.beginUndoScope(QStringLiteral("Half, inner"));
        doc.duplicate(p, shape);
    }
    doc.closeUndoScopesOf(b);
    // Closing b's scopes ends both levels, and the one undo below removes b's copy.
    EXPECT_EQ(doc.undoScopeDepth(), 0);
    doc.undoStack()->undo();
    EXPECT_EQ(doc.page(p).count(), 1);
}

// Saving inside an open scope marks the drawing saved when the scope ends, unless
// it changed after the save.
TEST(Document, SavedInsideAnUndoScope)
{
    const struct {
        const char* what;
        bool changeAfterSave;
        bool modifiedAtEnd;
    } cases[] = {
        {"saved, then the scope ends", false, false},
        {"saved, then changed, then the scope ends", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Document doc(Syntax::point());
        const int p = doc.activePageId();
        const QString client = QStringLiteral(":1.20");
        // Every call in this case comes from that client.
        Document::ActingAs as(doc, client);
        doc.beginUndoScope(QStringLiteral("Array"));
        doc.drawRectangle(p, 0, 0, 1, 1);
        EXPECT_TRUE(doc.isModified());
        // markSaved inside the open scope already clears isModified.
        doc.markSaved();
        EXPECT_FALSE(doc.isModified());
        if (c.changeAfterSave) {
            doc.drawRectangle(p, 1, 1, 2, 2);
            EXPECT_TRUE(doc.isModified());
        }
        doc.endUndoScope();
        // Ending the scope keeps the saved state only if nothing changed after markSaved, and the
        // stack's clean flag agrees.
        EXPECT_EQ(doc.isModified(), c.modifiedAtEnd);
        EXPECT_EQ(doc.undoStack()->isClean(), !c.modifiedAtEnd);
        doc.undoStack()->undo();
        // Undoing the scope leaves the saved state.
        EXPECT_TRUE(doc.isModified());
    }
}

// New shapes stop at the drawing's shape limit, counted over all its pages; deleting
// shapes or removing a page makes room again, undoing that takes it back.
TEST(Document, ShapeLimitRefusesNewShapes)
{
    Document doc(Syntax::point());
    const int p = doc.activePageId();
    // The limit counts shapes over all pages.
    doc.setShapeLimit(3);
    const int a = doc.drawRectangle(p, 0, 0, 1, 1);
    const int second = doc.addPage(QStringLiteral("Second"));
    doc.drawLine(second, 0, 0, 1, 1);
    doc.duplicate(p, a);
    // a and its copy on p, plus the line on the second page.
    EXPECT_EQ(doc.shapeCount(), 3);
    const struct {
        const char* what;
        std::function<void()> call;
    } adds[] = {
        {"rectangle", [&] { doc.drawRectangle(p, 2, 2, 3, 3); }},
        {"oval", [&] { doc.drawRectangle(second, 2, 2, 3, 3, Geometry::Ellipse); }},
        {"line", [&] { doc.drawLine(p, 0, 0, 2, 2); }},
        {"duplicate", [&] { doc.duplicate(p, a); }},
    };
    // Every way of adding a shape is refused at the limit.
    for (const auto& add : adds) {
        SCOPED_TRACE(add.what);
        expectRefused(doc, err::TooManyShapes, add.call);
    }
    const int nextId = doc.page(p).nextId();
    EXPECT_EQ(doc.page(p).nextId(), nextId); // no ID was used up by the refusals

    doc.removePage(second);
    // Removing the page takes its line out of the count.
    EXPECT_EQ(doc.shapeCount(), 2);
    doc.drawRectangle(p, 2, 2, 3, 3);
    doc.undoStack()->undo();
    // The first undo removes the new rectangle, the second brings the page and its line back.
    doc.undoStack()->undo(); // the page is back
    EXPECT_EQ(doc.shapeCount(), 3);
    expectRefused(doc, err::TooManyShapes, [&] { doc.duplicate(p, a); });
    doc.deleteShape(p, a);
    // Deleting a frees one place.
    doc.drawRectangle(p, 2, 2, 3, 3);
    EXPECT_EQ(doc.shapeCount(), 3);

    doc.setShapeLimit(4); // raised by the person
    // The selection's first shape is the rectangle just drawn.
    doc.duplicate(p, doc.selection().first());
    EXPECT_EQ(doc.shapeCount(), 4);
    // A limit of 0 is refused.
    expectRefused(doc, err::BadArgument, [&] { doc.setShapeLimit(0); });
}

// Page lookups by ID and name follow every page change and its undo.
TEST(Document, PageLookupsFollowPageChanges)
{
    Document doc(Syntax::point());
    const int first = doc.activePageId();
    const int b = doc.addPage(QStringLiteral("B"));
    // Page-3 is taken, so the next default name skips to Page-4, although the new page's ID is 3.
    doc.renamePage(first, QStringLiteral("Page-3")); // the name the next default would take
    const int c = doc.addPage();
    EXPECT_EQ(doc.page(c).name(), QStringLiteral("Page-4"));
    // For every page, lookup by name and lookup by ID must both return that very page.
    auto names = [&] {
        QStringList out;
        for (const auto& p : doc.pages()) {
            EXPECT_EQ(doc.pageByName(p->name()), p.get());
            EXPECT_EQ(&doc.page(p->id()), p.get());
            out.append(p->name());
        }
        return out.join(QLatin1Char(','));
    };
    EXPECT_EQ(names(), QStringLiteral("Page-3,B,Page-4"));
    doc.removePage(b);
    // A missing name gives nullptr, whereas page(id) throws NoSuchPage.
    EXPECT_EQ(doc.pageByName(QStringLiteral("B")), nullptr);
    expectRefused(doc, err::NoSuchPage, [&] { doc.page(b); });
    // The freed name can be used again.
    doc.renamePage(c, QStringLiteral("B"));
    EXPECT_EQ(names(), QStringLiteral("Page-3,B"));
    // The first undo reverses the rename, the second the removal.
    doc.undoStack()->undo();
    doc.undoStack()->undo();
    EXPECT_EQ(names(), QStringLiteral("Page-3,B,Page-4"));
    expectRefused(doc, err::BadArgument, [&] { doc.renamePage(c, QStringLiteral("B")); });
    doc.undoStack()->undo(); // the third page goes
    doc.undoStack()->undo(); // the first is "Page-1" again
    // The first page is named "Page-1" again, and "Page-3" is free.
    EXPECT_EQ(names(), QStringLiteral("Page-1,B"));
    EXPECT_EQ(doc.pageByName(QStringLiteral("Page-3")), nullptr);
}

// Every formula text reads back exactly as written, whether the cell keeps it or only
// its value (a plain number in the document's own rendering); a cell back at its
// default, and a plain number, keep nothing of their own.
TEST(Document, FormulaTextsReadBackAsWrittenAndDefaultsCostNothing)
{
    struct Case {
        const char* text;
        double value;
        bool keepsText;
    };
    // keepsText is false where the text is exactly Syntax::number of its value, and true
    // otherwise. "1.50" renders as "1.5" and "0.00001" as "1E-05". "-0" renders as "0" because
    // number turns negative zero into zero.
    const Case point[] = {
        {"1.5", 1.5, false},
        {"1.23456789012346", 1.23456789012346, false},
        {"1E-05", 1e-5, false},
        {"0.0001", 1e-4, false},
        {"0.123456789012345", 0.123456789012345, false},
        {"123456789.25", 123456789.25, false},
        {"-2.5", -2.5, false},
        {"1.50", 1.5, true},           // not the value's own rendering
        {"1e-05", 1e-5, true},
        {"0.00001", 1e-5, true},
        {"0.1234567890123456", 0.1234567890123456, true},
        {"5.", 5, true},
        {"007", 7, true},
        {"0", 0, false},
        {" 2", 2, true},
        {"-0", 0, true},
        {"25.4 mm", 1, true},
        {"GUARD(3)", 3, true},
        {"Height*2", 2, true},
    };
    const Case comma[] = {
        {"1,5", 1.5, false},
        {"1.5E+15", 1.5e15, true},     // rejected below: a point is no decimal here
        {"2,50", 2.5, true},
    };
    // Runs each table with its own syntax, on a fresh document.
    for (const auto& [syntax, cases] : {std::pair{Syntax::point(), std::vector<Case>(std::begin(point), std::end(point))},
                                        std::pair{Syntax::comma(), std::vector<Case>(std::begin(comma), std::end(comma))}}) {
        Document doc(syntax);
        const int p = doc.activePageId();
        const int id = doc.drawRectangle(p, 0, 0, 1, 1);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.text);
            const QString text = QString::fromUtf8(c.text);
            // In comma syntax a point is refused, so such a row checks only the throw.
            if (syntax.decimal == QLatin1Char(',') && text.contains(QLatin1Char('.'))) {
                EXPECT_THROW(doc.setFormula(p, id, QStringLiteral("Width"), text, true), Error);
                continue;
            }
            // Forced, since the "GUARD(3)" row guards Width for the rows after it.
            doc.setFormula(p, id, QStringLiteral("Width"), text, true);
            const Shape& s = doc.shape(p, id);
            EXPECT_EQ(doc.formula(p, id, QStringLiteral("Width")), text);
            EXPECT_NEAR(doc.resultIU(p, id, QStringLiteral("Width")), c.value, 1e-12);
            // The dependent follows the new value exactly, with no tolerance.
            EXPECT_DOUBLE_EQ(s.value(CellId::LocPinX), c.value / 2); // the dependent follows
            // Only a text that is not the value's own rendering is kept as a separate text.
            EXPECT_EQ(s.cells().texts.size(), c.keepsText ? 1u : 0u);
        }
        // A value given as such is kept exactly; its text is its 15-digit rendering.
        doc.setResultIU(p, id, QStringLiteral("Width"), 0.1 + 0.2);
        EXPECT_EQ(doc.resultIU(p, id, QStringLiteral("Width")), 0.1 + 0.2);
        EXPECT_EQ(doc.formula(p, id, QStringLiteral("Width")), syntax.number(0.3));
        // Back at the defaults, a shape holds no cells at all.
        for (const char* cell : {"PinX", "PinY", "Width", "Height"})
            doc.setFormula(p, id, QString::fromLatin1(cell), QStringLiteral("0"), false);
        // With these four cells back at 0, the shape keeps no cell entries and no texts.
        EXPECT_TRUE(doc.shape(p, id).cells().entries.empty());
        EXPECT_TRUE(doc.shape(p, id).cells().texts.empty());
        // LocPinX still shows its default formula in the local decimal separator.
        EXPECT_EQ(doc.formula(p, id, QStringLiteral("LocPinX")),
                  QStringLiteral("Width*0.5").replace(QLatin1Char('.'), syntax.decimal));
    }
}

// Plain numbers are read without the full parser: the same value as the parsed form,
// the exact text kept, and the parser's errors for what it refuses.
TEST(Document, PlainNumberFormulasMatchTheParser)
{
    for (const Syntax& syntax : {Syntax::point(), Syntax::comma()}) {
        SCOPED_TRACE(QString(syntax.decimal).toStdString());
        Document doc(syntax);
        const int p = doc.activePageId();
        const int box = doc.drawRectangle(p, 0, 0, 1, 1);
        const auto local = [&](const char* text) { return QString::fromLatin1(text).replace(QLatin1Char('.'), syntax.decimal); };
        // The texts include numbers with no digit before or after the separator, lower-case
        // exponents, negative zero, and more digits than a double holds.
        for (const char* text : {"12", "-0.5", "007", ".5", "5.", "-0", "1e-3", "2.5E+11", "1E-05", "0.1000000000000000055511151231257827",
                                 "123456789012.0000001"}) {
            SCOPED_TRACE(text);
            // Fresh shapes each time: a line's pin is rounded through its ends, from where it was.
            for (const bool oneD : {false, true}) {
                const auto fresh = [&] { return oneD ? doc.drawLine(p, 0, 0, 1, 1) : doc.drawRectangle(p, 0, 0, 1, 1); };
                const int viaParser = fresh();
                // The parentheses send the text through the full parser, which gives the reference
                // value.
                doc.setFormula(p, viaParser, QStringLiteral("PinX"), QStringLiteral("(%1)").arg(local(text)), false);
                const int id = fresh();
                doc.setFormula(p, id, QStringLiteral("PinX"), local(text), false);
                if (!oneD) { // a line's pin stays derived from its ends
                    EXPECT_EQ(doc.formula(p, id, QStringLiteral("PinX")), local(text));
                }
                const double parsed = doc.resultIU(p, viaParser, QStringLiteral("PinX"));
                const double plain = doc.resultIU(p, id, QStringLiteral("PinX"));
                // Both checks are needed, since == alone does not tell −0 from 0.
                EXPECT_EQ(plain, parsed);
                EXPECT_EQ(std::signbit(plain), std::signbit(parsed));
            }
        }
        // Malformed or overflowing numbers give BadFormula. Well-formed ones past the 1E+12 bound,
        // including −1000000000001, give BadValue.
        const struct { const char* text; const QString& error; } refused[] = {
            {"1e400", err::BadFormula}, {"1e", err::BadFormula}, {"-", err::BadFormula}, {".", err::BadFormula},
            {"1.2.3", err::BadFormula}, {"1E+13", err::BadValue}, {"-1000000000001", err::BadValue},
        };
        for (const auto& r : refused) {
            SCOPED_TRACE(r.text);
            expectRefused(doc, r.error, [&] { doc.setFormula(p, box, QStringLiteral("Width"), local(r.text), false); });
        }
        // The other syntax's decimal separator is not part of a number here.
        const QString other = syntax.decimal == QLatin1Char('.') ? QStringLiteral("1,5") : QStringLiteral("1.5");
        // The other syntax's separator is a formula error here.
        expectRefused(doc, err::BadFormula, [&] { doc.setFormula(p, box, QStringLiteral("Width"), other, false); });
        // A guarded cell refuses a plain number as it refuses any formula.
        doc.setFormula(p, box, QStringLiteral("Height"), QStringLiteral("GUARD(2)"), false);
        // A plain number is refused by a guarded cell like any other formula.
        expectRefused(doc, err::CellGuarded, [&] { doc.setFormula(p, box, QStringLiteral("Height"), QStringLiteral("3"), false); });
    }
}

// Lookups by ID follow a shape that is replaced, removed and put back by undo and redo.
TEST(Document, ShapeLookupFollowsUndoAndRedo)
{
    Document doc(Syntax::point());
    const int p = doc.activePageId();
    const int id = doc.drawRectangle(p, 0, 0, 1, 1);
    // Its own undo step, separate from the creation.
    doc.setResultIU(p, id, QStringLiteral("Width"), 3);
    EXPECT_EQ(doc.resultIU(p, id, QStringLiteral("Width")), 3);
    doc.undoStack()->undo(); // the shape's cells are swapped back
    // Back to the rectangle's width of 1.
    EXPECT_EQ(doc.resultIU(p, id, QStringLiteral("Width")), 1);
    doc.undoStack()->undo(); // the shape goes
    expectRefused(doc, err::NoSuchShape, [&] { doc.resultIU(p, id, QStringLiteral("Width")); });
    doc.undoStack()->redo();
    doc.undoStack()->redo();
    // The redos bring back the creation and then the width.
    EXPECT_EQ(doc.resultIU(p, id, QStringLiteral("Width")), 3);
    const int copy = doc.duplicate(p, id);
    doc.deleteShape(p, id);
    expectRefused(doc, err::NoSuchShape, [&] { doc.shape(p, id); });
    // The copy kept its width of 3 after the original was deleted.
    EXPECT_EQ(doc.resultIU(p, copy, QStringLiteral("Width")), 3);
}
