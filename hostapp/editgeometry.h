#pragma once
#include <QPointF>

// The arithmetic of the canvas's editing gestures and of the page grid, apart from the
// widget so that it reads (and is checked) on its own. Page units: inches, Y upward.
namespace editgeometry {

// The handles of a selected shape: eight around its box, one to turn it, and the two
// ends of a line. Named by where they sit on the unturned shape.
enum class Handle { None, TopLeft, Top, TopRight, Right, BottomRight, Bottom, BottomLeft, Left, Rotate, Begin, End };

// A box by its edges, in a shape's own unturned frame (x right, y up).
struct Edges {
    double left = 0, bottom = 0, right = 0, top = 0;
    double width() const { return right - left; }
    double height() const { return top - bottom; }
};

// The box after its handle was dragged to `to` (same frame). The edges the handle
// holds follow the pointer and the others stay; a box dragged past its opposite edge
// turns over. `keepProportions`: a corner scales the box evenly by the larger of its
// two changes, a side handle scales the other side about its middle too; a box
// without width or height has no proportions to keep.
Edges resized(Edges box, Handle handle, QPointF to, bool keepProportions);

// The angle (radians) a turn gesture gives: the start angle plus the pointer's turn
// about the pin since the press, in (-pi, pi]; `snap` rounds it to 15 degrees.
double turned(double startAngle, QPointF pin, QPointF pressed, QPointF now, bool snap);

// Grid spacing in millimetres for a zoom of `pixelsPerMm`: the smallest of 1, 2, 5
// times a power of ten that keeps lines at least kMinGridPixels apart on screen.
constexpr double kMinGridPixels = 24;
double gridStepMm(double pixelsPerMm);

// The nearest multiple of `step` (both in the same unit).
double snapped(double value, double step);

} // namespace editgeometry
