#include "canvasindex.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr int kFanout = 16;

// Orders items into tiles: vertical strips by centre x, each strip by centre y, so
// that runs of kFanout consecutive items lie close together.
template <class T, class CentreX, class CentreY>
void tileSort(std::vector<T>& items, CentreX cx, CentreY cy)
{
    const size_t n = items.size();
    const size_t groups = (n + kFanout - 1) / kFanout;
    const size_t strips = static_cast<size_t>(std::ceil(std::sqrt(double(groups))));
    const size_t perStrip = std::max<size_t>(1, (groups + strips - 1) / strips) * kFanout;
    std::sort(items.begin(), items.end(), [&](const T& a, const T& b) { return cx(a) < cx(b); });
    for (size_t s = 0; s < n; s += perStrip) {
        const auto end = items.begin() + std::min(n, s + perStrip);
        std::sort(items.begin() + s, end, [&](const T& a, const T& b) { return cy(a) < cy(b); });
    }
}
} // namespace

void CanvasIndex::clear()
{
    slots_.clear();
    boxes_.clear();
    nodes_.clear();
    rootFirst_ = 0;
}

void CanvasIndex::build(std::vector<Entry> entries)
{
    clear();
    if (entries.empty())
        return;
    tileSort(entries, [](const Entry& e) { return e.rect.center().x(); },
             [](const Entry& e) { return e.rect.center().y(); });
    slots_.reserve(entries.size());
    boxes_.reserve(entries.size());
    for (const Entry& e : entries) {
        slots_.push_back(e.slot);
        boxes_.push_back({e.rect.left(), e.rect.top(), e.rect.right(), e.rect.bottom()});
    }
    entries = {};

    auto bound = [](const Box* b, int count) {
        Box u = b[0];
        for (int k = 1; k < count; ++k) {
            u.x1 = std::min(u.x1, b[k].x1);
            u.y1 = std::min(u.y1, b[k].y1);
            u.x2 = std::max(u.x2, b[k].x2);
            u.y2 = std::max(u.y2, b[k].y2);
        }
        return u;
    };

    // Leaves over consecutive runs of the tiled entries.
    std::vector<Node> level;
    const int n = static_cast<int>(slots_.size());
    for (int i = 0; i < n; i += kFanout) {
        const int count = std::min(kFanout, n - i);
        level.push_back({bound(&boxes_[i], count), i, count, true});
    }
    // Each level above tiles the one below and groups runs of it; the finished level
    // goes into nodes_, so children's indices are known when the parents are made.
    while (true) {
        if (level.size() > size_t(kFanout))
            tileSort(level, [](const Node& a) { return (a.box.x1 + a.box.x2) / 2; },
                     [](const Node& a) { return (a.box.y1 + a.box.y2) / 2; });
        const int base = static_cast<int>(nodes_.size());
        nodes_.insert(nodes_.end(), level.begin(), level.end());
        if (level.size() <= size_t(kFanout)) {
            rootFirst_ = base;
            break;
        }
        std::vector<Node> parents;
        const int m = static_cast<int>(level.size());
        std::vector<Box> boxes(m);
        for (int i = 0; i < m; ++i)
            boxes[i] = level[i].box;
        for (int i = 0; i < m; i += kFanout) {
            const int count = std::min(kFanout, m - i);
            parents.push_back({bound(&boxes[i], count), base + i, count, false});
        }
        level = std::move(parents);
    }
}
