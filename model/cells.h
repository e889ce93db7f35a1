#pragma once
#include <QChar>
#include <QString>
#include <QStringView>
#include <optional>

namespace model {

// The cells every shape has. Internal units: inches and radians.
enum class CellId : int {
    PinX, PinY, Width, Height, LocPinX, LocPinY, Angle,
    BeginX, BeginY, EndX, EndY,
    LeftMargin, RightMargin, TopMargin, BottomMargin,
    ParaHorzAlign, VerticalAlign, CharSize, LineWeight,
    // Style. Appended: files and records name cells, but keep this order stable anyway.
    LineColor, LinePattern, BeginArrow, EndArrow,
    FillColor, FillPattern, FillTransparency,
    CharColor, CharFont, CharBold, CharItalic, Rounding,
    Count
};
constexpr int kCellCount = static_cast<int>(CellId::Count);

// A set of cells, one bit each.
using CellMask = quint64;
static_assert(kCellCount <= 64);
constexpr CellMask cellBit(int cell) { return CellMask(1) << cell; }

// LinePattern values.
enum class LinePattern : int { None, Solid, Dash, Dot, DashDot, DashDotDot, Last = DashDotDot };
// BeginArrow / EndArrow values.
enum class LineEnd : int { None, Arrow, OpenArrow, Dot, Last = Dot };

// Colour cells hold 0xRRGGBB; a formula writes RGB(r, g, b).
bool isColourCell(CellId c);
// Cells that hold text (a font family) instead of a number: the formula is a quoted
// string and the value 0.
inline bool isTextCell(CellId c) { return c == CellId::CharFont; }
constexpr int kMaxFontFamily = 256; // characters

// The values a cell may hold beyond the general bound: codes, colours, fractions.
struct CellRange {
    double min, max;
    bool whole; // integers only
};
std::optional<CellRange> cellRange(CellId c);

constexpr double kMaxColour = 0xFFFFFF;
// The cells Copy format / Paste format carry: how a shape looks, not where it is.
inline constexpr CellId kStyleCells[] = {
    CellId::LineWeight, CellId::LineColor, CellId::LinePattern, CellId::BeginArrow, CellId::EndArrow,
    CellId::FillColor, CellId::FillPattern, CellId::FillTransparency, CellId::CharSize, CellId::CharColor,
    CellId::CharFont, CellId::CharBold, CellId::CharItalic, CellId::Rounding,
};
// "RGB(255,0,0)" in the syntax with argument separator `list`.
QString colourText(double value, QChar list);

// Largest magnitude of a cell value (internal units). Beyond it the canvas's sizes in
// points would overflow; values past it are refused like NaN.
constexpr double kMaxCellValue = 1e12;

// "PinX", "Para.HorzAlign", "Char.Size", ... Unknown names give nullopt.
std::optional<CellId> cellIdFromName(QStringView name);
QString cellName(CellId id);

} // namespace model
