/*
 * Exercises Document grouping end to end. Group and ungroup are one undo step each, and members
 * stay put on the page while their cells move into the group's frame. Also covered are nesting up
 * to kMaxGroupDepth, duplication, deletion, restacking, and saving, reading and pasting groups as
 * JSON. GroupFixture draws four shapes on page 1. placeOf turns a shape's cells into page points
 * so positions can be compared around each operation, and snapshot texts compare whole documents
 * across undo and redo.
 */
#include "model/fileformat.h"
#include "model/groups.h"
#include "snapshot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace model;

namespace {

// Tolerance for page positions, which pass through sines and cosines.
constexpr double kTol = 1e-9;
using Points = std::vector<std::pair<double, double>>;

// Where a shape is on the page: a 2-D shape's four corners (turned), a line's ends.
Points placeOf(const Document& doc, int page, int id)
{
    // shapeOnPage gives cells on the page, whereas resultIU reads a member's own cells, which lie
    // in its group's frame.
    const Shape s = doc.shapeOnPage(page, id);
    if (s.oneD)
        return {{s.value(CellId::BeginX), s.value(CellId::BeginY)}, {s.value(CellId::EndX), s.value(CellId::EndY)}};
    // Each corner is taken relative to the local pin, turned by Angle and added to the pin. With
    // pin (2, 3), size 2 by 1, local pin (1, 0.5) and no turn, corner (0, 0) lands at (1, 2.5).
    const double a = s.value(CellId::Angle), c = std::cos(a), n = std::sin(a);
    const double lx = s.value(CellId::LocPinX), ly = s.value(CellId::LocPinY);
    const double w = s.value(CellId::Width), h = s.value(CellId::Height);
    Points out;
    // Corners go counterclockwise from the shape's own bottom left, and expectNear compares point
    // by point, so this order must stay fixed.
    for (const auto& [x, y] : {std::pair{0.0, 0.0}, {w, 0.0}, {w, h}, {0.0, h}})
        out.emplace_back(s.value(CellId::PinX) + c * (x - lx) - n * (y - ly),
                         s.value(CellId::PinY) + n * (x - lx) + c * (y - ly));
    return out;
}

void expectNear(const Points& a, const Points& b)
{
    // ASSERT_EQ leaves only this helper; the calling test goes on after a size mismatch.
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_NEAR(a[i].first, b[i].first, kTol) << "point " << i;
        EXPECT_NEAR(a[i].second, b[i].second, kTol) << "point " << i;
    }
}

// A turned rectangle (1), a line (2), an ellipse with text (3) and a rectangle left out (4).
struct GroupFixture : testing::Test {
    // Point syntax, so decimals in formulas written here use '.'.
    Document doc{Syntax::point()};
    const int page = 1;
    int rect = 0, line = 0, oval = 0, other = 0;
    GroupFixture()
    {
        // drawRectangle takes two opposite corners and returns the new shape's ID. The oval spans
        // x from 2 to 5, which puts its pin at 3.5, as checked later.
        rect = doc.drawRectangle(page, 1, 1, 3, 2);
        // Turning the rectangle by formula makes the group's box depend on turned corners.
        doc.setFormula(page, rect, QStringLiteral("Angle"), QStringLiteral("30 deg"), false);
        line = doc.drawLine(page, 0.5, 3, 4, 4.5);
        oval = doc.drawRectangle(page, 2, 0, 5, 1, Geometry::Ellipse);
        doc.setText(page, oval, QStringLiteral("A"));
        // other never joins a group, so the stack checks show where groups land relative to it.
        other = doc.drawRectangle(page, 6, 6, 7, 7);
    }
    std::vector<Points> places(const QList<int>& ids) const
    {
        std::vector<Points> out;
        for (int id : ids)
            out.push_back(placeOf(doc, page, id));
        return out;
    }
};

TEST_F(GroupFixture, GroupingAndUngroupingKeepMembersInPlaceAsOneStepEach)
{
    // The IDs are given out of stacking order, yet members come back bottom to top.
    const QList<int> ids{oval, rect, line};
    const auto before = places(ids);
    const QString plain = snapshot(doc, WithSelection::No);
    // Each operation below is checked to add exactly one undo step.
    const int steps = doc.undoStack()->count();

    const int g = doc.group(page, ids);
    EXPECT_EQ(doc.undoStack()->count(), steps + 1);
    EXPECT_EQ(doc.undoStack()->undoText(), QStringLiteral("Group"));
    EXPECT_EQ(doc.members(page, g), (QList<int>{rect, line, oval})); // bottom to top
    EXPECT_EQ(doc.selection(), QList<int>{g});
    // stackOrder lists each group right before its members, which keep their relative order.
    EXPECT_EQ(doc.stackOrder(page), (QList<int>{other, g, rect, line, oval}));
    // The group's box is the box around its members; their pins are in its frame.
    const PageBox box = boxOnPage(doc.shape(page, g));
    // The left edge 0.5 comes from the line's start, and the bottom 0 from the oval.
    EXPECT_NEAR(box.left, 0.5, kTol);
    EXPECT_NEAR(box.bottom, 0, kTol);
    // The oval's page PinX of 3.5, less the box's left edge of 0.5, gives 3 in the group's frame.
    EXPECT_NEAR(doc.resultIU(page, oval, QStringLiteral("PinX")), 3.5 - 0.5, kTol);
    EXPECT_NEAR(doc.resultIU(page, oval, QStringLiteral("PinY")), 0.5, kTol);
    for (size_t i = 0; i < before.size(); ++i)
        expectNear(placeOf(doc, page, ids[qsizetype(i)]), before[i]);
    const QString grouped = snapshot(doc, WithSelection::No);

    doc.undoStack()->undo();
    EXPECT_EQ(snapshot(doc, WithSelection::No), plain);
    doc.undoStack()->redo();
    EXPECT_EQ(snapshot(doc, WithSelection::No), grouped);

    // Moved and turned as a whole, the members go along.
    doc.moveShapes(page, {g}, 1, -2);
    doc.rotateShapes(page, {g}, 0, 0, std::numbers::pi / 2, QStringLiteral("Rotate"));
    std::vector<Points> expected = before;
    for (Points& pts : expected)
        for (auto& [x, y] : pts)
            std::tie(x, y) = std::pair{-(y - 2), x + 1};
    for (size_t i = 0; i < expected.size(); ++i)
        expectNear(placeOf(doc, page, ids[qsizetype(i)]), expected[i]);
    // A cell write turns the group too: its frame follows its cells.
    doc.setFormula(page, g, QStringLiteral("Angle"), QStringLiteral("0 deg"), false);
    doc.setFormula(page, g, QStringLiteral("Angle"), QStringLiteral("90 deg"), false);
    for (size_t i = 0; i < expected.size(); ++i)
        expectNear(placeOf(doc, page, ids[qsizetype(i)]), expected[i]);

    const int beforeUngroup = doc.undoStack()->count();
    // Ungrouping returns the members bottom to top and removes the group. It folds the group's
    // frame into their cells, so they stay in place and become top-level with parent 0.
    const QList<int> out = doc.ungroup(page, g);
    EXPECT_EQ(out, (QList<int>{rect, line, oval}));
    EXPECT_EQ(doc.undoStack()->count(), beforeUngroup + 1);
    EXPECT_EQ(doc.undoStack()->undoText(), QStringLiteral("Ungroup"));
    EXPECT_THROW(doc.shape(page, g), Error);
    for (size_t i = 0; i < expected.size(); ++i) {
        expectNear(placeOf(doc, page, ids[qsizetype(i)]), expected[i]);
        EXPECT_EQ(doc.shape(page, ids[qsizetype(i)]).parent, 0);
    }
    EXPECT_EQ(doc.stackOrder(page), (QList<int>{other, rect, line, oval}));
}

// expectRefusedUnchanged runs each call and expects the named error. The group made first gives
// the calls a member and a group to act on.
TEST_F(GroupFixture, BadGroupCallsAreRefusedWithNamedErrors)
{
    const int g = doc.group(page, {rect, line});
    expectRefusedUnchanged(doc, err::BadArgument, [&] { doc.group(page, {}); });
    expectRefusedUnchanged(doc, err::NoSuchShape, [&] { doc.group(page, {oval, 99}); });
    // An ID listed twice is a bad argument even though the shapes exist.
    expectRefusedUnchanged(doc, err::BadArgument, [&] { doc.group(page, {oval, other, oval}); });
    expectRefusedUnchanged(doc, err::BadArgument, [&] { doc.group(page, {rect, oval}); }); // in and out of a group
    expectRefusedUnchanged(doc, err::NotAGroup, [&] { doc.ungroup(page, oval); });
    expectRefusedUnchanged(doc, err::NoSuchPage, [&] { doc.ungroup(7, g); });
    EXPECT_THROW(doc.members(page, rect), Error);
    // Ten shapes on a second page give it an ID that page 1 does not hold; IDs resolve only on the
    // page named.
    const int p2 = doc.addPage();
    int there = 0;
    for (int i = 0; i < 10; ++i)
        there = doc.drawRectangle(p2, 0, 0, 1, 1);
    expectRefusedUnchanged(doc, err::NoSuchShape, [&] { doc.group(page, {oval, there}); }); // IDs of another page
    // Restacking a member alone is refused, because a group restacks as a whole.
    expectRefusedUnchanged(doc, err::BadArgument, [&] { doc.restack(page, {rect}, Document::Restack::ToFront); });
}

TEST_F(GroupFixture, GroupsNestToTheBoundAndUngroupInsideAGroup)
{
    const auto before = places({rect, line, oval});
    // The turn by 0.3 and back by -0.3 about (2, 2) cancels out, so members end within kTol of
    // their start.
    const int inner = doc.group(page, {rect, line});
    doc.rotateShapes(page, {inner}, 2, 2, 0.3, QStringLiteral("Rotate"));
    doc.rotateShapes(page, {inner}, 2, 2, -0.3, QStringLiteral("Rotate"));
    const int outer = doc.group(page, {inner, oval});
    EXPECT_EQ(doc.shape(page, inner).parent, outer);
    // outer is listed before its members oval and inner, and inner before rect and line.
    EXPECT_EQ(doc.stackOrder(page), (QList<int>{other, outer, oval, inner, rect, line}));
    doc.setFormula(page, outer, QStringLiteral("Angle"), QStringLiteral("45 deg"), false);
    doc.setFormula(page, outer, QStringLiteral("Angle"), QStringLiteral("0 deg"), false);
    const auto now = places({rect, line, oval});
    for (size_t i = 0; i < now.size(); ++i)
        expectNear(now[i], before[i]);
    // Grouping two members inside a group keeps them in it.
    const int mid = doc.group(page, {inner, oval});
    EXPECT_EQ(doc.shape(page, mid).parent, outer);
    EXPECT_EQ(doc.members(page, outer), QList<int>{mid});
    doc.ungroup(page, mid);
    // Ungrouping mid hands its members back to outer, bottom to top.
    EXPECT_EQ(doc.members(page, outer), (QList<int>{oval, inner}));
    const auto after = places({rect, line, oval});
    for (size_t i = 0; i < after.size(); ++i)
        expectNear(after[i], before[i]);

    // A shape at most kMaxGroupDepth groups deep.
    int top = other;
    // Each pass wraps the previous top in a new one-member group, so other ends kMaxGroupDepth
    // groups deep and one more level is refused with GroupDepth.
    for (int level = 0; level < kMaxGroupDepth; ++level)
        top = doc.group(page, {top});
    EXPECT_EQ(depthOf(doc.page(page), doc.shape(page, other)), kMaxGroupDepth);
    expectRefusedUnchanged(doc, err::GroupDepth, [&] { doc.group(page, {top}); });
}

TEST_F(GroupFixture, DuplicateAndDeleteCarryWholeGroups)
{
    const int inner = doc.group(page, {rect, line});
    const int g = doc.group(page, {inner, oval});
    const int steps = doc.undoStack()->count();
    const QString grouped = snapshot(doc, WithSelection::No);
    // The page held six shapes: the four drawn plus inner and g. Copying g adds five more: copies
    // of g, inner, rect, line and oval.
    const int copy = doc.duplicate(page, g);
    EXPECT_EQ(doc.undoStack()->count(), steps + 1);
    EXPECT_EQ(doc.selection(), QList<int>{copy});
    EXPECT_EQ(doc.page(page).count(), 11);
    const std::vector<int> copied = descendantsOf(doc.page(page), doc.shape(page, copy));
    const std::vector<int> original = descendantsOf(doc.page(page), doc.shape(page, g));
    ASSERT_EQ(copied.size(), original.size());
    for (size_t i = 0; i < copied.size(); ++i) {
        // Every copied shape gets an ID above g, the highest ID before the copy.
        EXPECT_GT(copied[i], g);
        expectNear(placeOf(doc, page, copied[i]), placeOf(doc, page, original[i]));
    }
    // The copies follow the original six in the stack: the group first, then its members in
    // descendantsOf order.
    EXPECT_EQ(doc.stackOrder(page).mid(6), (QList<int>{copy, copied[0], copied[1], copied[2], copied[3]}));
    // The copy moves alone.
    const auto originalPlaces = places({rect, line, oval});
    // Moving the copy's top group carries its members and leaves the originals alone.
    doc.moveShapes(page, {copy}, 3, 1);
    for (size_t i = 0; i < copied.size(); ++i) {
        Points expected = placeOf(doc, page, original[i]);
        for (auto& [x, y] : expected)
            x += 3, y += 1;
        expectNear(placeOf(doc, page, copied[i]), expected);
    }
    const auto still = places({rect, line, oval});
    for (size_t i = 0; i < still.size(); ++i)
        expectNear(still[i], originalPlaces[i]);

    // Deleting a group deletes what it holds; deleting a member leaves its group.
    doc.deleteShape(page, copy);
    EXPECT_EQ(doc.page(page).count(), 6);
    EXPECT_EQ(doc.undoStack()->count(), steps + 3);
    doc.undoStack()->undo();
    EXPECT_EQ(doc.page(page).count(), 11);
    doc.undoStack()->undo();
    doc.undoStack()->undo();
    EXPECT_EQ(snapshot(doc, WithSelection::No), grouped);
    // Deleting a member only takes it out of inner, and undo puts it back.
    doc.deleteShape(page, line);
    EXPECT_EQ(doc.members(page, inner), QList<int>{rect});
    doc.undoStack()->undo();
    EXPECT_EQ(snapshot(doc, WithSelection::No), grouped);
    // A group whose last member goes goes with it, and so does its group when that
    // empties too; one undo step brings them all back.
    doc.deleteShapes(page, {rect, line}, QStringLiteral("Delete"));
    EXPECT_EQ(doc.page(page).byId(inner), nullptr);
    EXPECT_EQ(doc.members(page, g), QList<int>{oval});
    doc.deleteShape(page, oval);
    EXPECT_EQ(doc.page(page).byId(g), nullptr);
    EXPECT_EQ(doc.page(page).count(), 1);
    doc.undoStack()->undo();
    doc.undoStack()->undo();
    EXPECT_EQ(snapshot(doc, WithSelection::No), grouped);

    // Within an undo scope a construction copies and places groups as one step.
    const int before = doc.undoStack()->index();
    // Everything between beginUndoScope and endUndoScope counts as one undo step, which the index
    // rising by one confirms.
    doc.beginUndoScope(QStringLiteral("Array"));
    for (int i = 1; i <= 3; ++i) {
        const int c = doc.duplicate(page, g);
        // Each copy sits i to the right of g, read and written through resultIU and setResultIU.
        doc.setResultIU(page, c, QStringLiteral("PinX"), doc.resultIU(page, g, QStringLiteral("PinX")) + i);
    }
    doc.endUndoScope();
    EXPECT_EQ(doc.undoStack()->index(), before + 1);
    // Six shapes, plus three copies of five shapes each.
    EXPECT_EQ(doc.page(page).count(), 6 + 3 * 5);
    doc.undoStack()->undo();
    EXPECT_EQ(snapshot(doc, WithSelection::No), grouped);
}

TEST_F(GroupFixture, HandlesScaleTheMembersButCellWritesDoNot)
{
    // The line runs from 0.5 to 4 in x and 3 to 4.5 in y, and the oval from 2 to 5 and 0 to 1, so
    // the box is 4.5 by 4.5.
    const int g = doc.group(page, {line, oval}); // box (0.5, 0) to (5, 4.5)
    const auto before = places({line, oval});
    doc.resizeShape(page, g, -2.25, -2.25, 9, 2.25, QStringLiteral("Resize")); // twice as wide, half as high
    const auto scaled = places({line, oval});
    for (size_t i = 0; i < before.size(); ++i)
        for (size_t k = 0; k < before[i].size(); ++k) {
            // The expected points stretch about the box's bottom-left corner (0.5, 0): x distances
            // from 0.5 double, and y halves.
            EXPECT_NEAR(scaled[i][k].first, 0.5 + (before[i][k].first - 0.5) * 2, kTol);
            EXPECT_NEAR(scaled[i][k].second, before[i][k].second / 2, kTol);
        }
    doc.undoStack()->undo();
    // EXPECT_EQ rather than expectNear: undo must restore the positions exactly.
    EXPECT_EQ(places({line, oval}), before);
    // Writing the group's Width cell leaves the oval at its drawn width of 3 (5 - 2); only
    // resizeShape scales the members.
    doc.setFormula(page, g, QStringLiteral("Width"), QStringLiteral("9"), false);
    EXPECT_EQ(doc.resultIU(page, oval, QStringLiteral("Width")), 3);
}

TEST_F(GroupFixture, RestackingMovesAGroupWithAllItHolds)
{
    const int g = doc.group(page, {rect, line}); // order: oval, other, g, rect, line
    using R = Document::Restack;
    // ToBack moves g and both its members to the bottom as one block.
    doc.restack(page, {g}, R::ToBack);
    EXPECT_EQ(doc.stackOrder(page), (QList<int>{g, rect, line, oval, other}));
    // Forward moves the block one place up, above oval.
    doc.restack(page, {g}, R::Forward);
    EXPECT_EQ(doc.stackOrder(page), (QList<int>{oval, g, rect, line, other}));
    // Backward moves other below the g block as a whole, not between its members.
    doc.restack(page, {other}, R::Backward);
    EXPECT_EQ(doc.stackOrder(page), (QList<int>{oval, other, g, rect, line}));
    const int steps = doc.undoStack()->count();
    doc.restack(page, {g}, R::ToFront); // there already
    // A restack that changes nothing adds no undo step.
    EXPECT_EQ(doc.undoStack()->count(), steps);
}

TEST_F(GroupFixture, FilesAndTheClipboardCarryGroups)
{
    const int inner = doc.group(page, {rect, line});
    const int g = doc.group(page, {inner, oval});
    // Turning the nested groups means the saved cells include a turn.
    doc.rotateShapes(page, {g}, 1, 1, 0.4, QStringLiteral("Rotate"));
    const QString saved = snapshot(doc, WithSelection::No);
    const QByteArray json = FileFormat::toJson(doc);
    // The file declares version 4, which the hostile files below use too.
    EXPECT_TRUE(json.contains("\"version\":4"));
    Document read{Syntax::point()};
    FileFormat::fromJson(read, json);
    // A document read back from the JSON gives the same snapshot as the one saved.
    EXPECT_EQ(snapshot(read, WithSelection::No), saved);

    // Pasted: the whole group, moved by the offset; a member copied alone lands where it is.
    const auto where = places({rect, line, oval});
    // oval is already inside g, so the clipboard carries g's five shapes once, and addShapes
    // offsets them by (1, 2).
    const QByteArray clip = FileFormat::shapesToJson(doc, page, {g, oval});
    const QList<int> ids = doc.addShapes(page, FileFormat::shapesFromJson(doc.syntax(), clip, 1 << 20, 100), 1, 2,
                                         QStringLiteral("Paste"));
    ASSERT_EQ(ids.size(), 5);
    // The pasted top group comes first and is top-level. The other four IDs are its descendants,
    // in the same order as g's.
    EXPECT_EQ(doc.shape(page, ids[0]).parent, 0);
    const std::vector<int> members = descendantsOf(doc.page(page), doc.shape(page, ids[0]));
    EXPECT_EQ(members, (std::vector<int>(ids.begin() + 1, ids.end())));
    const std::vector<int> order = descendantsOf(doc.page(page), doc.shape(page, g));
    ASSERT_EQ(order.size(), members.size());
    for (size_t i = 0; i < order.size(); ++i) {
        Points expected = placeOf(doc, page, order[i]);
        for (auto& [x, y] : expected)
            x += 1, y += 2;
        expectNear(placeOf(doc, page, members[i]), expected);
    }
    // A member copied alone and pasted with no offset comes out top-level at its place on the
    // page, so its group frame is folded into its cells.
    const QList<int> alone = doc.addShapes(
        page, FileFormat::shapesFromJson(doc.syntax(), FileFormat::shapesToJson(doc, page, {line}), 1 << 20, 10), 0,
        0, QStringLiteral("Paste"));
    EXPECT_EQ(doc.shape(page, alone[0]).parent, 0);
    expectNear(placeOf(doc, page, alone[0]), where[1]);
}

TEST(GroupFiles, HostileGroupsAreRefused)
{
    // Wraps a shapes array in a one-page version 4 file.
    const auto file = [](const char* shapes) {
        return QByteArray(R"({"format":"chertezh-drawing","version":4,"activePage":1,"nextPageId":2,)"
                          R"("pages":[{"id":1,"name":"Page-1","nextId":100,"shapes":[)") + shapes + "]}]}";
    };
    // The cases cover a member listed before its group, a parent that is not a group, and a cycle.
    // They also cover a member separated from its group by a top-level shape, a repeated ID, and a
    // group field given as a string.
    const struct {
        const char* what;
        const char* shapes;
    } cases[] = {
        {"member before its group", R"({"id":2,"group":1},{"id":1,"geometry":"group"})"},
        {"group that is no group", R"({"id":1},{"id":2,"group":1})"},
        {"cycle", R"({"id":1,"geometry":"group","group":2},{"id":2,"geometry":"group","group":1})"},
        {"member after another top-level shape", R"({"id":1,"geometry":"group"},{"id":3},{"id":2,"group":1})"},
        {"ID clash", R"({"id":1,"geometry":"group"},{"id":1,"group":1})"},
        {"group ID not a number", R"({"id":1,"geometry":"group"},{"id":2,"group":"1"})"},
    };
    // Each hostile file must throw err::File and leave the fresh document's snapshot as it was.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Document doc{Syntax::point()};
        const QString before = snapshot(doc);
        try {
            FileFormat::fromJson(doc, file(c.shapes));
            ADD_FAILURE() << "read";
        } catch (const Error& e) {
            EXPECT_EQ(e.name(), err::File);
        }
        EXPECT_EQ(snapshot(doc), before);
    }
    // Nested to the bound reads; one level more does not.
    const auto nested = [&](int levels) {
        // Shape i is a group inside shape i - 1, and shape 99 sits in the last one, so 99 is
        // levels groups deep.
        QByteArray shapes = R"({"id":1,"geometry":"group"})";
        for (int i = 2; i <= levels; ++i)
            shapes += QByteArray(R"(,{"id":)") + QByteArray::number(i) + R"(,"geometry":"group","group":)"
                    + QByteArray::number(i - 1) + "}";
        shapes += R"(,{"id":99,"group":)" + QByteArray::number(levels) + "}";
        return file(shapes.constData());
    };
    Document doc{Syntax::point()};
    EXPECT_NO_THROW(FileFormat::fromJson(doc, nested(kMaxGroupDepth)));
    EXPECT_EQ(depthOf(doc.page(1), doc.shape(1, 99)), kMaxGroupDepth);
    // One level past kMaxGroupDepth is refused.
    EXPECT_THROW(FileFormat::fromJson(doc, nested(kMaxGroupDepth + 1)), Error);
    // The clipboard checks the same way.
    EXPECT_THROW(FileFormat::shapesFromJson(doc.syntax(),
                                            R"({"format":"chertezh-shapes","version":4,"shapes":[{"id":2,"group":1}]})",
                                            1 << 20, 10),
                 Error);
}

} // namespace
