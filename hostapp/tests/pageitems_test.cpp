// The canvas's item store without a window: slots freed by removals are reused, the
// array is compacted back into shape ID order, and every query still answers in
// drawing order with items that belong to their shapes.
#include "pageitems.h"

#include "model/document.h"

#include <gtest/gtest.h>
#include <algorithm>

namespace {
void expectShows(PageItems& items, QList<int> live)
{
    std::sort(live.begin(), live.end());
    QList<int> drawn;
    for (int slot : items.itemsIn(QRectF(-1e6, -1e6, 2e6, 2e6)))
        drawn.append(items.at(slot).shapeId());
    EXPECT_EQ(drawn, live);
    EXPECT_EQ(items.count(), live.size());
    for (int id : live) {
        const ShapeItem* item = items.item(id);
        ASSERT_NE(item, nullptr) << id;
        EXPECT_EQ(item->shapeId(), id);
    }
}
} // namespace

TEST(PageItems, ReusedSlotsAndCompactionKeepDrawingOrder)
{
    model::Document doc;
    const int page = doc.activePageId();
    PageItems items;
    items.reset(doc.page(page));
    QList<int> live;
    auto add = [&](int n) {
        for (int i = 0; i < n; ++i) {
            const double x = (i % 50) * 0.1;
            const int id = doc.drawRectangle(page, x, 1, x + 0.05, 1.05);
            items.apply(id, doc.page(page).byId(id));
            live.append(id);
        }
    };
    add(3000);
    expectShows(items, live);   // the first query builds the tree over all of them
    // Every other shape of the first thousand goes; new ones take their slots, out of
    // ID order, and enough of them come to rebuild (and compact) on the next query.
    for (int i = 0; i < 1000; i += 2) {
        const int id = live[i];
        doc.deleteShape(page, id);
        EXPECT_FALSE(items.apply(id, nullptr).isNull());
    }
    live.erase(std::remove_if(live.begin(), live.end(), [&](int id) { return !items.contains(id); }), live.end());
    add(2600);
    expectShows(items, live);
    // A removal of a shape never shown changes nothing.
    EXPECT_TRUE(items.apply(999'999, nullptr).isNull());
    // The topmost at a spot is the newest shape there.
    const QRectF r = items.item(live.last())->outlineSceneRect();
    QList<int> there = items.inside(r.adjusted(-1, -1, 1, 1));
    ASSERT_FALSE(there.isEmpty());
    EXPECT_EQ(items.topmostAt(QPolygonF(r)), there.last());
    EXPECT_TRUE(std::is_sorted(there.begin(), there.end()));
}

// Restacked shapes keep their slots until the next rebuild; every query answers in
// stacking order before and after it, and picks the topmost.
TEST(PageItems, RestackedShapesAreFoundInStackingOrder)
{
    model::Document doc;
    const int page = doc.activePageId();
    PageItems items;
    QList<int> ids;
    for (int i = 0; i < 3000; ++i)
        ids.append(doc.drawRectangle(page, (i % 50) * 0.1, 1, (i % 50) * 0.1 + 0.5, 1.5));
    items.reset(doc.page(page));
    auto follow = [&](int id) { items.apply(id, doc.page(page).byId(id)); };
    QObject::connect(&doc, &model::Document::shapeChanged, [&](int, int id) { follow(id); });
    QObject::connect(&doc, &model::Document::shapeAdded, [&](int, int id) { follow(id); });
    auto expectOrder = [&](const char* stage) {
        SCOPED_TRACE(stage);
        QList<int> drawn;
        for (int slot : items.itemsIn(QRectF(-1e6, -1e6, 2e6, 2e6)))
            drawn.append(items.at(slot).shapeId());
        EXPECT_EQ(drawn, doc.stackOrder(page));
        const QRectF spot = items.item(ids[0])->outlineSceneRect().adjusted(1, 1, -1, -1);
        int topmost = 0;
        for (int id : drawn)
            if (items.item(id)->outlineSceneRect().intersects(spot))
                topmost = id;
        EXPECT_EQ(items.topmostAt(QPolygonF(spot)), topmost);
    };
    expectOrder("built");
    doc.sendToBack(page, {ids[2999], ids[100]});
    doc.bringToFront(page, {ids[0]});
    doc.bringForward(page, {ids[50], ids[1]});
    expectOrder("restacked");
    EXPECT_EQ(items.topmostAt(QPolygonF(items.item(ids[0])->outlineSceneRect().adjusted(1, 1, -1, -1))), ids[0]);
    doc.sendBackward(page, {ids[0]});
    doc.undoStack()->undo();
    for (int i = 0; i < 2000; ++i)   // enough to rebuild and compact
        doc.drawRectangle(page, (i % 50) * 0.1, 1, (i % 50) * 0.1 + 0.5, 1.5);
    expectOrder("rebuilt");
    items.reset(doc.page(page));
    expectOrder("reset");
}
