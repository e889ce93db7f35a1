/*
 * Maps cell IDs to their names and back, gives the cells that have one their allowed range, and
 * renders a colour value as an RGB formula. The names sit in one table in CellId order, so a
 * cell's index is its enum value in both directions. cellName reads a QString copy of that table
 * that is built once, and cellIdFromName compares against name lengths worked out at compile time.
 */
#include "cells.h"

#include <array>
#include <string>

namespace model {

namespace {
// The order must match CellId exactly: entry i is the name of CellId(i), both for cellName and for
// the ID that cellIdFromName returns.
constexpr const char* kNames[kCellCount] = {
    "PinX", "PinY", "Width", "Height", "LocPinX", "LocPinY", "Angle",
    "BeginX", "BeginY", "EndX", "EndY",
    "LeftMargin", "RightMargin", "TopMargin", "BottomMargin",
    "Para.HorzAlign", "VerticalAlign", "Char.Size", "LineWeight",
    "LineColor", "LinePattern", "BeginArrow", "EndArrow",
    "FillColor", "FillPattern", "FillTransparency",
    "Char.Color", "Char.Font", "Char.Bold", "Char.Italic", "Rounding",
};

const std::array<QString, kCellCount>& names()
{
    // Built on the first call only (a function-local static), so each later cellName call returns
    // a stored QString instead of converting from Latin-1 again.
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
    // The length and first code unit are compared before the full text. For example, "PinY" has
    // the same length and first letter as "PinX", so the full compare rejects index 0 and then
    // matches at index 1.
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
    // Count and any cast value outside the enum give an empty name instead of reading past the
    // table.
    if (i < 0 || i >= kCellCount)
        return {};
    return names()[i];
}

bool isColourCell(CellId c)
{
    return c == CellId::LineColor || c == CellId::FillColor || c == CellId::CharColor;
}

std::optional<CellRange> cellRange(CellId c)
{
    switch (c) {
    case CellId::LineColor:
    case CellId::FillColor:
    case CellId::CharColor: return CellRange{0, kMaxColour, true};
    case CellId::LinePattern: return CellRange{0, double(LinePattern::Last), true};
    case CellId::BeginArrow:
    case CellId::EndArrow: return CellRange{0, double(LineEnd::Last), true};
    case CellId::FillPattern:
    case CellId::CharBold:
    case CellId::CharItalic: return CellRange{0, 1, true};
    case CellId::FillTransparency: return CellRange{0, 1, false};
    case CellId::Rounding: return CellRange{0, kMaxCellValue, false};
    // A text cell always holds 0 as its value (the font family is in its formula), so its range
    // admits only 0.
    case CellId::CharFont: return CellRange{0, 0, true};
    default: return std::nullopt;
    }
}

QString colourText(double value, QChar list)
{
    // The value is truncated to int and split into bytes: 0xFF8000 (16744448) with list ',' gives
    // "RGB(255,128,0)".
    const int v = int(value);
    return QLatin1String("RGB(") + QString::number(v >> 16 & 255) + list + QString::number(v >> 8 & 255) + list
        + QString::number(v & 255) + QLatin1Char(')');
}

} // namespace model
