#pragma once
#include "document.h"

#include <QString>
#include <QVariant>
#include <QVariantList>

namespace model {

// The host's object model as named operations over a Document. The in-process link
// and the D-Bus server both run calls through this one class, so they behave alike.
//
// Page selector `page`: 0 = the active page, otherwise a page ID.
// Shape reference `ref`: "primary" (the active window's selection's primary item),
// "id:<ID>" or "name:<Name>", resolved on the selected page when the call runs.
//
// Operations (argument types in parentheses; result after ->):
//   ActivePage() -> int page ID            ActivePageName() -> string
//   CheckActivePage(int page): fails with PageChanged unless that page is active
//   DocumentId() -> string                 CheckDocument(string id): fails with
//       DocumentChanged unless the drawing still has that identity
//   Pages() -> list of [id, name]          SetActivePage(int page)
//   AddPage(string name) -> int            RenamePage(int page, string) / RemovePage(int page)
//   ShapeCount(int page) -> int            ShapeIds(int page) -> list of int
//   Item(int page, string name) -> int ID  ItemFromID(int page, int id) -> int ID
//   DrawRectangle(int page, x1, y1, x2, y2) -> int ID   (also DrawOval, DrawLine)
//   DrawPath(int page, string SVG path data in page inches, y up) -> int ID
//   PathData(int page, int id) -> string, the outline in page inches (absolute M L C Z)
//   Name(int page, ref) -> string          ID(int page, ref) -> int
//   OneD(int page, ref) -> int (-1 true, 0 false)
//   Duplicate(int page, ref) -> int ID     Delete(int page, ref)
//   Text / SetText(page, ref[, string])    FillStyle / LineStyle / SetFillStyle / SetLineStyle
//   ResultIU(page, ref, string cell) -> double       SetResultIU(page, ref, cell, double)
//   Formula(page, ref, cell) -> string     SetFormula(page, ref, cell, string)
//   CellNames() -> list of string, every cell a shape has, in order
//   SetFormulaForce(page, ref, cell, string)
//   Select(page, ref, int flags)  (2 adds to the selection)    DeselectAll()
//   SelectionCount() -> int                SelectionIds() -> list of int
//   BeginUndoScope(string text)            EndUndoScope()    Undo()    Redo()
//   BringToFront / BringForward / SendBackward / SendToBack(int page, list of int IDs)
//   StackOrder(int page) -> list of int IDs, bottom to top
//   Group(int page, list of int IDs) -> int ID     Ungroup(int page, int ID) -> list of int IDs
//   Members(int page, int ID) -> list of int IDs, bottom to top
//   ImportSvg(int page, string absolute file path) -> list of int IDs, the top-level
//       shapes made from the SVG file (importSvg, one undo step); ImportSvgData(int page,
//       string SVG text) the same for the text itself
//   PageResultIU(page, ref, cell) -> double: a geometry cell's value on the page (a
//       member's PinX, PinY, Angle, BeginX... are otherwise in its group's frame)
class Automation {
public:
    explicit Automation(Document& document) : doc_(document) {}

    // Runs one operation; throws Error (UnknownOperation, BadArgument, NoSuchShape, ...).
    // Refused input (wrong argument count or type, NaN/infinite numbers, strings over
    // 64 KiB) changes nothing.
    QVariant call(const QString& op, const QVariantList& args);

    // An operation found once by name, for a caller that runs it many times.
    struct Operation;
    static const Operation* find(const QString& op); // nullptr for an unknown name
    // As call(op, args), for the operation found for that name.
    QVariant call(const Operation& operation, const QString& op, const QVariantList& args);

    Document& document() { return doc_; }

private:
    Document& doc_;
};

} // namespace model
