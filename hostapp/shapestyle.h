#pragma once
#include <QColor>
#include <QList>
#include <QPen>

// The colours and pens the canvas draws with: shapes, their selection marks, handles,
// the overlays, the grid and the sheet. Every painter of shapes takes them from here,
// so a shape looks the same however it is drawn.
namespace shapestyle {

inline const QColor kFill(219, 231, 245);        // a filled shape's inside
inline const QColor kSelected(0, 110, 220);      // marks of a selected shape, overlays
inline const QColor kPrimary(214, 0, 110);       // marks of the primary selection, handles
inline const QColor kRubberFill(0, 110, 220, 30);
inline const QColor kGrid(226, 231, 238);
inline const QColor kGridMajor(200, 208, 220);   // every tenth grid line
inline const QColor kDesk(150, 156, 163);        // around the sheet
inline const QColor kSheetShadow(90, 95, 100);

// A shape smaller than this many device pixels is drawn as a block of its colour.
constexpr double kBlockPixels = 4.0;

// Dashes and gaps of the line patterns after solid (model::LinePattern 2 to 5), in
// line weights: they grow with the weight, and a hairline's are device pixels.
inline QList<qreal> dashPattern(int pattern)
{
    switch (pattern) {
    case 2: return {6, 3};
    case 3: return {1.5, 2.5};
    case 4: return {6, 3, 1.5, 3};
    case 5: return {6, 3, 1.5, 3, 1.5, 3};
    default: return {};
    }
}

// A shape's outline of `width` scene units (0 is a hairline) in a colour and a
// model::LinePattern (none is left to the caller).
inline QPen outlinePen(double width, const QColor& colour = Qt::black, int pattern = 1)
{
    QPen pen(colour, width);
    pen.setJoinStyle(Qt::MiterJoin);
    if (pattern > 1) {
        // Flat ends: a square cap would lengthen every dash by a weight.
        pen.setCapStyle(Qt::FlatCap);
        pen.setDashPattern(dashPattern(pattern));
    }
    return pen;
}

// The dashed line of the rubber band and of a drawing, resize or turn in progress.
inline QPen overlayPen()
{
    QPen pen(kSelected, 1, Qt::DashLine);
    pen.setCosmetic(true);
    return pen;
}

} // namespace shapestyle
