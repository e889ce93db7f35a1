/*
 * Runs named operations on a model::Document from untyped argument lists. Automation::call looks
 * the name up in a static table of Operation entries. It checks the exact argument count, the
 * string lengths against the entry's maxString, and that floating arguments are finite, then hands
 * a Call to the entry's handler. Call gives handlers typed argument readers that throw BadArgument
 * with the 1-based position. It also resolves page 0 to the active page and turns shape references
 * ("primary", "id:N", "name:X") into shape ids. Handlers return a QVariant, a null one when there
 * is nothing to return, and report failures by throwing Error.
 */
#include "automation.h"
#include "svgimport.h"

#include <QHash>
#include <cmath>
#include <limits>

namespace model {

namespace {

// The bound of a shape's text, which is the longest string an operation takes.
constexpr qsizetype kMaxStringBytes = kMaxTextBytes;
// 4 × 1024 × 1024 = 4,194,304 items at most in one integer-list argument.
constexpr qsizetype kMaxListItems = 4 * 1024 * 1024;

// One running call: argument access with type checks, page and shape resolution.
struct Call {
    // References only: a Call is built inside Automation::call and lives just while the handler
    // runs.
    Document& doc;
    const QString& op;
    const QVariantList& args;

    // i is 0-based, the message 1-based. Example: a number at index 1 of "Name" gives "Name:
    // argument 2 must be a string".
    [[noreturn]] void bad(int i, const QString& what) const
    {
        throw Error(err::BadArgument, QStringLiteral("%1: argument %2 %3").arg(op).arg(i + 1).arg(what));
    }

    // Signed integer types pass as they are. Unsigned ones must fit in qint64, so a ULongLong of
    // 2^63 is refused. Doubles are refused even when whole (3.0), and any type not listed here is
    // refused too.
    qint64 integer64(int i) const
    {
        const QVariant& v = args.at(i);
        switch (v.typeId()) {
        case QMetaType::Int:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::LongLong:
            return v.toLongLong();
        case QMetaType::UInt:
        case QMetaType::ULongLong: {
            const qulonglong u = v.toULongLong();
            if (u > qulonglong(std::numeric_limits<qint64>::max()))
                bad(i, QStringLiteral("is out of range"));
            return qint64(u);
        }
        default:
            bad(i, QStringLiteral("must be an integer"));
        }
    }
    int integer(int i) const
    {
        // Narrows to int. Example: a LongLong of 3000000000 is out of range.
        const qint64 v = integer64(i);
        if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
            bad(i, QStringLiteral("is out of range"));
        return int(v);
    }
    // Takes floating and integer types alike; strings and any type not listed are refused. No
    // finiteness check is needed here because call() refuses non-finite values before the handler
    // runs.
    double number(int i) const
    {
        const QVariant& v = args.at(i);
        switch (v.typeId()) {
        case QMetaType::Double:
        case QMetaType::Float:
            return v.toDouble(); // finiteness checked before the call runs
        case QMetaType::Int:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::LongLong:
        case QMetaType::UInt:
        case QMetaType::ULongLong:
            return v.toDouble();
        default:
            bad(i, QStringLiteral("must be a number"));
        }
    }
    // No conversion: a number or byte array in a string position is refused.
    QString string(int i) const
    {
        const QVariant& v = args.at(i);
        if (v.typeId() != QMetaType::QString)
            bad(i, QStringLiteral("must be a string"));
        return v.toString();
    }
    // Takes either a QList<int> or a QVariantList whose every item is an Int. [1, 2.0] is refused,
    // and so is an item stored as LongLong.
    QList<int> intList(int i) const
    {
        const QVariant& v = args.at(i);
        QList<int> out;
        if (v.metaType() == QMetaType::fromType<QList<int>>()) {
            out = v.value<QList<int>>();
        } else if (v.typeId() == QMetaType::QVariantList) {
            const QVariantList list = v.toList();
            out.reserve(list.size());
            for (const QVariant& item : list) {
                if (item.typeId() != QMetaType::Int)
                    bad(i, QStringLiteral("must be a list of integers"));
                out.append(item.toInt());
            }
        } else {
            bad(i, QStringLiteral("must be a list of integers"));
        }
        // The size limit is checked after the conversion, so a long QVariantList is walked in full
        // before it is refused.
        if (out.size() > kMaxListItems)
            bad(i, QStringLiteral("has more than %1 items").arg(kMaxListItems));
        return out;
    }
    int page(int i) const
    {
        const int id = integer(i);
        // 0 stands for the active page; any other id must name an existing page and is returned as
        // given.
        if (id == 0)
            return doc.activePageId();
        doc.page(id); // throws NoSuchPage
        return id;
    }
    // A shape reference resolved now: "primary", "id:<N>" or "name:<Name>".
    int shape(int pageId, int i) const
    {
        const QString ref = string(i);
        if (ref == QLatin1String("primary")) {
            // "primary" is the first id in the selection, and only for the active page, because
            // the selection belongs to that page.
            if (doc.selection().isEmpty())
                throw Error(err::EmptySelection, QStringLiteral("%1: nothing is selected").arg(op));
            if (pageId != doc.activePageId())
                throw Error(err::NoSuchShape, QStringLiteral("%1: the selection is on page '%2', not on page '%3'")
                                                  .arg(op, doc.activePage().name(), doc.page(pageId).name()));
            return doc.selection().first();
        }
        if (ref.startsWith(QLatin1String("id:"))) {
            bool ok = false;
            // "id:12" gives 12; "id:" or "id:x" fails to convert and is refused. doc.shape then
            // checks that the shape is on the page.
            const int id = QStringView(ref).mid(3).toInt(&ok);
            if (!ok)
                bad(i, QStringLiteral("is not a shape reference: '%1'").arg(ref.left(80)));
            return doc.shape(pageId, id).id;
        }
        // Everything after the prefix is the name: "name:Box" looks up "Box".
        if (ref.startsWith(QLatin1String("name:")))
            return doc.shapeByName(pageId, ref.mid(5)).id;
        // Any other text is refused, quoted in the message up to its first 80 characters.
        bad(i, QStringLiteral("is not a shape reference: '%1'").arg(ref.left(80)));
    }
};

using Handler = QVariant (*)(const Call&);

} // namespace

// An entry of the operation table: argc is the exact number of arguments, run is the handler, and
// maxString is the limit on each string argument, checked in call().
struct Automation::Operation {
    int argc;
    Handler run;
    // The longest string argument taken (path data is longer than any text).
    qsizetype maxString = kMaxStringBytes;
};

namespace {

using Op = Automation::Operation;

// The null result of operations that return nothing.
QVariant none() { return {}; }

// Copies the ids in order into a QVariantList of ints.
QVariantList ids(const QList<int>& list)
{
    QVariantList out;
    out.reserve(list.size());
    for (int id : list)
        out.append(id);
    return out;
}

// Arguments are the page, then x1, y1, x2, y2. Lines go to drawLine, and every other geometry goes
// to drawRectangle with that geometry. The result is what the document's draw call returns.
int draw(const Call& c, Geometry g)
{
    const int p = c.page(0);
    const double x1 = c.number(1), y1 = c.number(2), x2 = c.number(3), y2 = c.number(4);
    return g == Geometry::Line ? c.doc.drawLine(p, x1, y1, x2, y2) : c.doc.drawRectangle(p, x1, y1, x2, y2, g);
}

const QHash<QString, Op>& operations()
{
    // Built once, on the first call, as a function-local static; names match exactly and are
    // case-sensitive.
    static const QHash<QString, Op> table = {
        {QStringLiteral("ActivePage"), {0, [](const Call& c) -> QVariant { return c.doc.activePageId(); }}},
        {QStringLiteral("ActivePageName"), {0, [](const Call& c) -> QVariant { return c.doc.activePage().name(); }}},
        {QStringLiteral("CheckActivePage"), {1, [](const Call& c) {
             const int expected = c.integer(0);
             // Fails with PageChanged when the caller's remembered page id is no longer the active
             // page.
             if (c.doc.activePageId() != expected)
                 throw Error(err::PageChanged, QStringLiteral("%1: the active page is '%2', not the page with ID %3")
                                                    .arg(c.op, c.doc.activePage().name()).arg(expected));
             return none();
         }}},
        {QStringLiteral("DocumentId"), {0, [](const Call& c) -> QVariant { return c.doc.identity(); }}},
        {QStringLiteral("CheckDocument"), {1, [](const Call& c) {
             // The caller passes back an identity it read earlier; any difference means the
             // drawing was replaced.
             if (c.string(0) != c.doc.identity())
                 throw Error(err::DocumentChanged, QStringLiteral("%1: the drawing was replaced (new or opened) since").arg(c.op));
             return none();
         }}},
        {QStringLiteral("Pages"), {0, [](const Call& c) -> QVariant {
             QVariantList out;
             // Each page becomes an [id, name] pair, in the document's page order.
             for (const auto& p : c.doc.pages())
                 out.append(QVariant(QVariantList{p->id(), p->name()}));
             return out;
         }}},
        {QStringLiteral("SetActivePage"), {1, [](const Call& c) { c.doc.setActivePage(c.page(0)); return none(); }}},
        {QStringLiteral("AddPage"), {1, [](const Call& c) -> QVariant { return c.doc.addPage(c.string(0)); }}},
        {QStringLiteral("RenamePage"), {2, [](const Call& c) { c.doc.renamePage(c.page(0), c.string(1)); return none(); }}},
        {QStringLiteral("RemovePage"), {1, [](const Call& c) { c.doc.removePage(c.page(0)); return none(); }}},
        {QStringLiteral("ShapeCount"), {1, [](const Call& c) -> QVariant { return c.doc.page(c.page(0)).count(); }}},
        {QStringLiteral("ShapeIds"), {1, [](const Call& c) -> QVariant {
             QVariantList out;
             const auto& shapes = c.doc.page(c.page(0)).shapes();
             out.reserve(qsizetype(shapes.size()));
             // The id of each entry, in the order of the page's shape container.
             for (const auto& entry : shapes)
                 out.append(entry.first);
             return out;
         }}},
        {QStringLiteral("Item"), {2, [](const Call& c) -> QVariant { return c.doc.shapeByName(c.page(0), c.string(1)).id; }}},
        {QStringLiteral("ItemFromID"), {2, [](const Call& c) -> QVariant { return c.doc.shape(c.page(0), c.integer(1)).id; }}},
        {QStringLiteral("DrawRectangle"), {5, [](const Call& c) -> QVariant { return draw(c, Geometry::Rectangle); }}},
        {QStringLiteral("DrawOval"), {5, [](const Call& c) -> QVariant { return draw(c, Geometry::Ellipse); }}},
        {QStringLiteral("DrawLine"), {5, [](const Call& c) -> QVariant { return draw(c, Geometry::Line); }}},
        {QStringLiteral("DrawPath"), {2, [](const Call& c) -> QVariant {
             const int p = c.page(0);
             // Path text is parsed with kMaxCellValue as its bound, and this entry takes strings
             // up to kMaxPathTextBytes.
             return c.doc.drawPath(p, parsePathData(c.string(1), kMaxCellValue));
         }, kMaxPathTextBytes}},
        {QStringLiteral("PathData"), {2, [](const Call& c) -> QVariant {
             const Shape& s = c.doc.shape(c.page(0), c.integer(1));
             // Only path shapes have path data; other geometries are refused with BadArgument.
             if (s.geometry != Geometry::Path)
                 throw Error(err::BadArgument, QStringLiteral("%1: shape %2 is not a path").arg(c.op).arg(s.id));
             return pathDataText(pathOnPage(s));
         }}},
        {QStringLiteral("Name"), {2, [](const Call& c) -> QVariant { const int p = c.page(0); return c.doc.shape(p, c.shape(p, 1)).name; }}},
        {QStringLiteral("ID"), {2, [](const Call& c) -> QVariant { const int p = c.page(0); return c.shape(p, 1); }}},
        {QStringLiteral("OneD"), {2, [](const Call& c) -> QVariant { const int p = c.page(0); return c.doc.shape(p, c.shape(p, 1)).oneD ? -1 : 0; }}},
        {QStringLiteral("Duplicate"), {2, [](const Call& c) -> QVariant { const int p = c.page(0); return c.doc.duplicate(p, c.shape(p, 1)); }}},
        {QStringLiteral("Delete"), {2, [](const Call& c) { const int p = c.page(0); c.doc.deleteShape(p, c.shape(p, 1)); return none(); }}},
        {QStringLiteral("Text"), {2, [](const Call& c) -> QVariant { const int p = c.page(0); return c.doc.shape(p, c.shape(p, 1)).text; }}},
        {QStringLiteral("SetText"), {3, [](const Call& c) { const int p = c.page(0); c.doc.setText(p, c.shape(p, 1), c.string(2)); return none(); }}},
        {QStringLiteral("FillStyle"), {2, [](const Call& c) -> QVariant { const int p = c.page(0); return c.doc.shape(p, c.shape(p, 1)).fillStyle; }}},
        {QStringLiteral("LineStyle"), {2, [](const Call& c) -> QVariant { const int p = c.page(0); return c.doc.shape(p, c.shape(p, 1)).lineStyle; }}},
        {QStringLiteral("SetFillStyle"), {3, [](const Call& c) { const int p = c.page(0); c.doc.setFillStyle(p, c.shape(p, 1), c.string(2)); return none(); }}},
        {QStringLiteral("SetLineStyle"), {3, [](const Call& c) { const int p = c.page(0); c.doc.setLineStyle(p, c.shape(p, 1), c.string(2)); return none(); }}},
        {QStringLiteral("ResultIU"), {3, [](const Call& c) -> QVariant { const int p = c.page(0); return c.doc.resultIU(p, c.shape(p, 1), c.string(2)); }}},
        {QStringLiteral("SetResultIU"), {4, [](const Call& c) {
             const int p = c.page(0);
             // The fourth argument is a number, checked finite in call().
             c.doc.setResultIU(p, c.shape(p, 1), c.string(2), c.number(3));
             return none();
         }}},
        {QStringLiteral("CellNames"), {0, [](const Call&) -> QVariant {
             QStringList names;
             // One name for each CellId from 0 to kCellCount - 1, in id order.
             for (int i = 0; i < kCellCount; ++i)
                 names.append(cellName(CellId(i)));
             return names;
         }}},
        {QStringLiteral("Formula"), {3, [](const Call& c) -> QVariant { const int p = c.page(0); return c.doc.formula(p, c.shape(p, 1), c.string(2)); }}},
        {QStringLiteral("SetFormula"), {4, [](const Call& c) {
             const int p = c.page(0);
             // The last argument is false here and true in SetFormulaForce; otherwise the two
             // calls are the same.
             c.doc.setFormula(p, c.shape(p, 1), c.string(2), c.string(3), false);
             return none();
         }}},
        {QStringLiteral("SetFormulaForce"), {4, [](const Call& c) {
             const int p = c.page(0);
             c.doc.setFormula(p, c.shape(p, 1), c.string(2), c.string(3), true);
             return none();
         }}},
        {QStringLiteral("SetFormulaForceSum"), {5, [](const Call& c) {
             const int p = c.page(0);
             const int id = c.shape(p, 1);
             const QString cell = c.string(2);
             const QString decimal = c.string(4);
             // The decimal separator must be exactly one character, e.g. "." or ",".
             if (decimal.size() != 1)
                 c.bad(4, QStringLiteral("must be one character"));
             // Adds to the cell's current value. Example: 2.5 + 1.25 = 3.75, written as "3.75", or
             // "3,75" with the separator ",".
             double sum = c.doc.resultIU(p, id, cell) + c.number(3);
             // Two finite numbers can still add up to infinity, e.g. 1e308 + 1e308.
             if (!std::isfinite(sum))
                 throw Error(err::BadValue, QStringLiteral("%1: the sum is not a finite number").arg(c.op));
             if (sum == 0)
                 sum = 0; // no "-0"
             // At most 15 significant digits, so 0.1 + 0.2 is written "0.3"; large values use an
             // exponent, e.g. 1e20 is written "1E+20".
             QString text = QString::number(sum, 'G', 15);
             if (decimal != QLatin1String("."))
                 text.replace(QLatin1Char('.'), decimal.at(0));
             c.doc.setFormula(p, id, cell, text, true);
             return none();
         }}},
        {QStringLiteral("DeleteShapes"), {3, [](const Call& c) -> QVariant {
             // The list and the string go to the document as given, and its result is returned.
             return c.doc.deleteShapes(c.page(0), c.intList(1), c.string(2));
         }}},
        {QStringLiteral("BringToFront"), {2, [](const Call& c) { c.doc.bringToFront(c.page(0), c.intList(1)); return none(); }}},
        {QStringLiteral("BringForward"), {2, [](const Call& c) { c.doc.bringForward(c.page(0), c.intList(1)); return none(); }}},
        {QStringLiteral("SendBackward"), {2, [](const Call& c) { c.doc.sendBackward(c.page(0), c.intList(1)); return none(); }}},
        {QStringLiteral("SendToBack"), {2, [](const Call& c) { c.doc.sendToBack(c.page(0), c.intList(1)); return none(); }}},
        {QStringLiteral("StackOrder"), {1, [](const Call& c) -> QVariant { return ids(c.doc.stackOrder(c.page(0))); }}},
        {QStringLiteral("Align"), {3, [](const Call& c) {
             // Built once; names are matched case-sensitively.
             static const QHash<QString, AlignEdge> edges{
                 {QStringLiteral("left"), AlignEdge::Left},     {QStringLiteral("center"), AlignEdge::Center},
                 {QStringLiteral("right"), AlignEdge::Right},   {QStringLiteral("top"), AlignEdge::Top},
                 {QStringLiteral("middle"), AlignEdge::Middle}, {QStringLiteral("bottom"), AlignEdge::Bottom}};
             // The page and the list are read before the edge, so a bad page or list is reported
             // before a bad edge name.
             const int p = c.page(0);
             const QList<int> list = c.intList(1);
             const auto edge = edges.constFind(c.string(2));
             if (edge == edges.constEnd())
                 c.bad(2, QStringLiteral("must be left, center, right, top, middle or bottom"));
             c.doc.alignShapes(p, list, *edge);
             return none();
         }}},
        {QStringLiteral("Distribute"), {3, [](const Call& c) {
             const int p = c.page(0);
             const QList<int> list = c.intList(1);
             const QString axis = c.string(2);
             // Only the exact words "horizontal" and "vertical" are accepted.
             if (axis != QLatin1String("horizontal") && axis != QLatin1String("vertical"))
                 c.bad(2, QStringLiteral("must be horizontal or vertical"));
             c.doc.distributeShapes(p, list, axis == QLatin1String("horizontal") ? DistributeAxis::Horizontal
                                                                                : DistributeAxis::Vertical);
             return none();
         }}},
        {QStringLiteral("Group"), {2, [](const Call& c) -> QVariant { return c.doc.group(c.page(0), c.intList(1)); }}},
        {QStringLiteral("Ungroup"), {2, [](const Call& c) -> QVariant { return ids(c.doc.ungroup(c.page(0), c.integer(1))); }}},
        {QStringLiteral("Members"), {2, [](const Call& c) -> QVariant { return ids(c.doc.members(c.page(0), c.integer(1))); }}},
        {QStringLiteral("ImportSvg"), {2, [](const Call& c) -> QVariant {
             const int p = c.page(0);
             // The string is a path to an SVG file, read here; the ids of the imported shapes are
             // returned.
             return ids(importSvg(c.doc, p, readSvgFile(c.string(1))).shapes);
         }}},
        {QStringLiteral("ImportSvgData"), {2, [](const Call& c) -> QVariant {
             const int p = c.page(0);
             // The SVG comes as text and is handed over as UTF-8; this entry takes strings up to
             // kMaxSvgTextBytes.
             return ids(importSvg(c.doc, p, c.string(1).toUtf8()).shapes);
         }, kMaxSvgTextBytes}},
        {QStringLiteral("PageResultIU"), {3, [](const Call& c) -> QVariant {
             const int p = c.page(0);
             const int id = c.shape(p, 1);
             // An unknown cell name throws through cellOrThrow before the shape's value is read.
             const CellId cell = cellOrThrow(c.string(2));
             return c.doc.shapeOnPage(p, id).value(cell);
         }}},
        {QStringLiteral("Select"), {3, [](const Call& c) {
             const int p = c.page(0);
             const int id = c.shape(p, 1);
             const int flags = c.integer(2);
             // 2 selects and 1 deselects; any other value is refused.
             if (flags != 1 && flags != 2)
                 c.bad(2, QStringLiteral("must be 2 (select) or 1 (deselect)"));
             // Checked after the shape reference is resolved, so a bad reference is reported
             // first.
             if (p != c.doc.activePageId())
                 throw Error(err::BadArgument, QStringLiteral("%1: only shapes of the active page can be selected").arg(c.op));
             if (flags == 2) {
                 c.doc.select(id, true);
             } else {
                 // Deselecting rebuilds the selection without the id; if the id was not selected,
                 // the same selection is set again.
                 QList<int> rest = c.doc.selection();
                 rest.removeAll(id);
                 c.doc.setSelection(rest);
             }
             return none();
         }}},
        {QStringLiteral("DeselectAll"), {0, [](const Call& c) { c.doc.deselectAll(); return none(); }}},
        {QStringLiteral("SelectionCount"), {0, [](const Call& c) -> QVariant { return int(c.doc.selection().size()); }}},
        {QStringLiteral("SelectionIds"), {0, [](const Call& c) -> QVariant { return ids(c.doc.selection()); }}},
        {QStringLiteral("BeginUndoScope"), {1, [](const Call& c) { c.doc.beginUndoScope(c.string(0)); return none(); }}},
        {QStringLiteral("EndUndoScope"), {0, [](const Call& c) { c.doc.endUndoScope(); return none(); }}},
        {QStringLiteral("Undo"), {0, [](const Call& c) {
             // Refused while an undo scope is open, before the stack is touched.
             c.doc.checkNoUndoScope(c.op);
             c.doc.undoStack()->undo();
             return none();
         }}},
        {QStringLiteral("Redo"), {0, [](const Call& c) {
             c.doc.checkNoUndoScope(c.op);
             c.doc.undoStack()->redo();
             return none();
         }}},
    };
    return table;
}

} // namespace

// The returned pointer points into the static table, which never changes after it is built; an
// unknown name gives nullptr.
const Automation::Operation* Automation::find(const QString& op)
{
    const auto& table = operations();
    const auto it = table.constFind(op);
    return it == table.constEnd() ? nullptr : &*it;
}

QVariant Automation::call(const QString& op, const QVariantList& args)
{
    const Operation* operation = find(op);
    if (!operation)
        throw Error(err::UnknownOperation, QStringLiteral("unknown operation '%1'").arg(op.left(80)));
    return call(*operation, op, args);
}

QVariant Automation::call(const Operation& operation, const QString& op, const QVariantList& args)
{
    // The count must match exactly; there are no optional arguments.
    if (args.size() != operation.argc)
        throw Error(err::BadArgument, QStringLiteral("%1 takes %2 argument(s), not %3").arg(op).arg(operation.argc).arg(args.size()));
    // Refuse oversized or non-finite input before anything runs.
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QVariant& v = args.at(i);
        if (v.typeId() == QMetaType::QString) {
            const QString s = v.toString();
            const qsizetype max = operation.maxString;
            // size() counts UTF-16 units, and each unit takes at most 3 bytes in UTF-8, so the
            // conversion runs only above max / 3. Example with a limit of 3000: 900 characters (at
            // most 2700 bytes) pass without conversion; 1500 characters are converted and their
            // bytes counted.
            if (s.size() > max || (s.size() > max / 3 && s.toUtf8().size() > max))
                throw Error(err::BadArgument, QStringLiteral("%1: argument %2 is longer than %3 KiB").arg(op).arg(i + 1).arg(max / 1024));
        } else if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float) {
            // Only Double and Float are checked, since integer types cannot be non-finite.
            if (!std::isfinite(v.toDouble()))
                throw Error(err::BadValue, QStringLiteral("%1: argument %2 is not a finite number").arg(op).arg(i + 1));
        }
    }
    // The Call refers to doc_ and to the caller's argument list only for the length of the
    // handler.
    return operation.run(Call{doc_, op, args});
}

} // namespace model
