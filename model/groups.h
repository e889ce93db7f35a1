#pragma once
#include "page.h"
#include "shape.h"

#include <utility>

// The frames of groups. A group's frame is its own unturned box: origin at the box's
// bottom-left corner, axes along its width and height, turned by its Angle about its
// pin. Frames never scale: a member's cells are lengths in inches whatever the group's
// size, so a member's place on the page is a turn and a shift of its cells.
namespace model {

// Groups nest at most this deep (a member of a group of a group ... counts its levels).
constexpr int kMaxGroupDepth = 32;

// Maps a frame's points to its parent's (the page for a top-level shape).
struct Frame {
    double x = 0, y = 0;      // the frame's origin in the parent's frame
    double angle = 0;         // radians, counter-clockwise
    double cos = 1, sin = 0;

    std::pair<double, double> point(double px, double py) const
    {
        return {x + cos * px - sin * py, y + sin * px + cos * py};
    }
    // The inverse of point().
    std::pair<double, double> local(double px, double py) const
    {
        const double dx = px - x, dy = py - y;
        return {cos * dx + sin * dy, -sin * dx + cos * dy};
    }
    // This frame followed by `outer` (the frame of the group this one lies in).
    Frame within(const Frame& outer) const;
    static Frame turned(double x, double y, double angle);
};

// The frame a group gives its members, in the group's own parent frame.
Frame frameOf(const Shape& group);
// The frame of a shape's cells on the page: the composed frames of its groups. Stops
// at a missing group (the page between two steps of an undo), and after kMaxGroupDepth.
Frame pageFrame(const Page& page, const Shape& shape);
// How deep a shape lies: 0 on the page, 1 in a top-level group, ...
int depthOf(const Page& page, const Shape& shape);
// How many levels a shape holds: 0 for a plain shape, 1 for a group of plain shapes...
int heightOf(const Page& page, const Shape& shape);
// The shape's members, theirs and so on, depth first in stacking order (not the shape).
std::vector<int> descendantsOf(const Page& page, const Shape& shape);
// The group at the top of a shape's groups (the shape itself when it is in none).
int topGroupOf(const Page& page, int shapeId);

// A copy whose geometry cells hold their values on the page (the formulas stay): what
// the canvas and exports draw. A shape in no group comes back as it is.
Shape onPage(const Page& page, const Shape& shape);
// Writes the shape's geometry, given in some frame, as plain numbers in `frame`'s
// coordinates (from the parent's into the frame's: pass the inverse of the frame the
// shape goes into). Guards are passed over: the shape stays where it is.
void reframe(Shape& shape, const Frame& from, const Frame& to);

// Checks the groups among shapes listed bottom to top, as a file or the clipboard holds
// them, and fills in each group's members from its members' `parent`: a member must
// follow its group's run (the group, then each member with all it holds), groups nest
// at most kMaxGroupDepth deep, and IDs that groups refer to are unique. Throws
// Error(BadValue) saying what is wrong. Lists without groups pass as they are.
void linkGroups(std::vector<Shape>& shapes);
// The same for a page's shapes, `shape` coming next in stacking order onto `open` (the
// groups whose runs are open, outermost first).
void linkNext(std::vector<Shape*>& open, Shape& shape);

} // namespace model
