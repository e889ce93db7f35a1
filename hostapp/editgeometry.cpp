/*
 * Computes the plain geometry of editing gestures: resizing a box by one of its handles, turning
 * about a pin, choosing a grid spacing for a zoom and snapping a value to a step. The functions
 * share no state; each takes values and returns a value, so they can be called in any order.
 */
#include "editgeometry.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace editgeometry {

Edges resized(Edges box, Handle handle, QPointF to, bool keepProportions)
{
    // The original size is taken before the switch moves any edge, so the proportional step
    // compares the dragged box against the box as it was.
    const double w0 = box.width(), h0 = box.height();
    bool xMoves = false, yMoves = false;
    // These say which edge of each axis the handle holds, so the proportional step moves that edge
    // and keeps the opposite one fixed.
    bool leftMoves = false, bottomMoves = false;
    switch (handle) {
    case Handle::TopLeft: box.left = to.x(), box.top = to.y(), xMoves = yMoves = leftMoves = true; break;
    case Handle::Top: box.top = to.y(), yMoves = true; break;
    case Handle::TopRight: box.right = to.x(), box.top = to.y(), xMoves = yMoves = true; break;
    case Handle::Right: box.right = to.x(), xMoves = true; break;
    case Handle::BottomRight: box.right = to.x(), box.bottom = to.y(), xMoves = yMoves = bottomMoves = true; break;
    case Handle::Bottom: box.bottom = to.y(), yMoves = bottomMoves = true; break;
    case Handle::BottomLeft:
        box.left = to.x(), box.bottom = to.y(), xMoves = yMoves = leftMoves = bottomMoves = true;
        break;
    case Handle::Left: box.left = to.x(), xMoves = leftMoves = true; break;
    // Rotate, Begin, End and None hold no edge: the box comes back unchanged.
    default: return box;
    }
    // A box with zero (or negative) width or height is skipped here, which also keeps the ratios
    // below from dividing by zero.
    if (keepProportions && w0 > 0 && h0 > 0) {
        const double sx = box.width() / w0, sy = box.height() / h0; // signed: negative when turned over
        if (xMoves && yMoves) {
            // A corner takes the larger change for both axes and keeps each axis's sign. Example:
            // a 2 x 1 box dragged to 3 x 1.2 gives sx 1.5 and sy 1.2, so s is 1.5 and the box
            // becomes 3 x 1.5.
            const double s = std::max(std::abs(sx), std::abs(sy));
            const double w = s * w0 * (sx < 0 ? -1 : 1), h = s * h0 * (sy < 0 ? -1 : 1);
            (leftMoves ? box.left : box.right) = leftMoves ? box.right - w : box.left + w;
            (bottomMoves ? box.bottom : box.top) = bottomMoves ? box.top - h : box.bottom + h;
        } else if (xMoves) {
            // A side handle scales the other axis by the same factor about its middle. Example: h0
            // 2 and sx 1.5 give a height of 3 centred where the old one was.
            const double mid = (box.bottom + box.top) / 2, h = std::abs(sx) * h0;
            box.bottom = mid - h / 2, box.top = mid + h / 2;
        } else {
            const double mid = (box.left + box.right) / 2, w = std::abs(sy) * w0;
            box.left = mid - w / 2, box.right = mid + w / 2;
        }
    }
    // A box dragged past its opposite edge is put back in order, so the result always has left <=
    // right and bottom <= top.
    if (box.left > box.right)
        std::swap(box.left, box.right);
    if (box.bottom > box.top)
        std::swap(box.bottom, box.top);
    return box;
}

double turned(double startAngle, QPointF pin, QPointF pressed, QPointF now, bool snap)
{
    const QPointF a = pressed - pin, b = now - pin;
    double angle = startAngle;
    // When the press or the pointer lies on the pin, its direction is undefined, so the start
    // angle is kept.
    if ((a.x() != 0 || a.y() != 0) && (b.x() != 0 || b.y() != 0))
        angle += std::atan2(b.y(), b.x()) - std::atan2(a.y(), a.x());
    constexpr double pi = std::numbers::pi;
    if (snap) {
        const double step = pi / 12;
        // The step is 15 degrees.
        angle = std::round(angle / step) * step;
    }
    angle = std::remainder(angle, 2 * pi); // [-pi, pi]
    // std::remainder can give exactly -pi; that is moved to +pi so the result lies in (-pi, pi].
    if (angle <= -pi + 1e-12)
        angle += 2 * pi;
    // Rounding noise near zero becomes exactly 0.
    if (std::abs(angle) < 1e-12)
        angle = 0;
    return angle;
}

double gridStepMm(double pixelsPerMm)
{
    // A zero, negative, NaN or infinite zoom falls back to 10 mm.
    if (!(pixelsPerMm > 0) || !std::isfinite(pixelsPerMm))
        return 10;
    // This starts at the power of ten at or below the smallest step that fits. Example: 4 px/mm
    // needs 6 mm, so the decade is 1; 1, 2 and 5 give 4, 8 and 20 px, all too close, so the decade
    // becomes 10 and 10 mm (40 px) is returned.
    double decade = std::pow(10.0, std::floor(std::log10(kMinGridPixels / pixelsPerMm)));
    for (;;) {
        for (double f : {1.0, 2.0, 5.0})
            if (f * decade * pixelsPerMm >= kMinGridPixels - 1e-9)
                return f * decade;
        decade *= 10;
    }
}

double snapped(double value, double step)
{
    // A zero, negative or NaN step leaves the value as it is.
    if (!(step > 0))
        return value;
    return std::round(value / step) * step;
}

} // namespace editgeometry
