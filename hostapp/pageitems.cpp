/*
 * Keeps one ShapeItem per model shape in parallel slot arrays (items, flags, ranks), with a hash
 * from shape ID to slot, and answers area queries in stacking order. reset fills the arrays from a
 * whole page and apply follows single shape changes; both leave the changed slots on a loose list
 * that every query scans one by one. ensureIndex, run at the start of each itemsIn, rebuilds the
 * tree once that list grows large, first compacting the slots when they are out of order or many
 * are free. topmostAt and inside narrow itemsIn's candidates by outline, and marked_ lets
 * setSelection touch only marks that change.
 */
#include "pageitems.h"

#include "model/groups.h"
#include "model/page.h"

#include <QPainterPath>
#include <algorithm>
#include <bit>

void PageItems::clear()
{
    items_.clear();
    flags_.clear();
    ranks_.clear();
    slotOf_.clear();
    freeSlots_.clear();
    loose_.clear();
    index_.clear();
    marked_.clear();
    // An empty array is in drawing order; since takeSlot skips the order test while items_ is
    // empty, the first appended shape never clears it.
    inOrder_ = true;
    lastId_ = 0;
    lastRank_ = 0;
}

QRectF PageItems::reset(const model::Page& page)
{
    clear();
    QRectF extent;
    items_.reserve(page.count());
    flags_.reserve(page.count());
    ranks_.reserve(page.count());
    slotOf_.reserve(page.count());
    bool inOrder = true;
    for (const auto& [id, shape] : page.shapes()) {
        ShapeItem item(id);
        // A shape with a parent is set from what model::onPage makes of it on this page; a shape
        // without one is used as it is.
        item.setShape(shape->parent ? model::onPage(page, *shape) : *shape);
        extent |= item.sceneBoundingRect();
        slotOf_.insert(id, static_cast<int>(items_.size()));
        items_.push_back(std::move(item));
        flags_.push_back(kLive);
        // Order holds while ranks never fall in the page's iteration, e.g. ranks 1, 3, 3 keep it
        // and 1, 3, 2 clear it.
        inOrder = inOrder && (ranks_.empty() || ranks_.back() <= shape->rank);
        ranks_.push_back(shape->rank);
    }
    // Every slot is loose: the index is built on the first paint or pick.
    loose_.resize(items_.size());
    // Each slot is flagged kListed as it is listed, so a later setLoose does not add it a second
    // time.
    for (size_t i = 0; i < loose_.size(); ++i) {
        loose_[i] = static_cast<int>(i);
        flags_[i] |= kListed;
    }
    inOrder_ = inOrder;
    // The last slot is remembered so that takeSlot can tell whether a new shape lands on top of
    // it.
    lastId_ = items_.empty() ? 0 : items_.back().shapeId();
    lastRank_ = ranks_.empty() ? 0 : ranks_.back();
    return extent;
}

const ShapeItem* PageItems::item(int shapeId) const
{
    const auto it = slotOf_.constFind(shapeId);
    // The pointer is into items_, which ensureIndex replaces when it compacts.
    return it == slotOf_.cend() ? nullptr : &items_[*it];
}

int PageItems::takeSlot(int shapeId, qint64 rank)
{
    // A reused slot sits wherever the removed shape was, not after the last slot, so slot order
    // can no longer be taken as drawing order.
    if (!freeSlots_.empty()) {
        const int slot = freeSlots_.back();
        freeSlots_.pop_back();
        inOrder_ = false;
        return slot;
    }
    // Appending keeps order only when the new shape stacks above the last one appended: with the
    // last at rank 5 and ID 9, rank 5 and ID 10 keep it, while rank 5 and ID 8 or rank 4 clear it.
    if (!items_.empty() && (rank < lastRank_ || (rank == lastRank_ && shapeId <= lastId_)))
        inOrder_ = false;
    lastId_ = shapeId;
    lastRank_ = rank;
    items_.emplace_back();
    flags_.push_back(0);
    ranks_.push_back(rank);
    return static_cast<int>(items_.size()) - 1;
}

void PageItems::setLoose(int slot)
{
    // The tree's entry for this slot now holds stale bounds, so queries skip it and test the slot
    // from the loose list instead.
    flags_[slot] &= ~kIndexed;
    if (!(flags_[slot] & kListed)) {
        flags_[slot] |= kListed;
        loose_.push_back(slot);
    }
}

QRectF PageItems::apply(int shapeId, const model::Shape* shape)
{
    const auto found = slotOf_.constFind(shapeId);
    // A removed shape's slot stays in the tree and perhaps in loose_; clearing kLive makes every
    // query skip it. kListed is left set, so if the slot is reused while still listed, setLoose
    // does not list it again.
    if (!shape) {
        if (found == slotOf_.cend())
            return {};
        const int slot = *found;
        const QRectF was = items_[slot].sceneBoundingRect();
        marked_.remove(shapeId);
        slotOf_.erase(found);
        items_[slot] = ShapeItem();
        flags_[slot] &= ~(kLive | kIndexed);
        freeSlots_.push_back(slot);
        return was;
    }
    int slot;
    QRectF changed;
    if (found == slotOf_.cend()) {
        slot = takeSlot(shapeId, shape->rank);
        slotOf_.insert(shapeId, slot);
        items_[slot] = ShapeItem(shapeId);
        flags_[slot] |= kLive;
    } else {
        slot = *found;
        changed = items_[slot].sceneBoundingRect();
        if (ranks_[slot] != shape->rank)
            inOrder_ = false; // restacked: sorted by rank until the next rebuild
    }
    ranks_[slot] = shape->rank;
    ShapeItem& item = items_[slot];
    // The mark is read before setShape and put back afterwards, so a selected shape keeps its mark
    // whatever setShape does.
    const ShapeItem::Mark mark = item.mark();
    item.setShape(*shape);
    item.setMark(mark);
    setLoose(slot);
    // For a new shape `changed` is null, so this is just the new bounds.
    return changed | item.sceneBoundingRect();
}

QRectF PageItems::setSelection(const QList<int>& selection)
{
    QSet<int> now(selection.begin(), selection.end());
    QRectF changed;
    auto mark = [&](int id, ShapeItem::Mark m) {
        const auto it = slotOf_.constFind(id);
        if (it == slotOf_.cend())
            return;
        ShapeItem& item = items_[*it];
        if (item.mark() != m) {
            item.setMark(m);
            changed |= item.sceneBoundingRect();
        }
    };
    // Only shapes marked last time and now left out are cleared, and only marks that really change
    // add to the area to repaint.
    for (int id : std::as_const(marked_))
        if (!now.contains(id))
            mark(id, ShapeItem::Mark::None);
    // The first ID is Primary: selection [7, 3] marks 7 Primary and 3 Selected. IDs without an
    // item are skipped but still kept in marked_.
    for (qsizetype i = 0; i < selection.size(); ++i)
        mark(selection[i], i == 0 ? ShapeItem::Mark::Primary : ShapeItem::Mark::Selected);
    marked_ = std::move(now);
    return changed;
}

QRectF PageItems::bounds() const
{
    QRectF r;
    for (size_t i = 0; i < items_.size(); ++i)
        if (flags_[i] & kLive)
            r |= items_[i].sceneBoundingRect();
    return r;
}

QRectF PageItems::outlineRect(const QList<int>& shapeIds) const
{
    QRectF r;
    for (int id : shapeIds)
        if (const ShapeItem* it = item(id)) {
            // The outline and half a pen around it.
            const double m = it->penWidth() / 2;
            r |= it->outlineSceneRect().adjusted(-m, -m, m, m);
        }
    return r;
}

void PageItems::ensureIndex()
{
    // The loose list is scanned on every query; past a quarter of the page the tree is
    // rebuilt, so a build of n shapes rebuilds it O(log n) times.
    const size_t live = slotOf_.size();
    // With 20000 live shapes the tree is rebuilt past 5000 loose slots; below 8192 live shapes the
    // floor of 2048 applies.
    if (loose_.size() <= std::max<size_t>(2048, live / 4))
        return;
    // Compaction runs when slots are out of drawing order or more than a quarter of the live count
    // is free.
    if (!inOrder_ || freeSlots_.size() > live / 4) {
        // Put the slots back in drawing order and drop the dead ones.
        std::vector<int> order;
        order.reserve(live);
        for (size_t i = 0; i < items_.size(); ++i)
            if (flags_[i] & kLive)
                order.push_back(static_cast<int>(i));
        // Without a restack or reuse, rising slot order is already drawing order and no sort is
        // needed.
        if (!inOrder_)
            std::sort(order.begin(), order.end(), [this](int a, int b) { return below(a, b); });
        std::vector<ShapeItem> items;
        std::vector<qint64> ranks;
        items.reserve(order.size());
        ranks.reserve(order.size());
        for (int slot : order) {
            items.push_back(std::move(items_[slot]));
            ranks.push_back(ranks_[slot]);
        }
        items_ = std::move(items);
        ranks_ = std::move(ranks);
        flags_.assign(items_.size(), kLive);
        // Slots have moved, so the ID map is rebuilt and pointers from item() no longer hold.
        slotOf_.clear();
        slotOf_.reserve(items_.size());
        for (size_t i = 0; i < items_.size(); ++i)
            slotOf_.insert(items_[i].shapeId(), static_cast<int>(i));
        freeSlots_.clear();
        inOrder_ = true;
        lastId_ = items_.empty() ? 0 : items_.back().shapeId();
        lastRank_ = ranks_.empty() ? 0 : ranks_.back();
    }
    std::vector<CanvasIndex::Entry> entries;
    entries.reserve(live);
    for (size_t i = 0; i < items_.size(); ++i) {
        flags_[i] &= ~kListed;
        if (flags_[i] & kLive) {
            flags_[i] |= kIndexed;
            entries.push_back({static_cast<int>(i), items_[i].sceneBoundingRect()});
        } else {
            flags_[i] &= ~kIndexed;
        }
    }
    // Assigning an empty vector also lets go of the list's storage.
    loose_ = {};
    index_.build(std::move(entries));
}

std::vector<int> PageItems::itemsIn(const QRectF& sceneArea, const QList<int>& moving, QPointF offset)
{
    ensureIndex();
    // A bit per slot, read back in slot order: while slots follow the stacking order
    // (the usual case: new shapes go on top) that is drawing order without a sort.
    std::vector<quint64> bits((items_.size() + 63) / 64);
    // One bit per slot merges the tree, the loose list and `moving`, so a slot found by more than
    // one of them appears once.
    auto take = [&](int slot) { bits[size_t(slot) >> 6] |= quint64(1) << (slot & 63); };
    index_.query(sceneArea, [&](int slot) {
        // Dead slots and slots changed since the build are skipped here; the loose pass finds the
        // live ones among them.
        if ((flags_[slot] & (kLive | kIndexed)) == (kLive | kIndexed))
            take(slot);
    });
    for (int slot : loose_)
        if ((flags_[slot] & kLive) && items_[slot].sceneBoundingRect().intersects(sceneArea))
            take(slot);
    for (int id : moving) {
        const auto it = slotOf_.constFind(id);
        if (it != slotOf_.cend() && items_[*it].sceneBoundingRect().translated(offset).intersects(sceneArea))
            take(*it);
    }
    std::vector<int> result;
    for (size_t w = 0; w < bits.size(); ++w)
        for (quint64 b = bits[w]; b; b &= b - 1)
            result.push_back(static_cast<int>(w * 64 + std::countr_zero(b)));
    if (!inOrder_)
        std::sort(result.begin(), result.end(), [this](int a, int b) { return below(a, b); });
    return result;
}

int PageItems::topmostAt(const QPolygonF& sceneArea)
{
    QPainterPath areaPath;
    areaPath.addPolygon(sceneArea);
    areaPath.closeSubpath();
    // Candidates are picked by bounding box and then tested against the exact area, topmost first.
    const std::vector<int> candidates = itemsIn(sceneArea.boundingRect());
    // Topmost first.
    for (auto it = candidates.rbegin(); it != candidates.rend(); ++it) {
        const ShapeItem& item = items_[*it];
        bool invertible = false;
        // The area is taken into the item's own coordinates; an item whose transform cannot be
        // inverted is passed over.
        const QTransform toItem = item.sceneTransform().inverted(&invertible);
        if (invertible && item.shape().intersects(toItem.map(areaPath)))
            return item.shapeId();
    }
    return 0;
}

QList<int> PageItems::inside(const QRectF& sceneRect)
{
    QList<int> hits;
    // The outline's rectangle, pen not included, must lie wholly inside.
    for (int slot : itemsIn(sceneRect))
        if (sceneRect.contains(items_[slot].outlineSceneRect()))
            hits.append(items_[slot].shapeId());
    return hits;
}
