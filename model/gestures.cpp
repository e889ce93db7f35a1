/*
 * Geometry behind shape gestures. BoxMap and Turn compute a mapping once (scale factors, or the
 * cosine and sine of an angle) so it can be applied to many shapes. moveShape, scaleShape and
 * turnShape read a shape's current cell values and write new plain numbers through putValue; 1-D
 * shapes are handled through their Begin and End points and 2-D shapes through their pin, size and
 * angle. boxOnPage, alignOffsets and distributeOffsets only compute boxes or offsets, which the
 * caller then applies, for example with moveShape.
 */
#include "gestures.h"

#include "cellengine.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <numeric>

namespace model {

// A factor of 1 on an axis where `from` has no extent turns that axis into a shift: x(v) becomes
// to.left + (v - from.left).
BoxMap::BoxMap(const PageBox& from, const PageBox& to)
    : from(from), to(to), sx(from.width > 0 ? to.width / from.width : 1),
      sy(from.height > 0 ? to.height / from.height : 1)
{
}

std::pair<double, double> BoxMap::stretch(double angle) const
{
    const double c = std::cos(angle), n = std::sin(angle);
    // The width axis (cos, sin) maps to (sx cos, sy sin) and the height axis (-sin, cos) to (-sx
    // sin, sy cos); their lengths are the factors. With sx = 2, sy = 1 and a quarter turn, the
    // width keeps its size and the height doubles.
    return {std::hypot(sx * c, sy * n), std::hypot(sx * n, sy * c)};
}

Turn::Turn(double cx, double cy, double angle)
    : cx(cx), cy(cy), angle(angle), cos(std::cos(angle)), sin(std::sin(angle))
{
}

std::pair<double, double> Turn::point(double x, double y) const
{
    const double dx = x - cx, dy = y - cy;
    return {cx + cos * dx - sin * dy, cy + sin * dx + cos * dy};
}

double Turn::angleAfter(double before) const
{
    // remainder gives a value in [-pi, pi], and -pi is moved to pi. Before 3 with a turn of 1: 4 -
    // 2pi = -2.283.
    double a = std::remainder(before + angle, 2 * std::numbers::pi);
    if (a <= -std::numbers::pi)
        a += 2 * std::numbers::pi;
    return a;
}

void moveShape(Shape& s, double dx, double dy)
{
    if (s.oneD) {
        // Both ends move by the same amount, so a line keeps its length and direction.
        putValue(s, CellId::BeginX, s.value(CellId::BeginX) + dx, false);
        putValue(s, CellId::BeginY, s.value(CellId::BeginY) + dy, false);
        putValue(s, CellId::EndX, s.value(CellId::EndX) + dx, false);
        putValue(s, CellId::EndY, s.value(CellId::EndY) + dy, false);
    } else {
        putValue(s, CellId::PinX, s.value(CellId::PinX) + dx, false);
        putValue(s, CellId::PinY, s.value(CellId::PinY) + dy, false);
    }
}

void scaleShape(Shape& s, const BoxMap& map)
{
    if (s.oneD) {
        putValue(s, CellId::BeginX, map.x(s.value(CellId::BeginX)), false);
        putValue(s, CellId::BeginY, map.y(s.value(CellId::BeginY)), false);
        putValue(s, CellId::EndX, map.x(s.value(CellId::EndX)), false);
        putValue(s, CellId::EndY, map.y(s.value(CellId::EndY)), false);
        return;
    }
    // The factors are taken at the shape's own angle, and Width and Height are written before the
    // pin moves.
    const auto [fw, fh] = map.stretch(s.value(CellId::Angle));
    putValue(s, CellId::Width, s.value(CellId::Width) * fw, false);
    putValue(s, CellId::Height, s.value(CellId::Height) * fh, false);
    putValue(s, CellId::PinX, map.x(s.value(CellId::PinX)), false);
    putValue(s, CellId::PinY, map.y(s.value(CellId::PinY)), false);
}

void turnShape(Shape& s, const Turn& turn)
{
    const auto turnPoint = [&](CellId x, CellId y) {
        const auto [nx, ny] = turn.point(s.value(x), s.value(y));
        putValue(s, x, nx, false);
        putValue(s, y, ny, false);
    };
    if (s.oneD) {
        turnPoint(CellId::BeginX, CellId::BeginY);
        turnPoint(CellId::EndX, CellId::EndY);
        return;
    }
    turnPoint(CellId::PinX, CellId::PinY);
    // The pin turns about the centre and the shape also turns about its pin, so a 2-D shape
    // rotates as a whole.
    putValue(s, CellId::Angle, turn.angleAfter(s.value(CellId::Angle)), false);
}

void resizeToBox(const Syntax& syntax, Shape& s, const PageBox& box)
{
    // Pin and angle are read before any write, since the new pin is measured from the old one.
    const double px = s.value(CellId::PinX), py = s.value(CellId::PinY);
    const double angle = s.value(CellId::Angle);
    writeCell(syntax, s, CellId::Width, syntax.number(box.width), false, box.width);
    writeCell(syntax, s, CellId::Height, syntax.number(box.height), false, box.height);
    // Where the pin sits in the box of the new size, turned into page coordinates.
    const double x = box.left + s.value(CellId::LocPinX), y = box.bottom + s.value(CellId::LocPinY);
    const double c = std::cos(angle), n = std::sin(angle);
    const double nx = px + c * x - n * y, ny = py + n * x + c * y;
    writeCell(syntax, s, CellId::PinX, syntax.number(nx), false, nx);
    writeCell(syntax, s, CellId::PinY, syntax.number(ny), false, ny);
}

PageBox boxOnPage(const Shape& s)
{
    double xs[4], ys[4];
    int n = 0;
    if (s.oneD) {
        xs[0] = s.value(CellId::BeginX), ys[0] = s.value(CellId::BeginY);
        xs[1] = s.value(CellId::EndX), ys[1] = s.value(CellId::EndY);
        n = 2;
    } else {
        const double px = s.value(CellId::PinX), py = s.value(CellId::PinY);
        const double lx = s.value(CellId::LocPinX), ly = s.value(CellId::LocPinY);
        const double w = s.value(CellId::Width), h = s.value(CellId::Height);
        const double angle = s.value(CellId::Angle);
        const double c = std::cos(angle), sn = std::sin(angle);
        // The corners lie at -LocPin and size minus LocPin from the pin, turned by the angle. For
        // w = 2, h = 1, LocPin (1, 0.5), a quarter turn and the pin at (0, 0), the box is (-0.5,
        // -1, 1, 2).
        for (double x : {-lx, w - lx})
            for (double y : {-ly, h - ly}) {
                xs[n] = px + c * x - sn * y;
                ys[n] = py + sn * x + c * y;
                ++n;
            }
    }
    const auto [x0, x1] = std::minmax_element(xs, xs + n);
    const auto [y0, y1] = std::minmax_element(ys, ys + n);
    return {*x0, *y0, *x1 - *x0, *y1 - *y0};
}

std::vector<Offset> alignOffsets(const std::vector<PageBox>& boxes, AlignEdge edge)
{
    std::vector<Offset> out(boxes.size());
    if (boxes.empty())
        return out;
    // Starting from the first box rather than from infinities keeps the union correct for negative
    // coordinates.
    double left = boxes[0].left, bottom = boxes[0].bottom;
    double right = left + boxes[0].width, top = bottom + boxes[0].height;
    for (const PageBox& b : boxes) {
        left = std::min(left, b.left);
        bottom = std::min(bottom, b.bottom);
        right = std::max(right, b.left + b.width);
        top = std::max(top, b.bottom + b.height);
    }
    for (size_t i = 0; i < boxes.size(); ++i) {
        const PageBox& b = boxes[i];
        // Each edge sets only dx or only dy. For boxes at left 0 width 2 and at left 3 width 1,
        // Right gives right = 4 and offsets 2 and 0.
        switch (edge) {
        case AlignEdge::Left: out[i].dx = left - b.left; break;
        case AlignEdge::Center: out[i].dx = (left + right) / 2 - (b.left + b.width / 2); break;
        case AlignEdge::Right: out[i].dx = right - (b.left + b.width); break;
        case AlignEdge::Bottom: out[i].dy = bottom - b.bottom; break;
        case AlignEdge::Middle: out[i].dy = (bottom + top) / 2 - (b.bottom + b.height / 2); break;
        case AlignEdge::Top: out[i].dy = top - (b.bottom + b.height); break;
        }
    }
    return out;
}

std::vector<Offset> distributeOffsets(const std::vector<PageBox>& boxes, DistributeAxis axis)
{
    const bool horizontal = axis == DistributeAxis::Horizontal;
    const auto start = [&](size_t i) { return horizontal ? boxes[i].left : boxes[i].bottom; };
    const auto size = [&](size_t i) { return horizontal ? boxes[i].width : boxes[i].height; };
    std::vector<Offset> out(boxes.size());
    // With fewer than three boxes there is nothing between the ends to spread, so every offset is
    // zero.
    if (boxes.size() < 3)
        return out;
    std::vector<size_t> order(boxes.size());
    std::iota(order.begin(), order.end(), size_t(0));
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return start(a) + size(a) / 2 < start(b) + size(b) / 2; });
    const size_t first = order.front(), last = order.back();
    double inner = 0;
    for (size_t k = 1; k + 1 < order.size(); ++k)
        inner += size(order[k]);
    // The room between the end boxes less the inner sizes, split into n-1 gaps. Boxes [0,1],
    // [1.5,2.5] and [5,6]: inner 1, gap (5 - 1 - 1) / 2 = 1.5, so the middle box moves to 2.5, an
    // offset of 1.
    const double gap = (start(last) - (start(first) + size(first)) - inner) / double(order.size() - 1);
    double at = start(first) + size(first) + gap;
    for (size_t k = 1; k + 1 < order.size(); ++k) {
        const size_t i = order[k];
        (horizontal ? out[i].dx : out[i].dy) = at - start(i);
        at += size(i) + gap;
    }
    return out;
}

} // namespace model
