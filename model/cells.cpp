#include "cells.h"

#include <array>
#include <string>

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
    // Called for every reference and every cell argument: the length and the first
    // letter rule out almost every name before a full compare.
    static constexpr auto lengths = [] {
        std::array<qsizetype, kCellCount> l{};
        for (int i = 0; i < kCellCount; ++i)
            l[i] = qsizetype(std::char_traits<char>::length(kNames[i]));
        return l;
    }();
    if (name.isEmpty())
        return std::nullopt;
    const char16_t first = name.front().unicode();
    for (int i = 0; i < kCellCount; ++i)
        if (lengths[i] == name.size() && char16_t(kNames[i][0]) == first
            && name == QLatin1String(kNames[i], lengths[i]))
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

} // namespace model
