#include "gestures.h"

#include "cellengine.h"

#include <cmath>
#include <numbers>

namespace model {

BoxMap::BoxMap(const PageBox& from, const PageBox& to)
    : from(from), to(to), sx(from.width > 0 ? to.width / from.width : 1),
      sy(from.height > 0 ? to.height / from.height : 1)
{
}

std::pair<double, double> BoxMap::stretch(double angle) const
{
    const double c = std::cos(angle), n = std::sin(angle);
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
    double a = std::remainder(before + angle, 2 * std::numbers::pi);
    if (a <= -std::numbers::pi)
        a += 2 * std::numbers::pi;
    return a;
}

void moveShape(Shape& s, double dx, double dy)
{
    if (s.oneD) {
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
    putValue(s, CellId::Angle, turn.angleAfter(s.value(CellId::Angle)), false);
}

void resizeToBox(const Syntax& syntax, Shape& s, const PageBox& box)
{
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

} // namespace model
