// SVG reader: any bytes are either refused with the file error or read into a tree
// whose every number is finite and inside the bounds, every path starts with a move,
// and whose size stays within the limits it was given.
#include "model/error.h"
#include "model/svgreader.h"

#include <QCoreApplication>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace model;

namespace {

[[noreturn]] void fault(const char* what)
{
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

// Small limits keep each input quick; the checks are the same at any size.
SvgLimits limits()
{
    // maxDepth, maxTextLength and maxCoordinate keep SvgLimits' defaults; check() calls limits()
    // again for maxDepth and maxTextLength, which match the reader's values only because limits()
    // always builds the same object.
    SvgLimits l;
    l.maxElements = 5000;
    l.maxSegments = 50'000;
    l.maxWork = 2 * 1024 * 1024;
    return l;
}

// NaN and infinities fail as well as magnitudes above the bound, so within(-3, 2) is false while
// within(2, 2) is true.
bool within(double v, double bound) { return std::isfinite(v) && std::fabs(v) <= bound; }

void checkPoint(QPointF p, double bound)
{
    if (!within(p.x(), bound) || !within(p.y(), bound)) fault("a coordinate out of bounds");
}

void checkStyle(const SvgStyle& s, double bound)
{
    // Opacities must lie in the closed range 0..1; isfinite comes first so that NaN, which fails
    // every comparison, is also refused.
    const auto unit = [](double v) { return std::isfinite(v) && v >= 0 && v <= 1; };
    if (!unit(s.fillOpacity) || !unit(s.strokeOpacity)) fault("an opacity outside 0..1");
    if (!within(s.strokeWidth, bound) || s.strokeWidth < 0) fault("a bad stroke width");
    if (!within(s.fontSize, bound) || s.fontSize < 0) fault("a bad font size");
    // Dash lengths are checked as on/off pairs, so an odd count faults before the lengths
    // themselves are looked at.
    if (s.dashes.size() % 2) fault("an odd dash array");
    for (double d : s.dashes)
        if (!within(d, bound) || d < 0) fault("a bad dash");
}

// Walks the tree depth first, adding every node and every path segment to the caller's totals, so
// the element and segment limits are checked once over the whole tree after the walk.
void check(const SvgNode& n, double bound, int depth, qint64& nodes, qint64& segments)
{
    // Depth counts from 1 at the root, so only nodes deeper than maxDepth + 1 fault.
    if (depth > limits().maxDepth + 1) fault("nodes nested beyond the depth limit");
    ++nodes;
    checkStyle(n.style, bound);
    switch (n.type) {
    case SvgNode::Group:
        for (const SvgNode& c : n.children) check(c, bound, depth + 1, nodes, segments);
        break;
    case SvgNode::Path:
        // An empty path faults here as well, since it has no first segment that could be a move.
        if (n.segments.empty() || n.segments.front().type != SvgSegment::MoveTo) fault("a path not starting with a move");
        segments += qint64(n.segments.size());
        for (const SvgSegment& s : n.segments)
            for (const QPointF& p : s.p) checkPoint(p, bound);
        if (n.box) {
            checkPoint(n.box->centre, bound);
            // Written as !(width > 0) so that a NaN width or height faults along with zero and
            // negative ones.
            if (!(n.box->width > 0) || !(n.box->height > 0) || !std::isfinite(n.box->angle)) fault("a bad box");
        }
        if (n.line) {
            checkPoint(n.line->p1(), bound);
            checkPoint(n.line->p2(), bound);
        }
        break;
    case SvgNode::Text:
        // Text nodes must carry at least one character and no more than the reader's length limit.
        if (n.text.isEmpty() || n.text.size() > limits().maxTextLength) fault("a bad text");
        checkPoint(n.position, bound);
        if (!std::isfinite(n.angle)) fault("a bad text angle");
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    const SvgLimits l = limits();
    SvgReadResult r;
    try {
        r = readSvg(input, l);
    } catch (const Error& e) {
        if (e.name() != err::File) fault("refused with another error");
        if (e.message().isEmpty()) fault("refused without a message");
        return 0;
    }
    // The negated comparisons refuse NaN sizes as well as zero and negative ones, and within()
    // refuses infinite ones.
    if (!(r.size.width() > 0) || !(r.size.height() > 0) || !within(r.size.width(), 1e300) ||
        !within(r.size.height(), 1e300))
        fault("a bad drawing size");
    if (r.root.type != SvgNode::Group) fault("the root is not a group");
    qint64 nodes = 0, segments = 0;
    // The root is passed depth 1, matching the count check() uses for the depth limit.
    check(r.root, l.maxCoordinate, 1, nodes, segments);
    if (nodes > l.maxElements) fault("more nodes than the element limit");
    if (segments > l.maxSegments) fault("more segments than the limit");
    for (int n : r.skipped)
        if (n < 0) fault("a negative count");
    // The totals and the summary must agree both ways: no skipped elements means an empty summary,
    // and any skipped element means a non-empty one.
    if ((r.skippedTotal() == 0) != r.skippedSummary().isEmpty()) fault("a summary that disagrees with the counts");
    // Path data alone, from the same bytes.
    try {
        // The same bytes go through the path-data parser alone, read as Latin-1 so each byte
        // becomes one character; an empty result passes, but a non-empty one must begin with a
        // move.
        const auto segs = parseSvgPathData(QString::fromLatin1(input), l);
        if (!segs.empty() && segs.front().type != SvgSegment::MoveTo) fault("path data not starting with a move");
        for (const SvgSegment& s : segs)
            for (const QPointF& p : s.p) checkPoint(p, l.maxCoordinate);
    } catch (const Error& e) {
        // Refusing the path data is allowed, but only with the file error.
        if (e.name() != err::File) fault("path data refused with another error");
    }
    return 0;
}
