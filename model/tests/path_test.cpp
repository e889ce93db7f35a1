// Path shapes: reading SVG path data, the outline kept in fractions of the box through
// edits, undo, files, the clipboard and automation, and hostile outlines refused.
#include "model/automation.h"
#include "model/document.h"
#include "model/fileformat.h"
#include "snapshot.h"

#include <gtest/gtest.h>
#include <cmath>

using namespace model;

namespace {

// Turns a UTF-8 literal into a QString, so non-ASCII text in the cases and messages compares as
// written.
QString q(const char* s) { return QString::fromUtf8(s); }

// Parses with kMaxCellValue as the coordinate bound, the same call the cases below use; bad data
// throws an Error out of it.
Path parse(const char* d) { return parsePathData(q(d), kMaxCellValue); }

// The points of two outlines agree within `tolerance` and their segments are the same.
void expectNear(const Path& actual, const Path& expected, double tolerance = 1e-12)
{
    // The segment kinds are compared first, and ASSERT ends the check on a mismatch before any
    // point of `expected` is indexed; the failure prints the actual outline as path text.
    ASSERT_EQ(actual.ops(), expected.ops()) << pathDataText(actual).toStdString();
    // Each coordinate is checked on its own. The default 1e-12 leaves room only for rounding in
    // moves, turns and stretches, not for a shifted node.
    for (size_t i = 0; i < actual.points().size(); ++i) {
        EXPECT_NEAR(actual.points()[i].x, expected.points()[i].x, tolerance) << "point " << i;
        EXPECT_NEAR(actual.points()[i].y, expected.points()[i].y, tolerance) << "point " << i;
    }
}

// Returns the message of the Error that f throws and, when `name` is given, stores the error's
// name there; any other exception type passes through and fails the test. If f returns normally,
// "(no error)" comes back and `name` keeps whatever it held before.
QString errorOf(const std::function<void()>& f, QString* name = nullptr)
{
    try {
        f();
    } catch (const Error& e) {
        if (name)
            *name = e.name();
        return e.message();
    }
    return QStringLiteral("(no error)");
}

} // namespace

TEST(PathData, ReadsEveryCommandIntoMovesLinesAndCubics)
{
    // Each case pairs an input with its printed form. In "m1 2 3 4 l1 1z" the pair after the move
    // is a relative line, (1, 2) + (3, 4) = (4, 6), and then l1 1 reaches (5, 7). Quadratics
    // become cubics with handles two thirds of the way toward the control point: Q3 3 6 0 from (0,
    // 0) gives (2, 2) and (4, 2). T reflects (3, 3) about (6, 0) to (9, -3), which gives (8, -2)
    // and (10, -2).
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"M1 2 L3 4", "M 1 2 L 3 4"},
        {"m1 2 3 4 l1 1z", "M 1 2 L 4 6 L 5 7 Z"},
        {"M0 0 H2 V3 h-1 v-1", "M 0 0 L 2 0 L 2 3 L 1 3 L 1 2"},
        {"M0,0C1,0 2,1 2,2S3,4 4,4", "M 0 0 C 1 0 2 1 2 2 C 2 3 3 4 4 4"},
        {"M0 0 S 1 1 2 0", "M 0 0 C 0 0 1 1 2 0"},   // no curve before: the handle is the point
        {"M0 0Q3 3 6 0T12 0", "M 0 0 C 2 2 4 2 6 0 C 8 -2 10 -2 12 0"},
        {"M0 0 q3 3 6 0 t6 0", "M 0 0 C 2 2 4 2 6 0 C 8 -2 10 -2 12 0"},
        {"M-1-2L.5.5 1e1-2E-1", "M -1 -2 L 0.5 0.5 L 10 -0.2"},
        {"M0 0 +3 4", "M 0 0 L 3 4"},
        {"M1 1 Z l1 0", "M 1 1 Z M 1 1 L 2 1"},   // after a close, a new subpath from its start
        {" \n M 0.1 0.2 C 0.30000000000000004 0 0 0 1 1 ", "M 0.1 0.2 C 0.30000000000000004 0 0 0 1 1"},
        {"M0 0 A0 1 0 0 1 2 0", "M 0 0 L 2 0"},   // a zero radius draws a line
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        // The output uses only absolute M, L, C and Z and keeps a number such as
        // 0.30000000000000004 whole, so reading the output back below must give an equal Path.
        EXPECT_EQ(pathDataText(parse(c.in)), q(c.out));
        // What it writes reads back as the same outline.
        EXPECT_EQ(parse(c.out), parse(c.in));
    }
}

TEST(PathData, ArcsBecomeQuarterTurnCubicsOnTheCircle)
{
    // cx, cy and r give the circle each arc must follow, and cubics gives how many pieces it
    // becomes. In the third case a radius of 0.5 cannot span a distance of 4, so it grows to 2
    // with centre (2, 0), giving a half turn of two cubics.
    const struct {
        const char* in;
        double cx, cy, r;
        int cubics;
    } cases[] = {
        {"M0 0 A1 1 0 0 1 2 0", 1, 0, 1, 2},
        {"M0 0 a1 1 0 1 0 2 0", 1, 0, 1, 2},
        {"M0 0 A0.5 0.5 0 0 0 4 0", 2, 0, 2, 2},  // too small: grown until it reaches
        {"M1 0 A1 1 0 1 1 0 -1", 0, 0, 1, 3},     // three quarters of a turn
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        const Path p = parse(c.in);
        // The move counts as one segment, hence one more than the number of cubics.
        ASSERT_EQ(p.segmentCount(), 1 + c.cubics);
        PathPoint from = p.points()[0];
        for (int i = 0; i < c.cubics; ++i) {
            // Cubic i holds three points after the move: two handles and its end, at indices 1 +
            // 3i, 2 + 3i and 3 + 3i.
            const PathPoint* k = &p.points()[1 + 3 * i];
            // The curve's middle lies on the circle.
            const double mx = (from.x + 3 * k[0].x + 3 * k[1].x + k[2].x) / 8;
            const double my = (from.y + 3 * k[0].y + 3 * k[1].y + k[2].y) / 8;
            EXPECT_NEAR(std::hypot(mx - c.cx, my - c.cy), c.r, 1e-3 * c.r) << i;
            // Each cubic's end lies on the circle to within 1e-9, far tighter than the middle's
            // 1e-3 of r, because only the curve between the ends approximates the arc.
            EXPECT_NEAR(std::hypot(k[2].x - c.cx, k[2].y - c.cy), c.r, 1e-9) << i;
            // The next cubic starts where this one ended.
            from = k[2];
        }
    }
    // The end is exactly the point given.
    EXPECT_EQ(parse("M0 0 A1 1 0 0 1 2 0").points().back(), (PathPoint{2, 0}));
}

TEST(PathData, BadDataIsRefusedNamingWhere)
{
    // One move plus kMaxPathSegments lines puts the path one segment past the limit.
    QString tooMany = q("M0 0");
    for (int i = 0; i < kMaxPathSegments; ++i)
        tooMany += q(" L1 1");
    // Characters are counted from 1, so in "M1 2 X" the X is the sixth. In "M0 0 L1 2em" the e has
    // no exponent digits, so it is not read into the number and the error names it at character
    // 10. 1e12 alone passes, but a relative 1e12 added to it does not, so the range is checked on
    // absolute coordinates.
    const struct {
        QString in;
        const char* says;
    } cases[] = {
        {q(""), "holds no segment"},
        {q("   "), "holds no segment"},
        {q("L1 2"), "does not start with a move"},
        {q("M1"), "ends where a number is expected"},
        {q("M1 2 X"), "a number is expected at character 6"},
        {q("M1 2 Z 3"), "a command letter is expected at character 8"},
        {q("M1e400 0"), "out of range"},
        {q("M1e13 0"), "out of range"},
        {q("M1e12 0 l1e12 0"), "out of range"},
        {q("M nan 0"), "a number is expected at character 3"},
        {q("M 0 0 A 1 1 0 2 0 1 1"), "arc flag"},
        {q("M0 0 L1 2em"), "a number is expected at character 10"},
        {q("M") + QString(70, QLatin1Char('1')) + q(" 0"), "too long"},
        {tooMany, "more than 100000 segments"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in.left(40).toStdString());
        QString name;
        // Every case must throw with the name BadPath and a message that contains the expected
        // words.
        const QString message = errorOf([&] { parsePathData(c.in, kMaxCellValue); }, &name);
        EXPECT_EQ(name, err::BadPath);
        EXPECT_TRUE(message.contains(q(c.says))) << message.toStdString();
    }
}

TEST(PathData, BoundsReachACurvesExtremesNotItsHandles)
{
    // The box is given as left, bottom, right, top. For "M0 0 C0 1 1 1 1 0", y(t) = 3t(1-t) peaks
    // at 0.75 when t = 1/2, below the handles at 1. A lone move gives a box of one point.
    const struct {
        const char* in;
        PathBounds box;
    } cases[] = {
        {"M0 0 C0 1 1 1 1 0", {0, 0, 1, 0.75}},
        // x(t) = 6t(1-t) turns at t = 1/2, past both ends and short of the handles
        {"M0 0 C2 0 2 0 0 0", {0, 0, 1.5, 0}},
        {"M1 1 L3 -1 Z", {1, -1, 3, 1}},
        {"M5 5", {5, 5, 5, 5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        const PathBounds b = pathBounds(parse(c.in));
        EXPECT_DOUBLE_EQ(b.left, c.box.left);
        EXPECT_DOUBLE_EQ(b.bottom, c.box.bottom);
        EXPECT_DOUBLE_EQ(b.top, c.box.top);
        EXPECT_DOUBLE_EQ(b.right, c.box.right);
    }
}

TEST(PathShape, BoxIsTheOutlinesBoundsAndTheOutlineFollowsItsCells)
{
    Document doc(Syntax::comma());
    const int page = doc.activePageId();
    // Drawing selects the new shape and leaves one undo step named Draw path.
    const int id = doc.drawPath(page, parse("M1 1 C1 2 3 2 3 1 Z"));
    EXPECT_EQ(doc.selection(), QList<int>{id});
    EXPECT_EQ(doc.undoStack()->undoText(), q("Draw path"));
    // The box is the outline's bounds. x runs from 1 to 3, giving width 2, and y runs from 1 up to
    // 1.75, giving height 0.75. The pin is the centre, (2, 1.375).
    EXPECT_DOUBLE_EQ(doc.resultIU(page, id, q("Width")), 2);
    EXPECT_DOUBLE_EQ(doc.resultIU(page, id, q("Height")), 0.75);
    EXPECT_DOUBLE_EQ(doc.resultIU(page, id, q("PinX")), 2);
    EXPECT_DOUBLE_EQ(doc.resultIU(page, id, q("PinY")), 1.375);
    Automation automation(doc);
    // Reads the outline in page coordinates through the automation operation and reparses it, so
    // comparisons go by points rather than by text.
    const auto onPage = [&] { return parse(automation.call(q("PathData"), {page, id}).toString().toUtf8().constData()); };
    expectNear(onPage(), parse("M1 1 C1 2 3 2 3 1 Z"));

    // Moved, turned a quarter about its pin, stretched: the outline goes along.
    doc.moveShapes(page, {id}, 1, 0);
    expectNear(onPage(), parse("M2 1 C2 2 4 2 4 1 Z"));
    doc.setFormula(page, id, q("Angle"), q("90 deg"), false);
    // About the pin (3, 1.375): (x, y) -> (3 - (y - 1.375), 1.375 + (x - 3)).
    expectNear(onPage(), parse("M3.375 0.375 C2.375 0.375 2.375 2.375 3.375 2.375 Z"));
    doc.setFormula(page, id, q("Angle"), q("0"), false);
    // Angle is reset first so the expected outline stays axis-aligned. A width of 4 about the
    // unchanged pin x of 3 spans 1 to 5, and the nodes keep their fractions of the box.
    doc.setFormula(page, id, q("Width"), q("4"), false);
    expectNear(onPage(), parse("M1 1 C1 2 5 2 5 1 Z"));

    // A copy holds the same outline; undo takes the whole history back exactly.
    const QString before = snapshot(doc, WithSelection::No);
    const int copy = doc.duplicate(page, id);
    // The duplicate must carry an equal Path.
    EXPECT_EQ(doc.shape(page, copy).path, doc.shape(page, id).path);
    doc.undoStack()->undo();
    EXPECT_EQ(snapshot(doc, WithSelection::No), before);
    const int at = doc.undoStack()->index();
    // Index 0 rewinds every step to an empty page. Going forward to the saved index must rebuild
    // the same snapshot, so each step, the outline steps included, replays exactly.
    doc.undoStack()->setIndex(0);
    EXPECT_EQ(doc.page(page).count(), 0);
    doc.undoStack()->setIndex(at);
    EXPECT_EQ(snapshot(doc, WithSelection::No), before);

    // A flat outline has no height; its points stay on the bottom edge.
    const int flat = doc.drawPath(page, parse("M0 2 L4 2"));
    // A flat outline gets a height of exactly 0, and its points still print at y = 2, so a zero
    // height neither collapses them nor loses them.
    EXPECT_EQ(doc.resultIU(page, flat, q("Height")), 0);
    EXPECT_EQ(automation.call(q("PathData"), {page, flat}).toString(), q("M 0 2 L 4 2"));
}

TEST(PathShape, NewOutlineIsOneStepThatResizesTheBoxAndHonoursGuards)
{
    Document doc(Syntax::point());
    const int page = doc.activePageId();
    const int id = doc.drawPath(page, parse("M0 0 L2 0 L2 1 Z"));
    doc.setFormula(page, id, q("Angle"), q("90 deg"), false);
    const QString before = snapshot(doc);
    const int steps = doc.undoStack()->count();

    // In the shape's own frame from its box's corner: a node dragged out to (4, 3).
    doc.setPathOutline(page, id, parse("M0 0 L2 0 L4 3 Z"), q("Move node"));
    // The new outline and the larger box arrive as exactly one undo step, named by the text passed
    // in.
    EXPECT_EQ(doc.undoStack()->count(), steps + 1);
    EXPECT_EQ(doc.undoStack()->undoText(), q("Move node"));
    EXPECT_DOUBLE_EQ(doc.resultIU(page, id, q("Width")), 4);
    EXPECT_DOUBLE_EQ(doc.resultIU(page, id, q("Height")), 3);
    // The nodes that stayed stay on the page (the box's corner at page (1.5, -0.5), turned).
    Automation automation(doc);
    // A local point (x, y) measured from the corner lands at page (1.5 - y, -0.5 + x). So node (2,
    // 0) stays at (1.5, 1.5), and the dragged node (4, 3) goes to (-1.5, 3.5).
    expectNear(parse(automation.call(q("PathData"), {page, id}).toString().toUtf8().constData()),
               parse("M1.5 -0.5 L1.5 1.5 L-1.5 3.5 Z"));
    doc.undoStack()->undo();
    EXPECT_EQ(snapshot(doc), before);

    QString name;
    doc.setFormula(page, id, q("Width"), q("GUARD(2)"), false);
    const QString guarded = snapshot(doc);
    // The outline is 5 wide while Width is guarded at 2, so it is refused as CellGuarded, and the
    // snapshot shows nothing changed.
    errorOf([&] { doc.setPathOutline(page, id, parse("M0 0 L5 5"), q("Move node")); }, &name);
    EXPECT_EQ(name, err::CellGuarded);
    EXPECT_EQ(snapshot(doc), guarded);

    const int rect = doc.drawRectangle(page, 0, 0, 1, 1);
    // Only a path shape takes an outline: a rectangle gives BadArgument, and drawing an empty Path
    // gives BadPath.
    errorOf([&] { doc.setPathOutline(page, rect, parse("M0 0 L5 5"), q("Move node")); }, &name);
    EXPECT_EQ(name, err::BadArgument);
    errorOf([&] { doc.drawPath(page, Path()); }, &name);
    EXPECT_EQ(name, err::BadPath);
}

TEST(PathShape, FilesAndTheClipboardKeepTheOutlineExactly)
{
    Document doc(Syntax::comma());
    const int page = doc.activePageId();
    // The outline has two subpaths and the shape is turned 30 degrees; a second, plain shape
    // shares the page.
    const int id = doc.drawPath(page, parse("M0.1 0.2 C0.3 0.7 1.1 0.9 1.3 0.2 L0.7 -0.4 Z M2 2 L3 3"));
    doc.setFormula(page, id, q("Angle"), q("30 deg"), false);
    doc.drawRectangle(page, 0, 0, 1, 1);

    // The file is written as version 4 with the outline as path text next to geometry "path". Read
    // into a point-syntax document it gives an equal Path, and writing that document again must
    // give the same bytes.
    const QByteArray json = FileFormat::toJson(doc);
    EXPECT_TRUE(json.contains("\"version\":4"));
    EXPECT_TRUE(json.contains("\"geometry\":\"path\",\"path\":\"M 0 "));
    Document read(Syntax::point());
    FileFormat::fromJson(read, json);
    EXPECT_EQ(read.shape(page, id).path, doc.shape(page, id).path);
    EXPECT_EQ(FileFormat::toJson(read), json);

    const QByteArray clip = FileFormat::shapesToJson(doc, page, {id});
    // The clipboard form, read back, gives one shape of Path geometry with the same outline.
    const std::vector<Shape> pasted = FileFormat::shapesFromJson(Syntax::comma(), clip, 1 << 20, 10);
    ASSERT_EQ(pasted.size(), 1u);
    EXPECT_EQ(pasted[0].geometry, Geometry::Path);
    EXPECT_EQ(pasted[0].path, doc.shape(page, id).path);
}

TEST(PathShape, HostileOutlinesFromOutsideAreRefused)
{
    // Wraps one shape object in the clipboard envelope at version 4.
    const auto shapes = [](const char* shape) {
        return QByteArray("{\"format\":\"chertezh-shapes\",\"version\":4,\"shapes\":[") + shape + "]}";
    };
    // Geometry "path" and an outline must come together, and a line cannot hold an outline. This
    // reader has its own coordinate bound: it refuses 1e7, though the parser above took 1e12 under
    // kMaxCellValue.
    const struct {
        const char* shape;
        const char* says;
    } cases[] = {
        {R"({"id":1,"geometry":"path"})", "is a path without an outline"},
        {R"({"id":1,"path":"M0 0 L1 1"})", "has an outline but is not a path"},
        {R"({"id":1,"geometry":"line","oneD":true,"path":"M0 0 L1 1"})", "has an outline but is not a path"},
        {R"({"id":1,"geometry":"path","path":7})", "is not text"},
        {R"({"id":1,"geometry":"path","path":"M0 0 L"})", "ends where a number is expected"},
        {R"({"id":1,"geometry":"path","path":"M0 0 L1e7 1"})", "out of range"},
        {R"({"id":1,"geometry":"path","path":"L1 1"})", "does not start with a move"},
        {R"({"id":1,"geometry":"path","path":""})", "holds no segment"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shape);
        QString name;
        const QString message = errorOf([&] { FileFormat::shapesFromJson(Syntax::point(), shapes(c.shape), 1 << 20, 10); },
                                        &name);
        // Each outline fault is reported under the file error's name, carrying the reader's words.
        EXPECT_EQ(name, err::File);
        EXPECT_TRUE(message.contains(q(c.says))) << message.toStdString();
    }

    // A damaged outline in a drawing file leaves the drawing as it was.
    Document doc(Syntax::point());
    doc.drawRectangle(doc.activePageId(), 0, 0, 1, 1);
    const QString before = snapshot(doc);
    // A drawing file whose only shape has unreadable path data.
    const QByteArray file = R"({"format":"chertezh-drawing","version":4,"activePage":1,"nextPageId":2,"pages":[
        {"id":1,"name":"Page-1","nextId":2,"shapes":[{"id":1,"geometry":"path","path":"M0 0 Lx"}]}]})";
    QString name;
    errorOf([&] { FileFormat::fromJson(doc, file); }, &name);
    EXPECT_EQ(name, err::File);
    // Reading fails as a whole: the drawing keeps its rectangle and takes nothing from the file.
    EXPECT_EQ(snapshot(doc), before);
}

TEST(PathShape, AutomationDrawsLongOutlinesAndNamesItsErrors)
{
    Document doc(Syntax::point());
    Automation automation(doc);
    // Longer than any other text an operation takes (64 KiB).
    QString d = q("M0 0");
    // One move followed by 8000 lines. The text passes 64 KiB, as checked below, and DrawPath must
    // still take it, giving 8001 segments.
    for (int i = 1; i <= 8000; ++i)
        d += QStringLiteral(" L%1 %2").arg(i * 0.001).arg(i % 2);
    ASSERT_GT(d.size(), 64 * 1024);
    // Page 0 draws on the active page, as the lookup below shows.
    const int id = automation.call(q("DrawPath"), {0, d}).toInt();
    EXPECT_EQ(doc.shape(doc.activePageId(), id).path.segmentCount(), 8001);

    // The over-long text is all spaces, which would parse as "holds no segment" under BadPath;
    // getting BadArgument instead shows the length is checked before parsing. The last case calls
    // DrawRectangle while the table is built, and PathData on that rectangle is refused.
    const struct {
        const char* op;
        QVariantList args;
        QString error;
    } cases[] = {
        {"DrawPath", {0, q("M0 0 L1")}, err::BadPath},
        {"DrawPath", {0, QString(kMaxPathTextBytes + 1, QLatin1Char(' '))}, err::BadArgument},
        {"DrawPath", {7, q("M0 0 L1 1")}, err::NoSuchPage},
        {"PathData", {0, 99}, err::NoSuchShape},
        {"PathData", {0, automation.call(q("DrawRectangle"), {0, 0.0, 0.0, 1.0, 1.0})}, err::BadArgument},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.op);
        QString name;
        errorOf([&] { automation.call(q(c.op), c.args); }, &name);
        EXPECT_EQ(name, c.error);
    }
}
