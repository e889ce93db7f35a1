#include "shape.h"

namespace model {

namespace {
constexpr const char* kNames[kCellCount] = {
    "PinX", "PinY", "Width", "Height", "LocPinX", "LocPinY", "Angle",
    "BeginX", "BeginY", "EndX", "EndY",
    "LeftMargin", "RightMargin", "TopMargin", "BottomMargin",
    "Para.HorzAlign", "VerticalAlign", "Char.Size", "LineWeight",
};

const std::array<QString, kCellCount>& names()
{
    static const std::array<QString, kCellCount> all = [] {
        std::array<QString, kCellCount> a;
        for (int i = 0; i < kCellCount; ++i)
            a[i] = QString::fromLatin1(kNames[i]);
        return a;
    }();
    return all;
}
} // namespace

std::optional<CellId> cellIdFromName(QStringView name)
{
    const auto& all = names();
    for (int i = 0; i < kCellCount; ++i)
        if (name == all[i])
            return static_cast<CellId>(i);
    return std::nullopt;
}

QString cellName(CellId id)
{
    const int i = static_cast<int>(id);
    if (i < 0 || i >= kCellCount)
        return {};
    return names()[i];
}

bool isKnownStyle(const QString& name)
{
    return name == QLatin1String("Normal") || name == QLatin1String("Text Only")
        || name == QLatin1String("None");
}

bool styleHasLine(const QString& lineStyle)
{
    return lineStyle == QLatin1String("Normal");
}

bool styleHasFill(const QString& fillStyle)
{
    return fillStyle == QLatin1String("Normal");
}

} // namespace model
