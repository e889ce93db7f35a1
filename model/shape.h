#pragma once
#include <QString>
#include <array>
#include <optional>

namespace model {

// The cells every shape has. Internal units: inches and radians.
enum class CellId : int {
    PinX, PinY, Width, Height, LocPinX, LocPinY, Angle,
    BeginX, BeginY, EndX, EndY,
    LeftMargin, RightMargin, TopMargin, BottomMargin,
    ParaHorzAlign, VerticalAlign, CharSize, LineWeight,
    Count
};
constexpr int kCellCount = static_cast<int>(CellId::Count);

// Largest magnitude of a cell value (internal units). Beyond it the canvas's sizes in
// points would overflow; values past it are refused like NaN.
constexpr double kMaxCellValue = 1e12;

// "PinX", "Para.HorzAlign", "Char.Size", ... Unknown names give nullopt.
std::optional<CellId> cellIdFromName(QStringView name);
QString cellName(CellId id);

struct Cell {
    QString formula;     // as written, in the document's local syntax
    double value = 0;    // in internal units
    bool guarded = false;
    bool hasReferences = false;
};

enum class Geometry { Rectangle, Ellipse, Line };

// Plain value: copying a shape copies everything it holds (used by Duplicate and undo).
struct Shape {
    int id = 0;
    QString name;
    Geometry geometry = Geometry::Rectangle;
    bool oneD = false;
    QString text;
    QString fillStyle = QStringLiteral("Normal");
    QString lineStyle = QStringLiteral("Normal");
    std::array<Cell, kCellCount> cells;

    const Cell& cell(CellId c) const { return cells[static_cast<int>(c)]; }
    Cell& cell(CellId c) { return cells[static_cast<int>(c)]; }
    double value(CellId c) const { return cell(c).value; }
};

// Styles the document knows. "Normal": line and fill; "Text Only": neither, zero
// margins; "None": neither.
bool isKnownStyle(const QString& name);
bool styleHasLine(const QString& lineStyle);
bool styleHasFill(const QString& fillStyle);

} // namespace model
