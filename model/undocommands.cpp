/*
 * Undoes and redoes changes to shapes, cells and pages by swapping state with the drawing through
 * UndoTarget, so each command holds only the state not currently shown. A ShapeCommand can take
 * later changes on the same page into itself: a shape it already holds needs nothing more, and a
 * newly made shape joins as one more item. A CellCommand's write is already applied when it is
 * pushed.
 */
#include "undocommands.h"

#include <algorithm>

namespace model {

ShapeCommand::ShapeCommand(UndoTarget& target, int pageId, int shapeId, std::optional<Shape> state,
                           const QString& text)
    : ShapeChange(target, pageId, text)
{
    // An empty state is stored as nullptr, for a new shape that is already on the page.
    items_.push_back({shapeId, state ? std::make_unique<Shape>(std::move(*state)) : nullptr});
}

void ShapeCommand::redo()
{
    for (Item& item : items_)
        target_.swapShape(pageId_, item.shapeId, item.state);
}

void ShapeCommand::undo()
{
    // Undo walks the items in the reverse of redo's order.
    for (auto it = items_.rbegin(); it != items_.rend(); ++it)
        target_.swapShape(pageId_, it->shapeId, it->state);
}

bool ShapeCommand::mergeWith(const QUndoCommand* other)
{
    const auto* o = static_cast<const ShapeChange*>(other); // same id(): a ShapeChange
    if (!samePage(*o))
        return false;
    const int id = o->firstShape();
    // The held oldest state already covers this change, so the other command is dropped but still
    // reported as taken in.
    if (holds(id))
        return tookIn(*o);
    const auto* c = dynamic_cast<const ShapeCommand*>(other);
    if (!c || !c->created() || !takesNew(id))
        return false;
    // takesNew allows only IDs above the last item, so items_ stays sorted, which the lower_bound
    // in holds needs.
    items_.push_back({id, nullptr});
    return tookIn(*o);
}

bool ShapeCommand::holds(int shapeId) const
{
    const auto at = std::lower_bound(items_.begin(), items_.end(), shapeId,
                                     [](const Item& item, int v) { return item.shapeId < v; });
    return at != items_.end() && at->shapeId == shapeId;
}

void CellCommand::redo()
{
    // The first redo, run by push, passes nullptr because the write is in place already; later
    // redos swap other_.
    target_.swapCells(pageId_, shapeId_, std::exchange(applied_, false) ? nullptr : &other_);
}

void CellCommand::undo()
{
    target_.swapCells(pageId_, shapeId_, &other_);
}

bool CellCommand::mergeWith(const QUndoCommand* other)
{
    const auto* o = dynamic_cast<const CellCommand*>(other);
    return o && samePage(*o) && o->shapeId_ == shapeId_ && tookIn(*o);
}

void PageCommand::redo()
{
    kind_ == Remove ? takeOut() : kind_ == Add ? putIn() : target_.swapPageName(pageId_, otherName);
}

void PageCommand::undo()
{
    kind_ == Remove ? putIn() : kind_ == Add ? takeOut() : target_.swapPageName(pageId_, otherName);
}

} // namespace model
