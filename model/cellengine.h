#pragma once
#include "error.h"
#include "shape.h"
#include "syntax.h"

#include <QString>
#include <cmath>
#include <concepts>
#include <optional>
#include <vector>

// How a shape's cells take values: checks of what is written, plain numbers and
// formulas put into cells, the recomputation of the cells that read them, and a line's
// geometry following its end points. Works on a lone Shape: no page, no undo.
namespace model {

// Throws BadValue for NaN or infinity. `what` is marked with QT_TRANSLATE_NOOP("model",
// ...): translated only for a refusal.
[[noreturn]] void refuseNotFinite(const char* what);
inline void checkFinite(double v, const char* what)
{
    if (!std::isfinite(v))
        refuseNotFinite(what);
}

// Throws BadValue for a value no cell may hold (not finite, or beyond kMaxCellValue).
void checkCellValue(double v, const QString& what);
// The same check on hot paths: the message is built only for a refused value.
template <std::invocable Describe>
void checkCellValue(double v, Describe describe)
{
    if (!std::isfinite(v) || std::abs(v) > kMaxCellValue)
        checkCellValue(v, QString(describe()));
}

[[noreturn]] void refuseGuarded(CellId c);
[[noreturn]] void refuseValue(CellId c, double v);
[[noreturn]] void refuseRange(CellId c, double v, const CellRange& range);
// Throws BadValue for a value outside the cell's own range (a colour, a code, a
// fraction; see cellRange). Only style cells have one.
inline void checkRange(CellId c, double v)
{
    if (static_cast<int>(c) < static_cast<int>(CellId::LineColor))
        return;
    if (const auto r = cellRange(c); r && !(v >= r->min && v <= r->max && (!r->whole || v == std::floor(v))))
        refuseRange(c, v, *r);
}
// Writes a plain number (no references, no guard) into a cell of `s`; refuses a guarded
// cell unless `force`, and a value checkCellValue refuses.
inline void putValue(Shape& s, CellId c, double v, bool force)
{
    if (s.guarded(c) && !force)
        refuseGuarded(c);
    if (!std::isfinite(v) || std::abs(v) > kMaxCellValue)
        refuseValue(c, v);
    checkRange(c, v);
    s.setPlain(c, v);
}

// Re-evaluates the cells with references that read `written`, directly or through
// others, dependencies first; with `written` = -1 every cell with references. When
// `written` has just been given a formula, a cycle must run through it, and it is named.
void recompute(const Syntax& syntax, Shape& s, int written);

// Writes `text` into cell `c` of `s` in place; on a throw `s` may be half written and
// the caller puts its cells back. `exact` is the value itself when the text is only
// its rendering. A 1-D shape's PinX, PinY, Width and Angle follow its end points:
// writing one of them moves the end points instead (a translation for the pin, a turn
// or stretch about the pin otherwise).
void writeCell(const Syntax& syntax, Shape& s, CellId c, const QString& text, bool force,
               std::optional<double> exact = std::nullopt);

// The value of a formula that is only a number in the local syntax, with no sign
// other than a leading "-", no spaces and no unit ("12", "-0.5", "2.5E+15"); nullopt
// for anything else, which then goes through the parser. Same value as the parser's.
std::optional<double> plainNumber(const Syntax& syntax, const QString& text);
// True when `text`, a plain number, is for sure what Syntax::number gives for its
// value, told without formatting the value. False when unsure.
bool isOwnRendering(QChar decimal, const QString& text);

// A new shape of the kind: every cell at its default.
Shape templateShape(const Syntax& syntax, bool oneD);
CellId cellOrThrow(const QString& name);   // NoSuchCell
void checkStyle(const QString& style);     // NoSuchStyle
void checkText(const QString& text);       // BadValue when longer than kMaxTextBytes
// "Text Only" also clears the text margins (guarded margins stay as they are).
void applyTextOnlyMargins(const Syntax& syntax, Shape& s, const QString& style);

// Checks a shape that comes from outside (a file) as strictly as edits would have
// made it: its geometry agrees with its line flag, every value is in the range edits
// accept, and its formulas recompute without a cycle. Throws Error naming the cell.
// The cells with references get their computed values.
void checkShape(const Syntax& syntax, Shape& shape);

// How a shape looks, apart from where it is: style cells as formulas in a document's
// syntax (with the value itself for a plain value, kept exactly), and optionally the
// fill and line styles (empty: left as they are).
struct StyleCell {
    CellId cell;
    QString formula;
    std::optional<double> exact;
    bool operator==(const StyleCell&) const = default;
};
struct ShapeFormat {
    std::vector<StyleCell> cells;
    QString fillStyle, lineStyle;
    bool isEmpty() const { return cells.empty() && fillStyle.isEmpty() && lineStyle.isEmpty(); }
    bool operator==(const ShapeFormat&) const = default;
};
// Every cell of kStyleCells of `s` (line ends only of a line), formulas as written, and
// its fill and line styles when `withStyles`.
ShapeFormat formatOf(const Syntax& syntax, const Shape& s, bool withStyles);
// Writes the format into `s` (a guarded cell refuses unless `force`). Line ends are
// left alone on a 2-D shape, which draws none. Only style cells are taken (BadArgument).
// On a throw `s` may be half written.
void applyFormat(const Syntax& syntax, Shape& s, const ShapeFormat& format, bool force);

} // namespace model
