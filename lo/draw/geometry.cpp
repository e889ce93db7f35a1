#include "geometry.h"

#include <cmath>

namespace lo::draw {

bool isMirrored(const Matrix& m)
{
    return m.a11 * m.a22 - m.a12 * m.a21 < 0;
}

Place placeOf(const Matrix& m, double pageHeight)
{
    Place p;
    const double cx = m.a11 * 0.5 + m.a12 * 0.5 + m.a13;
    const double cy = m.a21 * 0.5 + m.a22 * 0.5 + m.a23;
    p.pinX = cx / kUnitsPerInch;
    p.pinY = (pageHeight - cy) / kUnitsPerInch;
    p.width = std::hypot(m.a11, m.a21) / kUnitsPerInch;
    p.height = std::hypot(m.a12, m.a22) / kUnitsPerInch;
    // The shape's own X axis; Y down, so counter-clockwise on screen is a negative y.
    p.angle = std::atan2(-m.a21, m.a11);
    return p;
}

Matrix matrixOf(const Place& p, double pageHeight, bool mirrored)
{
    const double w = p.width * kUnitsPerInch;
    const double h = (mirrored ? -p.height : p.height) * kUnitsPerInch;
    const double c = std::cos(p.angle), s = std::sin(p.angle);
    Matrix m;
    // Columns: the shape's X axis (w along the angle) and Y axis (h, a quarter turn on).
    m.a11 = w * c;
    m.a21 = -w * s;
    m.a12 = h * s;
    m.a22 = h * c;
    const double cx = p.pinX * kUnitsPerInch;
    const double cy = pageHeight - p.pinY * kUnitsPerInch;
    m.a13 = cx - 0.5 * (m.a11 + m.a12);
    m.a23 = cy - 0.5 * (m.a21 + m.a22);
    return m;
}

} // namespace lo::draw
