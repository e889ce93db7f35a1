#pragma once
#include <QRectF>
#include <vector>

// A packed R-tree over rectangles named by small integers (the canvas's item slots),
// built in one go by sort-tile-recursive packing: O(n log n) to build, a query visits
// only the nodes whose boxes meet the area. It is not updated in place: the canvas
// keeps the few rectangles changed since the last build in a side list and rebuilds
// once that list grows past a share of the page.
class CanvasIndex {
public:
    struct Entry {
        int slot;
        QRectF rect;
    };

    void build(std::vector<Entry> entries);
    void clear();
    bool isEmpty() const { return slots_.empty(); }
    int size() const { return static_cast<int>(slots_.size()); }

    // Calls visit(slot) for every entry whose rectangle meets area.
    template <class Visit>
    void query(const QRectF& area, Visit&& visit) const
    {
        if (nodes_.empty())
            return;
        const Box a{area.left(), area.top(), area.right(), area.bottom()};
        for (int i = rootFirst_; i < static_cast<int>(nodes_.size()); ++i)
            visitNode(i, a, visit);
    }

private:
    struct Box {
        double x1, y1, x2, y2;
        bool meets(const Box& o) const { return x1 <= o.x2 && o.x1 <= x2 && y1 <= o.y2 && o.y1 <= y2; }
    };
    struct Node {
        Box box;
        int first;   // first child node, or for a leaf the first of slots_/boxes_
        int count;
        bool leaf;
    };

    template <class Visit>
    void visitNode(int i, const Box& a, Visit& visit) const
    {
        const Node& n = nodes_[i];
        if (!n.box.meets(a))
            return;
        if (n.leaf) {
            for (int k = n.first; k < n.first + n.count; ++k)
                if (boxes_[k].meets(a))
                    visit(slots_[k]);
            return;
        }
        for (int k = n.first; k < n.first + n.count; ++k)
            visitNode(k, a, visit);
    }

    std::vector<int> slots_;
    std::vector<Box> boxes_;
    std::vector<Node> nodes_;   // level by level, leaves first; the root level last
    int rootFirst_ = 0;
};
