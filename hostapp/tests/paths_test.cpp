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
    static const QRegularExpression curve(QStringLiteral("<path[^>]* d=\"M[-0-9.,]+ C[-0-9., ]+ L[-0-9.,]+\""));
    EXPECT_TRUE(curve.match(QString::fromUtf8(svg)).hasMatch()) << svg.toStdString();
}
