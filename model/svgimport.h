#pragma once
// Puts what readSvg() read onto a page of a drawing.
//
// Where: the SVG's page inches are the page's, so the drawing's bottom-left corner
// lands on the page's bottom-left corner (a paste may shift it by an offset).
// What becomes what:
// - a Rect that stays a rectangle: a rectangle shape; equal corner radii go into its
//   Rounding cell, unequal ones (or a skewed rectangle) make a path shape;
// - an Ellipse that stays one: an ellipse shape; a Line: a line shape;
// - any other path: a path shape of its segments (fill-rule evenodd is not kept: the
//   canvas fills by the nonzero rule). SVG fills open subpaths as if closed, the canvas
//   does not: a filled path with an open subpath becomes two shapes, the closed fill
//   without a line and above it the open outline with the line (when it has one);
// - a text: a text shape ("Text Only", no margins, one line) whose box is placed so the
//   baseline and the anchor fall where the SVG puts them: the box's bottom lies
//   kTextDescent font sizes below the baseline with the text aligned to the bottom, and
//   left, centre or right at the anchor point; the box is wide enough not to wrap;
// - a group: a group of its members; an empty group is left out; groups deeper than
//   the drawing allows give their members to the group above.
// Styles: fill colour and opacity (FillTransparency), no fill (FillPattern 0), line
// colour, weight, no line (LinePattern None, also for a stroke of opacity 0; other
// stroke opacities are not kept). Dash arrays go to the nearest pattern by their
// dashes measured in line weights: a dash under kShortDash weights is a dot; all
// dots: Dot; dashes only: Dash; a dash and one dot: DashDot; a dash and more dots:
// DashDotDot.
#include "document.h"
#include "svgreader.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>

namespace model {

// A line below the baseline of a text, in font sizes (the host's fallback font's).
constexpr double kTextDescent = 0.236;
// How far the host's text layout puts a font's baseline above the bottom of its line,
// in font sizes: a text box is placed with it, so that the text lands on the SVG's
// baseline however the host lays it out. The host program sets it; kTextDescent until.
using TextDescent = std::function<double(const QString& family, bool bold, bool italic)>;
void setTextDescent(TextDescent descent);
// A dash shorter than this many line weights counts as a dot.
constexpr double kShortDash = 3.0;

struct SvgImport {
    QList<int> shapes;       // the top-level shapes made, bottom to top
    int notImported = 0;     // elements left out
    QString summary;         // "27 elements not imported: ...", "" when none
};

// The shapes of `svg` as they will be made (page inches, temporary IDs from 1, groups
// linked by `parent`, each group before its members), and the paths left out because
// the drawing cannot hold them (added to `tooComplex`).
std::vector<Shape> svgShapes(const Syntax& syntax, const SvgReadResult& svg, int* tooComplex = nullptr);

// Puts the shapes of `svg` on the page, moved by (dx, dy), as one undo step named `text`
// ("Import SVG" when empty), selected
// when the page is the active one. All or nothing: the model's errors (TooManyShapes,
// IdsExhausted, Busy, NoSuchPage, BadValue) leave the drawing as it was.
SvgImport importSvg(Document& doc, int pageId, const SvgReadResult& svg, double dx = 0, double dy = 0,
                    const QString& text = {});
// The longest SVG text taken as a string (the reader's own bound on bytes).
constexpr qsizetype kMaxSvgTextBytes = 16 * 1024 * 1024;

// The bytes of an SVG file for readSvg(): an absolute path to a regular file of at most
// SvgLimits::maxBytes. Anything else throws Error(File) saying why.
QByteArray readSvgFile(const QString& path, const SvgLimits& limits = {});

// readSvg() then the above; a file that cannot be read throws Error(File).
SvgImport importSvg(Document& doc, int pageId, const QByteArray& data, double dx = 0, double dy = 0);

} // namespace model
