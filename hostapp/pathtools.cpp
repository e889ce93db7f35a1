/*
 * Turns the nodes placed with the polyline and curve tools into a model outline or a scene
 * preview, and maps a stored outline back to draggable anchors. anchorsOf walks the path's ops
 * counting points, one for Move and Line and three for Cubic (two handles, then the end point),
 * and movedAnchor shifts the points at those same indices.
 */
#include "pathtools.h"

#include "shapeitem.h"

namespace pathtools {

namespace {

model::PathPoint pt(QPointF p) { return {p.x(), p.y()}; }

} // namespace

model::Path outlineOf(const std::vector<Node>& nodes, bool closed)
{
    model::OutlineBuilder b;
    if (nodes.empty())
        return b.take();
    b.moveTo(pt(nodes[0].at));
    const auto segment = [&b](const Node& from, const Node& to) {
        // A segment is a line only when both of its handles sit on its ends; one handle off its
        // node makes it a cubic.
        if (from.out == from.at && to.in == to.at)
            b.lineTo(pt(to.at));
        else
            b.cubicTo(pt(from.out), pt(to.in), pt(to.at));
    };
    for (size_t i = 1; i < nodes.size(); ++i)
        segment(nodes[i - 1], nodes[i]);
    if (closed) {
        // A straight way back is the close itself: the first node stays one node.
        if (!(nodes.back().out == nodes.back().at && nodes.front().in == nodes.front().at))
            segment(nodes.back(), nodes.front());
        b.close();
    }
    return b.take();
}

QPainterPath previewOf(const std::vector<Node>& nodes, QPointF pointer)
{
    QPainterPath p;
    if (nodes.empty())
        return p;
    const auto scene = [](QPointF inches) { return units::pageToScene(inches); };
    p.moveTo(scene(nodes[0].at));
    for (size_t i = 1; i < nodes.size(); ++i)
        p.cubicTo(scene(nodes[i - 1].out), scene(nodes[i].in), scene(nodes[i].at));
    p.cubicTo(scene(nodes.back().out), scene(pointer), scene(pointer));
    return p;
}

std::vector<Anchor> anchorsOf(const model::Path& path)
{
    std::vector<Anchor> out;
    int i = 0;
    for (const model::Path::Op op : path.ops()) {
        switch (op) {
        case model::Path::Op::Move:
        case model::Path::Op::Line:
            out.push_back({i, -1, -1});
            i += 1;
            break;
        case model::Path::Op::Cubic:
            // Point i-1 is the anchor just before this curve; its first handle, i, moves with it.
            // After Move(0) and Cubic(1, 2, 3), anchor 0 gets out 1 and anchor 3 gets in 2.
            if (!out.empty() && out.back().point == i - 1)
                out.back().out = i;   // the curve leaves the anchor before it
            out.push_back({i + 2, i + 1, -1});
            i += 3;
            break;
        case model::Path::Op::Close:
            break;
        }
    }
    return out;
}

model::Path movedAnchor(const model::Path& path, const Anchor& anchor, QPointF d)
{
    int i = 0;
    return path.mapped([&](model::PathPoint p) {
        // Points are numbered as anchorsOf counts them; a -1 in the anchor matches no point.
        const int at = i++;
        if (at == anchor.point || at == anchor.in || at == anchor.out)
            return model::PathPoint{p.x + d.x(), p.y + d.y()};
        return p;
    });
}

} // namespace pathtools
