/*
 * Places grouped shapes on the page and rebuilds group membership from stacking order. A member's
 * cells live in its group's frame. frameOf builds that frame from the group's cells, and pageFrame
 * composes frames up the parent chain with Frame::within. onPage and reframe use these frames to
 * move geometry between frames. The walks read links through Page::byId, skip IDs the page lacks
 * and stop near kMaxGroupDepth, so looping links end. linkGroups feeds shapes in order to
 * linkNext, which keeps a stack of the groups whose runs are still open.
 */
#include "groups.h"

#include "cellengine.h"
#include "error.h"

#include <QSet>
#include <algorithm>

#include <cmath>

namespace model {

Frame Frame::turned(double x, double y, double angle)
{
    // Cos and sin are computed once here, so point() and local() need no trigonometry per call.
    return {x, y, angle, std::cos(angle), std::sin(angle)};
}

Frame Frame::within(const Frame& outer) const
{
    // The inner origin is carried into the outer frame's parent, and the turns add. Example:
    // origin (1, 0) at angle 0, inside an outer frame at (2, 3) turned by pi/2, gives origin (2,
    // 4) at angle pi/2.
    const auto [ox, oy] = outer.point(x, y);
    return turned(ox, oy, angle + outer.angle);
}

Frame frameOf(const Shape& g)
{
    // Example: pin (5, 5), loc pin (1, 2), angle 0 gives origin (4, 3).
    const double angle = g.value(CellId::Angle);
    const double c = std::cos(angle), s = std::sin(angle);
    const double lx = g.value(CellId::LocPinX), ly = g.value(CellId::LocPinY);
    // The box's corner (0, 0) sits at -LocPin from the pin, turned with the group.
    return {g.value(CellId::PinX) - (c * lx - s * ly), g.value(CellId::PinY) - (s * lx + c * ly), angle, c, s};
}

Frame pageFrame(const Page& page, const Shape& shape)
{
    // Starts as the identity frame. Each step wraps it in the next group up, so the result maps
    // the shape's own cells to the page.
    Frame f;
    const Shape* at = &shape;
    // The level cap also ends the walk when parent links loop.
    for (int level = 0; at->parent && level < kMaxGroupDepth; ++level) {
        const Shape* group = page.byId(at->parent);
        if (!group)
            break;
        f = f.within(frameOf(*group));
        at = group;
    }
    return f;
}

int depthOf(const Page& page, const Shape& shape)
{
    int depth = 0;
    // A missing parent ends the walk before depth is raised, so only found parents count. The
    // bound lets depth reach kMaxGroupDepth + 1, so an over-deep or looping chain reads as deeper
    // than the limit.
    for (const Shape* at = &shape; at->parent && depth <= kMaxGroupDepth; ++depth) {
        at = page.byId(at->parent);
        if (!at)
            break;
    }
    return depth;
}

int heightOf(const Page& page, const Shape& shape)
{
    // Iterative, level by level: a hostile drawing must not run the stack out.
    int height = 0;
    // Each pass gathers the found members of the current level, and height counts the passes that
    // found any.
    std::vector<const Shape*> level{&shape};
    while (height <= kMaxGroupDepth) {
        std::vector<const Shape*> next;
        for (const Shape* s : level)
            for (const int id : s->members)
                if (const Shape* m = page.byId(id))
                    next.push_back(m);
        if (next.empty())
            break;
        ++height;
        level = std::move(next);
    }
    return height;
}

std::vector<int> descendantsOf(const Page& page, const Shape& shape)
{
    std::vector<int> out;
    struct Open {
        const Shape* group;
        size_t next;
    };
    std::vector<Open> stack{{&shape, 0}};
    while (!stack.empty()) {
        Open& top = stack.back();
        if (top.next >= top.group->members.size()) {
            stack.pop_back();
            continue;
        }
        const Shape* m = page.byId(top.group->members[top.next++]);
        if (!m)
            continue;
        out.push_back(m->id);
        // A member below this depth is still listed, but its own members are not walked.
        if (!m->members.empty() && stack.size() <= size_t(kMaxGroupDepth))
            stack.push_back({m, 0});
    }
    return out;
}

int topGroupOf(const Page& page, int shapeId)
{
    const Shape* s = page.byId(shapeId);
    for (int level = 0; s && s->parent && level < kMaxGroupDepth; ++level) {
        const Shape* up = page.byId(s->parent);
        if (!up)
            break;
        s = up;
    }
    // An unknown shapeId comes back unchanged.
    return s ? s->id : shapeId;
}

namespace {
void placePoint(Shape& s, CellId x, CellId y, const Frame& f)
{
    const auto [px, py] = f.point(s.value(x), s.value(y));
    s.setValue(x, px);
    s.setValue(y, py);
}
} // namespace

Shape onPage(const Page& page, const Shape& shape)
{
    if (!shape.parent)
        return shape;
    // Only the pin, the angle and the 1-D end points change. Width, height and loc pin stay, as
    // frames never scale.
    const Frame f = pageFrame(page, shape);
    Shape s = shape;
    placePoint(s, CellId::PinX, CellId::PinY, f);
    s.setValue(CellId::Angle, s.value(CellId::Angle) + f.angle);
    if (s.oneD) {
        placePoint(s, CellId::BeginX, CellId::BeginY, f);
        placePoint(s, CellId::EndX, CellId::EndY, f);
    }
    return s;
}

void reframe(Shape& s, const Frame& from, const Frame& to)
{
    // Each point leaves `from` through point() and enters `to` through local(), by way of their
    // common parent.
    const auto move = [&](CellId x, CellId y) {
        const auto [ox, oy] = from.point(s.value(x), s.value(y));
        const auto [nx, ny] = to.local(ox, oy);
        putValue(s, x, nx, true);
        putValue(s, y, ny, true);
    };
    if (s.oneD) {
        move(CellId::BeginX, CellId::BeginY);
        move(CellId::EndX, CellId::EndY);
        return; // the pin and angle follow the ends
    }
    move(CellId::PinX, CellId::PinY);
    // Example: leaving a frame at 0.5 rad for one at 0.2 rad adds 0.3 rad.
    if (from.angle != to.angle)
        putValue(s, CellId::Angle, s.value(CellId::Angle) + from.angle - to.angle, true);
}

void linkNext(std::vector<Shape*>& open, Shape& s)
{
    s.members.clear();
    if (!s.parent) {
        open.clear();
    } else {
        // Runs nested inside the parent's run are closed. An empty stack means the parent is not
        // an open group earlier in the list.
        while (!open.empty() && open.back()->id != s.parent)
            open.pop_back();
        if (open.empty())
            throw Error(err::BadValue, Messages::tr("shape %1 is in group %2, but does not follow that group's "
                                                    "shapes").arg(s.id).arg(s.parent));
        open.back()->members.push_back(s.id);
    }
    if (s.isGroup()) {
        // The check comes before the push, so the stack never exceeds kMaxGroupDepth.
        if (open.size() >= size_t(kMaxGroupDepth))
            throw Error(err::GroupDepth, Messages::tr("groups nest at most %1 deep").arg(kMaxGroupDepth));
        open.push_back(&s);
    }
}

void linkGroups(std::vector<Shape>& shapes)
{
    if (std::none_of(shapes.begin(), shapes.end(), [](const Shape& s) { return s.parent || s.isGroup(); })) {
        for (Shape& s : shapes)
            s.members.clear();
        return;
    }
    // linkNext matches a parent by the ID of an open group, so IDs must be unique first.
    QSet<int> ids;
    for (const Shape& s : shapes) {
        if (ids.contains(s.id))
            throw Error(err::BadValue, Messages::tr("two shapes have the ID %1").arg(s.id));
        ids.insert(s.id);
    }
    // `open` points into `shapes`, which keeps its size during the loop.
    std::vector<Shape*> open;
    for (Shape& s : shapes)
        linkNext(open, s);
}

} // namespace model
