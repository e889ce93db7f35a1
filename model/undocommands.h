#pragma once
#include "page.h"
#include "shape.h"

#include <QString>
#include <QUndoCommand>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace model {

// What undo commands change in a drawing, and all they see of it.
class UndoTarget {
public:
    // Puts `state` (nullptr: no shape) in place of the shape and the shape's state into `state`.
    virtual void swapShape(int pageId, int shapeId, std::unique_ptr<Shape>& state) = 0;
    // Swaps the shape's cells with `cells` (nullptr: the new cells are in place already)
    // and tells that the shape changed.
    virtual void swapCells(int pageId, int shapeId, Shape::Cells* cells) = 0;
    // Takes the page out of the drawing; `index` is where it was.
    virtual std::unique_ptr<Page> takePage(int pageId, int& index) = 0;
    virtual void putPage(int index, std::unique_ptr<Page> page) = 0;
    virtual void swapPageName(int pageId, QString& name) = 0;
    // Swaps each listed shape's stacking rank with the one held.
    virtual void swapRanks(int pageId, std::vector<std::pair<int, qint64>>& ranks) = 0;

protected:
    ~UndoTarget() = default;
};

class ShapeCommand;

// A change of shapes on one page. Inside an undo scope, successive changes fold into
// one command: a construction's copies cost no extra undo memory. Outside a scope
// every change stays its own undo step.
class ShapeChange : public QUndoCommand {
public:
    static constexpr int kMergeId = 0x5348;
    ShapeChange(UndoTarget& target, int pageId, const QString& text)
        : QUndoCommand(text), target_(target), pageId_(pageId) {}
    int id() const override { return mergeable_ ? kMergeId : -1; }
    virtual int firstShape() const = 0;
    int pageId() const { return pageId_; }
    // Told without a dynamic_cast: a construction pushes one change per copy.
    virtual ShapeCommand* asShapeCommand() { return nullptr; }

    // Set by whoever pushes the command, before the push: whether it may fold into the
    // command before it, and where to note the command that takes it in (nullptr: nowhere).
    void setMergeable(bool yes) { mergeable_ = yes; }
    void reportTakerTo(ShapeChange** taker) { taker_ = taker; }

protected:
    bool samePage(const ShapeChange& o) const { return &o.target_ == &target_ && o.pageId_ == pageId_; }
    // For mergeWith: this command took `other` in.
    bool tookIn(const ShapeChange& other)
    {
        if (other.taker_)
            *other.taker_ = this;
        return true;
    }

    UndoTarget& target_;
    int pageId_;

private:
    bool mergeable_ = false;
    ShapeChange** taker_ = nullptr;
};

// Whole shapes: each item holds only the state not currently shown (nullptr: no
// shape) and swaps it in on undo and redo, so neither a new shape nor its removal
// costs a copy here.
class ShapeCommand : public ShapeChange {
public:
    ShapeCommand(UndoTarget& target, int pageId, int shapeId, std::optional<Shape> state, const QString& text);
    void redo() override;
    void undo() override;
    int firstShape() const override { return items_.front().shapeId; }
    ShapeCommand* asShapeCommand() override { return this; }

    // A later change of a shape held here is covered by the state held (the oldest);
    // a new shape joins, as one more to take away on undo. Item IDs only grow: a new
    // shape's ID is above every other.
    bool mergeWith(const QUndoCommand* other) override;
    // A later change of this shape needs no record of its own here.
    bool holds(int shapeId) const;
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
    CellCommand(UndoTarget& target, int pageId, int shapeId, Shape::Cells other, const QString& text)
        : ShapeChange(target, pageId, text), shapeId_(shapeId), other_(std::move(other)) {}
    void redo() override;
    void undo() override;
    int firstShape() const override { return shapeId_; }
    // Only cell writes fold into a cell write: it restores nothing else.
    bool mergeWith(const QUndoCommand* other) override;

private:
    int shapeId_;
    Shape::Cells other_;
    bool applied_ = true;
};

// A change of stacking order: only the shapes whose rank changes, each with the rank
// not currently shown.
class StackCommand : public QUndoCommand {
public:
    StackCommand(UndoTarget& target, int pageId, std::vector<std::pair<int, qint64>> ranks, const QString& text)
        : QUndoCommand(text), target_(target), pageId_(pageId), ranks_(std::move(ranks)) {}
    void redo() override { target_.swapRanks(pageId_, ranks_); }
    void undo() override { target_.swapRanks(pageId_, ranks_); }

private:
    UndoTarget& target_;
    int pageId_;
    std::vector<std::pair<int, qint64>> ranks_;
};

// Adding, removing or renaming a page. An added or removed page is held here while
// it is out of the document.
class PageCommand : public QUndoCommand {
public:
    enum Kind { Add, Remove, Rename };
    PageCommand(UndoTarget& target, Kind kind, int pageId, const QString& text)
        : QUndoCommand(text), target_(target), kind_(kind), pageId_(pageId) {}
    std::unique_ptr<Page> held;
    int index = 0;
    QString otherName;

    void redo() override;
    void undo() override;

private:
    void takeOut() { held = target_.takePage(pageId_, index); }
    void putIn() { target_.putPage(index, std::move(held)); }
    UndoTarget& target_;
    Kind kind_;
    int pageId_;
};

} // namespace model
