#pragma once
// Draw places a shape by a matrix that maps the unit square onto it, in 1/100 mm with
// Y down from the page's top; the add-on speaks of a centre in inches with Y up from
// the page's bottom and an angle counter-clockwise on screen. Plain arithmetic.
namespace lo::draw {

inline constexpr double kUnitsPerInch = 2540.0; // 1/100 mm

struct Matrix {
    // x' = a11 u + a12 v + a13, y' = a21 u + a22 v + a23 (Draw's units, Y down)
    double a11 = 1, a12 = 0, a13 = 0;
    double a21 = 0, a22 = 1, a23 = 0;
};

// A shape's place as the add-on reads its cells.
struct Place {
    double pinX = 0, pinY = 0;     // centre, inches, Y up from the bottom
    double width = 0, height = 0;  // inches
    double angle = 0;              // radians, counter-clockwise on screen
};

Place placeOf(const Matrix& m, double pageHeight);
// The matrix of a shape of that place (no shear; mirrored shapes stay mirrored only
// through `mirrored`, which flips the shape's height axis).
Matrix matrixOf(const Place& p, double pageHeight, bool mirrored = false);
bool isMirrored(const Matrix& m);

} // namespace lo::draw
