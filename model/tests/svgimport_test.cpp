/*
 * Checks that importSvg turns an SVG drawing into shapes on a page. It covers placement in inches
 * with the y axis turned over, style cells, groups and <use> copies, open filled paths, deep
 * nesting, one undo step and refusal as a whole. kDrawing is a fixed 8 by 6 inch picture whose
 * expected numbers the first test works out by hand. SvgImportFixture gives short readers for a
 * shape and a cell value on page 1. The last test builds an SvgReadResult by hand and calls
 * svgShapes directly to see how a dash array becomes a line pattern.
 */
#include "model/svgimport.h"
#include "model/groups.h"
#include "snapshot.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace model;

namespace {

// Positions come from dividing by 96, so they match to well within this.
constexpr double kTol = 1e-9;

// 8 x 6 in, one user unit = 1/96 in; page y = 6 - svg y / 96.
const QByteArray kDrawing = R"svg(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink"
     width="8in" height="6in" viewBox="0 0 768 576">
  <defs>
    <linearGradient id="grey"><stop offset="0" stop-color="#000"/><stop offset="1" stop-color="#fff"/></linearGradient>
    <rect id="small" x="576" y="480" width="48" height="48" fill="#00f"/>
  </defs>
  <rect x="96" y="96" width="192" height="96" rx="12" fill="#ff0000" fill-opacity="0.5"
        stroke="#0000ff" stroke-width="4" stroke-dasharray="24 8"/>
  <circle cx="480" cy="144" r="48" fill="none" stroke="black" stroke-width="2" stroke-dasharray="2 4"/>
  <line x1="0" y1="576" x2="96" y2="480" stroke="green"/>
  <polyline points="0,0 96,0 96,96" fill="none" stroke="black" stroke-width="8" stroke-dasharray="48 12 6 12"/>
  <path d="M 96 384 C 96 288 288 288 288 384 Z" fill="#00ff00"/>
  <text x="192" y="480" font-size="24" font-family="'DejaVu Serif', serif" font-weight="bold"
        text-anchor="middle" fill="#123456">Hello</text>
  <g id="outer">
    <g id="inner"><rect x="576" y="384" width="96" height="96" fill="blue"/></g>
    <use xlink:href="#small" x="96"/>
    <g id="empty"/>
  </g>
  <rect x="0" y="288" width="96" height="48" rx="20" ry="10" fill="url(#grey)"/>
  <image href="x.png" x="0" y="0" width="10" height="10"/>
</svg>)svg";

struct SvgImportFixture : testing::Test {
    Document doc{Syntax::point()};
    const int page = 1;
    const Shape& at(int id) const { return doc.shape(page, id); }
    // The value as placed on the page, the form in which group members are checked below.
    double v(int id, CellId c) const { return doc.shapeOnPage(page, id).value(c); }
};

TEST_F(SvgImportFixture, ShapesLandWhereTheSvgPutsThem)
{
    // Eight top-level shapes, in document order. The gradient and image elements add none.
    const SvgImport r = importSvg(doc, page, kDrawing);
    ASSERT_EQ(r.shapes.size(), 8);
    const int rect = r.shapes[0], circle = r.shapes[1], line = r.shapes[2], poly = r.shapes[3],
              curve = r.shapes[4], text = r.shapes[5], outer = r.shapes[6], oddRound = r.shapes[7];

    EXPECT_EQ(at(rect).geometry, Geometry::Rectangle);
    // The rect spans x 96 to 288 and y 96 to 192, which is 1 to 3 in and 1 to 2 in. Its centre (2,
    // 1.5) turns into page (2, 6 - 1.5 = 4.5), and rx 12 gives a rounding of 0.125 in.
    EXPECT_NEAR(v(rect, CellId::PinX), 2, kTol);
    EXPECT_NEAR(v(rect, CellId::PinY), 4.5, kTol);
    EXPECT_NEAR(v(rect, CellId::Width), 2, kTol);
    EXPECT_NEAR(v(rect, CellId::Height), 1, kTol);
    EXPECT_NEAR(v(rect, CellId::Rounding), 0.125, kTol);
    EXPECT_EQ(v(rect, CellId::FillColor), 0xFF0000);
    EXPECT_NEAR(v(rect, CellId::FillTransparency), 0.5, kTol);
    // Filled, so FillPattern 1. The circle below has fill none and so gets 0.
    EXPECT_EQ(v(rect, CellId::FillPattern), 1);
    EXPECT_EQ(v(rect, CellId::LineColor), 0x0000FF);
    EXPECT_NEAR(v(rect, CellId::LineWeight), 4.0 / 96, kTol);
    EXPECT_EQ(v(rect, CellId::LinePattern), int(LinePattern::Dash));

    EXPECT_EQ(at(circle).geometry, Geometry::Ellipse);
    // Centre (480, 144) gives (5, 4.5), and radius 48 gives a width of 1 in.
    EXPECT_NEAR(v(circle, CellId::PinX), 5, kTol);
    EXPECT_NEAR(v(circle, CellId::PinY), 4.5, kTol);
    EXPECT_NEAR(v(circle, CellId::Width), 1, kTol);
    EXPECT_EQ(v(circle, CellId::FillPattern), 0);
    EXPECT_EQ(v(circle, CellId::LinePattern), int(LinePattern::Dot));

    EXPECT_EQ(at(line).geometry, Geometry::Line);
    // (0, 576) and (96, 480) become (0, 0) and (1, 1).
    EXPECT_NEAR(v(line, CellId::BeginX), 0, kTol);
    EXPECT_NEAR(v(line, CellId::BeginY), 0, kTol);
    EXPECT_NEAR(v(line, CellId::EndX), 1, kTol);
    EXPECT_NEAR(v(line, CellId::EndY), 1, kTol);
    EXPECT_EQ(v(line, CellId::LineColor), 0x008000);

    EXPECT_EQ(at(poly).geometry, Geometry::Path);
    // Points (0,0), (96,0) and (96,96) become (0,6), (1,6) and (1,5).
    EXPECT_EQ(pathDataText(pathOnPage(doc.shapeOnPage(page, poly))), QStringLiteral("M 0 6 L 1 6 L 1 5"));
    EXPECT_EQ(v(poly, CellId::LinePattern), int(LinePattern::DashDot));

    EXPECT_EQ(at(curve).geometry, Geometry::Path);
    EXPECT_NEAR(v(curve, CellId::PinX), 2, kTol);
    // At t = 0.5 the curve's y is 0.125*384 + 0.75*288 + 0.125*384 = 312, so the height is (384 -
    // 312)/96 = 0.75 in. The handles at 288 would give 1 in. Its centre y of 348 gives 6 - 3.625 =
    // 2.375.
    EXPECT_NEAR(v(curve, CellId::Height), 0.75, kTol); // to the curve's top, not its handles
    EXPECT_NEAR(v(curve, CellId::PinY), 2.375, kTol);
    EXPECT_TRUE(at(curve).path.isClosed());

    // Centred on x = 2 with its baseline at y = 1.
    EXPECT_EQ(at(text).text, QStringLiteral("Hello"));
    EXPECT_EQ(at(text).fillStyle, QStringLiteral("Text Only"));
    EXPECT_NEAR(v(text, CellId::PinX), 2, kTol);
    // The box's bottom sits one descent, scaled by the 0.25 in font size, below the baseline. The
    // baseline is at svg y 480, page y 1.
    EXPECT_NEAR(v(text, CellId::PinY) - v(text, CellId::Height) / 2, 1 - kTextDescent * 0.25, kTol);
    EXPECT_EQ(v(text, CellId::ParaHorzAlign), 1);
    EXPECT_EQ(v(text, CellId::VerticalAlign), 2);
    EXPECT_NEAR(v(text, CellId::CharSize), 0.25, kTol);
    EXPECT_EQ(v(text, CellId::CharBold), 1);
    EXPECT_EQ(v(text, CellId::CharColor), 0x123456);
    EXPECT_EQ(at(text).textValue(CellId::CharFont), QStringLiteral("DejaVu Serif"));
    for (CellId m : {CellId::LeftMargin, CellId::RightMargin, CellId::TopMargin, CellId::BottomMargin})
        EXPECT_EQ(v(text, m), 0);

    // outer = group(group(rect), copy by use); the empty group is left out.
    ASSERT_TRUE(at(outer).isGroup());
    ASSERT_EQ(at(outer).members.size(), 2u);
    const int inner = at(outer).members[0], copy = at(outer).members[1]; // a <use>: a group of its copy
    ASSERT_TRUE(at(inner).isGroup());
    ASSERT_EQ(at(inner).members.size(), 1u);
    const int blue = at(inner).members[0];
    // The inner rect is centred on (624, 432), which gives (6.5, 1.5). The <use> copy shifted by
    // 96 is centred on (696, 504), which gives (7.25, 0.75).
    EXPECT_NEAR(v(blue, CellId::PinX), 6.5, kTol);
    EXPECT_NEAR(v(blue, CellId::PinY), 1.5, kTol);
    EXPECT_NEAR(v(copy, CellId::PinX), 7.25, kTol);
    EXPECT_NEAR(v(copy, CellId::PinY), 0.75, kTol);
    // Together they span x 576 to 720 and y 384 to 528, which is 144 units, or 1.5 in, each way.
    EXPECT_NEAR(v(outer, CellId::Width), 1.5, kTol);
    EXPECT_NEAR(v(outer, CellId::Height), 1.5, kTol);

    // Unequal corner radii make a path; a gradient paints its mean colour.
    EXPECT_EQ(at(oddRound).geometry, Geometry::Path);
    const int grey = int(v(oddRound, CellId::FillColor));
    // From black to white, so the mean's red channel lands near 128.
    EXPECT_NEAR(grey >> 16, 128, 1);

    EXPECT_EQ(r.notImported, 2);
    EXPECT_EQ(r.summary, QStringLiteral("2 element(s) not imported: 1 gradient(s), 1 image(s)"));
    EXPECT_EQ(doc.selection(), r.shapes);
}

TEST_F(SvgImportFixture, OneUndoStep)
{
    // Undo and redo leave the selection as it is; IDs are never given out twice.
    const auto shapes = [&] { return snapshot(doc).section(QLatin1Char('\n'), 4); };
    // Drops the snapshot's first four lines, the active page, page counter, selection and page
    // heading, and keeps the rest from the page's next ID on.
    const QString before = shapes();
    const int steps = doc.undoStack()->count();
    importSvg(doc, page, kDrawing);
    const QString after = shapes();
    EXPECT_EQ(doc.undoStack()->count(), steps + 1);
    // 8 top-level shapes, plus the inner group, its rect, and the <use> group with its copy.
    EXPECT_EQ(doc.shapeCount(), 12); // a <use> is a group of its copy
    doc.undoStack()->undo();
    EXPECT_EQ(doc.shapeCount(), 0);
    EXPECT_EQ(doc.page(page).count(), 0);
    doc.undoStack()->redo();
    EXPECT_EQ(shapes(), after);
    EXPECT_NE(after, before);
}

TEST_F(SvgImportFixture, RefusedAsAWhole)
{
    doc.drawRectangle(page, 0, 0, 1, 1);
    // One shape exists and the import adds 12, so 13 would pass the limit of 5.
    doc.setShapeLimit(5); // the drawing needs 12 more
    expectRefusedUnchanged(doc, err::TooManyShapes, [&] { importSvg(doc, page, kDrawing); });
    // Not SVG at all, so the error is a file error.
    expectRefusedUnchanged(doc, err::File, [&] { importSvg(doc, page, QByteArray("<html/>")); });
    expectRefusedUnchanged(doc, err::NoSuchPage, [&] { importSvg(doc, 99, kDrawing); });
}

TEST_F(SvgImportFixture, DeepGroupsAreFlattenedNotRefused)
{
    // 50 nested <g> around two rects: the import keeps kMaxGroupDepth levels and still brings both
    // rects in.
    QByteArray svg = "<svg xmlns='http://www.w3.org/2000/svg' width='96' height='96'>";
    for (int i = 0; i < 50; ++i)
        svg += "<g>";
    svg += "<rect x='10' y='10' width='20' height='20'/><rect x='40' y='40' width='20' height='20'/>";
    for (int i = 0; i < 50; ++i)
        svg += "</g>";
    svg += "</svg>";
    const SvgImport r = importSvg(doc, page, svg);
    ASSERT_EQ(r.shapes.size(), 1);
    int deepest = 0;
    for (const auto& [id, s] : doc.page(page).shapes())
        deepest = std::max(deepest, depthOf(doc.page(page), *s));
    EXPECT_EQ(deepest, kMaxGroupDepth);
    // The rectangles keep their places through all the frames.
    const QList<int> all = doc.stackOrder(page);
    // The last in stack order is the second rect, centred at 50 units in both x and y. The page is
    // 96 units, or 1 in, high, so y is 1 - 50/96.
    EXPECT_NEAR(v(all.back(), CellId::PinX), 50.0 / 96, kTol);
    EXPECT_NEAR(v(all.back(), CellId::PinY), 1 - 50.0 / 96, kTol);
}

// SVG fills an open outline as if closed; the canvas fills only closed ones.
TEST_F(SvgImportFixture, OpenFilledPathsSplitIntoFillAndLine)
{
    const QByteArray svg = "<svg xmlns='http://www.w3.org/2000/svg' width='96' height='96'>"
                           "<path d='M0 96 L96 96 L96 0' fill='red' stroke='blue'/>"
                           "<path d='M0 96 L48 0' fill='red'/></svg>";
    const SvgImport r = importSvg(doc, page, svg);
    // The stroked open path gives a closed fill without a line plus an open line without a fill.
    // The unstroked path gives only the fill, so three shapes in all.
    ASSERT_EQ(r.shapes.size(), 3);
    const Shape& fill = at(r.shapes[0]);
    EXPECT_TRUE(fill.path.isClosed());
    EXPECT_EQ(v(r.shapes[0], CellId::LinePattern), int(LinePattern::None));
    EXPECT_EQ(v(r.shapes[0], CellId::FillColor), 0xFF0000);
    const Shape& line = at(r.shapes[1]);
    EXPECT_FALSE(line.path.isClosed());
    EXPECT_EQ(v(r.shapes[1], CellId::FillPattern), 0);
    EXPECT_EQ(v(r.shapes[1], CellId::LineColor), 0x0000FF);
    // From (0,96), (96,96) and (96,0) in a 96-unit page, it becomes (0,0), (1,0) and (1,1).
    EXPECT_EQ(pathDataText(pathOnPage(doc.shapeOnPage(page, r.shapes[1]))), QStringLiteral("M 0 0 L 1 0 L 1 1"));
    // No stroke: the closed fill alone.
    EXPECT_TRUE(at(r.shapes[2]).path.isClosed());
}

TEST(SvgImportStyle, DashArraysToNearestPattern)
{
    const struct {
        QList<double> dashes;
        LinePattern pattern;
    } cases[] = {
        {{}, LinePattern::Solid},
        {{0.05, 0.05}, LinePattern::Dash},             // 5 weights
        {{0.01, 0.02}, LinePattern::Dot},              // 1 weight
        {{0.06, 0.03, 0.01, 0.03}, LinePattern::DashDot},
        {{0.06, 0.03, 0.01, 0.03, 0.01, 0.03}, LinePattern::DashDotDot},
        {{0.06, 0.03, 0.06, 0.03}, LinePattern::Dash},
    };
    for (const auto& c : cases) {
        // Builds a parsed tree by hand, so svgShapes is tested apart from the SVG reader.
        SvgReadResult svg;
        svg.root.children.emplace_back();
        SvgNode& n = svg.root.children.back();
        n.type = SvgNode::Path;
        n.kind = SvgNode::Line;
        n.line = QLineF(0, 0, 1, 1);
        n.style.stroke = QColor(Qt::black);
        // Dash lengths are measured against this weight: 0.05 is 5 weights and 0.01 is 1.
        n.style.strokeWidth = 0.01;
        n.style.dashes = c.dashes;
        const std::vector<Shape> shapes = svgShapes(Syntax::point(), svg);
        ASSERT_EQ(shapes.size(), 1u);
        EXPECT_EQ(shapes[0].value(CellId::LinePattern), int(c.pattern)) << c.dashes.size();
    }
}

} // namespace
