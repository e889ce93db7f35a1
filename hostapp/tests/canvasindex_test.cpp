// The canvas's packed R-tree answers exactly what a scan of every rectangle would.
#include "canvasindex.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <random>

// Builds the index from seeded random rectangles and checks 200 queries per case against a linear
// scan of every entry, so a missed or extra hit in any tree shape shows up as a mismatch.
TEST(CanvasIndex, QueriesMatchAScanOfEveryRectangle)
{
    struct Case {
        int count;
        double spread;    // rectangles lie within [0, spread)
        double maxSize;
    };
    const Case cases[] = {
        {0, 100, 1},
        {1, 100, 1},
        {16, 100, 10},     // one leaf
        {17, 100, 10},     // two leaves under a root
        {5000, 1000, 5},   // several levels of small shapes
        {3000, 1e6, 1e5},  // sizes over many orders of magnitude
    };
    // A fixed seed draws the same rectangles and queries on every run, so a failing query number
    // can be reproduced.
    std::mt19937 rng(7);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        std::uniform_real_distribution<double> at(0, c.spread), size(0, c.maxSize);
        std::vector<CanvasIndex::Entry> entries;
        for (int i = 0; i < c.count; ++i)
            entries.push_back({i * 3 + 1, QRectF(at(rng), at(rng), size(rng), size(rng))});
        CanvasIndex index;
        index.build(entries);
        EXPECT_EQ(index.size(), c.count);
        for (int q = 0; q < 200; ++q) {
            // Every tenth query is as wide as the whole spread, covering a large share of the
            // rectangles; the rest are up to twenty times the largest rectangle.
            const double w = q % 10 == 0 ? c.spread : size(rng) * 20;
            // A height of 0.7 times the width makes the query non-square, so mixing up the x and y
            // extents would change the answer.
            const QRectF area(at(rng) - w / 2, at(rng) - w / 2, w, w * 0.7);
            std::vector<int> expected, got;
            // Edges are compared inclusively, so rectangles that only touch the query count as
            // hits.
            for (const auto& e : entries)
                if (e.rect.left() <= area.right() && area.left() <= e.rect.right() && e.rect.top() <= area.bottom()
                    && area.top() <= e.rect.bottom())
                    expected.push_back(e.slot);
            index.query(area, [&](int slot) { got.push_back(slot); });
            // The tree reports slots in its own order, so only got is sorted before comparing.
            std::sort(got.begin(), got.end());
            ASSERT_EQ(got, expected) << "query " << q;
        }
    }
}

TEST(CanvasIndex, ZeroSizedRectanglesAndRebuildsAreFound)
{
    CanvasIndex index;
    index.build({{4, QRectF(10, 10, 0, 0)}, {5, QRectF(0, 5, 20, 0)}});
    std::vector<int> got;
    // A zero-width query at x = 10 from y = 5 to 10 touches the point (10,10) at its lower end and
    // crosses the flat line y = 5 at (10,5); both are found only if zero extents and edges are
    // inclusive.
    index.query(QRectF(10, 5, 0, 5), [&](int slot) { got.push_back(slot); });
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<int>{4, 5}));

    index.build({{9, QRectF(50, 50, 1, 1)}});   // a build replaces what was there
    got.clear();
    index.query(QRectF(0, 0, 100, 100), [&](int slot) { got.push_back(slot); });
    EXPECT_EQ(got, std::vector<int>{9});
    index.clear();
    EXPECT_TRUE(index.isEmpty());
    // A cleared index must not call the callback at all.
    index.query(QRectF(0, 0, 100, 100), [&](int) { ADD_FAILURE() << "cleared index answered"; });
}
