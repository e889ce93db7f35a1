/*
 * Writes and checks a shape's cells and keeps the cells that hold formulas up to date. writeCell
 * is the path for one write. It checks the guard and the text-or-number kind, then stores a plain
 * number without parsing and routes a 1-D shape's pin, width and angle to its end points. Last,
 * recompute updates only the cells that depend on the written cell, in dependency order, and
 * refuses circular references. checkShape checks a whole shape with a full recompute. formatOf and
 * applyFormat carry the style cells and style names from one shape to another through writeCell.
 * Parsed formulas are shared through a per-thread cache keyed by the decimal and list separators.
 */
#include "cellengine.h"

#include "formula.h"

#include <QHash>
#include <QVarLengthArray>
#include <algorithm>
#include <array>
#include <map>
#include <numbers>

namespace model {

namespace {

using Refs = QVarLengthArray<int, 4>;

// A formula parsed once, with the cell index of each reference and the same references as a bit
// mask, which lets dependency tests use one AND.
struct Parsed {
    Formula formula;
    Refs refs;          // cell index of each reference
    CellMask mask = 0;  // the same as bits
};

// Formula::parse throws Error on bad text. Each reference is taken to name a known cell: the
// result of cellIdFromName is dereferenced without a check.
Parsed parseFormula(const Syntax& syntax, const QString& text)
{
    Parsed p;
    p.formula = Formula::parse(text, syntax);
    for (const QString& r : p.formula.references()) {
        const int i = static_cast<int>(*cellIdFromName(r));
        p.refs.append(i);
        p.mask |= cellBit(i);
    }
    return p;
}

// Formulas with references, parsed once: most shapes share a few texts ("Width*0.5").
Parsed cachedFormula(const Syntax& syntax, const QString& text)
{
    // One cache for each pair of decimal and list separators, since the same text parses
    // differently under each. The cache is thread_local, so it needs no lock.
    thread_local std::map<std::pair<char16_t, char16_t>, QHash<QString, Parsed>> caches;
    auto& cache = caches[{syntax.decimal.unicode(), syntax.list.unicode()}];
    auto it = cache.constFind(text);
    if (it != cache.constEnd())
        return *it;
    Parsed p = parseFormula(syntax, text);
    // Past 4096 texts the whole cache is dropped rather than trimmed, which keeps memory bounded.
    // The new entry then starts the fresh cache.
    if (cache.size() > 4096)
        cache.clear();
    cache.insert(text, p);
    return p;
}

// Always throws. A NaN or infinity gets the 'not finite' message; any other value gets the range
// message with both bounds.
[[noreturn]] void refuseCellValue(double v, const QString& what)
{
    if (!std::isfinite(v))
        throw Error(err::BadValue, Messages::tr("%1 is not a finite number").arg(what));
    throw Error(err::BadValue, Messages::tr("%1 is %2, beyond the drawable range of %3 to %4")
                                   .arg(what, QString::number(v, 'g', 6), QString::number(-kMaxCellValue, 'g', 6),
                                        QString::number(kMaxCellValue, 'g', 6)));
}

// The lookup that Formula::evaluate uses: it maps a cell name to the shape's current value.
double valueOf(const Shape& s, const QString& name)
{
    return s.value(*cellIdFromName(name));
}

QString nameOf(int cell)
{
    return cellName(static_cast<CellId>(cell));
}

// The four cells a 1-D shape derives from its end points rather than storing freely.
bool lineGeometryCell(CellId c)
{
    return c == CellId::PinX || c == CellId::PinY || c == CellId::Width || c == CellId::Angle;
}

// A 1-D shape's PinX/PinY/Width/Angle follow its end points; writing one of them
// moves the end points instead (a translation for the pin, about the pin otherwise).
void moveLine(const Syntax& syntax, Shape& s, CellId c, double v, bool force)
{
    // Example, a line from (0,0) to (2,0) with PinX 1. Writing PinX 5 gives d = 4 and ends (4,0)
    // to (6,0). Writing Width 4 keeps the midpoint (1,0) and angle 0, so hx = 2 and the ends
    // become (-1,0) to (3,0). Writing Angle π/2 gives ends (1,-1) to (1,1).
    double bx = s.value(CellId::BeginX), by = s.value(CellId::BeginY);
    double ex = s.value(CellId::EndX), ey = s.value(CellId::EndY);
    if (c == CellId::PinX) {
        const double d = v - s.value(CellId::PinX);
        bx += d, ex += d;
    } else if (c == CellId::PinY) {
        const double d = v - s.value(CellId::PinY);
        by += d, ey += d;
    } else {
        const double px = (bx + ex) / 2, py = (by + ey) / 2;
        double length = std::hypot(ex - bx, ey - by);
        double angle = std::atan2(ey - by, ex - bx);
        (c == CellId::Width ? length : angle) = v;
        const double hx = std::cos(angle) * length / 2, hy = std::sin(angle) * length / 2;
        bx = px - hx, by = py - hy, ex = px + hx, ey = py + hy;
    }
    putValue(s, CellId::BeginX, bx, force);
    putValue(s, CellId::BeginY, by, force);
    putValue(s, CellId::EndX, ex, force);
    putValue(s, CellId::EndY, ey, force);
    // A full recompute, so PinX, PinY, Width and Angle follow the moved ends through their
    // formulas.
    recompute(syntax, s, -1);
}

// A line's PinX, PinY, Width and Angle follow its end points (edits move a line by its
// ends), so a stored value must be what the ends give. Stored numbers read back as the
// exact doubles written; the tolerance only covers another rounding of the same
// computation. An agreeing cell goes back to following the ends.
void checkLineCells(const Syntax& syntax, Shape& s)
{
    // The scale is at least 1, so the tolerance is 1e-9 absolute for small coordinates and
    // relative for large ones. With an end at 1000 it is 1e-6.
    double scale = 1;
    for (CellId c : {CellId::BeginX, CellId::BeginY, CellId::EndX, CellId::EndY})
        scale = std::max(scale, std::abs(s.value(c)));
    const auto lookup = [&s](const QString& n) { return valueOf(s, n); };
    bool reset = false;
    for (CellId c : {CellId::PinX, CellId::PinY, CellId::Width, CellId::Angle}) {
        // Cells still on their default formula already follow the ends; only overridden ones are
        // checked.
        if ((s.flags(c) & Shape::SourceMask) == Shape::DefaultText)
            continue;
        const Cell& d = s.kind().cells[static_cast<int>(c)];
        // The kind's default formula for this cell, evaluated over the current end points.
        const double ends = cachedFormula(syntax, d.formula).formula.evaluate(lookup);
        const double v = s.value(c);
        // Angles are compared modulo 2π, so a stored 3π agrees with -π, because the remainder of
        // their difference is 0.
        const bool agrees = c == CellId::Angle ? std::abs(std::remainder(v - ends, 2 * std::numbers::pi)) <= 1e-9
                                               : std::abs(v - ends) <= 1e-9 * scale;
        if (!agrees)
            throw Error(err::BadValue, Messages::tr("cell %1: the value %2 is not what the line's end points give (%3)")
                                           .arg(cellName(c), QString::number(v, 'g', 10), QString::number(ends, 'g', 10)));
        // Puts the kind's default formula back with the computed value, so the cell follows the
        // ends again.
        s.setCell(c, d.formula, ends, false, true);
        reset = true;
    }
    if (reset)
        recompute(syntax, s, -1);
}

} // namespace

// The text in `what` is translated when the error is thrown.
void refuseNotFinite(const char* what)
{
    throw Error(err::BadValue, Messages::tr("%1 is not a finite number").arg(Messages::tr(what)));
}

// NaN fails isfinite. Otherwise the magnitude must stay within kMaxCellValue on either side.
void checkCellValue(double v, const QString& what)
{
    if (!std::isfinite(v) || std::abs(v) > kMaxCellValue)
        refuseCellValue(v, what);
}

void refuseGuarded(CellId c)
{
    throw Error(err::CellGuarded, Messages::tr("cell %1 is guarded").arg(cellName(c)));
}

// The message depends on the cell: text cells are checked first, then colour cells, then
// whole-number ranges, and last a continuous range.
void refuseRange(CellId c, double v, const CellRange& r)
{
    if (isTextCell(c))
        throw Error(err::BadValue, Messages::tr("cell %1 holds text, not a number").arg(cellName(c)));
    if (isColourCell(c))
        throw Error(err::BadValue, Messages::tr("cell %1: %2 is not a colour (a whole number from 0 to %3, as RGB(r, g, b) gives)")
                                       .arg(cellName(c), QString::number(v, 'g', 10)).arg(int(kMaxColour)));
    if (r.whole)
        throw Error(err::BadValue, Messages::tr("cell %1: %2 is not one of the whole numbers %3 to %4")
                                       .arg(cellName(c), QString::number(v, 'g', 10)).arg(r.min).arg(r.max));
    throw Error(err::BadValue, Messages::tr("cell %1: %2 is outside %3 to %4")
                                   .arg(cellName(c), QString::number(v, 'g', 10), QString::number(r.min, 'g', 10),
                                        QString::number(r.max, 'g', 10)));
}

// A text cell takes a quoted text and nothing else; every other cell a number.
static void checkTextKind(CellId c, const std::optional<QString>& text)
{
    if (isTextCell(c) && !text)
        throw Error(err::BadFormula, Messages::tr("cell %1 takes a text in quotes, such as \"DejaVu Serif\"").arg(cellName(c)));
    if (!isTextCell(c) && text)
        throw Error(err::BadFormula, Messages::tr("cell %1 takes a number, not a text").arg(cellName(c)));
    // The length limit, kMaxFontFamily, applies to any text cell.
    if (text && text->size() > kMaxFontFamily)
        throw Error(err::BadValue, Messages::tr("cell %1: the text is longer than %2 characters").arg(cellName(c)).arg(kMaxFontFamily));
}

void refuseValue(CellId c, double v)
{
    refuseCellValue(v, Messages::tr("the value for cell %1").arg(cellName(c)));
}

// Accepts only [-]digits[decimal digits][E[+-]digits] of at most 40 characters, using the syntax's
// decimal separator. With decimal ',' the text "-1,5e3" is copied as "-1.5e3" and gives -1500.
// "1." and ",5" pass, while "-", "+1" and "1e" do not.
std::optional<double> plainNumber(const Syntax& syntax, const QString& text)
{
    constexpr qsizetype kLongest = 40;
    const qsizetype n = text.size();
    if (n == 0 || n > kLongest)
        return std::nullopt;
    // Each text character maps to one byte at the same index, so 40 characters plus the terminator
    // fit.
    char buf[kLongest + 1];
    qsizetype i = 0;
    const auto digits = [&] {
        const qsizetype from = i;
        for (; i < n && text.at(i) >= QLatin1Char('0') && text.at(i) <= QLatin1Char('9'); ++i)
            buf[i] = char(text.at(i).unicode());
        return i - from;
    };
    if (text.at(0) == QLatin1Char('-'))
        buf[i++] = '-';
    qsizetype mantissa = digits();
    if (i < n && text.at(i) == syntax.decimal) {
        buf[i++] = '.';
        mantissa += digits();
    }
    if (mantissa == 0)
        return std::nullopt;
    if (i < n && (text.at(i) == QLatin1Char('E') || text.at(i) == QLatin1Char('e'))) {
        buf[i++] = 'e';
        if (i < n && (text.at(i) == QLatin1Char('+') || text.at(i) == QLatin1Char('-'))) {
            buf[i] = char(text.at(i).unicode());
            ++i;
        }
        if (digits() == 0)
            return std::nullopt;
    }
    if (i != n)
        return std::nullopt;
    buf[n] = '\0';
    bool ok = false;
    const double v = QByteArray::fromRawData(buf, n).toDouble(&ok); // C locale
    // Overflow such as "1e999" gives infinity and falls back to the formula parser.
    if (!ok || !std::isfinite(v))
        return std::nullopt; // the parser names the fault
    return v;
}

// True when `text`, a plain number (see plainNumber), is for sure what Syntax::number
// gives for its value, told without formatting the value: a decimal in fixed notation
// with at most 15 significant digits, no leading or trailing zero, not below 1E-4.
// Such a text comes back unchanged from its double. False when unsure (zero, an
// exponent, more digits): the caller then compares with the formatted value.
bool isOwnRendering(QChar decimal, const QString& text)
{
    // Examples: "12.5" gives true; "0.00012" has 3 leading fraction zeros and 2 significant
    // digits, so true; "0.00001" has 4 zeros, so false. "1.50" and "007" are false, and "0" is
    // false because it has no fraction.
    const qsizetype n = text.size();
    qsizetype i = n > 0 && text.at(0) == QLatin1Char('-') ? 1 : 0;
    const auto isDigit = [&](qsizetype k) { return k < n && text.at(k) >= QLatin1Char('0') && text.at(k) <= QLatin1Char('9'); };
    const qsizetype intStart = i;
    while (isDigit(i))
        ++i;
    const qsizetype intDigits = i - intStart;
    if (intDigits == 0 || (intDigits > 1 && text.at(intStart) == QLatin1Char('0')))
        return false;
    const bool below1 = text.at(intStart) == QLatin1Char('0');
    qsizetype fracDigits = 0, fracZeros = 0; // fraction digits, and zeros leading them
    if (i < n && text.at(i) == decimal) {
        const qsizetype fracStart = ++i;
        while (isDigit(i))
            ++i;
        fracDigits = i - fracStart;
        // When fracDigits is above zero, text.at(i - 1) is the last fraction digit, so a trailing
        // zero refuses.
        if (fracDigits == 0 || text.at(i - 1) == QLatin1Char('0'))
            return false;
        while (fracZeros < fracDigits && text.at(fracStart + fracZeros) == QLatin1Char('0'))
            ++fracZeros;
    }
    if (i != n)
        return false;
    if (below1) // "0.000123": fixed notation down to 1E-4
        return fracDigits > 0 && fracZeros <= 3 && fracDigits - fracZeros <= 15;
    // At 1 and above, every digit is significant: "1234567890.12345" has 15 and passes.
    return intDigits + fracDigits <= 15;
}

// With `written` at -1, every formula cell is evaluated and any cycle is refused. Otherwise only
// the cells that depend on the written cell, directly or through others, are evaluated.
void recompute(const Syntax& syntax, Shape& s, int written)
{
    if (written >= 0) {
        // Most writes feed no formula (a copy's pin): told from the flags and the kind's
        // own formulas, without looking up any formula. A held formula may read anything.
        const ShapeKind& kind = s.kind();
        // `held` marks cells with a stored entry, meaning they are off their default. `feeds` is
        // set by any referencing entry that is the written cell, holds non-default text that may
        // read anything, or whose default formula reads the written cell.
        CellMask held = 0;
        bool feeds = false;
        for (const Shape::Entry& e : s.cells().entries) {
            held |= cellBit(e.cell);
            feeds = feeds
                || ((e.flags & Shape::References)
                    && (e.cell == written || (e.flags & Shape::SourceMask) != Shape::DefaultText
                        || (kind.defaultReads[e.cell] & cellBit(written))));
        }
        // Cells at their default read what their default formula reads; the written cell
        // itself may have just gone back to its default formula.
        if (!feeds && !(held & cellBit(written)) && kind.cells[written].hasReferences)
            feeds = true;
        // defaultReaders lists the cells whose default formulas read the written cell. When all of
        // them are overridden, no formula reads it and nothing needs updating.
        if (!feeds && !(kind.defaultReaders[written] & ~held))
            return;
    }
    // Only cells whose formulas have references need parsing; the others keep their stored values.
    std::array<Parsed, kCellCount> parsed;
    CellMask withRefs = 0;
    for (int i = 0; i < kCellCount; ++i)
        if (s.hasReferences(CellId(i))) {
            parsed[i] = cachedFormula(syntax, s.formula(CellId(i)));
            withRefs |= cellBit(i);
        }
    CellMask affected = withRefs;
    // Starting from the written cell (if it has a formula), each pass adds formula cells that read
    // an affected cell or the written cell. It stops when a pass adds nothing, which takes at most
    // kCellCount passes.
    if (written >= 0) {
        affected = withRefs & cellBit(written);
        for (bool grew = true; grew;) {
            grew = false;
            for (int i = 0; i < kCellCount; ++i)
                if ((withRefs & ~affected & cellBit(i)) && (parsed[i].mask & (affected | cellBit(written)))) {
                    affected |= cellBit(i);
                    grew = true;
                }
        }
    }
    if (!affected)
        return;

    // A depth-first search whose post-order is a dependency order: a cell is appended only after
    // the affected cells it reads. References outside `affected` are skipped because their values
    // do not change.
    std::array<char, kCellCount> state{}; // 0 new, 1 on the path, 2 done
    QVarLengthArray<int, kCellCount> order;
    bool cycle = false;
    int onCycle = -1; // a cell the cycle runs through
    auto visit = [&](auto&& self, int i) -> void {
        state[i] = 1;
        for (int r : parsed[i].refs) {
            if (!(affected & cellBit(r)) || state[r] == 2)
                continue;
            if (state[r] == 1) {
                cycle = true;
                onCycle = r;
                return;
            }
            self(self, r);
            if (cycle)
                return;
        }
        state[i] = 2;
        order.append(i);
    };
    if (written >= 0 && (affected & cellBit(written)))
        visit(visit, written);
    for (int i = 0; i < kCellCount && !cycle; ++i)
        if ((affected & cellBit(i)) && state[i] == 0)
            visit(visit, i);

    // A full recompute reports some cell on the cycle. For a write, each reference of the written
    // formula is followed to find one that leads back, so its name and position can be reported.
    if (cycle) {
        if (written < 0)
            throw Error(err::CircularReference,
                        Messages::tr("cell %1: circular reference between cells").arg(nameOf(onCycle)));
        // The search stops at cells without references, which read nothing, and `seen` stops it
        // revisiting cells.
        auto reaches = [&](auto&& self, int from, std::array<bool, kCellCount>& seen) -> bool {
            if (from == written)
                return true;
            if (seen[from] || !(withRefs & cellBit(from)))
                return false;
            seen[from] = true;
            for (int r : parsed[from].refs)
                if (self(self, r, seen))
                    return true;
            return false;
        };
        const Formula& f = parsed[written].formula;
        for (const QString& r : f.references()) {
            std::array<bool, kCellCount> seen{};
            if (reaches(reaches, static_cast<int>(*cellIdFromName(r)), seen))
                throw Error(err::CircularReference,
                            Messages::tr("cell %1: circular reference through %2 at position %3")
                                .arg(nameOf(written), r).arg(f.referencePosition(r)));
        }
        // Reached when the cycle does not pass through the written cell's own references, for
        // example when a value-only write changes cells that already form a loop.
        throw Error(err::CircularReference, Messages::tr("cell %1: circular reference").arg(nameOf(written)));
    }

    const auto lookup = [&s](const QString& name) { return valueOf(s, name); };
    // Each result must be finite and in range before it is stored, so later cells in the order
    // read checked values.
    for (int i : order) {
        const double v = parsed[i].formula.evaluate(lookup);
        checkCellValue(v, [i] { return Messages::tr("cell %1: the result").arg(nameOf(i)); });
        checkRange(CellId(i), v);
        s.setValue(CellId(i), v);
    }
}

void writeCell(const Syntax& syntax, Shape& s, CellId c, const QString& text, bool force,
               std::optional<double> exact)
{
    const QString name = cellName(c);
    // A guarded cell refuses unless `force` is set.
    if (s.guarded(c) && !force)
        throw Error(err::CellGuarded, Messages::tr("cell %1 is guarded").arg(name));
    // Most writes are plain numbers (a construction's offsets): no parse needed.
    const std::optional<double> plain = plainNumber(syntax, text);
    Parsed p;
    if (!plain) {
        try {
            p = parseFormula(syntax, text);
        } catch (const Error& e) {
            // Keeps the parser's error name and adds the cell name in front of its message.
            throw Error(e.name(), Messages::tr("cell %1: %2").arg(name, e.message()));
        }
    }
    // Only a parsed formula can be text. A plain number or an exact value counts as a number, so
    // writing one to a text cell is refused.
    checkTextKind(c, plain || exact ? std::nullopt : p.formula.text());
    const auto lookup = [&s](const QString& n) { return valueOf(s, n); };
    // Precedence is exact, then the plain number, then evaluation. It is only computed where it is
    // needed.
    const auto value = [&] { return exact ? *exact : plain ? *plain : p.formula.evaluate(lookup); };
    const auto describe = [&name] { return Messages::tr("the value for cell %1").arg(name); };
    // The written text is not stored. The value moves the end points instead, and the derived
    // cells follow.
    if (s.oneD && lineGeometryCell(c)) {
        const double v = value();
        checkCellValue(v, describe);
        moveLine(syntax, s, c, v, force);
        return;
    }
    const bool refs = !p.refs.isEmpty();
    // A formula with references keeps the old value for now. Since it is in `affected`, recompute
    // evaluates it.
    double v = s.value(c); // a formula with references is computed below
    if (!refs) {
        v = value();
        checkCellValue(v, describe);
        checkRange(c, v);
    }
    // The last flag records that the stored text reproduces the value exactly: either an exact
    // value was given, or a plain number is the kind's own rendering of its double.
    s.setCell(c, text, v, p.formula.guarded(), refs, exact.has_value() || (plain && isOwnRendering(s.kind().decimal, text)));
    recompute(syntax, s, static_cast<int>(c));
}

Shape templateShape(const Syntax& syntax, bool oneD)
{
    Shape s(ShapeKind::get(syntax, oneD));
    // The geometry matches the rule checkShape enforces: a line for 1-D shapes and a rectangle
    // otherwise.
    s.geometry = oneD ? Geometry::Line : Geometry::Rectangle;
    return s;
}

CellId cellOrThrow(const QString& name)
{
    const auto id = cellIdFromName(name);
    if (!id)
        throw Error(err::NoSuchCell, Messages::tr("no cell named '%1'").arg(name));
    return *id;
}

void checkStyle(const QString& style)
{
    if (!isKnownStyle(style))
        throw Error(err::NoSuchStyle, Messages::tr("no style named '%1'").arg(style));
}

// The "Text Only" style sets the four margins to zero, except those that are guarded. A full
// recompute follows so that formulas reading the margins update.
void applyTextOnlyMargins(const Syntax& syntax, Shape& s, const QString& style)
{
    if (style != QLatin1String("Text Only"))
        return;
    for (CellId c : {CellId::LeftMargin, CellId::RightMargin, CellId::TopMargin, CellId::BottomMargin})
        if (!s.guarded(c))
            putValue(s, c, 0, false);
    recompute(syntax, s, -1);
}

void checkText(const QString& text)
{
    // The limit counts UTF-8 bytes, not characters.
    if (textTooLong(text))
        throw Error(err::BadValue, Messages::tr("the text takes %1 bytes, more than the %2 a shape's text may take")
                                       .arg(text.toUtf8().size()).arg(kMaxTextBytes));
}

// The checks run in order: the 1-D flag matches the line geometry, the text size, an outline only
// on a path, every value finite and in range, each stored cell of the right kind, a full recompute
// to find cycles and out-of-range results, and last the agreement of line cells with the ends.
void checkShape(const Syntax& syntax, Shape& shape)
{
    if (shape.oneD != (shape.geometry == Geometry::Line))
        throw Error(err::BadValue, shape.oneD ? Messages::tr("it is a line (oneD) without the line geometry")
                                              : Messages::tr("it has the line geometry but is not a line (oneD)"));
    checkText(shape.text);
    if (shape.geometry == Geometry::Path)
        checkStoredPath(shape.path);
    else if (!shape.path.isEmpty())
        throw Error(err::BadPath, Messages::tr("it has an outline but is not a path"));
    for (int i = 0; i < kCellCount; ++i) {
        checkCellValue(shape.value(CellId(i)), [i] { return Messages::tr("cell %1: the value").arg(nameOf(i)); });
        checkRange(CellId(i), shape.value(CellId(i)));
    }
    for (const Shape::Entry& e : shape.cells().entries) {
        const CellId c = CellId(e.cell);
        const int source = e.flags & Shape::SourceMask;
        // A plain number in a text cell is refused. Held text is parsed to see whether it is a
        // quoted text.
        if (source == Shape::PlainNumber && isTextCell(c))
            checkTextKind(c, std::nullopt);
        else if (source == Shape::HeldText)
            checkTextKind(c, cachedFormula(syntax, shape.formula(c)).formula.text());
    }
    recompute(syntax, shape, -1); // cycles, results out of range
    if (shape.oneD)
        checkLineCells(syntax, shape);
}

ShapeFormat formatOf(const Syntax& syntax, const Shape& s, bool withStyles)
{
    ShapeFormat f;
    f.cells.reserve(std::size(kStyleCells));
    for (const CellId c : kStyleCells) {
        // A 2-D shape's line ends are never drawn: they say nothing about a line's.
        if (!s.oneD && (c == CellId::BeginArrow || c == CellId::EndArrow))
            continue;
        StyleCell cell{c, s.formula(c), std::nullopt};
        // A plain value goes over exactly, not as its rounded rendering.
        if (!s.guarded(c) && !s.hasReferences(c) && !isTextCell(c) && cell.formula == plainText(syntax, c, s.value(c)))
            cell.exact = s.value(c);
        f.cells.push_back(std::move(cell));
    }
    if (withStyles) {
        f.fillStyle = s.fillStyle;
        f.lineStyle = s.lineStyle;
    }
    return f;
}

void applyFormat(const Syntax& syntax, Shape& s, const ShapeFormat& format, bool force)
{
    for (const StyleCell& cell : format.cells) {
        // Any cell outside kStyleCells is refused. Cells earlier in the list have already been
        // written by then.
        if (std::find(std::begin(kStyleCells), std::end(kStyleCells), cell.cell) == std::end(kStyleCells))
            throw Error(err::BadArgument, Messages::tr("cell %1 is not a style cell").arg(cellName(cell.cell)));
        if (!s.oneD && (cell.cell == CellId::BeginArrow || cell.cell == CellId::EndArrow))
            continue;
        // Writing through writeCell applies the guard, the kind and range checks, and the
        // recompute, just as a direct write would.
        writeCell(syntax, s, cell.cell, cell.formula, force, cell.exact);
    }
    // Pointers to members let one loop handle both the fill style and the line style. An empty
    // name leaves that style unchanged.
    for (const auto& [style, which] : {std::pair{&format.fillStyle, &Shape::fillStyle},
                                       std::pair{&format.lineStyle, &Shape::lineStyle}}) {
        if (style->isEmpty())
            continue;
        checkStyle(*style);
        s.*which = *style;
        applyTextOnlyMargins(syntax, s, *style);
    }
}

} // namespace model
