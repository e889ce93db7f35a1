#pragma once
#include "model/path.h"

#include <QPainterPath>
#include <QPointF>
#include <vector>

// The arithmetic of the polyline and curve tools and of node editing: outlines from the
// nodes placed so far, and a path's nodes with the handles that move with them.
namespace pathtools {

// A node placed with the polyline or curve tool, page inches: where it is and its two
// curve handles (both on the node for a corner).
struct Node {
    QPointF at, in, out;
};

// The outline through the nodes (closed: back to the first, by the close alone when that
// way is straight), straight where a segment's handles sit on its ends.
model::Path outlineOf(const std::vector<Node>& nodes, bool closed);
// The same in scene units for the tool's preview, with a rubber line on to `pointer`.
QPainterPath previewOf(const std::vector<Node>& nodes, QPointF pointer);

// A node of a stored outline: the index of its point and of the handles that move with
// it (the curve's handle before it and the next curve's after it; -1 for none).
struct Anchor {
    int point = -1;
    int in = -1, out = -1;
};
std::vector<Anchor> anchorsOf(const model::Path& path);
// The outline with the anchor and its handles moved by `d`.
model::Path movedAnchor(const model::Path& path, const Anchor& anchor, QPointF d);

// Nodes are shown and dragged only on outlines of at most this many.
constexpr int kMaxEditableNodes = 5000;

} // namespace pathtools
