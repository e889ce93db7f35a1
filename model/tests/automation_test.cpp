/*
 * Exercises the named-operation interface that Automation puts over a Document. Each test sends an
 * operation name and a QVariant argument list through call, then checks the returned QVariant, the
 * document's cells, selection and pages, and its undo stack. Refusals go through refused, which
 * also shows that a failed call left the snapshot and the undo step count as they were. Shape
 * references are strings such as "primary", "id:N" and "name:X", resolved when each call runs. An
 * undo scope opened under Document::ActingAs belongs to that other client, so the fixture's own
 * later calls are refused as Busy.
 */
#include "model/automation.h"
#include "snapshot.h"

#include <gtest/gtest.h>
#include <cmath>

using namespace model;

namespace {

// gtest builds a fresh fixture for every test, so each test starts with a new document and an
// Automation bound to it.
class AutomationTest : public testing::Test {
protected:
    // Point syntax: formula texts in these tests use '.' for decimals and ',' between arguments.
    Document doc{Syntax::point()};
    // Declared after doc, so doc is constructed first and already exists when Automation is bound
    // to it.
    Automation a{doc};

    // Only the name is converted; the arguments pass through as given, so tests can hand over
    // ints, doubles, strings, lists or invalid variants and see how each is typed.
    QVariant call(const char* op, const QVariantList& args = {}) { return a.call(QString::fromLatin1(op), args); }

    // The call fails with `name` and leaves the document as it was.
    Error refused(const char* op, const QVariantList& args, const QString& name)
    {
        // Snapshot and step count are taken first so the catch can show that the refusal left no
        // partial change and pushed no undo step.
        const QString before = snapshot(doc);
        const int steps = doc.undoStack()->count();
        try {
            call(op, args);
        } catch (const Error& e) {
            // The operation and the message are printed only when the name check fails.
            EXPECT_EQ(e.name(), name) << op << ": " << e.message().toStdString();
            EXPECT_EQ(snapshot(doc), before) << op;
            EXPECT_EQ(doc.undoStack()->count(), steps) << op;
            return e;
        }
        // Reached only when the call returned normally; the Error built from empty values lets the
        // caller go on after the recorded failure.
        ADD_FAILURE() << op << " succeeded, expected " << name.toStdString();
        return Error({}, {});
    }
};

TEST_F(AutomationTest, RefusesBadCalls)
{
    // The first shape drawn, so the "id:1" references in the table below point at it.
    const int id = call("DrawRectangle", {0, 0.0, 0.0, 2.0, 1.0}).toInt();
    // Written straight into the document rather than through automation, so Width is already
    // guarded when the table runs and its Width rows reach CellGuarded.
    doc.setFormula(1, id, QStringLiteral("Width"), QStringLiteral("GUARD(2)"), false);
    // One character past 64 KiB, while the 64 KiB string below is accepted.
    const QString big(64 * 1024 + 1, QLatin1Char('x'));
    // Fewer characters than the bound but three UTF-8 bytes each, so this row refuses on byte
    // size, not on QString length.
    const QString bigUtf8(30000, QChar(0x20AC)); // 30,000 characters, 90,000 bytes
    const QString fits(64 * 1024, QLatin1Char('y'));
    const double nan = std::nan("");

    // Each row gives an operation, its arguments and the expected error name. Operation names are
    // case-sensitive. A page must be an integer, so "0", 0.0 and an invalid variant are refused,
    // and an ID beyond int range is refused too. A reference must be exactly "primary",
    // "id:<digits>" or "name:<name>". A bad argument is reported as BadArgument even where a
    // lookup would also fail: Align with {1, 9} and "leftish" gives BadArgument, while "left"
    // gives NoSuchShape.
    const struct {
        const char* op;
        QVariantList args;
        QString error;
    } cases[] = {
        {"NoSuchOperation", {}, err::UnknownOperation},
        {"duplicate", {0, "primary"}, err::UnknownOperation}, // names are exact
        {"Duplicate", {0}, err::BadArgument},
        {"Duplicate", {0, "primary", 1}, err::BadArgument},
        {"Duplicate", {"0", "primary"}, err::BadArgument},
        {"Duplicate", {0.0, "primary"}, err::BadArgument},
        {"Duplicate", {0, 1}, err::BadArgument},
        {"Duplicate", {0, "primary "}, err::BadArgument},
        {"Duplicate", {0, "id:one"}, err::BadArgument},
        {"Duplicate", {0, "id:"}, err::BadArgument},
        {"Duplicate", {0, "Sheet.1"}, err::BadArgument},
        {"Duplicate", {0, "id:99"}, err::NoSuchShape},
        {"Duplicate", {0, "name:Sheet.99"}, err::NoSuchShape},
        {"Duplicate", {7, "id:1"}, err::NoSuchPage},
        {"Duplicate", {QVariant(), "id:1"}, err::BadArgument},
        {"ItemFromID", {0, qlonglong(1) << 40}, err::BadArgument},
        {"DrawRectangle", {0, 0.0, 0.0, 1.0}, err::BadArgument},
        {"DrawRectangle", {0, 0.0, 0.0, 1.0, "1"}, err::BadArgument},
        {"DrawRectangle", {0, 0.0, nan, 1.0, 1.0}, err::BadValue},
        {"DrawLine", {0, 0.0, 0.0, INFINITY, 1.0}, err::BadValue},
        {"DrawOval", {0, -INFINITY, 0.0, 1.0, 1.0}, err::BadValue},
        {"SetResultIU", {0, "id:1", "PinX", nan}, err::BadValue},
        {"SetResultIU", {0, "id:1", "PinX", "1"}, err::BadArgument},
        {"SetResultIU", {0, "id:1", "Pin", 1.0}, err::NoSuchCell},
        {"SetResultIU", {0, "id:1", "Width", 1.0}, err::CellGuarded},
        {"SetFormula", {0, "id:1", "Width", "1"}, err::CellGuarded},
        {"SetFormula", {0, "id:1", "PinX", "1+"}, err::BadFormula},
        {"SetFormula", {0, "id:1", "PinX", "PinX"}, err::CircularReference},
        {"SetFormula", {0, "id:1", "PinX", QString(65000, QLatin1Char('-')) + QLatin1Char('1')}, err::BadFormula},
        {"SetFormula", {0, "id:1", "PinX", QString(11000, QLatin1Char('(')) + QLatin1Char('1') + QString(11000, QLatin1Char(')'))},
         err::BadFormula},
        {"SetFormula", {0, "id:1", "PinX", QStringLiteral("SQRT(").repeated(500) + QLatin1Char('1') + QString(500, QLatin1Char(')'))},
         err::BadFormula},
        {"SetFormula", {0, "id:1", "PinX", "1E+300"}, err::BadValue},
        {"SetResultIU", {0, "id:1", "PinX", 1e308}, err::BadValue},
        {"DrawRectangle", {0, 0.0, 0.0, 1e308, 1.0}, err::BadValue},
        {"SetFormula", {0, "id:1", "PinX", big}, err::BadArgument},
        {"SetText", {0, "id:1", big}, err::BadArgument},
        {"SetText", {0, "id:1", bigUtf8}, err::BadArgument},
        {"AddPage", {big}, err::BadArgument},
        {"SetFillStyle", {0, "id:1", "Fancy"}, err::NoSuchStyle},
        {"Select", {0, "id:1", 0}, err::BadArgument},
        {"Select", {0, "id:1", 3}, err::BadArgument},
        {"Select", {0, "id:1", 2.0}, err::BadArgument},
        {"EndUndoScope", {}, err::UndoScope},
        {"RemovePage", {0}, err::BadArgument},
        {"SelectionCount", {0}, err::BadArgument},
        {"SetFormulaForceSum", {0, "id:1", "PinX", 1.0, ""}, err::BadArgument},
        {"SetFormulaForceSum", {0, "id:1", "PinX", 1.0, ".."}, err::BadArgument},
        {"SetFormulaForceSum", {0, "id:1", "PinX", nan, "."}, err::BadValue},
        {"SetFormulaForceSum", {0, "id:1", "PinX", 1e308, "."}, err::BadValue},
        {"SetFormulaForceSum", {0, "id:1", "Pin", 1.0, "."}, err::NoSuchCell},
        {"SetFormulaForceSum", {0, "id:9", "PinX", 1.0, "."}, err::NoSuchShape},
        {"DeleteShapes", {0, QVariantList{1, "2"}, "t"}, err::BadArgument},
        {"DeleteShapes", {0, 1, "t"}, err::BadArgument},
        {"DeleteShapes", {7, QVariant::fromValue(QList<int>{1}), "t"}, err::NoSuchPage},
        {"Align", {0, QVariantList{1, 9}, "leftish"}, err::BadArgument},
        {"Align", {0, QVariantList{1, 9}, "Left"}, err::BadArgument},
        {"Align", {0, QVariantList{1, 9}, 1}, err::BadArgument},
        {"Align", {0, 1, "left"}, err::BadArgument},
        {"Align", {0, QVariantList{1, 1}, "left"}, err::BadArgument},
        {"Align", {0, QVariantList{1, 9}, "left"}, err::NoSuchShape},
        {"Align", {7, QVariant::fromValue(QList<int>{1}), "left"}, err::NoSuchPage},
        {"Distribute", {0, QVariantList{1, 9}, "diagonal"}, err::BadArgument},
        {"Distribute", {0, QVariant::fromValue(QList<int>{1, 1, 1}), "vertical"}, err::BadArgument},
    };
    // Each row also goes through refused's checks that nothing changed. The 65,001-character
    // formula of minus signs is under the 64 KiB string bound, so its BadFormula comes from the
    // parser. The same holds for the 11,000 nested parentheses and the 500 nested SQRT calls.
    // "1E+300" parses but gives BadValue.
    for (const auto& c : cases)
        refused(c.op, c.args, c.error);

    // A string of exactly 64 KiB is fine.
    call("SetText", {0, "id:1", fits});
    // fits is 65,536 ASCII characters and is stored whole, so the bound includes its own length.
    EXPECT_EQ(doc.shape(1, id).text.size(), fits.size());
}

TEST_F(AutomationTest, ItemLookupsNameThePage)
{
    call("DrawRectangle", {0, 0.0, 0.0, 1.0, 1.0});
    // Item looks a shape up by name and returns its ID as an int variant.
    EXPECT_EQ(call("Item", {0, "Sheet.1"}), QVariant(1));
    // Page 1 reaches the same page that page 0 reached in the call above.
    EXPECT_EQ(call("ItemFromID", {1, 1}), QVariant(1));
    Error e = refused("Item", {0, "X"}, err::NoSuchShape);
    // Messages name the page by its name, not by its ID.
    EXPECT_EQ(e.message(), QStringLiteral("no shape named 'X' on page 'Page-1'"));
    e = refused("ItemFromID", {0, 5}, err::NoSuchShape);
    EXPECT_EQ(e.message(), QStringLiteral("no shape with ID 5 on page 'Page-1'"));
    // AddPage returns the new page's ID. That page has no shapes, so the same name is not found
    // there: a name is looked up only on the page given.
    const int other = call("AddPage", {"Plan"}).toInt();
    e = refused("Item", {other, "Sheet.1"}, err::NoSuchShape);
    EXPECT_EQ(e.message(), QStringLiteral("no shape named 'Sheet.1' on page 'Plan'"));
}

TEST_F(AutomationTest, ResultTypes)
{
    // The integer corners span x from 1 to 3 and y from 1 to 2, so PinX is 2. The returned ID is
    // an Int variant.
    const QVariant id = call("DrawRectangle", {0, 1, 1, 3, 2}); // integers are taken as numbers
    EXPECT_EQ(id.typeId(), QMetaType::Int);
    const QVariant line = call("DrawLine", {0, 0.0, 0.0, 1.0, 0.0});
    // OneD gives -1 for the line, which is shape 2, and 0 for the rectangle.
    EXPECT_EQ(call("OneD", {0, "id:" + line.toString()}), QVariant(-1));
    EXPECT_EQ(call("OneD", {0, "id:1"}), QVariant(0));
    // Cell results come back as Double.
    const QVariant pin = call("ResultIU", {0, "id:1", "PinX"});
    EXPECT_EQ(pin.typeId(), QMetaType::Double);
    EXPECT_EQ(pin.toDouble(), 2.0);
    EXPECT_EQ(call("Name", {0, "id:1"}), QVariant(QStringLiteral("Sheet.1")));
    EXPECT_EQ(call("ID", {0, "name:Sheet.1"}), QVariant(1));
    // A new rectangle's local pin follows half its width.
    EXPECT_EQ(call("Formula", {0, "id:1", "LocPinX"}), QVariant(QStringLiteral("Width*0.5")));
    EXPECT_EQ(call("FillStyle", {0, "id:1"}), QVariant(QStringLiteral("Normal")));
    EXPECT_EQ(call("ShapeIds", {0}), QVariant(QVariantList{1, 2}));
    EXPECT_EQ(call("ShapeCount", {0}), QVariant(2));
    EXPECT_EQ(call("ActivePage"), QVariant(1));
    EXPECT_EQ(call("ActivePageName"), QVariant(QStringLiteral("Page-1")));
    // An empty name gets the next default name, "Page-2".
    call("AddPage", {""});
    // Pages lists [ID, name] pairs in page order.
    EXPECT_EQ(call("Pages"), QVariant(QVariantList{QVariantList{1, "Page-1"}, QVariantList{2, "Page-2"}}));
    // Adding a page left the active page alone, so the selection still holds the line, the shape
    // drawn last.
    EXPECT_EQ(call("SelectionIds"), QVariant(QVariantList{2}));
    // Operations with no result return an invalid variant.
    EXPECT_FALSE(call("SetText", {0, "id:1", "t"}).isValid());
}

// References are resolved when each call runs: "primary" follows the selection.
TEST_F(AutomationTest, PrimaryFollowsTheSelection)
{
    // With nothing selected, "primary" fails with EmptySelection.
    refused("Name", {0, "primary"}, err::EmptySelection);
    call("DrawRectangle", {0, 0.0, 0.0, 1.0, 1.0});
    call("SetFormula", {0, "primary", "Width", "GUARD(Char.Size)"});
    // Duplicate makes the copy the only selection. Each SetResultIU therefore writes the new copy,
    // and the next Duplicate copies that copy: IDs 2, 3 and 4 in turn.
    for (int i = 0; i < 3; ++i) {
        const int copy = call("Duplicate", {0, "primary"}).toInt();
        call("SetResultIU", {0, "primary", "PinX", double(i)});
        EXPECT_EQ(call("ID", {0, "primary"}).toInt(), copy);
        EXPECT_EQ(doc.resultIU(1, copy, QStringLiteral("PinX")), double(i));
    }
    // Only the last copy, ID 4, is still selected.
    EXPECT_EQ(call("SelectionCount"), QVariant(1));

    // Mode 2 adds to the end of the selection: {4} becomes {4, 1, 2}, and the first entry is the
    // primary.
    call("Select", {0, "id:1", 2});
    call("Select", {0, "id:2", 2});
    EXPECT_EQ(call("SelectionIds"), QVariant(QVariantList{4, 1, 2}));
    // Mode 1 takes ID 4 out, leaving {1, 2}, so the primary becomes 1.
    call("Select", {0, "id:4", 1});
    EXPECT_EQ(call("ID", {0, "primary"}), QVariant(1));
    // Deleting the primary passes the role to the next selected shape, 2.
    call("Delete", {0, "primary"});
    EXPECT_EQ(call("ID", {0, "primary"}), QVariant(2));
    call("DeselectAll");
    // After DeselectAll, "primary" is refused again.
    refused("Duplicate", {0, "primary"}, err::EmptySelection);

    // The selection belongs to the active page.
    const int other = call("AddPage", {"Other"}).toInt();
    call("DrawRectangle", {other, 0.0, 0.0, 1.0, 1.0});
    // Selecting on a page that is not active is refused as BadArgument.
    refused("Select", {other, "id:1", 2}, err::BadArgument);
    call("Select", {0, "id:2", 2});
    // The primary comes from the active page's selection; asked for on another page, it gives
    // NoSuchShape rather than EmptySelection.
    refused("Name", {other, "primary"}, err::NoSuchShape);
    call("SetActivePage", {other});
    // Switching the active page clears the selection.
    EXPECT_EQ(call("SelectionCount"), QVariant(0));
}

TEST_F(AutomationTest, UndoScopeAndUndo)
{
    call("DrawRectangle", {0, 0.0, 0.0, 1.0, 1.0});
    // Compared without the selection, so only the drawing's content has to come back after undo
    // and redo.
    const QString before = snapshot(doc, WithSelection::No);
    // Every call until EndUndoScope joins one undo step labelled "Array".
    call("BeginUndoScope", {"Array"});
    // Each pass copies the primary, then moves the copy and sets its text. The copy becomes the
    // new primary, so the copies chain with IDs 2 to 6.
    for (int i = 0; i < 5; ++i) {
        call("Duplicate", {0, "primary"});
        call("SetResultIU", {0, "primary", "PinX", i * 1.5});
        call("SetText", {0, "primary", QString::number(i)});
    }
    // Undo is refused while the scope is open, and it changes nothing.
    refused("Undo", {}, err::UndoScope);
    call("EndUndoScope");
    const QString after = snapshot(doc, WithSelection::No);
    // One Undo takes back all fifteen calls.
    call("Undo");
    EXPECT_EQ(snapshot(doc, WithSelection::No), before);
    call("Redo");
    EXPECT_EQ(snapshot(doc, WithSelection::No), after);
    // After the redo, shapes 1 to 6 exist again, so the next rectangle is 7.
    EXPECT_EQ(call("DrawRectangle", {0, 0.0, 0.0, 1.0, 1.0}), QVariant(7));
}

TEST_F(AutomationTest, SetFormulaForceSumWritesTheNumberTextOfValuePlusAddend)
{
    const int id = call("DrawRectangle", {0, 0.0, 0.0, 1.0, 1.0}).toInt();
    const QString ref = QStringLiteral("id:%1").arg(id);
    // Guarded first, so the first row shows that ForceSum writes through a guard.
    doc.setFormula(1, id, QStringLiteral("Angle"), QStringLiteral("GUARD(0.5)"), false);
    // Each row sets Angle, then adds the addend to the cell's current value and expects that sum
    // as 15-digit text. 0.1 + 0.2 is 0.30000000000000004, which reads "0.3". 0 + 1e-5 switches to
    // "1E-05". With "PinX*2", the rectangle's PinX 0.5 doubles to 1, and adding 0.25 replaces the
    // formula with the number "1.25".
    const struct {
        const char* angle; // the cell's formula before
        double addend;
        const char* decimal;
        const char* expected;
    } cases[] = {
        {"GUARD(0.5)", 1.0, ".", "1.5"},             // a guarded cell is forced
        {"0.1", 0.2, ".", "0.3"},                      // 15 digits: 0.30000000000000004 reads 0.3
        {"1", 3.14159265358979 / 180 * 120, ".", "3.09439510239319"},
        {"0.5", -0.5, ".", "0"},                       // no "-0"
        {"-0.25", 0.0, ".", "-0.25"},
        {"0", 1e-5, ".", "1E-05"},
        {"0", 123456789.123456789, ".", "123456789.123457"},
        {"PinX*2", 0.25, ".", "1.25"},                 // the value now, not the formula
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        // SetFormulaForce goes through any guard and sets the row's starting formula.
        call("SetFormulaForce", {0, ref, "Angle", QString::fromLatin1(c.angle)});
        const double before = doc.resultIU(1, id, QStringLiteral("Angle"));
        // Arguments: page, reference, cell, addend, and the decimal separator the written text
        // uses.
        call("SetFormulaForceSum", {0, ref, "Angle", c.addend, QString::fromLatin1(c.decimal)});
        EXPECT_EQ(doc.formula(1, id, QStringLiteral("Angle")).toStdString(), c.expected);
        if (QLatin1String(c.decimal) == QLatin1String(".")) {
            EXPECT_EQ(doc.resultIU(1, id, QStringLiteral("Angle")), QString::number(before + c.addend, 'G', 15).toDouble());
        }
    }

    // A drawing with a decimal comma takes the text with the separator the client names.
    Document commaDoc{Syntax::comma()};
    // A second Automation over its own comma-syntax drawing, separate from the fixture's.
    Automation commaCalls{commaDoc};
    const int shape = commaDoc.drawRectangle(1, 0, 0, 1, 1);
    const QVariantList args{0, QStringLiteral("id:%1").arg(shape), QStringLiteral("Angle")};
    // The rectangle's Angle starts at 0, so the sum is the addend itself, about 3.0943951, written
    // with the comma the client names.
    commaCalls.call(QStringLiteral("SetFormulaForceSum"), args + QVariantList{3.14159265358979 / 180 * 120 + 1, QStringLiteral(",")});
    EXPECT_EQ(commaDoc.formula(1, shape, QStringLiteral("Angle")).toStdString(), "3,09439510239319");
}

TEST_F(AutomationTest, DeleteShapesIsOneUndoStepAndSkipsShapesNotThere)
{
    QList<int> ids;
    // Five rectangles, IDs 1 to 5, on the first page.
    for (int i = 0; i < 5; ++i)
        ids << call("DrawRectangle", {0, double(i), 0.0, i + 0.5, 0.5}).toInt();
    const int other = call("AddPage", {QString()}).toInt();
    // Drawn directly on the new page, where shape IDs start again at 1, so elsewhere is 1, the
    // same number as ids[0].
    const int elsewhere = doc.drawRectangle(other, 0, 0, 1, 1);
    const QString before = snapshot(doc, WithSelection::No);
    const int steps = doc.undoStack()->count();

    // A listed ID that is missing, listed twice or on another page is skipped.
    const QList<int> list{ids[0], ids[2], 99, ids[2], ids[4], elsewhere};
    // Resolved on page 1, the list deletes IDs 1, 3 and 5. 99 is missing, the second 3 repeats,
    // and elsewhere is 1 again, so the result is 3 and the other page keeps its shape.
    EXPECT_EQ(call("DeleteShapes", {1, QVariant::fromValue(list), "Отмена массива"}), QVariant(3));
    EXPECT_EQ(doc.page(1).count(), 2);
    EXPECT_EQ(doc.page(other).count(), 1);
    // All the deletions form one undo step, labelled with the text that was passed in.
    EXPECT_EQ(doc.undoStack()->count(), steps + 1);
    EXPECT_EQ(doc.undoStack()->undoText(), QStringLiteral("Отмена массива"));
    // Over the bus the list may come as variants.
    EXPECT_EQ(call("DeleteShapes", {0, QVariantList{ids[1]}, "t"}), QVariant(1));
    // Two undos: the one-shape deletion, then the three-shape step.
    doc.undoStack()->undo();
    doc.undoStack()->undo();
    EXPECT_EQ(snapshot(doc, WithSelection::No), before);

    // Nothing there: no empty undo step.
    EXPECT_EQ(call("DeleteShapes", {1, QVariant::fromValue(QList<int>{98, 99}), "t"}), QVariant(0));
    // No step is pushed: the two undone steps stay on the stack, and the index still sits below
    // them.
    EXPECT_EQ(doc.undoStack()->count(), steps + 2);
    EXPECT_EQ(doc.undoStack()->index(), steps);

    // Another client's open step: refused, nothing deleted.
    {
        // The scope stays open after ActingAs goes out of scope, owned by that other client.
        Document::ActingAs other(doc, QStringLiteral(":1.77"));
        call("BeginUndoScope", {"theirs"});
    }
    // The fixture calls as a different client, so the open scope makes the call Busy.
    refused("DeleteShapes", {1, QVariant::fromValue(ids), "t"}, err::Busy);
}

TEST_F(AutomationTest, AlignAndDistributeAreOneUndoStepEach)
{
    QList<int> ids;
    // Rectangle i spans x from 2i to 3i + 1, so the right edges are 1, 4 and 7.
    for (int i = 0; i < 3; ++i)
        ids << call("DrawRectangle", {0, i * 2.0, i * 1.0, i * 2.0 + 1 + i, i * 1.5 + 0.5}).toInt();
    const int steps = doc.undoStack()->count();
    // Reads the shape's box on the page: left, width, bottom and height.
    const auto box = [&](int id) { return boxOnPage(doc.shape(1, id)); };

    // Over the bus the list may come as variants.
    call("Align", {0, QVariantList{ids[0], ids[1], ids[2]}, "right"});
    // Right alignment brings all three right edges to the rightmost one, 7.
    EXPECT_EQ(doc.undoStack()->undoText(), QStringLiteral("Align Right"));
    for (int id : ids)
        EXPECT_NEAR(box(id).left + box(id).width, 7, 1e-9) << id;
    // Here the list is a QList<int>, and page 1 is the same page addressed as 0 above.
    call("Distribute", {1, QVariant::fromValue(ids), "vertical"});
    EXPECT_EQ(doc.undoStack()->undoText(), QStringLiteral("Distribute Vertically"));
    // The gaps are equal: each runs from the top of one box (bottom plus height) to the bottom of
    // the next.
    EXPECT_NEAR(box(ids[1]).bottom - (box(ids[0]).bottom + box(ids[0]).height),
                box(ids[2]).bottom - (box(ids[1]).bottom + box(ids[1]).height), 1e-9);
    // Exactly one undo step for each call.
    EXPECT_EQ(doc.undoStack()->count(), steps + 2);

    // Another client's open step: refused, even when nothing would move.
    {
        Document::ActingAs other(doc, QStringLiteral(":1.77"));
        call("BeginUndoScope", {"theirs"});
    }
    // The three are already right-aligned, yet the other client's open scope still makes the call
    // Busy.
    refused("Align", {0, QVariant::fromValue(ids), "right"}, err::Busy);
}

} // namespace

TEST_F(AutomationTest, DocumentIdentityChangesOnlyWhenTheDrawingIsReplaced)
{
    // A new document already has a non-empty identity.
    const QString first = call("DocumentId").toString();
    EXPECT_FALSE(first.isEmpty());
    // Editing keeps the drawing's identity; the check passes and changes nothing.
    const int id = call("DrawRectangle", {0, 0.0, 0.0, 1.0, 1.0}).toInt();
    call("SetText", {0, QStringLiteral("id:%1").arg(id), QStringLiteral("x")});
    call("AddPage", {QString()});
    EXPECT_EQ(call("DocumentId").toString(), first);
    // CheckDocument with the current identity returns without error.
    call("CheckDocument", {first});

    // Another host process holds another drawing.
    Document other{Syntax::point()};
    // A separate Document has an identity of its own.
    EXPECT_NE(other.identity(), first);

    // New or Open replace the content: the old identity is refused from then on.
    std::vector<std::unique_ptr<Page>> pages;
    pages.push_back(std::make_unique<Page>(1, QStringLiteral("Page-1")));
    // Replacing the content, here with a single fresh page, gives the drawing a new identity.
    doc.replaceContent(std::move(pages), 1, 2);
    const QString second = call("DocumentId").toString();
    EXPECT_NE(second, first);
    refused("CheckDocument", {first}, err::DocumentChanged);
    // An empty identity is refused too.
    refused("CheckDocument", {QString()}, err::DocumentChanged);
    call("CheckDocument", {second});
}

TEST_F(AutomationTest, StackingCallsMoveListedShapesAsOneStepEach)
{
    for (int i = 0; i < 4; ++i)
        call("DrawRectangle", {0, double(i), 0.0, i + 1.0, 1.0});
    // Wraps a QList<int> as a variant; the SendToBack row passes a QVariantList instead, and both
    // are accepted.
    const auto list = [](QList<int> ids) { return QVariant::fromValue(ids); };
    // Back to front in drawing order: the front shape comes last.
    EXPECT_EQ(call("StackOrder", {0}), QVariant(QVariantList{1, 2, 3, 4}));
    const struct {
        const char* op;
        QVariant ids;
        QVariantList order;
    } cases[] = {
        {"BringToFront", list({1}), {2, 3, 4, 1}},
        {"SendToBack", QVariantList{4, 3}, {3, 4, 2, 1}},
        {"BringForward", list({3}), {4, 3, 2, 1}},
        {"SendBackward", list({2, 1}), {4, 2, 1, 3}},
    };
    // Rows run in order, each starting from the previous result. BringToFront {1} gives {2, 3, 4,
    // 1}. SendToBack {4, 3} gives {3, 4, 2, 1}, keeping the listed shapes' own stacking order.
    // BringForward {3} moves 3 one place forward. SendBackward {2, 1} moves both back past 3: {4,
    // 2, 1, 3}.
    for (const auto& c : cases) {
        const int steps = doc.undoStack()->count();
        call(c.op, {1, c.ids});
        EXPECT_EQ(call("StackOrder", {1}), QVariant(c.order)) << c.op;
        // Exactly one undo step per call.
        EXPECT_EQ(doc.undoStack()->count(), steps + 1) << c.op;
    }
    for (const char* op : {"BringToFront", "BringForward", "SendBackward", "SendToBack"}) {
        refused(op, {7, list({1})}, err::NoSuchPage);
        // A missing ID fails the whole call, whereas DeleteShapes skips it.
        refused(op, {1, list({1, 9})}, err::NoSuchShape);
        refused(op, {1, QVariantList{1, "2"}}, err::BadArgument);
        // The list argument is missing altogether.
        refused(op, {1}, err::BadArgument);
    }
    refused("StackOrder", {7}, err::NoSuchPage);
}
