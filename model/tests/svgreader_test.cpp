/*
 * Tests the SVG reader at two levels: parseSvgPathData, which turns path data into move, line,
 * cubic and close segments, and readSvg, which turns a whole document into a tree of SvgNode
 * values with page-inch geometry, resolved styles, skip counts and refusals thrown as Error. The
 * helpers wrap a body in a root svg element, find nodes by id, map page inches back to the user px
 * of a 96 px test drawing, and print segments as compact text so that expectations read as
 * strings. Arc and shape tests sample every cubic at eleven points to measure geometric error.
 * Refusal tests catch the Error and match fragments of its message.
 */
#include "model/error.h"
#include "model/svgreader.h"

#include <gtest/gtest.h>
#include <cmath>
#include <functional>
#include <numbers>

using namespace model;

namespace {

// A drawing 96 x 96 user units (px) = 1 x 1 inch unless the root's attributes say otherwise.
SvgReadResult read(const QString& body, const QString& rootAttrs = QStringLiteral("width='96' height='96'"),
                   const SvgLimits& limits = {})
{
    // Both namespaces are declared so that href and xlink:href both resolve. %1 takes rootAttrs
    // and %2 takes the body, and the text goes in as UTF-8 bytes, because readSvg takes bytes.
    return readSvg(QStringLiteral("<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' "
                                  "%1>%2</svg>").arg(rootAttrs, body).toUtf8(), limits);
}

// Depth-first, pre-order search. When ids repeat, the first match in document order wins, and an
// ancestor comes before its descendants.
const SvgNode* find(const SvgNode& n, const QString& id)
{
    if (n.id == id) return &n;
    for (const SvgNode& c : n.children)
        if (const SvgNode* f = find(c, id)) return f;
    return nullptr;
}

const SvgNode& node(const SvgReadResult& r, const char* id)
{
    const SvgNode* n = find(r.root, QString::fromLatin1(id));
    // Throwing instead of returning null lets gtest report a missing node as a test failure rather
    // than a crash on dereference.
    if (!n) throw std::runtime_error(std::string("no node ") + id);
    return *n;
}

// User px of the 1-inch test drawing from page inches (Y up).
QPointF px(QPointF page) { return {page.x() * 96, (1 - page.y()) * 96}; }

// Values within 1e-9 of zero print as 0, so -0 and rounding residue do not break string
// comparisons. 'g' with six significant digits prints 10.001 as "10.001" and 2.0 as "2".
QString num(double v) { return QString::number(std::abs(v) < 1e-9 ? 0.0 : v, 'g', 6); }

// Each segment becomes one token: M or L with one point, C with three space-separated points, Z
// alone. Tokens are joined by spaces, for example "M0,0 C2,2 4,2 6,0".
QString describe(const std::vector<SvgSegment>& segs)
{
    QStringList out;
    for (const SvgSegment& s : segs) {
        const auto pt = [](QPointF p) { return num(p.x()) + QLatin1Char(',') + num(p.y()); };
        switch (s.type) {
        case SvgSegment::MoveTo: out << QLatin1Char('M') + pt(s.p[0]); break;
        case SvgSegment::LineTo: out << QLatin1Char('L') + pt(s.p[0]); break;
        case SvgSegment::CubicTo: out << QLatin1Char('C') + pt(s.p[0]) + ' ' + pt(s.p[1]) + ' ' + pt(s.p[2]); break;
        case SvgSegment::Close: out << QStringLiteral("Z"); break;
        }
    }
    return out.join(QLatin1Char(' '));
}

// The start point comes from the caller, because an SvgSegment holds only its own control points
// and end point.
QPointF bezier(QPointF p0, const SvgSegment& c, double t)
{
    const double u = 1 - t;
    return u * u * u * p0 + 3 * u * u * t * c.p[0] + 3 * u * t * t * c.p[1] + t * t * t * c.p[2];
}

// Every cubic sampled along its length; `check` sees each point.
void sampleCubics(const std::vector<SvgSegment>& segs, const std::function<void(QPointF)>& check)
{
    // current starts at (0,0). Lists that begin with a move set it before any cubic is reached.
    QPointF current;
    for (const SvgSegment& s : segs) {
        if (s.type == SvgSegment::CubicTo) {
            // k runs from 0 to 10, giving eleven samples per cubic, both ends included, so a
            // shared end point is checked twice. The sample-count bound in the rotated-ellipse
            // test relies on this eleven.
            for (int k = 0; k <= 10; ++k) check(bezier(current, s, k / 10.0));
            current = s.p[2];
        } else if (s.type != SvgSegment::Close) {
            current = s.p[0];
        }
    }
}

// Returns the message of an Error thrown by f and records a failure if its name is not err::File.
// Other exception types propagate. When nothing is thrown it returns "(accepted)", which fails the
// callers' contains() checks and lets EXPECT_NE detect acceptance.
template <class F>
QString refusal(F&& f)
{
    try {
        f();
    } catch (const Error& e) {
        EXPECT_EQ(e.name(), err::File);
        return e.message();
    }
    return QStringLiteral("(accepted)");
}

// d is the path data to parse; segments is the describe() text expected for it.
struct PathCase {
    const char* d;
    const char* segments;
};

// Lets gtest print the parameter as quoted path data in failure messages.
std::ostream& operator<<(std::ostream& os, const PathCase& c) { return os << '"' << c.d << '"'; }

class SvgPathData : public testing::TestWithParam<PathCase> {};

TEST_P(SvgPathData, Segments)
{
    EXPECT_EQ(describe(parseSvgPathData(QString::fromLatin1(GetParam().d))).toStdString(), GetParam().segments);
}

// Worked cases: "m1 2 3 4 5 6" reads 3 4 and 5 6 as relative lines, giving (4,6), then (9,12). Q3
// 3 6 0 from (0,0) becomes a cubic with controls at start + 2/3·(Q − start) = (2,2) and end +
// 2/3·(Q − end) = (4,2). T then reflects (3,3) about (6,0) to (9,−3), giving controls (8,−2) and
// (10,−2). In "l1e1-.5e1" the point (0.001,20) moves by (10,−5).
INSTANTIATE_TEST_SUITE_P(Grammar, SvgPathData, testing::Values(
    PathCase{"M1 2 L3 4", "M1,2 L3,4"},
    PathCase{"m1 2 3 4 5 6", "M1,2 L4,6 L9,12"},            // pairs after a move are lines
    PathCase{"M1 2 3 4", "M1,2 L3,4"},
    PathCase{"M0 0H5V5h-5v-5z", "M0,0 L5,0 L5,5 L0,5 L0,0 Z"},
    PathCase{"M.5.5L-1-2", "M0.5,0.5 L-1,-2"},
    PathCase{"M1e-3,2E1l1e1-.5e1", "M0.001,20 L10.001,15"},
    PathCase{"  M 1 , 2 L , 3\n4\t", "M1,2 L3,4"},
    PathCase{"M+1-0.5", "M1,-0.5"},
    PathCase{"M0 0 Q3 3 6 0", "M0,0 C2,2 4,2 6,0"},         // quadratic as its exact cubic
    PathCase{"M0 0 Q3 3 6 0 T12 0", "M0,0 C2,2 4,2 6,0 C8,-2 10,-2 12,0"},
    PathCase{"M0 0 q3 3 6 0 t6 0", "M0,0 C2,2 4,2 6,0 C8,-2 10,-2 12,0"},
    PathCase{"M0 0 T6 0", "M0,0 C0,0 2,0 6,0"},             // no quadratic before: control on the point
    PathCase{"M0 0 L3 0 Q3 3 6 0 L9 0 T12 0", "M0,0 L3,0 C3,2 4,2 6,0 L9,0 C9,0 10,0 12,0"},
    PathCase{"M0 0 C1 1 2 1 3 0 S5 -1 6 0", "M0,0 C1,1 2,1 3,0 C4,-1 5,-1 6,0"},
    PathCase{"M0 0 c1 1 2 1 3 0 s2 -1 3 0 2 1 3 0", "M0,0 C1,1 2,1 3,0 C4,-1 5,-1 6,0 C7,1 8,1 9,0"},
    PathCase{"M0 0 L3 0 S5 1 6 0", "M0,0 L3,0 C3,0 5,1 6,0"},
    PathCase{"M0 0 L1 0 Z L0 1", "M0,0 L1,0 Z M0,0 L0,1"},  // after a close: a new subpath at its start
    PathCase{"M5 5 l1 0 z l0 1 z m1 1 h1", "M5,5 L6,5 Z M5,5 L5,6 Z M6,6 L7,6"},
    PathCase{"M0 0 A5 5 0 0 1 0 0 L1 1", "M0,0 L1,1"},      // an arc to its own start draws nothing
    PathCase{"M0 0 a0 1 0 0 0 5 5", "M0,0 L5,5"},           // a zero radius is a line
    PathCase{"M0 0 A1 0 0 0 0 5 5", "M0,0 L5,5"},
    // An error keeps everything before it.
    PathCase{"M0 0 L1 1 L2", "M0,0 L1,1"},
    PathCase{"M0 0 L1 1 X 3 3", "M0,0 L1,1"},
    PathCase{"M0 0 1,,2", "M0,0"},
    PathCase{"M0 0 Lnan 3", "M0,0"},
    PathCase{"M0 0 Linf 3", "M0,0"},
    PathCase{"M0 0 L1e-999 3", "M0,0 L0,3"},
    PathCase{"M0 0 Z 1 1", "M0,0 Z"},
    PathCase{"M0 0 A1 1 0 2 0 5 5", "M0,0"},                // a flag is 0 or 1
    PathCase{"L1 1", ""},                                   // must start with a move
    PathCase{"", ""},
    PathCase{"M1 2 Ж", "M1,2"}));

TEST(SvgPathArc, PackedFlagsReadAsSpelledOut)
{
    // The flags "00" are packed into one token: each flag is a single digit, so this reads flags 0
    // and 0 followed by the end point 1 1.
    const QString packed = describe(parseSvgPathData(QStringLiteral("M0 0 a1 1 0 00 1 1")));
    EXPECT_EQ(packed, describe(parseSvgPathData(QStringLiteral("M0,0 a1,1,0,0,0,1,1"))));
    EXPECT_TRUE(packed.endsWith(QLatin1String(" 1,1"))) << packed.toStdString();
    // "1110 0" splits into large-arc 1, sweep 1, then the end point 10 0.
    EXPECT_EQ(describe(parseSvgPathData(QStringLiteral("M0 0 a1 1 0 1110 0"))),
              describe(parseSvgPathData(QStringLiteral("M0 0 a1 1 0 1 1 10 0"))));
}

TEST(SvgPathArc, CubicsStayOnTheCircleAndEndExactly)
{
    struct Case {
        const char* d;
        QPointF end;
        QPointF centre;
        double r;
        QPointF mid;   // the point halfway along the arc
    };
    // Sweep 1 turns towards +y in user space (down the screen); radii too small to
    // reach the end grow until they do.
    const double h = 7 / std::sqrt(2.0), c100 = std::sqrt(1e4 - 2.5e-7);
    // Case three: a radius of 1 cannot span a chord of 10, so it grows to 5 and matches case one.
    // Case four: the centre lies on the chord's perpendicular bisector at x 0.0005, sqrt(100² −
    // 0.0005²) = c100 from the chord. The large arc with sweep 1 puts the centre at −c100, and the
    // arc's middle on the far side, at −c100 − 100. Case five: the relative end is (3+7, 4−7) =
    // (10,−3), centred at (3,−3), with the middle at 45 degrees.
    for (const Case& c : {Case{"M0 0 A5 5 0 0 1 10 0", {10, 0}, {5, 0}, 5, {5, -5}},
                          Case{"M0 0 A5 5 0 0 0 10 0", {10, 0}, {5, 0}, 5, {5, 5}},
                          Case{"M0 0 A1 1 0 0 1 10 0", {10, 0}, {5, 0}, 5, {5, -5}},
                          Case{"M0 0 A100 100 0 1 1 0.001 0", {0.001, 0}, {0.0005, -c100}, 100, {0.0005, -c100 - 100}},
                          Case{"M3 4 a7 7 0 0 0 7 -7", {10, -3}, {3, -3}, 7, {3 + h, -3 + h}}}) {
        SCOPED_TRACE(c.d);
        const auto segs = parseSvgPathData(QString::fromLatin1(c.d));
        ASSERT_GE(segs.size(), 2u);
        const SvgSegment& last = segs.back();
        ASSERT_EQ(last.type, SvgSegment::CubicTo);
        EXPECT_EQ(last.p[2], c.end);   // exactly, not near
        double worst = 0;
        bool passesMid = false;
        sampleCubics(segs, [&](QPointF p) {
            // Radial error is the distance to the centre minus r. The tolerance scales with r, so
            // the radius-100 case allows 1e-4.
            worst = std::max(worst, std::abs(std::hypot(p.x() - c.centre.x(), p.y() - c.centre.y()) - c.r));
            // The midpoints of sweep 0 and sweep 1 lie on opposite sides, (5,5) against (5,−5), so
            // hitting the expected one checks the direction of the sweep.
            passesMid = passesMid || std::hypot(p.x() - c.mid.x(), p.y() - c.mid.y()) < 1e-6 * c.r;
        });
        EXPECT_LE(worst, 1e-6 * c.r);
        EXPECT_TRUE(passesMid);
    }
}

TEST(SvgPathArc, RotatedEllipseArcStaysOnItsEllipse)
{
    // rx 20, ry 10 turned 30 degrees, the large arc: every sampled point solves the
    // ellipse's equation about one of the two centres through both ends.
    const auto segs = parseSvgPathData(QStringLiteral("M0 0 A20 10 30 1 0 15 5"));
    ASSERT_FALSE(segs.empty());
    EXPECT_EQ(segs.back().p[2], QPointF(15, 5));
    const double phi = 30 * std::numbers::pi / 180;
    // The rotation by −phi undoes the x-axis angle, and dividing by rx and ry turns the ellipse
    // into a unit circle.
    const auto unit = [&](QPointF p) {   // into the frame where the ellipse is the unit circle
        return QPointF((std::cos(phi) * p.x() + std::sin(phi) * p.y()) / 20,
                       (-std::sin(phi) * p.x() + std::cos(phi) * p.y()) / 10);
    };
    // a and b are the ends in the unit frame, m is the midpoint of the chord between them, and d
    // is the chord itself.
    const QPointF a = unit({0, 0}), b = unit({15, 5}), m = (a + b) / 2, d = b - a;
    // half is half the chord length. On a unit circle each centre lies off = sqrt(1 − half²) from
    // the midpoint of the chord.
    const double half = std::hypot(d.x(), d.y()) / 2, off = std::sqrt(1 - half * half);
    // n is the unit normal to the chord, so m ± off·n are the two possible centres.
    const QPointF n(-d.y() / (2 * half), d.x() / (2 * half));
    double worst[2] = {0, 0};
    int samples = 0;
    sampleCubics(segs, [&](QPointF p) {
        ++samples;
        for (int k = 0; k < 2; ++k) {
            // k chooses the centre on one side of the chord or the other.
            const QPointF c = m + (k ? off : -off) * n, q = unit(p) - c;
            worst[k] = std::max(worst[k], std::abs(std::hypot(q.x(), q.y()) - 1));
        }
    });
    // Taking the smaller error requires every sample to lie on one circle, without the test
    // deciding which centre the flags select.
    EXPECT_LE(std::min(worst[0], worst[1]), 1e-6);
    // At eleven samples per cubic, more than 66 samples means at least seven cubics.
    EXPECT_GT(samples, 11 * 6);   // the large arc: more than half the ellipse in 30-degree pieces
}

TEST(SvgReader, TransformsMapLikeTheirDefinitions)
{
    struct Case {
        const char* transform;
        QPointF expected;   // of user (10, 20)
    };
    // Worked cases: matrix(1 2 3 4 5 6) maps (10,20) to (1·10 + 3·20 + 5, 2·10 + 4·20 + 6) =
    // (75,106). rotate(90 10 0) moves (10,20) to (0,20), turns it to (−20,0), then moves it back
    // to (−10,0). The unclosed "translate(5" and the three-argument translate both leave the point
    // where it was.
    for (const Case& c : {Case{"", {10, 20}}, Case{"translate(10)", {20, 20}}, Case{"translate(10 5)", {20, 25}},
                          Case{"scale(2)", {20, 40}}, Case{"scale(2,-1)", {20, -20}}, Case{"rotate(90)", {-20, 10}},
                          Case{"rotate(90 10 0)", {-10, 0}}, Case{"skewX(45)", {30, 20}}, Case{"skewY(45)", {10, 30}},
                          Case{"matrix(1 2 3 4 5 6)", {75, 106}}, Case{"translate(5,0) scale(2)", {25, 40}},
                          Case{"rotate(90) translate(10)", {-20, 20}}, Case{" translate(5,0),scale(2) ", {25, 40}},
                          Case{"translate(5", {10, 20}}, Case{"translate(1,2,3)", {10, 20}}}) {
        SCOPED_TRACE(c.transform);
        const auto r = read(QStringLiteral("<line id='l' x1='10' y1='20' x2='0' y2='0' transform='%1'/>")
                                .arg(QLatin1String(c.transform)));
        const SvgNode& l = node(r, "l");
        ASSERT_TRUE(l.line);
        // px maps the page-inch result back to user px, so the expectations are in the document's
        // own units.
        EXPECT_NEAR(px(l.line->p1()).x(), c.expected.x(), 1e-9);
        EXPECT_NEAR(px(l.line->p1()).y(), c.expected.y(), 1e-9);
    }
    // Nested groups compose, the innermost first.
    const auto r = read(QStringLiteral("<g transform='translate(100)'><g transform='scale(2)'>"
                                       "<line id='l' x1='10' y1='20' x2='0' y2='0'/></g></g>"));
    // The inner scale gives (20,40), then the outer translate gives (120,40).
    EXPECT_NEAR(px(node(r, "l").line->p1()).x(), 120, 1e-9);
    EXPECT_NEAR(px(node(r, "l").line->p1()).y(), 40, 1e-9);
}

TEST(SvgReader, SizeFromUnitsAndViewBox)
{
    struct Case {
        const char* attrs;
        QSizeF inches;
    };
    // 72 pt and 6 pc each make one inch. 6em and 12ex both reach 96 px, so em counts as 16 px and
    // ex as 8 px. With only a width of 192 and a 100×50 viewBox, the height follows the aspect: 96
    // px. 50% takes half the viewBox width of 192. With no attributes the size is 300×150 px. A
    // viewBox with a negative width is ignored.
    for (const Case& c : {Case{"width='1in' height='2in'", {1, 2}}, Case{"width='72pt' height='6pc'", {1, 1}},
                          Case{"width='25.4mm' height='2.54cm'", {1, 1}}, Case{"width='96' height='48px'", {1, 0.5}},
                          Case{"width='6em' height='12ex'", {1, 1}}, Case{"viewBox='0 0 192 96'", {2, 1}},
                          Case{"width='192' viewBox='0 0 100 50'", {2, 1}},
                          Case{"width='50%' viewBox='0 0 192 96'", {1, 0.5}}, Case{"", {3.125, 1.5625}},
                          Case{"width='96' height='96' viewBox='0 0 -1 5'", {1, 1}}}) {
        SCOPED_TRACE(c.attrs);
        const auto r = read({}, QLatin1String(c.attrs));
        EXPECT_NEAR(r.size.width(), c.inches.width(), 1e-12);
        EXPECT_NEAR(r.size.height(), c.inches.height(), 1e-12);
    }
    // A zero width is refused with an err::File Error, not read as an empty drawing.
    EXPECT_NE(refusal([] { read({}, QStringLiteral("width='0' height='10'")); }), "(accepted)");
}

TEST(SvgReader, ViewBoxAlignsAsPreserveAspectRatioSays)
{
    struct Case {
        const char* par;
        QPointF a, b;   // page inches of user (10, 10) and (60, 35)
    };
    // 2 x 1 inch viewport, a 100 x 100 viewBox at (10, 10).
    for (const Case& c : {Case{"", {0.5, 1}, {1, 0.75}}, Case{"none", {0, 1}, {1, 0.75}},
                          Case{"xMaxYMax meet", {1, 1}, {1.5, 0.75}}, Case{"xMinYMin slice", {0, 1}, {1, 0.5}}}) {
        SCOPED_TRACE(c.par);
        const auto r = read(QStringLiteral("<line id='l' x1='10' y1='10' x2='60' y2='35'/>"),
                            QStringLiteral("width='2in' height='1in' viewBox='10 10 100 100' preserveAspectRatio='%1'")
                                .arg(QLatin1String(c.par)));
        // These expectations are in page inches, so px is not applied.
        const QLineF l = *node(r, "l").line;
        EXPECT_NEAR(l.p1().x(), c.a.x(), 1e-12);
        EXPECT_NEAR(l.p1().y(), c.a.y(), 1e-12);
        EXPECT_NEAR(l.p2().x(), c.b.x(), 1e-12);
        EXPECT_NEAR(l.p2().y(), c.b.y(), 1e-12);
    }
    // A nested svg is a group with a viewport of its own; percentages follow it.
    const auto r = read(QStringLiteral("<svg id='inner' x='10' y='10' width='20' height='20' viewBox='0 0 2 2'>"
                                       "<line id='l' x1='1' y1='1' x2='50%' y2='100%'/></svg>"));
    // The inner viewport is 20 px for a 2-unit viewBox, a scale of 10: (1,1) maps to 10 + 10 = 20.
    // 50% of the width 2 is 1, giving 20. 100% of the height 2 gives 10 + 20 = 30.
    EXPECT_EQ(node(r, "inner").type, SvgNode::Group);
    EXPECT_NEAR(px(node(r, "l").line->p1()).x(), 20, 1e-9);
    EXPECT_NEAR(px(node(r, "l").line->p2()).x(), 20, 1e-9);
    EXPECT_NEAR(px(node(r, "l").line->p2()).y(), 30, 1e-9);
}

TEST(SvgReader, StylesInheritAndStyleAttributeOverrides)
{
    const auto r = read(QStringLiteral(
        "<defs><linearGradient id='grad'><stop offset='0' stop-color='#ff0000'/>"
        "<stop offset='1' style='stop-color:#0000ff;stop-opacity:0.5'/></linearGradient></defs>"
        "<g fill='red' stroke='blue' stroke-width='2' font-family=\"'DejaVu Sans', serif\" font-weight='bold'"
        "   opacity='0.5' color='lime'>"
        " <rect id='a' width='1' height='1' fill-rule='evenodd'/>"
        " <rect id='b' width='1' height='1' fill='green' style='fill: #00f ; stroke:none/* gone */'/>"
        " <g style='fill-opacity:50%' opacity='0.5'><rect id='c' width='1' height='1' fill='rgb(100%, 0%, 50%)'/></g>"
        " <rect id='d' width='1' height='1' fill='currentColor' stroke-dasharray='1,2 3' transform='scale(2)'/>"
        " <rect id='e' width='1' height='1' fill='url(#grad)' stroke='url(#grad)'/>"
        " <rect id='f' width='1' height='1' fill='url(#missing) yellow' stroke='notacolor'/>"
        " <text id='t' font-size='12pt' font-style='italic' x='10 20' y='20' text-anchor='middle'>  Hello\n"
        "   <tspan font-weight='normal'>world</tspan> </text>"
        "</g>"));
    const SvgStyle a = node(r, "a").style;
    EXPECT_EQ(a.fill, QColor(Qt::red));
    EXPECT_EQ(a.stroke, QColor(Qt::blue));
    // Lengths come out in page inches: 2 px is 2/96 inch.
    EXPECT_DOUBLE_EQ(a.strokeWidth, 2.0 / 96);
    // a sets no fill-opacity, so the value 0.5 is the group opacity multiplied in.
    EXPECT_DOUBLE_EQ(a.fillOpacity, 0.5);
    EXPECT_DOUBLE_EQ(a.strokeOpacity, 0.5);
    // Only the first family of the list is kept, with its quotes removed.
    EXPECT_EQ(a.fontFamily, QStringLiteral("DejaVu Sans"));
    EXPECT_TRUE(a.bold);
    EXPECT_FALSE(a.italic);
    EXPECT_TRUE(a.evenOdd);
    // a's fill-rule does not carry over to its sibling b.
    EXPECT_FALSE(node(r, "b").style.evenOdd);

    // The style attribute beats the fill attribute, the CSS comment is ignored, and stroke:none
    // leaves the optional empty.
    EXPECT_EQ(node(r, "b").style.fill, QColor(Qt::blue));
    EXPECT_FALSE(node(r, "b").style.stroke);

    // 50% of 255 is 127.5, which rounds to 128.
    EXPECT_EQ(node(r, "c").style.fill, QColor(255, 0, 128));
    // Three factors multiply: fill-opacity 0.5, inner group opacity 0.5 and outer group opacity
    // 0.5, giving 0.125.
    EXPECT_DOUBLE_EQ(node(r, "c").style.fillOpacity, 0.125);

    const SvgStyle d = node(r, "d").style;
    // currentColor takes the inherited color, lime, which is (0,255,0).
    EXPECT_EQ(d.fill, QColor(0, 255, 0));
    // scale(2) doubles the 2 px stroke to 4 px.
    EXPECT_DOUBLE_EQ(d.strokeWidth, 4.0 / 96);
    // 1,2,3 becomes 1,2,3,1,2,3, each scaled by 2: index 2 is 3·2 = 6 px and index 3 is 1·2 = 2
    // px.
    ASSERT_EQ(d.dashes.size(), 6);   // an odd list repeats
    EXPECT_DOUBLE_EQ(d.dashes[2], 6.0 / 96);
    EXPECT_DOUBLE_EQ(d.dashes[3], 2.0 / 96);

    // A gradient paints the mean of its stops.
    const SvgStyle e = node(r, "e").style;
    ASSERT_TRUE(e.fill);
    // The mean of (255,0,0) and (0,0,255) is about (127.5,0,127.5).
    EXPECT_NEAR(e.fill->red(), 128, 1);
    EXPECT_EQ(e.fill->green(), 0);
    EXPECT_NEAR(e.fill->blue(), 128, 1);
    // The stop opacities 1 and 0.5 average to 0.75, and the outer group opacity 0.5 multiplies
    // that.
    EXPECT_DOUBLE_EQ(e.fillOpacity, 0.5 * 0.75);
    EXPECT_EQ(r.skipped[int(SvgSkip::Gradient)], 1);   // once, though used twice

    // A url to a missing id falls back to the colour named after it.
    EXPECT_EQ(node(r, "f").style.fill, QColor(Qt::yellow));
    EXPECT_EQ(node(r, "f").style.stroke, QColor(Qt::blue));   // an invalid paint inherits

    const SvgNode& t = node(r, "t");
    EXPECT_EQ(t.type, SvgNode::Text);
    // Leading and trailing whitespace is trimmed, inner runs collapse to one space, and the
    // tspan's text is joined in.
    EXPECT_EQ(t.text, QStringLiteral("Hello world"));
    // 12 pt is 12·96/72 = 16 px.
    EXPECT_DOUBLE_EQ(t.style.fontSize, 16.0 / 96);
    // bold comes from the group. The tspan's font-weight does not change the text node's style.
    EXPECT_TRUE(t.style.bold);
    EXPECT_TRUE(t.style.italic);
    EXPECT_EQ(t.anchor, SvgNode::Middle);
    // Of the x list "10 20", the position takes the first value.
    EXPECT_NEAR(px(t.position).x(), 10, 1e-9);
    EXPECT_NEAR(px(t.position).y(), 20, 1e-9);
}

TEST(SvgReader, Colours)
{
    struct Case {
        const char* fill;
        std::optional<QColor> colour;
        double opacity;
    };
    // The alpha in #ff000080 is 0x80 = 128, giving an opacity of 128/255. rgb(100%,50%,0%) rounds
    // 127.5 up to 128. transparent is black at opacity 0. Invalid values such as "#12", unknown
    // names and rgb with two arguments inherit the initial fill, black at opacity 1.
    for (const Case& c : {Case{"#f00", QColor(255, 0, 0), 1}, Case{"#FF8000", QColor(255, 128, 0), 1},
                          Case{"#ff000080", QColor(255, 0, 0), 128 / 255.0}, Case{"rgb(1, 2, 3)", QColor(1, 2, 3), 1},
                          Case{"rgb(100%,50%,0%)", QColor(255, 128, 0), 1},
                          Case{"rgba(255,0,0,0.25)", QColor(255, 0, 0), 0.25}, Case{"crimson", QColor(220, 20, 60), 1},
                          Case{"LightGoldenrodYellow", QColor(250, 250, 210), 1}, Case{"none", std::nullopt, 1},
                          Case{"transparent", QColor(0, 0, 0), 0}, Case{"#12", QColor(Qt::black), 1},
                          Case{"nosuchcolour", QColor(Qt::black), 1}, Case{"rgb(1,2)", QColor(Qt::black), 1}}) {
        SCOPED_TRACE(c.fill);
        const auto r = read(QStringLiteral("<rect id='r' width='1' height='1' fill='%1'/>").arg(QLatin1String(c.fill)));
        EXPECT_EQ(node(r, "r").style.fill, c.colour);
        EXPECT_DOUBLE_EQ(node(r, "r").style.fillOpacity, c.opacity);
    }
}

TEST(SvgReader, ShapesKeepTheirSimpleGeometryUnlessSkewed)
{
    const auto r = read(QStringLiteral(
        "<rect id='r' x='10' y='10' width='20' height='10' rx='2' transform='rotate(30 20 15)'/>"
        "<rect id='skew' width='20' height='10' transform='skewX(10)'/>"
        "<ellipse id='e' cx='48' cy='48' rx='10' ry='5' transform='translate(48 48) scale(2 1) translate(-48 -48)'/>"
        "<circle id='c' cx='10' cy='10' r='1000'/>"
        "<polygon id='pg' points='0,0 10,0 10,10'/><polyline id='pl' points='0 0 10 0 10'/>"
        "<rect id='empty' width='0' height='10'/><circle id='none' r='-1'/>"));
    // The rotation is about (20,15), the rect's own centre, so the centre stays put and only the
    // angle changes.
    const SvgNode& rect = node(r, "r");
    EXPECT_EQ(rect.kind, SvgNode::Rect);
    ASSERT_TRUE(rect.box);
    EXPECT_NEAR(rect.box->width, 20.0 / 96, 1e-12);
    EXPECT_NEAR(rect.box->height, 10.0 / 96, 1e-12);
    EXPECT_NEAR(rect.box->rx, 2.0 / 96, 1e-12);
    EXPECT_NEAR(rect.box->ry, 2.0 / 96, 1e-12);   // one radius given: both
    // The angle is negative because page Y points up.
    EXPECT_NEAR(rect.box->angle, -30 * std::numbers::pi / 180, 1e-12);   // clockwise on screen
    EXPECT_NEAR(px(rect.box->centre).x(), 20, 1e-9);
    EXPECT_NEAR(px(rect.box->centre).y(), 15, 1e-9);
    EXPECT_EQ(rect.segments.front().type, SvgSegment::MoveTo);
    EXPECT_EQ(rect.segments.back().type, SvgSegment::Close);

    // A skewed rect is no longer a rotated box, so only its outline is kept, five segments long.
    EXPECT_FALSE(node(r, "skew").box);
    EXPECT_EQ(node(r, "skew").segments.size(), 5u);

    const SvgNode& e = node(r, "e");
    EXPECT_EQ(e.kind, SvgNode::Ellipse);
    ASSERT_TRUE(e.box);
    // scale(2 1) about (48,48) doubles rx 10 into a width of 40 px and keeps the centre at 48.
    EXPECT_NEAR(e.box->width, 40.0 / 96, 1e-12);
    EXPECT_NEAR(e.box->height, 10.0 / 96, 1e-12);
    EXPECT_NEAR(px(e.box->centre).x(), 48, 1e-9);

    double worst = 0;
    // With a radius of 1000 px, the 1e-3 px bound is a relative error of 1e-6.
    sampleCubics(node(r, "c").segments, [&](QPointF p) {
        const QPointF q = px(p);
        worst = std::max(worst, std::abs(std::hypot(q.x() - 10, q.y() - 10) - 1000));
    });
    EXPECT_LE(worst, 1e-3);

    // Three points give a move, two lines and a close.
    EXPECT_EQ(describe(node(r, "pg").segments).count(QLatin1Char('L')), 2);
    EXPECT_TRUE(describe(node(r, "pg").segments).endsWith(QLatin1Char('Z')));
    // Five numbers give two points and leave one over, so the path is a move and a line.
    EXPECT_EQ(node(r, "pl").segments.size(), 2u);   // the odd coordinate is dropped
    // A zero width and a negative radius produce no node at all.
    EXPECT_FALSE(find(r.root, QStringLiteral("empty")));
    EXPECT_FALSE(find(r.root, QStringLiteral("none")));
}

TEST(SvgReader, UseCopiesWithItsOffsetAndStyle)
{
    const auto r = read(QStringLiteral(
        "<defs><rect id='r' width='10' height='10'/></defs>"
        "<use id='u1' href='#r' x='5' y='5' fill='red'/>"
        "<use id='u2' xlink:href='#r' transform='translate(20)'/>"
        "<g id='loop'><use id='self' href='#loop'/></g>"
        "<use href='#nothing'/><use href='other.svg#r'/>"
        "<use id='hidden' href='#r' display='none'/>"));
    // The three children are u1, u2 and loop. The hidden use is dropped, and #nothing, other.svg
    // and the self-reference are not drawn.
    ASSERT_EQ(r.root.children.size(), 3u);   // the defs are not drawn; nor are broken uses
    const SvgNode& u1 = node(r, "u1");
    ASSERT_EQ(u1.children.size(), 1u);
    EXPECT_EQ(u1.children[0].style.fill, QColor(Qt::red));   // inherits from the use
    // The rect's centre (5,5) plus the use offset (5,5) gives (10,10).
    EXPECT_NEAR(px(u1.children[0].box->centre).x(), 10, 1e-9);
    EXPECT_NEAR(px(u1.children[0].box->centre).y(), 10, 1e-9);
    const SvgNode& u2 = node(r, "u2");
    // u2 sets no fill, so the initial black applies.
    EXPECT_EQ(u2.children[0].style.fill, QColor(Qt::black));
    // 5 + 20 = 25.
    EXPECT_NEAR(px(u2.children[0].box->centre).x(), 25, 1e-9);
    EXPECT_TRUE(node(r, "loop").children.empty());
    // The three skipped references are the self-reference, #nothing and other.svg. The use hidden
    // by display is not counted.
    EXPECT_EQ(r.skipped[int(SvgSkip::Reference)], 3);

    // A symbol is drawn only through a use, in the use's box; a switch draws its first child.
    const auto s = read(QStringLiteral(
        "<symbol id='s' viewBox='0 0 10 10'><rect id='sr' width='10' height='10'/></symbol>"
        "<use id='su' href='#s' x='10' y='10' width='20' height='20'/>"
        "<switch id='sw'><rect id='first' width='1' height='1'/><rect id='second' width='1' height='1'/></switch>"));
    // The two children are su and sw; the symbol itself is not drawn.
    ASSERT_EQ(s.root.children.size(), 2u);
    const SvgNode& sr = node(s, "sr");
    ASSERT_TRUE(sr.box);
    // The 10-unit viewBox fills a 20 px box, a scale of 2: centre (5,5) maps to 10 + 10 = 20.
    EXPECT_NEAR(px(sr.box->centre).x(), 20, 1e-9);
    EXPECT_NEAR(px(sr.box->centre).y(), 20, 1e-9);
    EXPECT_NEAR(sr.box->width, 20.0 / 96, 1e-12);
    EXPECT_TRUE(find(s.root, QStringLiteral("first")));
    EXPECT_FALSE(find(s.root, QStringLiteral("second")));
}

TEST(SvgReader, SkippedElementsAreCountedPerKind)
{
    const auto r = read(QStringLiteral(
        "<title>t</title><desc>d</desc><metadata><x/></metadata>"
        "<style>rect { fill: red }</style><script>alert(1)</script>"
        "<defs><filter id='f'/><clipPath id='c'><rect/></clipPath><marker id='m'/><mask id='k'/>"
        "<radialGradient id='unused'/><pattern id='p'/></defs>"
        "<image href='a.png'/><image href='b.png'/><foreignObject><div/></foreignObject><blink/>"
        "<rect width='1' height='1' fill='url(#p) green'/>"
        "<namedview xmlns='http://example.org/editor'/>"));
    // Title, desc and metadata count as nothing, and neither does an element in a foreign
    // namespace. blink is the one unknown element.
    EXPECT_EQ(r.skipped[int(SvgSkip::Image)], 2);
    // The pattern counts because a fill uses it, even though that fill falls back to green.
    EXPECT_EQ(r.skipped[int(SvgSkip::Pattern)], 1);
    EXPECT_EQ(r.skipped[int(SvgSkip::Gradient)], 0);   // an unused gradient loses nothing
    EXPECT_EQ(r.skippedTotal(), 11);
    // The summary lists its kinds in a fixed order, not in the order the document has them.
    EXPECT_EQ(r.skippedSummary(),
              QStringLiteral("11 element(s) not imported: 1 pattern(s), 2 image(s), 1 filter(s), "
                             "1 clipping path(s), 1 mask(s), 1 marker(s), 1 foreign object(s), 1 script(s), "
                             "1 style sheet(s), 1 unknown element(s)"));
    // An empty summary means nothing was skipped.
    EXPECT_EQ(read({}).skippedSummary(), QString());
}

TEST(SvgReader, RefusesWhatItCannotRead)
{
    // Non-XML text, a wrong root, unbalanced tags and empty input are all refused with an
    // err::File Error.
    EXPECT_TRUE(refusal([] { readSvg("hello"); }).contains(QLatin1String("not an SVG")));
    EXPECT_TRUE(refusal([] { readSvg("<html/>"); }).contains(QLatin1String("not <svg>")));
    EXPECT_TRUE(refusal([] { readSvg("<svg><g></svg>"); }).contains(QLatin1String("not an SVG")));
    EXPECT_TRUE(refusal([] { readSvg(""); }).contains(QLatin1String("not an SVG")));
}

TEST(SvgReader, RefusesHostileInputByName)
{
    // Billion laughs: entities are refused before anything expands.
    QByteArray laughs = "<?xml version='1.0'?><!DOCTYPE svg [<!ENTITY a0 'lol'>";
    // Each a_i holds ten references to a_(i−1), so a9 would stand for 10^9 copies of a0.
    for (int i = 1; i < 10; ++i)
        laughs += QStringLiteral("<!ENTITY a%1 '&a%2;&a%2;&a%2;&a%2;&a%2;&a%2;&a%2;&a%2;&a%2;&a%2;'>")
                      .arg(i).arg(i - 1).toLatin1();
    laughs += "]><svg><text>&a9;</text></svg>";
    // A declared entity whose value refers to other entities is refused as not plain text.
    EXPECT_TRUE(refusal([&] { readSvg(laughs); }).contains(QLatin1String("not plain text")));
    // One level deep but referenced often enough to blow up all the same.
    QByteArray wide = "<!DOCTYPE svg [<!ENTITY a '" + QByteArray(1000, 'a') + "'>]><svg><text>" +
                      QByteArray("&a;").repeated(5000) + "</text></svg>";
    // 1000 characters times 5000 references is five million characters.
    EXPECT_TRUE(refusal([&] { readSvg(wide); }).contains(QLatin1String("could expand")));
    // An external SYSTEM entity is refused with the same message.
    EXPECT_TRUE(refusal([] { readSvg("<!DOCTYPE svg [<!ENTITY x SYSTEM 'file:///etc/passwd'>]><svg>&x;</svg>"); })
                    .contains(QLatin1String("not plain text")));
    // Plain entities, as some editors write namespace names, are read.
    const auto plain = readSvg("<!DOCTYPE svg PUBLIC '-//W3C//DTD SVG 1.1//EN' "
                               "'http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd' [\n"
                               "<!ENTITY ns_svg 'http://www.w3.org/2000/svg'><!ENTITY w 'Hello'>]>"
                               "<svg xmlns='&ns_svg;'><text id='t'>&w; &amp; bye</text></svg>");
    // &w; and &amp; expand normally, and the entity in xmlns still resolves to the SVG namespace.
    EXPECT_EQ(node(plain, "t").text, QStringLiteral("Hello & bye"));

    // The same through <use>: ten copies of ten copies ...
    QString uses = QStringLiteral("<defs><rect id='u0' width='1' height='1'/>");
    for (int i = 1; i < 10; ++i) {
        uses += QStringLiteral("<g id='u%1'>").arg(i);
        for (int k = 0; k < 10; ++k) uses += QStringLiteral("<use href='#u%1'/>").arg(i - 1);
        uses += QStringLiteral("</g>");
    }
    uses += QStringLiteral("</defs><use href='#u9'/>");
    EXPECT_TRUE(refusal([&] { read(uses); }).contains(QLatin1String("100000 elements")));

    // 100 nested groups pass the depth of 64 named in the message.
    const QString deep = QStringLiteral("<g>").repeated(100) + QStringLiteral("</g>").repeated(100);
    EXPECT_TRUE(refusal([&] { read(deep); }).contains(QLatin1String("deeper than 64")));
    SvgLimits shallow;
    shallow.maxDepth = 4;
    // Under maxDepth 4, three nested groups are read and four are refused.
    EXPECT_NO_THROW(read(QStringLiteral("<g><g><g/></g></g>"), {}, shallow));
    EXPECT_TRUE(refusal([&] { read(QStringLiteral("<g><g><g><g/></g></g></g>"), {}, shallow); })
                    .contains(QLatin1String("deeper than 4")));
    // Nesting by <use> counts too.
    EXPECT_TRUE(refusal([&] {
                    // The group copied by a use adds its own nesting to the depth of the use that
                    // places it.
                    read(QStringLiteral("<g id='a'><g/></g><g><use href='#a'/></g>"), {}, shallow);
                }).contains(QLatin1String("deeper than 4")));

    SvgLimits small;
    small.maxSegments = 100;
    small.maxElements = 50;
    small.maxTextLength = 10;
    small.maxBytes = 4096;
    // 100 lines plus the opening move make 101 segments.
    EXPECT_TRUE(refusal([&] { read(QStringLiteral("<path d='M0 0%1'/>").arg(QStringLiteral(" L1 1").repeated(100)), {}, small); })
                    .contains(QLatin1String("more than 100 path segments")));
    // Fifty empty groups are enough to trip the element limit of 50.
    EXPECT_TRUE(refusal([&] { read(QStringLiteral("<g/>").repeated(50), {}, small); })
                    .contains(QLatin1String("more than 50 elements")));
    // "12345 67890 x" is 13 characters, more than 10.
    EXPECT_TRUE(refusal([&] { read(QStringLiteral("<text>12345 67890 x</text>"), {}, small); })
                    .contains(QLatin1String("longer than 10")));
    // 5000 spaces inside the wrapper pass 4096 bytes.
    EXPECT_TRUE(refusal([&] { read(QString(5000, QLatin1Char(' ')), {}, small); })
                    .contains(QLatin1String("larger than 4096 bytes")));

    // Numbers: beyond the bound anywhere, or a result pushed beyond it by transforms.
    EXPECT_TRUE(refusal([] { read(QStringLiteral("<rect width='1e10' height='1'/>")); }).contains(QLatin1String("number")));
    EXPECT_TRUE(refusal([] { read(QStringLiteral("<path d='M0 0 L1e999 0'/>")); }).contains(QLatin1String("number")));
    // Relative moves of allowed numbers add up beyond the bound.
    EXPECT_TRUE(refusal([] { parseSvgPathData(QStringLiteral("m9e8 0 9e8 0")); }).contains(QLatin1String("number")));
    // A long text copied by <use> weighs on the work each copy takes.
    SvgLimits work;
    work.maxWork = 100'000;
    // A 20000-character text placed by ten uses multiplies its cost by the number of copies.
    const QString copied = QStringLiteral("<defs><text id='t'>%1</text></defs>").arg(QString(20'000, QLatin1Char(' '))) +
                           QStringLiteral("<use href='#t'/>").repeated(10);
    EXPECT_TRUE(refusal([&] { read(copied, {}, work); }).contains(QLatin1String("repeat")));
    // Forty nested scale(1e8) give 1e320, beyond the range of a double.
    const QString scaled = QStringLiteral("<g transform='scale(1e8)'>").repeated(40) + QStringLiteral("<rect width='1' height='1'/>") +
                           QStringLiteral("</g>").repeated(40);
    EXPECT_TRUE(refusal([&] { read(scaled); }).contains(QLatin1String("number")));
    // A tiny viewBox blows up the stroke width a drawing passes on, with no point to map.
    EXPECT_TRUE(refusal([] {
                    readSvg("<svg xmlns='http://www.w3.org/2000/svg' width='4in' height='3in' viewBox='0 0 41e-300 300' "
                            "preserveAspectRatio='xMinYMax slice'/>");
                }).contains(QLatin1String("number")));
    // Not numbers at all ("nan", "inf") are syntax errors, not values.
    const auto r = read(QStringLiteral("<rect id='r' width='nan' height='1'/><line id='l' x2='inf' y2='5'/>"));
    // A nan width leaves the rect without a usable size, so it is not drawn.
    EXPECT_FALSE(find(r.root, QStringLiteral("r")));
    // The bad x2 falls back to 0, while y2 of 5 px still maps to page y 1 − 5/96.
    EXPECT_EQ(node(r, "l").line->p2(), QPointF(0, 1 - 5.0 / 96));
}

} // namespace
