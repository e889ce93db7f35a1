/*
 * Stores a shape's cells as a sparse list of differences from a default set shared by every shape
 * of one kind. ShapeKind::get builds that set once per decimal mark, list separator and 1-D flag:
 * the default formulas, their values, their flags and which cells read which. A Shape keeps only
 * the cells that differ, sorted by cell, and holds formula text only when it cannot be rebuilt
 * from the kind or from the value. Reads look up the entry and fall back to the kind. Writes
 * choose where the formula comes from and drop the entry once the cell matches the default again.
 */
#include "shape.h"

#include "formula.h"
#include "syntax.h"

#include <map>
#include <memory>
#include <mutex>
#include <algorithm>
#include <cstring>
#include <string>
#include <tuple>

namespace model {

bool textTooLong(QStringView text)
{
    // A UTF-16 unit takes one to three UTF-8 bytes (a surrogate pair four): most texts
    // are told from their length alone.
    if (text.size() <= kMaxTextBytes / 3)
        return false;
    // Up to kMaxTextBytes/3 units (21845 for 65536 bytes) a text always fits. Past kMaxTextBytes
    // units it never fits, because each unit takes at least one byte. Only lengths between the two
    // are encoded to count bytes.
    return text.size() > kMaxTextBytes || text.toUtf8().size() > kMaxTextBytes;
}

namespace {

// Each set() call parses and evaluates at once, reading values already computed, so the order of
// the calls below matters. Cells never set keep formula "0" and value 0.
std::unique_ptr<ShapeKind> makeKind(const Syntax& syntax, bool oneD)
{
    auto kind = std::make_unique<ShapeKind>();
    kind->oneD = oneD;
    kind->decimal = syntax.decimal;
    kind->list = syntax.list;
    auto set = [&](CellId c, const QString& text) {
        const Formula f = Formula::parse(text, syntax);
        Cell& cell = kind->cells[static_cast<int>(c)];
        cell.formula = text;
        cell.guarded = f.guarded();
        cell.hasReferences = !f.references().isEmpty();
        CellMask& reads = kind->defaultReads[static_cast<int>(c)];
        reads = 0;
        for (const QString& r : f.references()) {
            // Fills both masks: a LocPinX reading Width sets Width's bit in LocPinX's reads and
            // LocPinX's bit in Width's readers.
            const int read = static_cast<int>(*cellIdFromName(r));
            reads |= cellBit(read);
            kind->defaultReaders[read] |= cellBit(static_cast<int>(c));
        }
        // Every cell a default formula reads comes before it and is computed by then.
        cell.value = f.evaluate([&](const QString& name) { return kind->cells[static_cast<int>(*cellIdFromName(name))].value; });
    };
    const QString zero = QStringLiteral("0");
    for (int i = 0; i < kCellCount; ++i)
        kind->cells[i].formula = zero;
    // The begin and end cells are still "0" here, so these evaluate against zeros: Width becomes
    // SQRT(0+0) = 0.
    if (oneD) {
        set(CellId::PinX, QStringLiteral("(BeginX+EndX)/2"));
        set(CellId::PinY, QStringLiteral("(BeginY+EndY)/2"));
        set(CellId::Width, QStringLiteral("SQRT((EndX-BeginX)^2+(EndY-BeginY)^2)"));
        set(CellId::Angle, QStringLiteral("ATAN2(EndY-BeginY%1EndX-BeginX)").arg(syntax.list));
    }
    set(CellId::LocPinX, QStringLiteral("Width*0.5").replace(QLatin1Char('.'), syntax.decimal));
    set(CellId::LocPinY, QStringLiteral("Height*0.5").replace(QLatin1Char('.'), syntax.decimal));
    const QString margin = QStringLiteral("4 pt");
    for (CellId c : {CellId::LeftMargin, CellId::RightMargin, CellId::TopMargin, CellId::BottomMargin})
        set(c, margin);
    set(CellId::ParaHorzAlign, QStringLiteral("1"));
    set(CellId::VerticalAlign, QStringLiteral("1"));
    set(CellId::CharSize, QStringLiteral("12 pt"));
    set(CellId::LineWeight, syntax.number(0.01));
    // Black lines and text on the light blue fill shapes always had.
    set(CellId::LineColor, colourText(0, syntax.list));
    set(CellId::LinePattern, QStringLiteral("1"));
    set(CellId::FillColor, colourText(0xDBE7F5, syntax.list));
    set(CellId::FillPattern, QStringLiteral("1"));
    set(CellId::CharColor, colourText(0, syntax.list));
    set(CellId::CharFont, QStringLiteral("\"\"")); // the host's own font
    // A cell counts as a plain default only if it is unguarded, reads nothing and its formula
    // equals what plainText renders for its value; setPlain can drop such a cell when its value
    // returns to the default.
    for (int i = 0; i < kCellCount; ++i) {
        const Cell& c = kind->cells[i];
        if (!c.guarded && !c.hasReferences && c.formula == plainText(syntax, CellId(i), c.value))
            kind->plainDefaults |= cellBit(i);
    }
    return kind;
}

} // namespace

QString plainText(const Syntax& syntax, CellId c, double value)
{
    return isColourCell(c) ? colourText(value, syntax.list) : syntax.number(value);
}

// One kind per (decimal, list, oneD) key, built on first request under the mutex. Entries are
// never erased, so the returned reference stays valid and shapes can keep a pointer to it.
// Syntaxes sharing both characters share a kind.
const ShapeKind& ShapeKind::get(const Syntax& syntax, bool oneD)
{
    static std::mutex lock;
    static std::map<std::tuple<char16_t, char16_t, bool>, std::unique_ptr<ShapeKind>> kinds;
    const std::lock_guard<std::mutex> hold(lock);
    auto& kind = kinds[{syntax.decimal.unicode(), syntax.list.unicode(), oneD}];
    if (!kind)
        kind = makeKind(syntax, oneD);
    return *kind;
}

const Syntax& Shape::defaultSyntax()
{
    static const Syntax point = Syntax::point();
    return point;
}

// Entries are sorted by cell, so the scan stops at the first entry at or past `cell`; null when
// the cell has no entry.
const Shape::Entry* Shape::find(int cell) const
{
    for (const Entry& e : cells_.entries)
        if (e.cell >= cell)
            return e.cell == cell ? &e : nullptr;
    return nullptr;
}

quint8 Shape::flags(CellId c) const
{
    const int i = static_cast<int>(c);
    if (const Entry* e = find(i))
        return e->flags;
    const Cell& d = kind_->cells[i];
    // A cell without an entry reports the kind's formula with the kind's flags.
    return quint8(DefaultText | (d.guarded ? Guarded : 0) | (d.hasReferences ? References : 0));
}

double Shape::value(CellId c) const
{
    const int i = static_cast<int>(c);
    if (const Entry* e = find(i))
        return e->value;
    return kind_->cells[i].value;
}

QString Shape::formula(CellId c) const
{
    const int i = static_cast<int>(c);
    const Entry* e = find(i);
    // DefaultText reads the kind's formula, HeldText reads the stored text, and anything else is
    // rendered from the stored value in the kind's syntax.
    if (!e || (e->flags & SourceMask) == DefaultText)
        return kind_->cells[i].formula;
    if ((e->flags & SourceMask) == HeldText) {
        for (const Text& t : cells_.texts)
            if (t.cell == i)
                return t.formula;
    }
    return plainText(Syntax{kind_->decimal, kind_->list}, c, e->value);
}

QString Shape::textValue(CellId c) const
{
    // Formulas of text cells were parsed on writing: one quoted text, maybe spaced.
    const QString f = formula(c).trimmed();
    if (f.size() < 2 || !f.startsWith(QLatin1Char('"')) || !f.endsWith(QLatin1Char('"')))
        return {};
    // Example: `"a""b"` loses its outer quotes to give `a""b`, then doubled quotes collapse to
    // `a"b`. Anything not wrapped in quotes, or shorter than two units, gives "".
    return f.mid(1, f.size() - 2).replace(QLatin1String("\"\""), QLatin1String("\""));
}

Cell Shape::cell(CellId c) const
{
    const quint8 f = flags(c);
    return Cell{formula(c), value(c), bool(f & Guarded), bool(f & References)};
}

void Shape::setCell(CellId c, const QString& text, double v, bool guarded, bool references, bool plain)
{
    const int i = static_cast<int>(c);
    const Cell& d = kind_->cells[i];
    // The bitwise compare also makes a NaN equal to a NaN with the same bits.
    const bool defaultValue = std::memcmp(&v, &d.value, sizeof v) == 0; // 0 and -0 differ here
    quint8 source = HeldText;
    // A cell without references keeps its default text only with its default value.
    if (text == d.formula && (references || defaultValue))
        source = DefaultText;
    else if (!guarded && !references && (plain || text == plainText(Syntax{kind_->decimal, kind_->list}, c, v)))
        source = PlainNumber;

    auto& entries = cells_.entries;
    auto it = std::find_if(entries.begin(), entries.end(), [i](const Entry& e) { return e.cell >= i; });
    const bool present = it != entries.end() && it->cell == i;
    auto& texts = cells_.texts;
    const auto text_it = std::find_if(texts.begin(), texts.end(), [i](const Text& t) { return t.cell == i; });
    // Text is kept only for HeldText, so a stale text goes as soon as the cell gets any other
    // source.
    if (source != HeldText && text_it != texts.end())
        texts.erase(text_it);
    // Default text and default value: the cell needs no entry at all.
    if (source == DefaultText && defaultValue) {
        if (present)
            entries.erase(it);
        return;
    }
    const Entry e{v, quint8(i), quint8(source | (guarded ? Guarded : 0) | (references ? References : 0))};
    // Inserting before the first entry past i keeps entries sorted; the texts list is unordered.
    if (present)
        *it = e;
    else
        entries.insert(it, e);
    if (source == HeldText) {
        if (text_it != texts.end())
            text_it->formula = text;
        else
            texts.push_back({text, i});
    }
}

// Skips setCell's comparisons. Any held text is dropped, and the entry is dropped only when the
// kind's own default is plain and has this exact value; otherwise a PlainNumber entry without
// guarded or references flags is stored.
void Shape::setPlain(CellId c, double v)
{
    const int i = static_cast<int>(c);
    auto& texts = cells_.texts;
    const auto t = std::find_if(texts.begin(), texts.end(), [i](const Text& x) { return x.cell == i; });
    if (t != texts.end())
        texts.erase(t);
    auto& entries = cells_.entries;
    auto it = std::find_if(entries.begin(), entries.end(), [i](const Entry& e) { return e.cell >= i; });
    const bool present = it != entries.end() && it->cell == i;
    if ((kind_->plainDefaults & cellBit(i)) && std::memcmp(&v, &kind_->cells[i].value, sizeof v) == 0) {
        if (present)
            entries.erase(it);
        return;
    }
    const Entry e{v, quint8(i), PlainNumber};
    if (present)
        *it = e;
    else
        entries.insert(it, e);
}

// Changes only the value: the source and the flags stay. A DefaultText entry is dropped when the
// value returns to the default. A cell without an entry gets a DefaultText entry with the kind's
// flags, so its formula still reads from the kind.
void Shape::setValue(CellId c, double v)
{
    const int i = static_cast<int>(c);
    auto& entries = cells_.entries;
    auto it = std::find_if(entries.begin(), entries.end(), [i](const Entry& e) { return e.cell >= i; });
    if (it != entries.end() && it->cell == i) {
        if ((it->flags & SourceMask) == PlainNumber) {
            // The text follows the value: keep them together.
            it->value = v;
        } else if ((it->flags & SourceMask) == DefaultText && std::memcmp(&v, &kind_->cells[i].value, sizeof v) == 0) {
            entries.erase(it);
        } else {
            it->value = v;
        }
        return;
    }
    const Cell& d = kind_->cells[i];
    if (std::memcmp(&v, &d.value, sizeof v) == 0)
        return;
    entries.insert(it, Entry{v, quint8(i), quint8(DefaultText | (d.guarded ? Guarded : 0) | (d.hasReferences ? References : 0))});
}

bool isKnownStyle(const QString& name)
{
    return name == QLatin1String("Normal") || name == QLatin1String("Text Only")
        || name == QLatin1String("None");
}

// Only "Normal" draws a line or a fill; "Text Only" and "None" draw neither.
bool styleHasLine(const QString& lineStyle)
{
    return lineStyle == QLatin1String("Normal");
}

bool styleHasFill(const QString& fillStyle)
{
    return fillStyle == QLatin1String("Normal");
}

} // namespace model
