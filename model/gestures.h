#pragma once
#include <algorithm>
#include "shape.h"
#include "syntax.h"

#include <utility>
#include <vector>

// The arithmetic of gestures on shapes: moving, scaling from one box onto another,
// turning about a centre, and resizing one shape's box. The functions on a Shape write
// plain numbers into its cells (refusing a guarded cell with CellGuarded, a value out of
// range with BadValue) and leave checks of the gesture's arguments, and undo, to the caller.
namespace model {

// An axis-aligned box on a page: left and bottom edges, width and height (inches, y up).
struct PageBox {
    double left = 0, bottom = 0, width = 0, height = 0;
    // The smallest box holding this one and `other`.
    PageBox united(const PageBox& other) const
    {
        const double right = std::max(left + width, other.left + other.width);
        const double top = std::max(bottom + height, other.bottom + other.height);
        const double l = std::min(left, other.left), b = std::min(bottom, other.bottom);
        return {l, b, right - l, top - b};
    }
};

// Maps the box `from` onto the box `to`. An axis along which `from` has no extent is
// moved, not scaled.
struct BoxMap {
    BoxMap(const PageBox& from, const PageBox& to);
    double x(double v) const { return to.left + (v - from.left) * sx; }
    double y(double v) const { return to.bottom + (v - from.bottom) * sy; }
    // The factors a shape turned by `angle` grows by along its own width and height: the
    // lengths the map gives its unit axes.
    std::pair<double, double> stretch(double angle) const;

    PageBox from, to;
    double sx, sy;
};

// A turn by `angle` (radians, counter-clockwise) about (cx, cy).
struct Turn {
    Turn(double cx, double cy, double angle);
    std::pair<double, double> point(double x, double y) const;
    // A shape's angle after the turn, kept in (-pi, pi] where a turn gesture on one
    // shape leaves it.
    double angleAfter(double before) const;

    double cx, cy, angle, cos, sin;
};

// Moves a 2-D shape by its pin, a 1-D shape by both its ends.
void moveShape(Shape& s, double dx, double dy);
// Pins and line ends move with the map; a 2-D shape's Width and Height grow by the
// map's stretch along its own axes and its angle stays (for turns other than quarter
// turns this only approximates the stretch: a true one would skew the shape).
void scaleShape(Shape& s, const BoxMap& map);
// Pins and line ends turn; a 2-D shape's Angle grows by the turn's.
void turnShape(Shape& s, const Turn& turn);
// Gives a 2-D shape the box `box`, in its own unturned frame relative to its current pin
// in page directions: Width and Height are written, then the pin moves so that the box
// lands there whatever LocPinX/LocPinY compute to for the new size. The values written
// are rendered in `syntax`.
void resizeToBox(const Syntax& syntax, Shape& s, const PageBox& box);

// The box on the page around a shape: around a 2-D shape's four corners as turned, or a
// 1-D shape's two ends.
PageBox boxOnPage(const Shape& s);

enum class AlignEdge { Left, Center, Right, Top, Middle, Bottom };
enum class DistributeAxis { Horizontal, Vertical };

struct Offset {
    double dx = 0, dy = 0;
};

// For each box, the move that puts its edge (or middle) named by `edge` on that of the
// box around them all.
std::vector<Offset> alignOffsets(const std::vector<PageBox>& boxes, AlignEdge edge);
// For each box, the move along `axis` that leaves equal gaps between neighbours, taken in
// the order of their middles (the input order among equal middles). The first and last
// stay; a gap comes out negative when the inner boxes are wider than the room between them.
std::vector<Offset> distributeOffsets(const std::vector<PageBox>& boxes, DistributeAxis axis);

} // namespace model
