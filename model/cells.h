#pragma once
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
    Count
};
constexpr int kCellCount = static_cast<int>(CellId::Count);

// Largest magnitude of a cell value (internal units). Beyond it the canvas's sizes in
// points would overflow; values past it are refused like NaN.
constexpr double kMaxCellValue = 1e12;

// "PinX", "Para.HorzAlign", "Char.Size", ... Unknown names give nullopt.
std::optional<CellId> cellIdFromName(QStringView name);
QString cellName(CellId id);

} // namespace model
