#include "document.h"

#include "formula.h"

#include <QRegularExpression>
#include <QSet>
#include <QUuid>
#include <QUndoCommand>
#include <QVarLengthArray>
#include <algorithm>
#include <cmath>
#include <concepts>
#include <functional>
#include <map>
#include <numbers>

namespace model {

namespace {

using Refs = QVarLengthArray<int, 4>;

struct Parsed {
    Formula formula;
    Refs refs;          // cell index of each reference
    quint32 mask = 0;   // the same as bits
};

Parsed parseFormula(const Syntax& syntax, const QString& text)
{
    Parsed p;
    p.formula = Formula::parse(text, syntax);
    for (const QString& r : p.formula.references()) {
        const int i = static_cast<int>(*cellIdFromName(r));
        p.refs.append(i);
        p.mask |= 1u << i;
    }
    return p;
}

// Formulas with references, parsed once: most shapes share a few texts ("Width*0.5").
Parsed cachedFormula(const Syntax& syntax, const QString& text)
{
    thread_local std::map<std::pair<char16_t, char16_t>, QHash<QString, Parsed>> caches;
    auto& cache = caches[{syntax.decimal.unicode(), syntax.list.unicode()}];
    auto it = cache.constFind(text);
    if (it != cache.constEnd())
        return *it;
    Parsed p = parseFormula(syntax, text);
    if (cache.size() > 4096)
        cache.clear();
    cache.insert(text, p);
    return p;
}

[[noreturn]] void notFinite(const QString& what)
{
    throw Error(err::BadValue, Messages::tr("%1 is not a finite number").arg(what));
}

// `what` is marked with QT_TRANSLATE_NOOP("model", ...): translated only for a refusal.
void checkFinite(double v, const char* what)
{
    if (!std::isfinite(v))
        notFinite(Messages::tr(what));
}

void checkCellValue(double v, const QString& what)
{
    if (!std::isfinite(v))
        notFinite(what);
    if (std::abs(v) > kMaxCellValue)
        throw Error(err::BadValue, Messages::tr("%1 is %2, beyond the drawable range of %3 to %4")
                                       .arg(what, QString::number(v, 'g', 6), QString::number(-kMaxCellValue, 'g', 6),
                                            QString::number(kMaxCellValue, 'g', 6)));
}

// The same check on hot paths: the message is built only for a refused value.
template <std::invocable Describe>
void checkCellValue(double v, Describe describe)
{
    if (!std::isfinite(v) || std::abs(v) > kMaxCellValue)
        checkCellValue(v, QString(describe()));
}

// The value of a formula that is only a number in the local syntax, with no sign
// other than a leading "-", no spaces and no unit ("12", "-0.5", "2.5E+15"); nullopt
// for anything else, which then goes through the parser. Same value as the parser's.
std::optional<double> plainNumber(const Syntax& syntax, const QString& text)
{
    constexpr qsizetype kLongest = 40;
    const qsizetype n = text.size();
    if (n == 0 || n > kLongest)
        return std::nullopt;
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
        if (fracDigits == 0 || text.at(i - 1) == QLatin1Char('0'))
            return false;
        while (fracZeros < fracDigits && text.at(fracStart + fracZeros) == QLatin1Char('0'))
            ++fracZeros;
    }
    if (i != n)
        return false;
    if (below1) // "0.000123": fixed notation down to 1E-4
        return fracDigits > 0 && fracZeros <= 3 && fracDigits - fracZeros <= 15;
    return intDigits + fracDigits <= 15;
}

double valueOf(const Shape& s, const QString& name)
{
    return s.value(*cellIdFromName(name));
}

QString nameOf(int cell)
{
    return cellName(static_cast<CellId>(cell));
}

// Re-evaluates the cells with references that read `written`, directly or through
// others, dependencies first; with `written` = -1 every cell with references. When
// `written` has just been given a formula, a cycle must run through it, and it is named.
void recompute(const Syntax& syntax, Shape& s, int written)
{
    if (written >= 0) {
        // Most writes feed no formula (a copy's pin): told from the flags and the kind's
        // own formulas, without looking up any formula. A held formula may read anything.
        bool feeds = false;
        for (int i = 0; i < kCellCount && !feeds; ++i) {
            const quint8 f = s.flags(CellId(i));
            feeds = (f & Shape::References)
                && (i == written || (f & Shape::SourceMask) != Shape::DefaultText
                    || (s.kind().defaultReads[i] & (1u << written)));
        }
        if (!feeds)
            return;
    }
    std::array<Parsed, kCellCount> parsed;
    quint32 withRefs = 0;
    for (int i = 0; i < kCellCount; ++i)
        if (s.hasReferences(CellId(i))) {
            parsed[i] = cachedFormula(syntax, s.formula(CellId(i)));
            withRefs |= 1u << i;
        }
    quint32 affected = withRefs;
    if (written >= 0) {
        affected = withRefs & (1u << written);
        for (bool grew = true; grew;) {
            grew = false;
            for (int i = 0; i < kCellCount; ++i)
                if ((withRefs & ~affected & (1u << i)) && (parsed[i].mask & (affected | (1u << written)))) {
                    affected |= 1u << i;
                    grew = true;
                }
        }
    }
    if (!affected)
        return;

    std::array<char, kCellCount> state{}; // 0 new, 1 on the path, 2 done
    QVarLengthArray<int, kCellCount> order;
    bool cycle = false;
    int onCycle = -1; // a cell the cycle runs through
    auto visit = [&](auto&& self, int i) -> void {
        state[i] = 1;
        for (int r : parsed[i].refs) {
            if (!(affected & (1u << r)) || state[r] == 2)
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
    if (written >= 0 && (affected & (1u << written)))
        visit(visit, written);
    for (int i = 0; i < kCellCount && !cycle; ++i)
        if ((affected & (1u << i)) && state[i] == 0)
            visit(visit, i);

    if (cycle) {
        if (written < 0)
            throw Error(err::CircularReference,
                        Messages::tr("cell %1: circular reference between cells").arg(nameOf(onCycle)));
        auto reaches = [&](auto&& self, int from, std::array<bool, kCellCount>& seen) -> bool {
            if (from == written)
                return true;
            if (seen[from] || !(withRefs & (1u << from)))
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
        throw Error(err::CircularReference, Messages::tr("cell %1: circular reference").arg(nameOf(written)));
    }

    const auto lookup = [&s](const QString& name) { return valueOf(s, name); };
    for (int i : order) {
        const double v = parsed[i].formula.evaluate(lookup);
        checkCellValue(v, [i] { return Messages::tr("cell %1: the result").arg(nameOf(i)); });
        s.setValue(CellId(i), v);
    }
}

// Writes a plain number (no references, no guard) into a cell of `s`.
void putValue(const Syntax&, Shape& s, CellId c, double v, bool force)
{
    if (s.guarded(c) && !force)
        throw Error(err::CellGuarded, Messages::tr("cell %1 is guarded").arg(cellName(c)));
    checkCellValue(v, [c] { return Messages::tr("the value for cell %1").arg(cellName(c)); });
    s.setPlain(c, v);
}

bool lineGeometryCell(CellId c)
{
    return c == CellId::PinX || c == CellId::PinY || c == CellId::Width || c == CellId::Angle;
}

// A 1-D shape's PinX/PinY/Width/Angle follow its end points; writing one of them
// moves the end points instead (a translation for the pin, about the pin otherwise).
void moveLine(const Syntax& syntax, Shape& s, CellId c, double v, bool force)
{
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
    putValue(syntax, s, CellId::BeginX, bx, force);
    putValue(syntax, s, CellId::BeginY, by, force);
    putValue(syntax, s, CellId::EndX, ex, force);
    putValue(syntax, s, CellId::EndY, ey, force);
    recompute(syntax, s, -1);
}

// Writes `text` into cell `c` of `s` in place; on a throw `s` may be half written and
// the caller puts its cells back. `exact` is the value itself when the text is only
// its rendering (setResultIU).
void writeCell(const Syntax& syntax, Shape& s, CellId c, const QString& text, bool force,
               std::optional<double> exact = std::nullopt)
{
    const QString name = cellName(c);
    if (s.guarded(c) && !force)
        throw Error(err::CellGuarded, Messages::tr("cell %1 is guarded").arg(name));
    // Most writes are plain numbers (a construction's offsets): no parse needed.
    const std::optional<double> plain = plainNumber(syntax, text);
    Parsed p;
    if (!plain) {
        try {
            p = parseFormula(syntax, text);
        } catch (const Error& e) {
            throw Error(e.name(), Messages::tr("cell %1: %2").arg(name, e.message()));
        }
    }
    const auto lookup = [&s](const QString& n) { return valueOf(s, n); };
    const auto value = [&] { return exact ? *exact : plain ? *plain : p.formula.evaluate(lookup); };
    const auto describe = [&name] { return Messages::tr("the value for cell %1").arg(name); };
    if (s.oneD && lineGeometryCell(c)) {
        const double v = value();
        checkCellValue(v, describe);
        moveLine(syntax, s, c, v, force);
        return;
    }
    const bool refs = !p.refs.isEmpty();
    double v = s.value(c); // a formula with references is computed below
    if (!refs) {
        v = value();
        checkCellValue(v, describe);
    }
    s.setCell(c, text, v, p.formula.guarded(), refs, exact.has_value() || (plain && isOwnRendering(s.kind().decimal, text)));
    recompute(syntax, s, static_cast<int>(c));
}

// A new shape of the kind: every cell at its default.
Shape templateShape(const Syntax& syntax, bool oneD)
{
    Shape s(ShapeKind::get(syntax, oneD));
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

// "Text Only" also clears the text margins (guarded margins stay as they are).
void applyTextOnlyMargins(const Syntax& syntax, Shape& s, const QString& style)
{
    if (style != QLatin1String("Text Only"))
        return;
    for (CellId c : {CellId::LeftMargin, CellId::RightMargin, CellId::TopMargin, CellId::BottomMargin})
        if (!s.guarded(c))
            putValue(syntax, s, c, 0, false);
    recompute(syntax, s, -1);
}

void checkText(const QString& text)
{
    if (textTooLong(text))
        throw Error(err::BadValue, Messages::tr("the text takes %1 bytes, more than the %2 a shape's text may take")
                                       .arg(text.toUtf8().size()).arg(kMaxTextBytes));
}

// A line's PinX, PinY, Width and Angle follow its end points (edits move a line by its
// ends), so a stored value must be what the ends give. Stored numbers read back as the
// exact doubles written; the tolerance only covers another rounding of the same
// computation. An agreeing cell goes back to following the ends.
void checkLineCells(const Syntax& syntax, Shape& s)
{
    double scale = 1;
    for (CellId c : {CellId::BeginX, CellId::BeginY, CellId::EndX, CellId::EndY})
        scale = std::max(scale, std::abs(s.value(c)));
    const auto lookup = [&s](const QString& n) { return valueOf(s, n); };
    bool reset = false;
    for (CellId c : {CellId::PinX, CellId::PinY, CellId::Width, CellId::Angle}) {
        if ((s.flags(c) & Shape::SourceMask) == Shape::DefaultText)
            continue;
        const Cell& d = s.kind().cells[static_cast<int>(c)];
        const double ends = cachedFormula(syntax, d.formula).formula.evaluate(lookup);
        const double v = s.value(c);
        const bool agrees = c == CellId::Angle ? std::abs(std::remainder(v - ends, 2 * std::numbers::pi)) <= 1e-9
                                               : std::abs(v - ends) <= 1e-9 * scale;
        if (!agrees)
            throw Error(err::BadValue, Messages::tr("cell %1: the value %2 is not what the line's end points give (%3)")
                                           .arg(cellName(c), QString::number(v, 'g', 10), QString::number(ends, 'g', 10)));
        s.setCell(c, d.formula, ends, false, true);
        reset = true;
    }
    if (reset)
        recompute(syntax, s, -1);
}

} // namespace

void checkShape(const Syntax& syntax, Shape& shape)
{
    if (shape.oneD != (shape.geometry == Geometry::Line))
        throw Error(err::BadValue, shape.oneD ? Messages::tr("it is a line (oneD) without the line geometry")
                                              : Messages::tr("it has the line geometry but is not a line (oneD)"));
    checkText(shape.text);
    for (int i = 0; i < kCellCount; ++i)
        checkCellValue(shape.value(CellId(i)), [i] { return Messages::tr("cell %1: the value").arg(nameOf(i)); });
    recompute(syntax, shape, -1); // cycles, results out of range
    if (shape.oneD)
        checkLineCells(syntax, shape);
}

// A change of shapes on one page. Inside an undo scope, successive changes fold into
// one command: a construction's copies cost no extra undo memory. Outside a scope
// every change stays its own undo step.
class ShapeChange : public QUndoCommand {
public:
    static constexpr int kMergeId = 0x5348;
    ShapeChange(Document* doc, int pageId, const QString& text)
        : QUndoCommand(text), doc_(doc), pageId_(pageId), mergeable_(doc->undoScopeDepth() > 0) {}
    int id() const override { return mergeable_ ? kMergeId : -1; }
    virtual int firstShape() const = 0;
    bool samePage(const ShapeChange& o) const { return o.doc_ == doc_ && o.pageId_ == pageId_; }
    int pageId() const { return pageId_; }

protected:
    // Tells the document which command took in the one being pushed.
    bool merged(bool yes)
    {
        if (yes)
            doc_->mergedInto_ = this;
        return yes;
    }

protected:
    Document* doc_;
    int pageId_;
    bool mergeable_;
};

// Whole shapes: each item holds only the state not currently shown (nullptr: no
// shape) and swaps it in on undo and redo, so neither a new shape nor its removal
// costs a copy here.
class ShapeCommand : public ShapeChange {
public:
    ShapeCommand(Document* doc, int pageId, int shapeId, std::optional<Shape> state, const QString& text)
        : ShapeChange(doc, pageId, text)
    {
        items_.push_back({shapeId, state ? std::make_unique<Shape>(std::move(*state)) : nullptr});
    }
    void redo() override
    {
        for (Item& item : items_)
            doc_->swapState(pageId_, item.shapeId, item.state);
    }
    void undo() override
    {
        for (auto it = items_.rbegin(); it != items_.rend(); ++it)
            doc_->swapState(pageId_, it->shapeId, it->state);
    }
    int firstShape() const override { return items_.front().shapeId; }

    // A later change of a shape held here is covered by the state held (the oldest);
    // a new shape joins, as one more to take away on undo. Item IDs only grow: a new
    // shape's ID is above every other.
    bool mergeWith(const QUndoCommand* other) override
    {
        const auto* o = static_cast<const ShapeChange*>(other); // same id(): a ShapeChange
        if (!samePage(*o))
            return false;
        const int id = o->firstShape();
        if (holds(id))
            return merged(true);
        const auto* c = dynamic_cast<const ShapeCommand*>(other);
        if (!c || !c->created() || !takesNew(id))
            return false;
        items_.push_back({id, nullptr});
        return merged(true);
    }
    // A later change of this shape needs no record of its own here.
    bool holds(int shapeId) const
    {
        const auto at = std::lower_bound(items_.begin(), items_.end(), shapeId,
                                         [](const Item& item, int v) { return item.shapeId < v; });
        return at != items_.end() && at->shapeId == shapeId;
    }
    // A shape made now joins as one more to take away on undo.
    bool takesNew(int shapeId) const { return shapeId > items_.back().shapeId; }
    void addNew(int shapeId) { items_.push_back({shapeId, nullptr}); }

private:
    // A new shape, once done: the shape is on the page and nothing is held.
    bool created() const { return items_.size() == 1 && !items_.front().state; }
    struct Item {
        int shapeId;
        std::unique_ptr<Shape> state;
    };
    std::vector<Item> items_;
};

// A write to the cells of one shape, applied before the command is pushed. It holds
// the shape's other cells only, never the whole shape.
class CellCommand : public ShapeChange {
public:
    CellCommand(Document* doc, int pageId, int shapeId, Shape::Cells other, const QString& text)
        : ShapeChange(doc, pageId, text), shapeId_(shapeId), other_(std::move(other)) {}
    void redo() override
    {
        if (!std::exchange(applied_, false))
            std::swap(doc_->mutableShape(pageId_, shapeId_).mutableCells(), other_);
        emit doc_->shapeChanged(pageId_, shapeId_);
    }
    void undo() override
    {
        std::swap(doc_->mutableShape(pageId_, shapeId_).mutableCells(), other_);
        emit doc_->shapeChanged(pageId_, shapeId_);
    }
    int firstShape() const override { return shapeId_; }
    // Only cell writes fold into a cell write: it restores nothing else.
    bool mergeWith(const QUndoCommand* other) override
    {
        const auto* o = dynamic_cast<const CellCommand*>(other);
        return merged(o && samePage(*o) && o->shapeId_ == shapeId_);
    }

private:
    int shapeId_;
    Shape::Cells other_;
    bool applied_ = true;
};

// Adding, removing or renaming a page. An added or removed page is held here while
// it is out of the document.
class PageCommand : public QUndoCommand {
public:
    enum Kind { Add, Remove, Rename };
    PageCommand(Document* doc, Kind kind, int pageId, const QString& text)
        : QUndoCommand(text), doc_(doc), kind_(kind), pageId_(pageId) {}
    std::unique_ptr<Page> held;
    int index = 0;
    QString otherName;

    void redo() override { kind_ == Remove ? takeOut() : kind_ == Add ? putIn() : swapName(); }
    void undo() override { kind_ == Remove ? putIn() : kind_ == Add ? takeOut() : swapName(); }

private:
    void takeOut()
    {
        index = doc_->pageIndex(pageId_);
        held = doc_->takePage(pageId_);
    }
    void putIn() { doc_->putPage(index, std::move(held)); }
    void swapName()
    {
        doc_->swapPageName(pageId_, otherName);
    }
    Document* doc_;
    Kind kind_;
    int pageId_;
};

Document::Document(Syntax syntax, QObject* parent)
    : QObject(parent), syntax_(syntax), identity_(QUuid::createUuid().toString(QUuid::WithoutBraces))
{
    texts_ = {tr("Duplicate"), tr("Set formula"), tr("Set value")};
    const int id = nextPageId_++;
    pages_.push_back(std::make_unique<Page>(id, QStringLiteral("Page-%1").arg(id)));
    indexPages();
    activePageId_ = id;
    connect(&undo_, &QUndoStack::cleanChanged, this, &Document::modifiedChanged);
}

Document::~Document()
{
    undo_.clear(); // commands refer to this document
}

// --- pages ------------------------------------------------------------------

int Document::pageIndex(int pageId) const
{
    for (size_t i = 0; i < pages_.size(); ++i)
        if (pages_[i]->id() == pageId)
            return static_cast<int>(i);
    return -1;
}

const Page& Document::page(int pageId) const
{
    const Page* p = pageById_.value(pageId);
    if (!p)
        throw Error(err::NoSuchPage, Messages::tr("no page with ID %1").arg(pageId));
    return *p;
}

const Page* Document::pageByName(const QString& name) const
{
    return pageByName_.value(name);
}

void Document::indexPages()
{
    pageById_.clear();
    pageByName_.clear();
    pageById_.reserve(qsizetype(pages_.size()));
    pageByName_.reserve(qsizetype(pages_.size()));
    for (const auto& p : pages_) {
        pageById_.insert(p->id(), p.get());
        pageByName_.insert(p->name(), p.get());
    }
}

Page& Document::mutablePage(int pageId)
{
    return const_cast<Page&>(page(pageId));
}

const Page& Document::activePage() const
{
    return page(activePageId_);
}

void Document::setActivePage(int pageId)
{
    page(pageId);
    if (pageId == activePageId_)
        return;
    activePageId_ = pageId;
    changeSelection({});
    emit activePageChanged(pageId);
}

int Document::addPage(const QString& name)
{
    checkEditable();
    if (nextPageId_ >= kMaxId)
        throw Error(err::IdsExhausted, Messages::tr("the drawing has used up its page IDs: no page can be added"));
    QString wanted = name.trimmed();
    const int id = nextPageId_;
    auto taken = [this](const QString& n) { return pageByName_.contains(n); };
    if (wanted.isEmpty()) {
        for (qint64 n = id; wanted.isEmpty() || taken(wanted); ++n)
            wanted = QStringLiteral("Page-%1").arg(n);
    } else if (taken(wanted)) {
        throw Error(err::BadArgument, Messages::tr("a page named '%1' exists already").arg(wanted));
    }
    ++nextPageId_;
    auto* cmd = new PageCommand(this, PageCommand::Add, id, tr("Add page"));
    cmd->held = std::make_unique<Page>(id, wanted);
    cmd->index = static_cast<int>(pages_.size());
    push(cmd);
    return id;
}

void Document::renamePage(int pageId, const QString& name)
{
    const Page& p = page(pageId);
    const QString wanted = name.trimmed();
    if (wanted.isEmpty())
        throw Error(err::BadArgument, Messages::tr("a page name cannot be empty"));
    if (wanted == p.name())
        return;
    if (pageByName_.contains(wanted))
        throw Error(err::BadArgument, Messages::tr("a page named '%1' exists already").arg(wanted));
    auto* cmd = new PageCommand(this, PageCommand::Rename, pageId, tr("Rename page"));
    cmd->otherName = wanted;
    push(cmd);
}

void Document::removePage(int pageId)
{
    page(pageId);
    if (pages_.size() == 1)
        throw Error(err::BadArgument, Messages::tr("the last page cannot be removed"));
    push(new PageCommand(this, PageCommand::Remove, pageId, tr("Remove page")));
}

std::unique_ptr<Page> Document::takePage(int pageId)
{
    const int i = pageIndex(pageId);
    std::unique_ptr<Page> p = std::move(pages_[i]);
    pages_.erase(pages_.begin() + i);
    pageById_.remove(pageId);
    pageByName_.remove(p->name());
    shapeCount_ -= p->count();
    if (pageId == activePageId_) {
        activePageId_ = pages_[std::min<size_t>(i, pages_.size() - 1)]->id();
        changeSelection({});
        emit activePageChanged(activePageId_);
    }
    emit pagesChanged();
    return p;
}

void Document::putPage(int index, std::unique_ptr<Page> page)
{
    index = std::clamp(index, 0, static_cast<int>(pages_.size()));
    shapeCount_ += page->count();
    pageById_.insert(page->id(), page.get());
    pageByName_.insert(page->name(), page.get());
    pages_.insert(pages_.begin() + index, std::move(page));
    emit pagesChanged();
}

void Document::swapPageName(int pageId, QString& name)
{
    Page& p = mutablePage(pageId);
    pageByName_.remove(p.name_);
    std::swap(p.name_, name);
    pageByName_.insert(p.name_, &p);
    emit pagesChanged();
}

// --- shapes -----------------------------------------------------------------

const Shape& Document::shape(int pageId, int shapeId) const
{
    const Page& p = page(pageId);
    if (const Shape* s = p.byId(shapeId))
        return *s;
    throw Error(err::NoSuchShape, Messages::tr("no shape with ID %1 on page '%2'").arg(shapeId).arg(p.name()));
}

const Shape& Document::shapeByName(int pageId, const QString& name) const
{
    const Page& p = page(pageId);
    if (const Shape* s = p.byName(name))
        return *s;
    throw Error(err::NoSuchShape, Messages::tr("no shape named '%1' on page '%2'").arg(name, p.name()));
}

Shape& Document::mutableShape(int pageId, int shapeId)
{
    return const_cast<Shape&>(shape(pageId, shapeId));
}

void Document::commit(int pageId, int shapeId, std::optional<Shape> after, const QString& text)
{
    push(new ShapeCommand(this, pageId, shapeId, std::move(after), text));
}

void Document::swapState(int pageId, int shapeId, std::unique_ptr<Shape>& state)
{
    Page& p = mutablePage(pageId);
    Shape* current = p.mutableById(shapeId);
    if (!state) {
        if (!current)
            return;
        state = p.take(shapeId);
        --shapeCount_;
        dropFromSelection(shapeId);
        emit shapeRemoved(pageId, shapeId);
    } else if (!current) {
        p.put(std::move(state));
        ++shapeCount_;
        emit shapeAdded(pageId, shapeId);
    } else {
        QString name = current->name;
        p.rename(*current, state->name);
        std::swap(*current, *state);
        state->name = std::move(name);
        emit shapeChanged(pageId, shapeId);
    }
}

int Document::create(int pageId, Shape s, const QString& text)
{
    Page& p = mutablePage(pageId);
    checkEditable();
    if (p.nextId_ >= kMaxId)
        throw Error(err::IdsExhausted, Messages::tr("page '%1' has used up its shape IDs: no shape can be added "
                                                      "to it").arg(p.name()));
    if (shapeCount_ >= shapeLimit_)
        throw Error(err::TooManyShapes, Messages::tr("the drawing holds %1 shapes, the most this host is set to take; "
                                                       "the limit can be raised in the host's settings")
                                            .arg(shapeCount_));
    s.id = p.nextId_++;
    const QString fallback = QLatin1String("Sheet.") + QString::number(s.id);
    if (s.name.isEmpty() || p.byName_.contains(s.name))
        s.name = fallback;
    // Someone may have renamed another shape to "Sheet.<N>" before N was given out.
    for (int k = 2; p.byName_.contains(s.name); ++k)
        s.name = fallback + QLatin1Char('.') + QString::number(k);
    const int id = s.id;
    if (ShapeCommand* folding = foldingInto(pageId); folding && folding->takesNew(id)) {
        // A copy made in a scope joins the scope's newest command, as its own command
        // would by merging; the shape goes on the page as that command's redo puts it.
        auto state = std::make_unique<Shape>(std::move(s));
        changedInScope();
        swapState(pageId, id, state);
        folding->addNew(id);
    } else {
        commit(pageId, id, std::move(s), text);
    }
    if (pageId == activePageId_)
        changeSelection({id});
    return id;
}

int Document::drawRectangle(int pageId, double x1, double y1, double x2, double y2, Geometry geometry)
{
    page(pageId);
    for (double v : {x1, y1, x2, y2})
        checkFinite(v, QT_TRANSLATE_NOOP("model", "a corner coordinate"));
    Shape s = templateShape(syntax_, false);
    s.geometry = geometry == Geometry::Line ? Geometry::Rectangle : geometry;
    putValue(syntax_, s, CellId::PinX, (x1 + x2) / 2, true);
    putValue(syntax_, s, CellId::PinY, (y1 + y2) / 2, true);
    putValue(syntax_, s, CellId::Width, std::abs(x2 - x1), true);
    putValue(syntax_, s, CellId::Height, std::abs(y2 - y1), true);
    recompute(syntax_, s, -1);
    return create(pageId, std::move(s), geometry == Geometry::Ellipse ? tr("Draw oval") : tr("Draw rectangle"));
}

int Document::drawLine(int pageId, double x1, double y1, double x2, double y2)
{
    page(pageId);
    for (double v : {x1, y1, x2, y2})
        checkFinite(v, QT_TRANSLATE_NOOP("model", "an end point coordinate"));
    Shape s = templateShape(syntax_, true);
    putValue(syntax_, s, CellId::BeginX, x1, true);
    putValue(syntax_, s, CellId::BeginY, y1, true);
    putValue(syntax_, s, CellId::EndX, x2, true);
    putValue(syntax_, s, CellId::EndY, y2, true);
    recompute(syntax_, s, -1);
    return create(pageId, std::move(s), tr("Draw line"));
}

int Document::duplicate(int pageId, int shapeId)
{
    Shape copy = shape(pageId, shapeId);
    // "Box" and "Box.7" give "Box.<new ID>"; default names give "Sheet.<new ID>".
    // A construction copies one shape thousands of times: its base name is kept.
    static const QRegularExpression numbered(QStringLiteral("^(.*)\\.\\d+$"));
    if (copy.name != lastCopied_.name) {
        lastCopied_.name = copy.name;
        lastCopied_.base = copy.name;
        if (const auto m = numbered.match(copy.name); m.hasMatch())
            lastCopied_.base = m.captured(1);
    }
    const QString& base = lastCopied_.base;
    const int id = page(pageId).nextId();
    copy.name = base.isEmpty() || base == QLatin1String("Sheet") ? QString()
                                                                 : base + QLatin1Char('.') + QString::number(id);
    return create(pageId, std::move(copy), texts_.duplicate);
}

void Document::deleteShape(int pageId, int shapeId)
{
    shape(pageId, shapeId);
    commit(pageId, shapeId, std::nullopt, tr("Delete"));
}

int Document::deleteShapes(int pageId, const QList<int>& shapeIds, const QString& text)
{
    const Page& p = page(pageId);
    checkEditable();
    const auto present = [&p](int id) { return p.byId(id) != nullptr; };
    if (std::none_of(shapeIds.begin(), shapeIds.end(), present))
        return 0; // no empty undo step
    int deleted = 0;
    const bool wasModified = isModified();
    undo_.beginMacro(text);
    for (const int id : shapeIds) {
        if (!present(id))
            continue; // gone already, or listed twice
        commit(pageId, id, std::nullopt, tr("Delete"));
        ++deleted;
    }
    undo_.endMacro();
    folding_ = nullptr; // the macro is now the scope's newest command
    if (isModified() != wasModified)
        emit modifiedChanged();
    return deleted;
}

QString Document::formula(int pageId, int shapeId, const QString& cell) const
{
    return shape(pageId, shapeId).formula(cellOrThrow(cell));
}

double Document::resultIU(int pageId, int shapeId, const QString& cell) const
{
    return shape(pageId, shapeId).value(cellOrThrow(cell));
}

void Document::writeCells(int pageId, int shapeId, const std::function<void(Shape&)>& write, const QString& text)
{
    Shape& s = mutableShape(pageId, shapeId);
    checkEditable();
    ShapeCommand* folding = foldingInto(pageId);
    if (folding && folding->holds(shapeId)) {
        // The scope's newest command restores this shape already (a copy made in the
        // scope): a command of its own would only be folded in and thrown away. The
        // cells are kept aside in a reused buffer, for a write that throws.
        kept_.entries = s.cells().entries;
        kept_.texts = s.cells().texts;
        try {
            write(s);
        } catch (...) {
            std::swap(s.mutableCells(), kept_);
            throw;
        }
        changedInScope();
        emit shapeChanged(pageId, shapeId);
        return;
    }
    Shape::Cells before = s.cells();
    try {
        write(s);
    } catch (...) {
        s.mutableCells() = std::move(before);
        throw;
    }
    push(new CellCommand(this, pageId, shapeId, std::move(before), text));
}

void Document::setFormula(int pageId, int shapeId, const QString& cell, const QString& text, bool force)
{
    const CellId c = cellOrThrow(cell);
    writeCells(pageId, shapeId, [&](Shape& s) { writeCell(syntax_, s, c, text, force); }, texts_.setFormula);
}

// The value becomes the cell's formula as a plain number; like a formula write it is
// refused on a guarded cell (which keeps its guard), and NaN or infinity is refused.
void Document::setResultIU(int pageId, int shapeId, const QString& cell, double value)
{
    shape(pageId, shapeId);
    const CellId c = cellOrThrow(cell);
    checkCellValue(value, [c] { return Messages::tr("the value for cell %1").arg(cellName(c)); });
    writeCells(pageId, shapeId, [&](Shape& s) { writeCell(syntax_, s, c, syntax_.number(value), false, value); },
               texts_.setValue);
}

void Document::setText(int pageId, int shapeId, const QString& text)
{
    Shape after = shape(pageId, shapeId);
    checkText(text);
    after.text = text;
    commit(pageId, shapeId, std::move(after), tr("Set text"));
}

void Document::setFillStyle(int pageId, int shapeId, const QString& style)
{
    setStyle(pageId, shapeId, style, &Shape::fillStyle, tr("Set fill style"));
}

void Document::setLineStyle(int pageId, int shapeId, const QString& style)
{
    setStyle(pageId, shapeId, style, &Shape::lineStyle, tr("Set line style"));
}

void Document::setStyle(int pageId, int shapeId, const QString& style, QString Shape::*which, const QString& text)
{
    Shape after = shape(pageId, shapeId);
    checkStyle(style);
    after.*which = style;
    applyTextOnlyMargins(syntax_, after, style);
    commit(pageId, shapeId, std::move(after), text);
}

void Document::setName(int pageId, int shapeId, const QString& name)
{
    const Page& p = page(pageId);
    const Shape& s = shape(pageId, shapeId);
    if (name.trimmed().isEmpty())
        throw Error(err::BadArgument, Messages::tr("a shape name cannot be empty"));
    if (name == s.name)
        return;
    if (p.byName(name))
        throw Error(err::BadArgument, Messages::tr("a shape named '%1' exists already on page '%2'").arg(name, p.name()));
    Shape after = s;
    after.name = name;
    commit(pageId, shapeId, std::move(after), tr("Rename"));
}

void Document::moveShapes(int pageId, const QList<int>& shapeIds, double dx, double dy)
{
    checkFinite(dx, QT_TRANSLATE_NOOP("model", "the horizontal offset"));
    checkFinite(dy, QT_TRANSLATE_NOOP("model", "the vertical offset"));
    changeShapes(pageId, shapeIds, [&](Shape& s) {
        if (s.oneD) {
            putValue(syntax_, s, CellId::BeginX, s.value(CellId::BeginX) + dx, false);
            putValue(syntax_, s, CellId::BeginY, s.value(CellId::BeginY) + dy, false);
            putValue(syntax_, s, CellId::EndX, s.value(CellId::EndX) + dx, false);
            putValue(syntax_, s, CellId::EndY, s.value(CellId::EndY) + dy, false);
        } else {
            putValue(syntax_, s, CellId::PinX, s.value(CellId::PinX) + dx, false);
            putValue(syntax_, s, CellId::PinY, s.value(CellId::PinY) + dy, false);
        }
    }, tr("Move"));
}

void Document::changeShapes(int pageId, const QList<int>& shapeIds, const std::function<void(Shape&)>& change,
                            const QString& text)
{
    page(pageId);
    QList<int> ids;
    QSet<int> seen;
    for (int id : shapeIds)
        if (!seen.contains(id)) { // a shape listed twice changes once
            seen.insert(id);
            ids.append(id);
        }
    std::vector<Shape> after;
    after.reserve(ids.size());
    for (int id : ids) {
        Shape s = shape(pageId, id);
        change(s);
        recompute(syntax_, s, -1);
        after.push_back(std::move(s));
    }
    if (after.empty())
        return;
    checkEditable();
    undo_.beginMacro(text);
    for (Shape& s : after) {
        const int id = s.id;
        commit(pageId, id, std::move(s), text);
    }
    undo_.endMacro();
    folding_ = nullptr; // the macro is now the scope's newest command
}

void Document::scaleShapes(int pageId, const QList<int>& shapeIds, const PageBox& from, const PageBox& to,
                           const QString& text)
{
    for (double v : {from.left, from.bottom, from.width, from.height, to.left, to.bottom, to.width, to.height})
        checkFinite(v, QT_TRANSLATE_NOOP("model", "a coordinate of the new box"));
    if (from.width < 0 || from.height < 0 || to.width < 0 || to.height < 0)
        throw Error(err::BadValue, Messages::tr("a box cannot have a negative width or height"));
    const double sx = from.width > 0 ? to.width / from.width : 1;
    const double sy = from.height > 0 ? to.height / from.height : 1;
    const auto mapX = [&](double x) { return to.left + (x - from.left) * sx; };
    const auto mapY = [&](double y) { return to.bottom + (y - from.bottom) * sy; };
    changeShapes(pageId, shapeIds, [&](Shape& s) {
        if (s.oneD) {
            putValue(syntax_, s, CellId::BeginX, mapX(s.value(CellId::BeginX)), false);
            putValue(syntax_, s, CellId::BeginY, mapY(s.value(CellId::BeginY)), false);
            putValue(syntax_, s, CellId::EndX, mapX(s.value(CellId::EndX)), false);
            putValue(syntax_, s, CellId::EndY, mapY(s.value(CellId::EndY)), false);
            return;
        }
        // The lengths the box's stretch gives the shape's own unit axes.
        const double angle = s.value(CellId::Angle);
        const double c = std::cos(angle), n = std::sin(angle);
        const double fw = std::hypot(sx * c, sy * n), fh = std::hypot(sx * n, sy * c);
        putValue(syntax_, s, CellId::Width, s.value(CellId::Width) * fw, false);
        putValue(syntax_, s, CellId::Height, s.value(CellId::Height) * fh, false);
        putValue(syntax_, s, CellId::PinX, mapX(s.value(CellId::PinX)), false);
        putValue(syntax_, s, CellId::PinY, mapY(s.value(CellId::PinY)), false);
    }, text);
}

void Document::rotateShapes(int pageId, const QList<int>& shapeIds, double cx, double cy, double angle,
                            const QString& text)
{
    checkFinite(cx, QT_TRANSLATE_NOOP("model", "a coordinate of the turn's centre"));
    checkFinite(cy, QT_TRANSLATE_NOOP("model", "a coordinate of the turn's centre"));
    checkFinite(angle, QT_TRANSLATE_NOOP("model", "the angle of the turn"));
    const double c = std::cos(angle), n = std::sin(angle);
    const auto turn = [&](Shape& s, CellId x, CellId y) {
        const double dx = s.value(x) - cx, dy = s.value(y) - cy;
        putValue(syntax_, s, x, cx + c * dx - n * dy, false);
        putValue(syntax_, s, y, cy + n * dx + c * dy, false);
    };
    changeShapes(pageId, shapeIds, [&](Shape& s) {
        if (s.oneD) {
            turn(s, CellId::BeginX, CellId::BeginY);
            turn(s, CellId::EndX, CellId::EndY);
            return;
        }
        turn(s, CellId::PinX, CellId::PinY);
        // Kept in (-pi, pi], where a turn gesture on one shape leaves it.
        double a = std::remainder(s.value(CellId::Angle) + angle, 2 * std::numbers::pi);
        if (a <= -std::numbers::pi)
            a += 2 * std::numbers::pi;
        putValue(syntax_, s, CellId::Angle, a, false);
    }, text);
}

void Document::resizeShape(int pageId, int shapeId, double left, double bottom, double width, double height,
                           const QString& text)
{
    for (double v : {left, bottom, width, height})
        checkFinite(v, QT_TRANSLATE_NOOP("model", "a coordinate of the new box"));
    if (width < 0 || height < 0)
        throw Error(err::BadValue, Messages::tr("a box cannot have a negative width or height"));
    if (shape(pageId, shapeId).oneD)
        throw Error(err::BadArgument, Messages::tr("a line is resized by its end points"));
    writeCells(pageId, shapeId, [&](Shape& s) {
        const double px = s.value(CellId::PinX), py = s.value(CellId::PinY);
        const double angle = s.value(CellId::Angle);
        writeCell(syntax_, s, CellId::Width, syntax_.number(width), false, width);
        writeCell(syntax_, s, CellId::Height, syntax_.number(height), false, height);
        // Where the pin sits in the box of the new size, turned into page coordinates.
        const double x = left + s.value(CellId::LocPinX), y = bottom + s.value(CellId::LocPinY);
        const double c = std::cos(angle), n = std::sin(angle);
        const double nx = px + c * x - n * y, ny = py + n * x + c * y;
        writeCell(syntax_, s, CellId::PinX, syntax_.number(nx), false, nx);
        writeCell(syntax_, s, CellId::PinY, syntax_.number(ny), false, ny);
    }, text);
}

void Document::setCellValues(int pageId, int shapeId, const QList<std::pair<CellId, double>>& values,
                             const QString& text)
{
    shape(pageId, shapeId);
    for (const auto& value : values) {
        const CellId c = value.first;   // clang 14 cannot capture a structured binding
        checkCellValue(value.second, [c] { return Messages::tr("the value for cell %1").arg(cellName(c)); });
    }
    if (values.isEmpty())
        return;
    writeCells(pageId, shapeId, [&](Shape& s) {
        for (const auto& [c, v] : values)
            writeCell(syntax_, s, c, syntax_.number(v), false, v);
    }, text);
}

QList<int> Document::addShapes(int pageId, std::vector<Shape> shapes, double dx, double dy, const QString& text)
{
    Page& p = mutablePage(pageId);
    checkEditable();
    checkFinite(dx, QT_TRANSLATE_NOOP("model", "the horizontal offset"));
    checkFinite(dy, QT_TRANSLATE_NOOP("model", "the vertical offset"));
    if (shapes.empty())
        return {};
    const qint64 n = qint64(shapes.size());
    if (qint64(p.nextId_) + n > kMaxId)
        throw Error(err::IdsExhausted, QStringLiteral("page '%1' has too few shape IDs left for %2 new shapes")
                                           .arg(p.name()).arg(n));
    if (shapeCount_ + n > shapeLimit_)
        throw Error(err::TooManyShapes, Messages::tr("the drawing holds %1 shapes; %2 more would pass the most this "
                                                       "host is set to take (%3)")
                                            .arg(shapeCount_).arg(n).arg(shapeLimit_));
    for (Shape& s : shapes) {
        if (&s.kind() != &ShapeKind::get(syntax_, s.oneD))
            throw Error(err::BadArgument, Messages::tr("a shape made for another formula syntax"));
        checkShape(syntax_, s);
    }
    const auto shifted = [&](Shape s) {
        if (s.oneD) {
            for (CellId c : {CellId::BeginX, CellId::EndX})
                putValue(syntax_, s, c, s.value(c) + dx, false);
            for (CellId c : {CellId::BeginY, CellId::EndY})
                putValue(syntax_, s, c, s.value(c) + dy, false);
        } else {
            putValue(syntax_, s, CellId::PinX, s.value(CellId::PinX) + dx, false);
            putValue(syntax_, s, CellId::PinY, s.value(CellId::PinY) + dy, false);
        }
        recompute(syntax_, s, -1);
        return s;
    };
    if (dx != 0 || dy != 0) {
        std::vector<Shape> moved;
        moved.reserve(shapes.size());
        try {
            for (const Shape& s : shapes)
                moved.push_back(shifted(s));
            shapes = std::move(moved);
        } catch (const Error& e) {
            if (e.name() != err::CellGuarded && e.name() != err::BadValue)
                throw;
        }
    }
    // Names: default ones follow the new ID, taken ones are numbered like a duplicate.
    static const QRegularExpression defaultName(QStringLiteral("^Sheet\\.\\d+(\\.\\d+)?$"));
    static const QRegularExpression numbered(QStringLiteral("^(.*)\\.\\d+$"));
    int nextId = p.nextId_;
    QSet<QString> given;
    for (Shape& s : shapes) {
        const int id = nextId++;
        if (s.name.isEmpty() || defaultName.match(s.name).hasMatch()) {
            s.name.clear();
        } else if (p.byName(s.name) || given.contains(s.name)) {
            QString base = s.name;
            if (const auto m = numbered.match(base); m.hasMatch())
                base = m.captured(1);
            s.name = base + QLatin1Char('.') + QString::number(id);
        }
        given.insert(s.name);
    }
    QList<int> ids;
    ids.reserve(n);
    const bool wasModified = isModified();
    undo_.beginMacro(text);
    try {
        for (Shape& s : shapes)
            ids.append(create(pageId, std::move(s), text));
    } catch (...) {
        undo_.endMacro();
        undo_.undo(); // whatever went in goes out again
        throw;
    }
    undo_.endMacro();
    if (pageId == activePageId_)
        changeSelection(ids);
    if (isModified() != wasModified)
        emit modifiedChanged();
    return ids;
}

void Document::setShapeLimit(qint64 limit)
{
    if (limit < 1)
        throw Error(err::BadArgument, Messages::tr("the shape limit must be at least 1"));
    shapeLimit_ = limit;
}

// --- selection --------------------------------------------------------------

void Document::changeSelection(QList<int> ids)
{
    if (ids == selection_)
        return;
    selection_ = std::move(ids);
    emit selectionChanged();
}

void Document::dropFromSelection(int shapeId)
{
    const qsizetype i = selection_.indexOf(shapeId);
    if (i < 0)
        return;
    selection_.remove(i);
    emit selectionChanged();
}

void Document::select(int shapeId, bool add)
{
    shape(activePageId_, shapeId);
    if (!add) {
        changeSelection({shapeId});
    } else if (!selection_.contains(shapeId)) {
        QList<int> ids = selection_;
        ids.append(shapeId);
        changeSelection(std::move(ids));
    }
}

void Document::setSelection(const QList<int>& shapeIds)
{
    QList<int> ids;
    QSet<int> seen;
    for (int id : shapeIds) {
        shape(activePageId_, id);
        if (!seen.contains(id)) {
            seen.insert(id);
            ids.append(id);
        }
    }
    changeSelection(std::move(ids));
}

void Document::deselectAll()
{
    changeSelection({});
}

// --- undo -------------------------------------------------------------------

void Document::checkEditable() const
{
    if (heldByOtherClient())
        throw Error(err::Busy, Messages::tr("the drawing is in the middle of another client's undo step ('%1'); "
                                              "try again when it has ended").arg(scopeText_.left(80)));
}

void Document::push(QUndoCommand* command)
{
    std::unique_ptr<QUndoCommand> owned(command);
    checkEditable();
    const bool wasModified = isModified();
    if (scopeSave_ == ScopeSave::Saved)
        scopeSave_ = ScopeSave::SavedThenChanged;
    // After the push the scope's newest command is the one that took this one in, or
    // this one itself.
    auto* shapes = dynamic_cast<ShapeCommand*>(command);
    mergedInto_ = nullptr;
    undo_.push(owned.release());
    folding_ = scopeDepth_ > 0 ? (mergedInto_ ? dynamic_cast<ShapeCommand*>(mergedInto_) : shapes) : nullptr;
    mergedInto_ = nullptr;
    if (isModified() != wasModified)
        emit modifiedChanged();
}

ShapeCommand* Document::foldingInto(int pageId) const
{
    return scopeDepth_ > 0 && folding_ && folding_->pageId() == pageId ? folding_ : nullptr;
}

void Document::changedInScope()
{
    const bool wasModified = isModified();
    if (scopeSave_ == ScopeSave::Saved)
        scopeSave_ = ScopeSave::SavedThenChanged;
    if (isModified() != wasModified)
        emit modifiedChanged();
}

void Document::beginUndoScope(const QString& text)
{
    checkEditable();
    if (scopeDepth_ >= kMaxUndoScopeDepth)
        throw Error(err::UndoScope, Messages::tr("undo scopes nest at most %1 deep").arg(kMaxUndoScopeDepth));
    undo_.beginMacro(text);
    folding_ = nullptr;
    if (scopeDepth_++ == 0) {
        scopeOwner_ = actor_;
        scopeText_ = text;
        emit undoScopeChanged();
        emit modifiedChanged();
    }
}

void Document::endUndoScope()
{
    if (scopeDepth_ == 0)
        throw Error(err::UndoScope, Messages::tr("no undo scope is open"));
    if (scopeOwner_ != actor_)
        throw Error(err::UndoScope, Messages::tr("the open undo scope ('%1') is another client's")
                                        .arg(scopeText_.left(80)));
    undo_.endMacro();
    folding_ = nullptr;
    if (--scopeDepth_ > 0)
        return;
    switch (std::exchange(scopeSave_, ScopeSave::None)) {
    case ScopeSave::Saved: undo_.setClean(); break;
    case ScopeSave::SavedThenChanged: undo_.resetClean(); break;
    case ScopeSave::None: break;
    }
    scopeOwner_.clear();
    scopeText_.clear();
    emit undoScopeChanged();
    emit modifiedChanged();
}

void Document::checkNoUndoScope(const QString& what) const
{
    checkEditable();
    if (scopeDepth_ > 0)
        throw Error(err::UndoScope, Messages::tr("%1: an undo scope is open").arg(what));
}

void Document::closeUndoScopesOf(const QString& client)
{
    if (scopeDepth_ == 0 || scopeOwner_ != client)
        return;
    ActingAs as(*this, client);
    while (scopeDepth_ > 0)
        endUndoScope();
}

void Document::markSaved()
{
    if (scopeDepth_ > 0)
        scopeSave_ = ScopeSave::Saved;
    else
        undo_.setClean();
    emit modifiedChanged();
}

void Document::markUnsaved()
{
    if (scopeDepth_ > 0)
        scopeSave_ = ScopeSave::SavedThenChanged;
    else
        undo_.resetClean();
    emit modifiedChanged();
}

bool Document::isModified() const
{
    return scopeDepth_ > 0 ? scopeSave_ != ScopeSave::Saved : !undo_.isClean();
}

void Document::replaceContent(std::vector<std::unique_ptr<Page>> pages, int activePageId, int nextPageId)
{
    if (pages.empty())
        throw Error(err::BadArgument, Messages::tr("a document needs at least one page"));
    bool activeFound = false;
    for (const auto& p : pages) {
        if (!p || p->id() >= nextPageId || p->id() <= 0)
            throw Error(err::BadArgument, Messages::tr("bad page ID"));
        activeFound = activeFound || p->id() == activePageId;
    }
    if (!activeFound)
        throw Error(err::BadArgument, Messages::tr("no page with ID %1").arg(activePageId));
    // Replacing the drawing under a client's open scope would end its step behind its back.
    checkNoUndoScope(Messages::tr("replacing the drawing"));
    undo_.clear();
    folding_ = nullptr;
    identity_ = QUuid::createUuid().toString(QUuid::WithoutBraces);
    pages_ = std::move(pages);
    indexPages();
    shapeCount_ = 0;
    for (const auto& p : pages_)
        shapeCount_ += p->count();
    activePageId_ = activePageId;
    nextPageId_ = nextPageId;
    const bool hadSelection = !selection_.isEmpty();
    selection_.clear();
    emit contentReset();
    if (hadSelection)
        emit selectionChanged();
    emit modifiedChanged();
}

} // namespace model
