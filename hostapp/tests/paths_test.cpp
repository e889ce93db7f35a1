// Path shapes on the canvas: drawn with their fill only where they are closed, picked
// on their outline, written to SVG as a path.
#include "hosttest.h"

#include "model/path.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

using hosttest::Raster;
using hosttest::Window;

namespace {

int drawPath(Window& w, const char* d)
{
    const int id = w.doc.drawPath(w.page(), model::parsePathData(QString::fromLatin1(d), model::kMaxCellValue));
    w.doc.deselectAll();
    return id;
}

bool white(const Raster& r, QPointF inches) { return r.image.pixel(r.pixel(inches).toPoint()) == qRgb(255, 255, 255); }

} // namespace

// A triangle in a 2 x 1.5 in box; a turn takes it about its pin with the box.
TEST(PathCanvas, ClosedOutlinesFillAndOpenOnesDoNot)
{
    const struct {
        const char* d;
        const char* angle;
        bool filled;
        QPointF inside, beside, edge;   // inside the triangle, in its box but outside, on an edge
    } cases[] = {
        {"M3 3 L5 3 L4 4.5 Z", "0", true, {4, 3.5}, {3.2, 4.3}, {4, 3}},
        {"M3 3 L5 3 L4 4.5", "0", false, {4, 3.5}, {3.2, 4.3}, {4, 3}},
        // Turned a quarter about its pin (4, 3.75): the base is now on x = 4.75.
        {"M3 3 L5 3 L4 4.5 Z", "90 deg", true, {4.4, 3.75}, {3.4, 3}, {4.75, 3.75}},
        // Curved: a half disc under the arc, with the flat side closing it.
        {"M3 3 C3 4.33 5 4.33 5 3 Z", "0", true, {4, 3.5}, {3.05, 3.9}, {4, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.d) + " turned " + c.angle);
        Window w;
        const int id = drawPath(w, c.d);
        w.doc.setFormula(w.page(), id, QStringLiteral("Angle"), QString::fromLatin1(c.angle), false);
        w.doc.setFormula(w.page(), id, QStringLiteral("LineWeight"), QStringLiteral("2 pt"), false);
        const Raster r(*w.canvas, QRectF(2, 2, 4, 3), 100);
        EXPECT_GT(r.ink(QRectF(c.edge.x() - 0.03, c.edge.y() - 0.03, 0.06, 0.06)), 0);
        EXPECT_EQ(!white(r, c.inside), c.filled);
        EXPECT_TRUE(white(r, c.beside));
    }
}

TEST(PathCanvas, ClicksPickTheOutlineAndTheClosedInsideOnly)
{
    Window w;
    const int closed = drawPath(w, "M1 1 L3 1 L2 2.5 Z");
    const int open = drawPath(w, "M4 1 L6 1 L5 2.5");
    const struct {
        QPointF at;
        QList<int> picked;
    } cases[] = {
        {{2, 1.5}, {closed}},
        {{1.2, 2.3}, {}},           // in the triangle's box, outside it
        {{5, 1.5}, {}},             // inside the open outline: nothing to pick there
        {{5, 1.0}, {open}},         // on its line
        {{5.5, 1.75}, {open}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1, %2").arg(c.at.x()).arg(c.at.y()).toStdString());
        w.doc.deselectAll();
        w.click(c.at.x(), c.at.y());
        EXPECT_EQ(w.doc.selection(), c.picked);
    }
}

TEST(PathCanvas, SvgExportWritesAPath)
{
    Window w;
    drawPath(w, "M1 1 C1 2 3 2 3 1 Z");
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("page.svg"));
    w.window->exportSvg(file);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray svg = f.readAll();
    // The curve goes as one cubic, not as a polygon of many points.
    static const QRegularExpression curve(QStringLiteral("<path d=\"M[-0-9.]+ [-0-9.]+ C[-0-9. ]+ Z\""));
    EXPECT_TRUE(curve.match(QString::fromUtf8(svg)).hasMatch()) << svg.toStdString();
}

namespace {

QString outlineOf(Window& w, int id)
{
    return model::pathDataText(model::pathOnPage(w.doc.shape(w.page(), id)));
}

void press(Window& w, double x, double y) { QTest::mousePress(w.viewport(), Qt::LeftButton, {}, w.at(x, y)); }
void release(Window& w, double x, double y) { QTest::mouseRelease(w.viewport(), Qt::LeftButton, {}, w.at(x, y)); }

} // namespace

// The polyline tool: clicks place nodes; a double-click or Enter ends an open outline, a
// click on the first node closes it, Escape drops it; each outline one undo step.
TEST(PathTools, PolylineEndsOpenClosesOnItsFirstNodeAndEscapeDropsIt)
{
    const struct {
        const char* name;
        std::function<void(Window&)> finish;
        const char* outline;   // empty: no shape
    } cases[] = {
        {"Enter", [](Window& w) { w.key(Qt::Key_Return); }, "M 1 1 L 3 1 L 3 2"},
        {"double-click", [](Window& w) {
             w.click(2, 2.5);
             QTest::mouseDClick(w.viewport(), Qt::LeftButton, {}, w.at(2, 2.5));
             w.canvas->flush();
         }, "M 1 1 L 3 1 L 3 2 L 2 2.5"},
        {"first node", [](Window& w) { w.click(1, 1); }, "M 1 1 L 3 1 L 3 2 Z"},
        {"Escape", [](Window& w) { w.key(Qt::Key_Escape); }, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Window w;
        w.canvas->setTool(Canvas::Tool::Polyline);
        const int steps = w.doc.undoStack()->count();
        for (const QPointF p : {QPointF(1, 1), QPointF(3, 1), QPointF(3, 2)})
            w.click(p.x(), p.y());
        EXPECT_EQ(w.doc.page(w.page()).count(), 0) << "nothing is made before the end";
        c.finish(w);
        if (!*c.outline) {
            EXPECT_EQ(w.doc.page(w.page()).count(), 0);
            EXPECT_EQ(w.doc.undoStack()->count(), steps);
            continue;
        }
        ASSERT_EQ(w.doc.page(w.page()).count(), 1);
        EXPECT_EQ(w.doc.undoStack()->count(), steps + 1);
        const int id = w.doc.selection().value(0);
        EXPECT_EQ(outlineOf(w, id), QString::fromLatin1(c.outline));
        // Still the tool: the next clicks start another outline.
        EXPECT_EQ(w.canvas->tool(), Canvas::Tool::Polyline);
    }
}

// The curve tool: a press places a node, its drag pulls the handle leading on and
// mirrors the other.
TEST(PathTools, CurveNodesTakeTheirHandlesFromTheDrag)
{
    Window w;
    w.canvas->setTool(Canvas::Tool::Curve);
    press(w, 1, 1);
    QTest::mouseMove(w.viewport(), w.at(1.5, 1.5));
    QTest::mouseMove(w.viewport(), w.at(2, 2));
    release(w, 2, 2);
    press(w, 4, 1);
    QTest::mouseMove(w.viewport(), w.at(4.5, 0.5));
    QTest::mouseMove(w.viewport(), w.at(5, 0));
    release(w, 5, 0);
    w.key(Qt::Key_Enter);
    ASSERT_EQ(w.doc.page(w.page()).count(), 1);
    EXPECT_EQ(w.doc.undoStack()->undoText(), QStringLiteral("Draw curve"));
    // From (1, 1) leaving towards (2, 2); into (4, 1) from the mirror of (5, 0).
    const model::Path expected = model::parsePathData(u"M1 1 C2 2 3 2 4 1", model::kMaxCellValue);
    const model::Path drawn = model::pathOnPage(w.doc.shape(w.page(), w.doc.selection().value(0)));
    ASSERT_EQ(drawn.ops(), expected.ops()) << model::pathDataText(drawn).toStdString();
    for (size_t i = 0; i < drawn.points().size(); ++i) {
        EXPECT_NEAR(drawn.points()[i].x, expected.points()[i].x, 1e-9) << i;
        EXPECT_NEAR(drawn.points()[i].y, expected.points()[i].y, 1e-9) << i;
    }
}

// With one path selected its nodes are handles: a drag moves one node, with the curve
// handles beside it, as one undo step; the shape may be turned.
TEST(PathTools, DraggingANodeMovesItWithItsHandles)
{
    Window w;
    const int id = drawPath(w, "M1 1 C1 2 3 2 3 1 L2 0.5 Z");
    w.doc.setFormula(w.page(), id, QStringLiteral("Angle"), QStringLiteral("90 deg"), false);
    // Turned a quarter about its pin (2, 1.125): (x, y) -> (2 - (y - 1.125), 1.125 + (x - 2)).
    w.doc.select(id, false);
    w.canvas->flush();
    const QString before = outlineOf(w, id);
    const int steps = w.doc.undoStack()->count();
    // The node at (3, 1) now sits at (2.125, 2.125); drag it by (0.5, 0) on the page.
    w.drag({2.125, 2.125}, {2.625, 2.125});
    EXPECT_EQ(w.doc.undoStack()->count(), steps + 1);
    EXPECT_EQ(w.doc.undoStack()->undoText(), QStringLiteral("Move node"));
    // In the shape's frame the move is (0, -0.5): the node and its handle before it go
    // down, the others stay.
    const model::Path expected = model::parsePathData(u"M1 1 C1 2 3 1.5 3 0.5 L2 0.5 Z", model::kMaxCellValue);
    const double c = 2, py = 1.125;
    const model::Path turned = expected.mapped([&](model::PathPoint p) { return model::PathPoint{c - (p.y - py), py + (p.x - c)}; });
    const model::Path now = model::pathOnPage(w.doc.shape(w.page(), id));
    ASSERT_EQ(now.ops(), turned.ops());
    for (size_t i = 0; i < now.points().size(); ++i) {
        EXPECT_NEAR(now.points()[i].x, turned.points()[i].x, 1e-9) << i;
        EXPECT_NEAR(now.points()[i].y, turned.points()[i].y, 1e-9) << i;
    }
    w.doc.undoStack()->undo();
    EXPECT_EQ(outlineOf(w, id), before);
}
