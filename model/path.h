#pragma once
#include <QString>
#include <QStringView>
#include <memory>
#include <vector>

namespace model {

struct Shape;

// The most segments (moves, lines, curves and closes together) one outline holds.
constexpr int kMaxPathSegments = 100'000;
// The longest path data text read anywhere (a file, the bus): room for the largest
// outline in shortest-number form.
constexpr qsizetype kMaxPathTextBytes = 16 * 1024 * 1024;
// A stored point's largest fraction of its box: anchors lie within 0..1, a curve's
// handles a little beyond; more is damage.
constexpr double kMaxPathFraction = 1e6;

struct PathPoint {
    double x = 0, y = 0;
    bool operator==(const PathPoint&) const = default;
};

// An outline of move, line and cubic Bézier segments, each subpath open or closed.
// A plain value: copies share one immutable list.
class Path {
public:
    enum class Op : quint8 { Move, Line, Cubic, Close };
    struct Data {
        std::vector<Op> ops;
        std::vector<PathPoint> points; // Move, Line: one; Cubic: two handles, then the end; Close: none
    };

    Path() = default;
    explicit Path(Data data) : d_(std::make_shared<const Data>(std::move(data))) {}

    bool isEmpty() const { return !d_ || d_->ops.empty(); }
    int segmentCount() const { return d_ ? int(d_->ops.size()) : 0; }
    const std::vector<Op>& ops() const { return d_ ? d_->ops : empty().ops; }
    const std::vector<PathPoint>& points() const { return d_ ? d_->points : empty().points; }
    // True when every subpath ends closed (an empty path is not).
    bool isClosed() const;

    bool operator==(const Path& other) const;

    // Every point put through `f` (an affine map keeps the curves exact).
    template <class F>
    Path mapped(F f) const
    {
        Data out{ops(), {}};
        out.points.reserve(points().size());
        for (const PathPoint& p : points())
            out.points.push_back(f(p));
        return Path(std::move(out));
    }

private:
    static const Data& empty();
    std::shared_ptr<const Data> d_;
};

// Builds a Path segment by segment; a segment without a start starts at the origin.
class OutlineBuilder {
public:
    void moveTo(PathPoint p);
    void lineTo(PathPoint p);
    void cubicTo(PathPoint c1, PathPoint c2, PathPoint p);
    void close();
    int size() const { return int(data_.ops.size()); }
    Path take() { return Path(std::move(data_)); }

private:
    void begin();
    Path::Data data_;
    bool open_ = false;  // a subpath is open for more segments
    PathPoint start_;    // of the subpath, where a close returns
};

// Reads SVG path data: M L H V C S Q T A Z in absolute and relative forms (quadratic
// curves and arcs become cubics). Numbers are as SVG writes them, whatever the locale.
// Refuses (BadPath, naming the character) bad syntax, numbers that are not finite or
// beyond `maxMagnitude`, more than kMaxPathSegments segments and text over
// kMaxPathTextBytes.
Path parsePathData(QStringView text, double maxMagnitude);
// Absolute M, L, C and Z, each number in the shortest text that reads back exactly.
QString pathDataText(const Path& path);

// The box around the drawn outline (a curve's extremes, not its handles).
struct PathBounds {
    double left = 0, bottom = 0, right = 0, top = 0;
};
PathBounds pathBounds(const Path& path); // an empty path: all zero

// Refuses (BadPath) an empty path, one over kMaxPathSegments, one not starting with a
// move, and points not finite or beyond kMaxPathFraction: checked wherever a shape's
// outline comes from outside.
void checkStoredPath(const Path& fractions);

// A path shape's outline on its page, in inches.
Path pathOnPage(const Shape& s);
// A path shape's outline in its own unturned frame, in inches from its box's
// bottom-left corner.
Path pathInBox(const Shape& s);

} // namespace model
