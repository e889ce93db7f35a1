#pragma once
#include "canvasindex.h"
#include "shapeitem.h"

#include <QHash>
#include <QList>
#include <QPolygonF>
#include <QSet>
#include <vector>

namespace model { class Page; }

// What the canvas shows of one page: a ShapeItem per shape in an array of slots, a
// packed R-tree over their bounds and the selection marks. No widgets: it follows the
// model shape by shape and answers "which shapes meet this area" in drawing order:
// the page's stacking order (rising rank, then ID).
//
// Slots of removed shapes are reused; the tree is rebuilt (and the array compacted
// back into drawing order) once the shapes changed since the last build pass a
// quarter of the page, so a build of n shapes rebuilds it O(log n) times. Between
// rebuilds a restacked shape keeps its slot and the shapes found are sorted by rank.
class PageItems {
public:
    // Everything again from `page`; the index is built on the first query. Returns the
    // scene area the shapes cover.
    QRectF reset(const model::Page& page);
    void clear();

    // Brings one shape up to the model's `shape`, nullptr when it is gone. Returns the
    // scene area it covered before united with the area it covers now.
    QRectF apply(int shapeId, const model::Shape* shape);
    // Marks the selection (its first shape is the primary one). Returns the scene area
    // of the shapes whose marks changed.
    QRectF setSelection(const QList<int>& selection);

    // The item of a shape; nullptr when it has none. Valid until the next change or
    // query (the array is compacted now and then).
    const ShapeItem* item(int shapeId) const;
    bool contains(int shapeId) const { return slotOf_.contains(shapeId); }
    int count() const { return static_cast<int>(slotOf_.size()); }
    const ShapeItem& at(int slot) const { return items_[slot]; }
    // Scene area all shapes cover; null when there are none.
    QRectF bounds() const;
    // Scene area the outlines of these shapes cover, with half a pen around; null when
    // none is shown.
    QRectF outlineRect(const QList<int>& shapeIds) const;

    // Slots of the items meeting a scene area, and of those among `moving` that meet it
    // once moved by `offset`, in drawing order.
    std::vector<int> itemsIn(const QRectF& sceneArea, const QList<int>& moving = {}, QPointF offset = {});
    // The topmost shape whose outline meets a scene area; 0 when none does.
    int topmostAt(const QPolygonF& sceneArea);
    // Shapes whose outline lies wholly inside a scene rectangle, in drawing order.
    QList<int> inside(const QRectF& sceneRect);

private:
    enum SlotFlag : unsigned char { kLive = 1, kIndexed = 2, kListed = 4 };

    int takeSlot(int shapeId, qint64 rank);
    bool below(int slotA, int slotB) const
    {
        return ranks_[slotA] != ranks_[slotB] ? ranks_[slotA] < ranks_[slotB]
                                              : items_[slotA].shapeId() < items_[slotB].shapeId();
    }
    void setLoose(int slot);
    void ensureIndex();

    std::vector<ShapeItem> items_;        // by slot
    std::vector<unsigned char> flags_;    // SlotFlag per slot
    std::vector<qint64> ranks_;           // the shape's stacking rank per slot
    QHash<int, int> slotOf_;              // shape ID to slot
    std::vector<int> freeSlots_;
    std::vector<int> loose_;              // slots changed since the index was built
    CanvasIndex index_;
    bool inOrder_ = true;                 // slot order is drawing order
    int lastId_ = 0;                      // shape in the last slot appended
    qint64 lastRank_ = 0;
    QSet<int> marked_;
};
