// SVG export written from the shapes: it must look as the page paints, and keep groups.
#include "hosttest.h"

#include "canvas.h"
#include "pageexport.h"
#include "shapeitem.h"
#include "svgwriter.h"

#include "model/document.h"
#include "model/path.h"
#include "model/svgimport.h"

#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QXmlStreamReader>

namespace {

// Sets one cell of a shape on the active page by its cell name. The formula is read as UTF-8, so
// quoted font names and units such as "30 deg" pass through unchanged.
void set(model::Document& doc, int id, const char* cell, const char* formula)
{
    doc.setFormula(doc.activePageId(), id, QString::fromLatin1(cell), QString::fromUtf8(formula), false);
}

// A page with every kind of shape and style the writer handles.
void drawEverything(model::Document& doc)
{
    const int page = doc.activePageId();
    // Each shape below sets a different mix of cells: rotation, rounding with half transparency,
    // dash patterns, line weights, arrowheads at both ends, wrapped and styled text, and a rotated
    // group.
    const int turned = doc.drawRectangle(page, 1, 1, 3, 2);
    set(doc, turned, "Angle", "30 deg");
    set(doc, turned, "FillColor", "RGB(255,128,0)");
    set(doc, turned, "LineWeight", "2 pt");
    doc.setText(page, turned, QStringLiteral("Turned box with a longer text that wraps"));
    const int rounded = doc.drawRectangle(page, 4, 1, 6, 2.5);
    set(doc, rounded, "Rounding", "0.2 in");
    set(doc, rounded, "FillTransparency", "0.5");
    set(doc, rounded, "LinePattern", "2");
    set(doc, rounded, "LineWeight", "3 pt");
    const int ellipse = doc.drawRectangle(page, 7, 1, 9.5, 2.2, model::Geometry::Ellipse);
    set(doc, ellipse, "Angle", "-20 deg");
    set(doc, ellipse, "FillColor", "RGB(0,160,0)");
    const int arrow = doc.drawLine(page, 1, 4, 4, 5);
    set(doc, arrow, "EndArrow", "1");
    set(doc, arrow, "BeginArrow", "3");
    set(doc, arrow, "LineWeight", "2 pt");
    const int open = doc.drawLine(page, 5, 4, 7, 4);
    set(doc, open, "BeginArrow", "2");
    set(doc, open, "LineColor", "RGB(0,0,255)");
    set(doc, open, "LineWeight", "1.5 pt");
    // The path has two subpaths, a closed cubic curve and an open two-segment polyline, so fill
    // and stroke are drawn for both kinds of subpath.
    const int curve = doc.drawPath(page, model::parsePathData(u"M1 6 C1 7 3 7 3 6 Z M4 6 L5 7 L6 6", 1e6));
    set(doc, curve, "FillColor", "RGB(200,0,200)");
    set(doc, curve, "LineWeight", "2 pt");
    const int hairline = doc.drawRectangle(page, 4, 3, 6, 3.5, model::Geometry::Ellipse);
    set(doc, hairline, "LineWeight", "0");
    set(doc, hairline, "LinePattern", "3");
    const int label = doc.drawRectangle(page, 7, 3, 10, 4);
    doc.setText(page, label, QStringLiteral("Right, bold\nand italic"));
    set(doc, label, "Char.Font", "\"DejaVu Serif\"");
    set(doc, label, "Char.Bold", "1");
    set(doc, label, "Char.Italic", "1");
    set(doc, label, "Char.Size", "15 pt");
    set(doc, label, "Para.HorzAlign", "2");
    set(doc, label, "FillPattern", "0");
    set(doc, label, "LinePattern", "0");
    const int a = doc.drawRectangle(page, 7, 5, 8, 6);
    const int b = doc.drawRectangle(page, 8.5, 5.5, 9.5, 6.5, model::Geometry::Ellipse);
    doc.setText(page, b, QStringLiteral("B"));
    // The angle is set on the group and not on its members, so the written SVG must carry the
    // group's rotation over both members and over b's text.
    const int group = doc.group(page, {a, b});
    set(doc, group, "Angle", "15 deg");
}

// Renders the SVG scaled to `size` on a white background, the colour `inked` counts as empty. If
// the bytes fail to parse, the test still gets back an all-white image after the failed
// expectation.
QImage render(const QByteArray& svg, QSize size)
{
    QSvgRenderer renderer(svg);
    EXPECT_TRUE(renderer.isValid());
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    renderer.render(&p);
    return image;
}

// Pixels of one picture with no pixel of the other within one pixel of it that is
// close in colour: anti-aliasing and glyph rendering differ, shapes must not.
int differing(const QImage& x, const QImage& y)
{
    // Colours are close when each channel differs by at most 64. For example (255,128,0) and
    // (230,150,20) are close, while (255,128,0) and (255,0,0) differ by 128 in green and are not.
    auto close = [](QRgb p, QRgb q) {
        return std::abs(qRed(p) - qRed(q)) <= 64 && std::abs(qGreen(p) - qGreen(q)) <= 64
               && std::abs(qBlue(p) - qBlue(q)) <= 64;
    };
    int n = 0;
    // The one-pixel border is skipped so the 3x3 neighbourhood never reads outside the image. Both
    // images have the same size here, so y is always read in range.
    for (int row = 1; row + 1 < x.height(); ++row)
        for (int col = 1; col + 1 < x.width(); ++col) {
            bool found = false;
            for (int dy = -1; dy <= 1 && !found; ++dy)
                for (int dx = -1; dx <= 1 && !found; ++dx)
                    found = close(x.pixel(col, row), y.pixel(col + dx, row + dy));
            // The count is one-sided: it counts only pixels of x that have no close pixel near
            // them in y. The test therefore calls it both ways, to catch shapes missing from
            // either picture.
            n += !found;
        }
    return n;
}

// Counts every pixel that is not pure white, which is the amount of drawing the difference budget
// is scaled by.
int inked(const QImage& image)
{
    int n = 0;
    for (int row = 0; row < image.height(); ++row)
        for (int col = 0; col < image.width(); ++col)
            n += image.pixel(col, row) != qRgb(255, 255, 255);
    return n;
}

} // namespace

// The written SVG, rendered, is the PNG export's picture but for anti-aliasing.
TEST(SvgWriter, LooksAsThePagePaints)
{
    model::Document doc(model::Syntax::point());
    drawEverything(doc);
    QTemporaryDir dir;
    const QString png = dir.filePath(QStringLiteral("page.png"));
    PageExport::writePage(doc.activePage(), png);
    const QImage painted = QImage(png).convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(painted.isNull());
    const QImage drawn = render(svgwriter::write(doc.activePage(), {}, {}), painted.size());
    const int ink = inked(painted);
    // The ink floor keeps an empty or failed export from passing trivially. The budget is 1% of
    // the ink: with 25,000 ink pixels, up to 249 unmatched pixels pass in each direction.
    ASSERT_GT(ink, 20000);
    EXPECT_LT(differing(painted, drawn), ink / 100);
    EXPECT_LT(differing(drawn, painted), ink / 100);
}

// Groups nest as <g> around their members, in stacking order; the same page writes the
// same bytes.
TEST(SvgWriter, GroupsAreElementsAroundTheirMembers)
{
    model::Document doc(model::Syntax::point());
    const int page = doc.activePageId();
    const int below = doc.drawRectangle(page, 1, 1, 2, 2);
    const int a = doc.drawRectangle(page, 3, 1, 4, 2);
    const int b = doc.drawRectangle(page, 5, 1, 6, 2, model::Geometry::Ellipse);
    const int inner = doc.group(page, {a, b});
    const int c = doc.drawLine(page, 1, 3, 2, 4);
    doc.group(page, {inner, c});
    doc.drawRectangle(page, 7, 1, 8, 2, model::Geometry::Ellipse);
    (void)below;

    const QByteArray svg = svgwriter::write(doc.activePage(), QStringLiteral("Page-1"), {});
    QXmlStreamReader xml(svg);
    QStringList seen;   // the drawn elements and groups, with their depth below the root
    // Depth starts at -1, so the root svg element is at 0 and its direct children are at 1.
    int depth = -1;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            ++depth;
            const QString name = xml.name().toString();
            // The root element and its title and desc are left out, so the list holds only drawn
            // elements and groups.
            if (name != QLatin1String("svg") && name != QLatin1String("title") && name != QLatin1String("desc"))
                seen << QString::number(depth) + name;
        } else if (xml.isEndElement()) {
            --depth;
        }
    }
    ASSERT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    // Stacking order is creation order. The first rectangle comes first, then the outer group,
    // which holds the inner group (rectangle and ellipse) before the line, then the last ellipse.
    EXPECT_EQ(seen, (QStringList{"1rect", "1g", "2g", "3rect", "3ellipse", "2line", "1ellipse"}));
    // A second write of the unchanged page must give identical bytes.
    EXPECT_EQ(svgwriter::write(doc.activePage(), QStringLiteral("Page-1"), {}), svg);
}

// A drawing read back from its SVG writes the same SVG: every element comes back as a
// shape that writes it again.
TEST(SvgWriter, ReadBackItWritesTheSameSvg)
{
    model::Document doc(model::Syntax::point());
    drawEverything(doc);
    const QByteArray first = svgwriter::write(doc.activePage(), QStringLiteral("Page-1"), {});
    model::setTextDescent(&ShapeItem::textDescent);
    model::Document again(model::Syntax::point());
    const model::SvgImport imported = model::importSvg(again, again.activePageId(), first);
    // An empty summary is expected: every element the writer produced must be read back.
    EXPECT_TRUE(imported.summary.isEmpty()) << imported.summary.toStdString();
    const QByteArray second = svgwriter::write(again.activePage(), QStringLiteral("Page-1"), {});
    // Lines are compared one by one so a failure names the line that differs. value(i) gives an
    // empty array past the end, so a length mismatch shows as a failing line instead of an
    // out-of-range read.
    const QList<QByteArray> a = first.split('\n'), b = second.split('\n');
    for (qsizetype i = 0; i < std::max(a.size(), b.size()); ++i)
        EXPECT_EQ(a.value(i).toStdString(), b.value(i).toStdString()) << "line " << i + 1;
}
