#pragma once
// Reads an SVG document into a plain tree of groups, paths and texts for the importer.
// Only QtCore/QtGui and QXmlStreamReader: no rendering, nothing taken from the bytes on
// trust (every count, depth, length and number is bounded by SvgLimits).
//
// Coordinates: page inches, Y UP, origin at the bottom-left corner of the drawing's
// viewport (0 <= x <= size.width, 0 <= y <= size.height for what lies inside it).
// Angles: radians, counter-clockwise in that page.
//
// What is read, and how:
// - Size: width/height in px (96 per inch), pt, pc, mm, cm, in, em (16 px), ex (8 px),
//   or % of the viewBox; one missing follows the viewBox's proportions; neither: the
//   viewBox's size in px, else 300 x 150 px. viewBox with preserveAspectRatio (align,
//   meet, slice, none). A nested <svg> is a group with a viewport of its own (not clipped).
// - svg, g, a (a group), switch (its first child element only), rect (rx/ry), circle,
//   ellipse, line, polyline, polygon, path, text, use (of a <symbol> too), defs (drawn
//   only through use). The transform of the root <svg> is ignored; any other transform
//   list (matrix, translate, scale, rotate about a centre, skewX, skewY) is applied, and an
//   invalid list is ignored as a whole.
// - Styles: presentation attributes, overridden by style="..." declarations, inherited
//   through groups and <use>: fill, fill-opacity, fill-rule, stroke, stroke-opacity,
//   stroke-width, stroke-dasharray, color, opacity, font-family, font-size, font-weight,
//   font-style, text-anchor, display (none: left out, not counted), vector-effect
//   (non-scaling-stroke: the stroke's width and dashes are screen pixels, 96 an inch). Style sheets (<style>
//   and class) are not applied (counted as skipped); visibility, clip-path, mask, filter and
//   markers are ignored (their elements are counted).
// - Paint: #rgb, #rgba, #rrggbb, #rrggbbaa, rgb()/rgba() with numbers or percentages, the
//   147 CSS colour names, transparent, none, currentColor, url(#id) [fallback]. A gradient
//   paints the mean colour of its stops; a pattern, or a reference to nothing, paints the
//   fallback colour, else none. An invalid value is as if not given (inherited).
// - Text: the characters of the element and its tspans, whitespace collapsed to single
//   spaces and trimmed, at the first x/y (+ first dx/dy); no per-glyph positions.
// - Lengths of geometry take the same units; % of the nearest viewport (width, height,
//   or the normalised diagonal). A rect, circle or ellipse without a positive size, or a
//   polyline with fewer than two points, is left out (not counted).
// - Refused (Error(err::File)): not XML, no <svg> root, entities that refer to entities
//   or to files, over any SvgLimits bound, any number or resulting coordinate beyond
//   maxCoordinate. "nan"/"inf" are not SVG numbers: the attribute is invalid.
#include <QByteArray>
#include <QColor>
#include <QLineF>
#include <QList>
#include <QPointF>
#include <QSizeF>
#include <QString>
#include <array>
#include <optional>
#include <vector>

namespace model {

struct SvgLimits {
    qint64 maxBytes = 16 * 1024 * 1024;
    // Element nesting, counting the levels a <use> adds.
    int maxDepth = 64;
    // Elements in the file, and elements visited while drawing (each <use> copy again).
    int maxElements = 100'000;
    // Path segments of the whole result (every copy counted).
    qint64 maxSegments = 1'000'000;
    // Characters of one text, and of all texts of the result.
    int maxTextLength = 65'536;
    qint64 maxTotalText = 1 << 20;
    // Characters of markup (attributes, text) read while drawing, copies counted again:
    // bounds the time a small file of nested <use> can take.
    qint64 maxWork = 128 * 1024 * 1024;
    // A number in the file, and a coordinate of the result in inches, beyond this
    // refuses the file (a drawing this size is damage, not a drawing).
    double maxCoordinate = 1e9;
};

// The resolved style of a node. Colours are opaque; the opacities carry alpha:
// fill-opacity (or stroke-opacity) x the colour's own alpha x every opacity from the
// element up to the root (group opacity is spread onto the leaves).
struct SvgStyle {
    std::optional<QColor> fill = QColor(Qt::black);   // nullopt: no fill
    double fillOpacity = 1;
    bool evenOdd = false;                             // fill-rule: evenodd (else nonzero)
    std::optional<QColor> stroke;                     // nullopt: no stroke
    double strokeOpacity = 1;
    double strokeWidth = 1.0 / 96;                    // inches, scaled by the transform
    // vector-effect="non-scaling-stroke" of one pixel or less: the finest line a screen shows.
    bool hairline = false;
    QList<double> dashes;                             // inches, even count; empty: solid
    QString fontFamily;                               // as written, "" when unset
    double fontSize = 16.0 / 96;                      // inches, scaled by the transform
    bool bold = false;
    bool italic = false;
};

struct SvgSegment {
    enum Type { MoveTo, LineTo, CubicTo, Close };
    Type type = MoveTo;
    // MoveTo/LineTo: p[0]. CubicTo: p[0], p[1] control points, p[2] end. Close: unused.
    std::array<QPointF, 3> p{};
};

// A rectangle or ellipse that stays one under its transform (no skew).
struct SvgBox {
    QPointF centre;        // page inches
    double width = 0;      // along the shape's own axes, inches
    double height = 0;
    double angle = 0;      // direction of the width axis
    double rx = 0, ry = 0; // rounded corners of a rectangle, inches (0: square)
};

struct SvgNode {
    enum Type { Group, Path, Text };
    enum Kind { PathData, Rect, Ellipse, Line, Polyline, Polygon };
    enum Anchor { Start, Middle, End };

    Type type = Group;
    QString id;            // the element's id ("" when none; copies by <use> repeat it)
    SvgStyle style;

    // Group
    std::vector<SvgNode> children;

    // Path: every subpath starts with MoveTo; arcs and quadratics are cubics.
    Kind kind = PathData;
    std::vector<SvgSegment> segments;
    std::optional<SvgBox> box;      // Rect, Ellipse without skew
    std::optional<QLineF> line;     // Line (always)

    // Text: one line, whitespace collapsed, tspans concatenated.
    QString text;
    QPointF position;      // the anchor point on the baseline, page inches
    double angle = 0;      // of the baseline
    Anchor anchor = Start;
};

// What was left out, per kind.
enum class SvgSkip {
    Gradient,       // used as a paint (the fill or stroke becomes the mean colour of its stops)
    Pattern,        // used as a paint (the paint becomes its fallback colour, or none)
    Image, Filter, ClipPath, Mask, Marker, ForeignObject, Script, Style,
    Reference,      // <use> of a missing element, an outside file, or itself
    Unknown,
    Count_
};

struct SvgReadResult {
    QSizeF size;                    // inches
    SvgNode root;                   // a Group: the root <svg>
    std::array<int, int(SvgSkip::Count_)> skipped{};

    int skippedTotal() const;
    // "27 elements not imported: 20 gradients, 7 images", translated; "" when none.
    QString skippedSummary() const;
};

// Throws Error(err::File) with a message for people when the bytes cannot be read at
// all: not XML, no <svg> root, a DOCTYPE declaring entities, or over a limit.
SvgReadResult readSvg(const QByteArray& data, const SvgLimits& limits = {});

// Path data ("d") in user units: the segments up to the first error (an error keeps
// what came before it, as renderers do). Throws Error(File) only over a limit.
std::vector<SvgSegment> parseSvgPathData(const QString& d, const SvgLimits& limits = {});

} // namespace model
