/*
 * Turns a parsed SVG tree into shapes and puts them on a page. Builder walks the tree depth-first
 * and appends shapes to one vector, with ids 1, 2, ... in the order they are made; a group is
 * added before its members, then sized to the union of their page boxes, and its members are moved
 * into its frame. Lines, rectangles and ellipses get their own geometry, other paths become path
 * shapes stored as fractions of their box, and texts become "Text Only" boxes placed from their
 * baseline and anchor. Paths the drawing cannot hold are counted rather than made. importSvg hands
 * the shapes to the document and adds that count to the reader's skipped summary.
 */
#include "svgimport.h"

#include "cellengine.h"
#include "gestures.h"
#include "groups.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cmath>

namespace model {

namespace svgimport_detail {

int rgbOf(const QColor& c)
{
    // Packs the colour as 0xRRGGBB with alpha dropped: red 255, green 128, blue 0 gives 0xFF8000.
    return (c.red() << 16) | (c.green() << 8) | c.blue();
}

LinePattern patternOf(const QList<double>& dashes, double weight)
{
    if (dashes.isEmpty())
        return LinePattern::Solid;
    // A hairline's dashes are measured in device pixels; a pixel is about 1/96 in.
    const double unit = weight > 0 ? weight : 1.0 / 96;
    int longDashes = 0, dots = 0;
    // Only the even entries, the dashes, are counted; the odd ones are gaps. Example at weight 2
    // with dashes 4,2,10,2: 4/2 = 2 is under kShortDash, so it is a dot; 10/2 = 5 is a long dash;
    // one dot plus a dash gives DashDot.
    for (qsizetype i = 0; i < dashes.size(); i += 2)
        (dashes[i] / unit < kShortDash ? dots : longDashes) += 1;
    if (longDashes == 0)
        return LinePattern::Dot;
    if (dots == 0)
        return LinePattern::Dash;
    return dots == 1 ? LinePattern::DashDot : LinePattern::DashDotDot;
}

TextDescent& textDescent()
{
    // Empty until setTextDescent is called; text() then falls back to kTextDescent.
    static TextDescent descent;
    return descent;
}

// The first family of a CSS font-family list, unquoted.
QString familyOf(const QString& list)
{
    // Example: `"My Font", serif` gives `My Font`; the result is capped at kMaxFontFamily units.
    QString f = list.section(QLatin1Char(','), 0, 0).trimmed();
    if (f.size() >= 2 && (f.front() == QLatin1Char('"') || f.front() == QLatin1Char('\'')) && f.back() == f.front())
        f = f.mid(1, f.size() - 2);
    return f.left(kMaxFontFamily);
}

// Appends to the caller's vector. A shape's id is its position in that vector plus one, and
// members find their group through that id in `parent`.
class Builder {
public:
    Builder(const Syntax& syntax, std::vector<Shape>& out) : syntax_(syntax), out_(out) {}
    // Paths left out because they have too many segments or fail checkStoredPath.
    int tooComplex = 0;

    // Adds the shapes of the node's children; returns how many were made at this level.
    void children(const SvgNode& group, int parent, int level)
    {
        // The root is walked at level -1, so top-level groups are made at level 0 and their
        // members sit at level 1.
        for (const SvgNode& n : group.children)
            node(n, parent, level);
    }

private:
    void node(const SvgNode& n, int parent, int level)
    {
        switch (n.type) {
        case SvgNode::Group:
            // The drawing's groups nest at most kMaxGroupDepth deep (a top-level group's
            // members are at depth 1).
            if (level + 1 >= kMaxGroupDepth) {
                children(n, parent, level);
                return;
            }
            groupOf(n, parent, level);
            return;
        case SvgNode::Path: path(n, parent); return;
        case SvgNode::Text: text(n, parent); return;
        }
    }

    Shape& add(Shape s, int parent)
    {
        // Ids stay dense because a dropped group is always the last shape added. The returned
        // reference is invalid after the next push_back.
        s.id = int(out_.size()) + 1;
        s.parent = parent;
        out_.push_back(std::move(s));
        return out_.back();
    }

    void groupOf(const SvgNode& n, int parent, int level)
    {
        const size_t at = out_.size();
        Shape g = templateShape(syntax_, false);
        g.geometry = Geometry::Group;
        g.fillStyle = g.lineStyle = QStringLiteral("None");
        // The id is copied at once, since adding the children can move the vector.
        const int id = add(std::move(g), parent).id;
        children(n, id, level + 1);
        std::vector<size_t> members;
        // Only direct members count; deeper shapes were already placed by their own group.
        for (size_t i = at + 1; i < out_.size(); ++i)
            if (out_[i].parent == id)
                members.push_back(i);
        // A group with no members is removed, so the next shape reuses its id.
        if (members.empty()) {
            out_.resize(at);
            return;
        }
        PageBox box = boxOnPage(out_[members.front()]);
        for (size_t i : members)
            box = box.united(boxOnPage(out_[i]));
        Shape& gs = out_[at];
        putValue(gs, CellId::PinX, box.left + box.width / 2, true);
        putValue(gs, CellId::PinY, box.bottom + box.height / 2, true);
        putValue(gs, CellId::Width, box.width, true);
        putValue(gs, CellId::Height, box.height, true);
        // The group's own cells must be recomputed before frameOf reads them. Members were built
        // in page coordinates and are then mapped from the page frame into the group's frame.
        recompute(syntax_, gs, -1);
        const Frame frame = frameOf(gs);
        for (size_t i : members) {
            reframe(out_[i], Frame(), frame);
            recompute(syntax_, out_[i], -1);
        }
    }

    void style(Shape& s, const SvgStyle& st, bool fill)
    {
        if (fill) {
            // Only closed shapes take fill settings. Fill opacity 0.25 gives FillTransparency
            // 0.75; no fill, or opacity 0, sets FillPattern 0.
            if (st.fill && st.fillOpacity > 0) {
                putValue(s, CellId::FillColor, rgbOf(*st.fill), true);
                putValue(s, CellId::FillTransparency, std::clamp(1.0 - st.fillOpacity, 0.0, 1.0), true);
            } else {
                putValue(s, CellId::FillPattern, 0, true);
            }
        }
        if (st.stroke && st.strokeOpacity > 0) {
            putValue(s, CellId::LineColor, rgbOf(*st.stroke), true);
            // A hairline stores weight 0 and a negative width is clamped to 0. The pattern is
            // still measured against the stroke width, and patternOf treats a width of 0 or less
            // as a 1/96 in pixel.
            putValue(s, CellId::LineWeight, st.hairline ? 0.0 : std::max(0.0, st.strokeWidth), true);
            putValue(s, CellId::LinePattern, int(patternOf(st.dashes, st.strokeWidth)), true);
        } else {
            putValue(s, CellId::LinePattern, int(LinePattern::None), true);
        }
    }

    void box(Shape& s, const SvgBox& b)
    {
        putValue(s, CellId::PinX, b.centre.x(), true);
        putValue(s, CellId::PinY, b.centre.y(), true);
        putValue(s, CellId::Width, b.width, true);
        putValue(s, CellId::Height, b.height, true);
        // Angle is written only when it is non-zero, so an unturned shape keeps the kind's
        // default.
        if (b.angle != 0)
            putValue(s, CellId::Angle, b.angle, true);
    }

    void path(const SvgNode& n, int parent)
    {
        if (n.kind == SvgNode::Line && n.line) {
            Shape s = templateShape(syntax_, true);
            putValue(s, CellId::BeginX, n.line->x1(), true);
            putValue(s, CellId::BeginY, n.line->y1(), true);
            putValue(s, CellId::EndX, n.line->x2(), true);
            putValue(s, CellId::EndY, n.line->y2(), true);
            style(s, n.style, false);
            recompute(syntax_, s, -1);
            add(std::move(s), parent);
            return;
        }
        // Equal radii must match within a relative 1e-12: rx 5 with ry 5.0000001 is neither square
        // nor round, so that rect falls through to the path shape below.
        const bool square = n.box && n.box->rx <= 0 && n.box->ry <= 0;
        const bool round = n.box && n.box->rx > 0 && std::abs(n.box->rx - n.box->ry) <= 1e-12 * std::max(1.0, n.box->rx);
        if ((n.kind == SvgNode::Rect && (square || round)) || (n.kind == SvgNode::Ellipse && n.box)) {
            Shape s = templateShape(syntax_, false);
            s.geometry = n.kind == SvgNode::Ellipse ? Geometry::Ellipse : Geometry::Rectangle;
            box(s, *n.box);
            if (n.kind == SvgNode::Rect && round)
                putValue(s, CellId::Rounding, n.box->rx, true);
            style(s, n.style, true);
            recompute(syntax_, s, -1);
            add(std::move(s), parent);
            return;
        }
        // SVG fills an open subpath as if closed; the canvas fills only closed ones. A
        // filled path with an open subpath becomes a closed fill without a line, under the
        // open outline with the line and no fill.
        bool draws = false, open = false;
        // A subpath is open when its last segment is neither Close nor MoveTo. In M L L Z M L the
        // first subpath is closed and the second is open. A path with no LineTo or CubicTo draws
        // nothing.
        for (size_t i = 0; i < n.segments.size(); ++i) {
            const SvgSegment::Type t = n.segments[i].type;
            draws = draws || t == SvgSegment::LineTo || t == SvgSegment::CubicTo;
            const bool ends = i + 1 == n.segments.size() || n.segments[i + 1].type == SvgSegment::MoveTo;
            if (ends && t != SvgSegment::Close && t != SvgSegment::MoveTo)
                open = true;
        }
        if (!draws)
            return; // nothing to see
        const bool filled = n.style.fill && n.style.fillOpacity > 0;
        if (filled && open) {
            SvgStyle fill = n.style, line = n.style;
            fill.stroke.reset();
            line.fill.reset();
            // The fill shape is added first, so it lies beneath the outline; the outline is made
            // only when there is a stroke.
            pathShape(n.segments, fill, true, parent);
            if (line.stroke)
                pathShape(n.segments, line, false, parent);
            return;
        }
        pathShape(n.segments, n.style, false, parent);
    }

    void pathShape(const std::vector<SvgSegment>& segments, const SvgStyle& st, bool closeAll, int parent)
    {
        OutlineBuilder b;
        const auto pt = [](QPointF p) { return PathPoint{p.x(), p.y()}; };
        for (size_t i = 0; i < segments.size(); ++i) {
            const SvgSegment& seg = segments[i];
            switch (seg.type) {
            case SvgSegment::MoveTo: b.moveTo(pt(seg.p[0])); break;
            case SvgSegment::LineTo: b.lineTo(pt(seg.p[0])); break;
            case SvgSegment::CubicTo: b.cubicTo(pt(seg.p[0]), pt(seg.p[1]), pt(seg.p[2])); break;
            case SvgSegment::Close: b.close(); break;
            }
            const bool ends = i + 1 == segments.size() || segments[i + 1].type == SvgSegment::MoveTo;
            // With closeAll, each open subpath gets a Close at its end, so the canvas fills it as
            // SVG would.
            if (closeAll && ends && seg.type != SvgSegment::Close && seg.type != SvgSegment::MoveTo)
                b.close();
        }
        if (b.size() > kMaxPathSegments) {
            ++tooComplex;
            return;
        }
        const Path outline = b.take();
        const PathBounds pb = pathBounds(outline);
        // Example: bounds left 2, right 6, bottom 1, top 3 map the point (4, 2) to (0.5, 0.5). A
        // zero width, as in a vertical line, maps every x to 0.
        const double w = pb.right - pb.left, h = pb.top - pb.bottom;
        Path fractions = outline.mapped([&](PathPoint p) {
            return PathPoint{w > 0 ? (p.x - pb.left) / w : 0, h > 0 ? (p.y - pb.bottom) / h : 0};
        });
        try {
            checkStoredPath(fractions);
        } catch (const Error&) {
            ++tooComplex; // handles far beyond a flat outline's box
            return;
        }
        Shape s = templateShape(syntax_, false);
        s.geometry = Geometry::Path;
        s.path = std::move(fractions);
        // The pin is the centre of the path's bounds, in page inches.
        putValue(s, CellId::PinX, (pb.left + pb.right) / 2, true);
        putValue(s, CellId::PinY, (pb.bottom + pb.top) / 2, true);
        putValue(s, CellId::Width, w, true);
        putValue(s, CellId::Height, h, true);
        style(s, st, true);
        recompute(syntax_, s, -1);
        add(std::move(s), parent);
    }

    void text(const SvgNode& n, int parent)
    {
        QString t = n.text;
        // Cuts 10% per pass until the text fits; a one-unit text that is still too long truncates
        // to 0 units and is dropped below.
        while (textTooLong(t))
            t.truncate(t.size() * 9 / 10);
        if (t.isEmpty())
            return;
        const SvgStyle& st = n.style;
        const double size = st.fontSize;
        // Written as a negation so that a NaN size is skipped too.
        if (!(size > 0))
            return;
        Shape s = templateShape(syntax_, false);
        s.fillStyle = s.lineStyle = QStringLiteral("Text Only");
        s.text = t;
        // Wide enough for the widest glyphs, so the line never wraps.
        const double w = std::max<qsizetype>(1, t.size()) * size + size;
        const double h = size * 1.25;
        // In the text's own frame: origin at the anchor point on the baseline.
        const double left = n.anchor == SvgNode::Start ? 0 : n.anchor == SvgNode::Middle ? -w / 2 : -w;
        const QString family = familyOf(st.fontFamily);
        const double descent = textDescent() ? textDescent()(family, st.bold, st.italic) : kTextDescent;
        // The box's centre in the text's frame, with its bottom descent×size below the baseline.
        // At descent 0.236 and size 12 the bottom is at -2.832, so cy = -2.832 + 7.5 = 4.668. That
        // point is then turned by the angle and moved to the anchor position.
        const double cx = left + w / 2, cy = -descent * size + h / 2;
        const double c = std::cos(n.angle), sn = std::sin(n.angle);
        putValue(s, CellId::PinX, n.position.x() + c * cx - sn * cy, true);
        putValue(s, CellId::PinY, n.position.y() + sn * cx + c * cy, true);
        putValue(s, CellId::Width, w, true);
        putValue(s, CellId::Height, h, true);
        if (n.angle != 0)
            putValue(s, CellId::Angle, n.angle, true);
        for (CellId m : {CellId::LeftMargin, CellId::RightMargin, CellId::TopMargin, CellId::BottomMargin})
            putValue(s, m, 0, true);
        // Horizontal alignment follows the anchor (0, 1, 2). Vertical alignment 2 puts the text at
        // the box's bottom, where the descent placement expects it.
        putValue(s, CellId::ParaHorzAlign, n.anchor == SvgNode::Start ? 0 : n.anchor == SvgNode::Middle ? 1 : 2, true);
        putValue(s, CellId::VerticalAlign, 2, true);
        putValue(s, CellId::CharSize, size, true);
        const std::optional<QColor> colour = st.fill ? st.fill : st.stroke;
        // The text colour is the fill, else the stroke, else 0.
        putValue(s, CellId::CharColor, colour ? rgbOf(*colour) : 0, true);
        if (st.bold)
            putValue(s, CellId::CharBold, 1, true);
        if (st.italic)
            putValue(s, CellId::CharItalic, 1, true);
        if (!family.isEmpty()) {
            QString quoted = family;
            // Doubled quotes inside a quoted text, the form textValue undoes. An empty family
            // keeps the kind's default font.
            quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
            writeCell(syntax_, s, CellId::CharFont, QLatin1Char('"') + quoted + QLatin1Char('"'), true);
        }
        recompute(syntax_, s, -1);
        add(std::move(s), parent);
    }

    const Syntax& syntax_;
    std::vector<Shape>& out_;
};

} // namespace svgimport_detail

void setTextDescent(TextDescent descent)
{
    svgimport_detail::textDescent() = std::move(descent);
}

std::vector<Shape> svgShapes(const Syntax& syntax, const SvgReadResult& svg, int* tooComplex)
{
    std::vector<Shape> out;
    svgimport_detail::Builder b(syntax, out);
    // Starting at level -1 puts the top-level groups at level 0. The count is added to
    // `*tooComplex`, not written over it.
    b.children(svg.root, 0, -1);
    if (tooComplex)
        *tooComplex += b.tooComplex;
    return out;
}

SvgImport importSvg(Document& doc, int pageId, const SvgReadResult& svg, double dx, double dy, const QString& text)
{
    doc.page(pageId);
    int tooComplex = 0;
    std::vector<Shape> shapes = svgShapes(doc.syntax(), svg, &tooComplex);
    SvgImport result;
    SvgReadResult counted;
    counted.skipped = svg.skipped;
    // Paths the builder left out are added to the Unknown count, in a copy, so `svg` itself is not
    // changed.
    counted.skipped[size_t(SvgSkip::Unknown)] += tooComplex;
    result.notImported = counted.skippedTotal();
    result.summary = counted.skippedSummary();
    // All shapes go in through one addShapes call, with "Import SVG" as the undo name unless the
    // caller gives one.
    const QList<int> ids = doc.addShapes(pageId, std::move(shapes), dx, dy,
                                         text.isEmpty() ? Messages::tr("Import SVG") : text);
    const Page& p = doc.page(pageId);
    // Only shapes without a parent are listed, which leaves the top-level shapes in the order
    // addShapes returned them.
    for (int id : ids)
        if (const Shape* s = p.byId(id); s && !s->parent)
            result.shapes.append(id);
    return result;
}

QByteArray readSvgFile(const QString& path, const SvgLimits& limits)
{
    // Messages show at most 200 units of the path.
    const QString shown = path.left(200);
    // A relative path would be the host's own working folder, which a client cannot know.
    if (!QDir::isAbsolutePath(path))
        throw Error(err::File, Messages::tr("'%1' is not an absolute file path").arg(shown));
    const QFileInfo info(path);
    if (!info.exists())
        throw Error(err::File, Messages::tr("'%1' does not exist").arg(shown));
    if (!info.isFile())
        throw Error(err::File, Messages::tr("'%1' is not a regular file").arg(shown));
    if (info.size() > limits.maxBytes)
        throw Error(err::File, Messages::tr("'%1' is larger than %2 bytes").arg(shown).arg(limits.maxBytes));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(err::File, Messages::tr("'%1' cannot be read: %2").arg(shown, file.errorString()));
    // The file may grow between the look and the read.
    QByteArray data = file.read(limits.maxBytes + 1);
    if (file.error() != QFileDevice::NoError)
        throw Error(err::File, Messages::tr("'%1' cannot be read: %2").arg(shown, file.errorString()));
    // Reading one byte more than the limit reveals a file that grew past it after the size check.
    if (data.size() > limits.maxBytes)
        throw Error(err::File, Messages::tr("'%1' is larger than %2 bytes").arg(shown).arg(limits.maxBytes));
    return data;
}

SvgImport importSvg(Document& doc, int pageId, const QByteArray& data, double dx, double dy)
{
    doc.page(pageId);
    // Parses the bytes with readSvg, then imports the result like a parsed SVG.
    return importSvg(doc, pageId, readSvg(data), dx, dy);
}

} // namespace model
