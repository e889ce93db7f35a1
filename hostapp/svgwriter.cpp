/*
 * Writes a model page as SVG bytes. `write` opens an `svg` root sized in millimetres, with a
 * viewBox of the sheet in points, then walks the page's stacking order: it opens a `<g>` for each
 * group and closes groups once a shape's parent is not the innermost open one. Each non-group
 * shape goes to `Writer::shape`, which rebuilds a `ShapeItem` from it so the geometry, style and
 * transform are those the canvas uses. It then writes a line, or a rect, ellipse or path, followed
 * by the text lines. Every coordinate passes through `out`, which puts the sheet's top-left at
 * 0,0, and every number through `num`, so equal input gives equal bytes.
 */
#include "svgwriter.h"

#include "canvas.h"
#include "longtext.h"
#include "pageexport.h"
#include "shapeitem.h"
#include "shapestyle.h"

#include "model/groups.h"
#include "model/page.h"

#include <QBuffer>
#include <QXmlStreamWriter>
#include <cmath>
#include <vector>

namespace {

// Four decimals of a point are far below what anyone draws, and keep the tiny errors
// of reading a file back from changing what is written again.
QString num(double v)
{
    // Non-finite values, and magnitudes that would print as 0.0000 or -0.0000, all become "0".
    if (!std::isfinite(v) || std::abs(v) < 5e-5)
        return QStringLiteral("0");
    // Example: 1.25 gives "1.2500", and chopping trailing zeros leaves "1.25"; 3.0 gives "3.0000",
    // then "3.", then "3".
    QString s = QString::number(v, 'f', 4);
    while (s.endsWith(QLatin1Char('0')))
        s.chop(1);
    if (s.endsWith(QLatin1Char('.')))
        s.chop(1);
    return s == QLatin1String("-0") ? QStringLiteral("0") : s;
}

// Only red, green and blue: HexRgb drops alpha, so `fill` writes opacity as its own attribute.
QString colour(QRgb rgb)
{
    return QColor::fromRgb(rgb).name(QColor::HexRgb);
}

class Writer {
public:
    Writer(QXmlStreamWriter& xml, const QPointF& origin) : xml_(xml), origin_(origin) {}

    // The shape's text is written whatever its kind; a closed shape with neither line nor fill
    // writes no outline element, and a line without a line writes nothing but its text.
    void shape(const model::Shape& s)
    {
        ShapeItem item(s.id);
        item.setShape(s);
        const QTransform t = item.sceneTransform();
        if (item.isOneD())
            line(item, t);
        else if (item.hasLine() || item.hasFill())
            closed(item, t, s);
        text(s);
    }

private:
    QPointF out(const QPointF& scene) const { return scene - origin_; }

    // Clockwise on screen, as SVG turns, in (-180, 180].
    static double turn(double degrees)
    {
        // std::remainder lands in [-180, 180]; only -180 is folded to 180. Example: 270 gives -90,
        // and 540 gives -180, written as 180.
        double r = std::remainder(degrees, 360.0);
        return r == -180.0 ? 180.0 : r;
    }

    void rotation(double degrees, const QPointF& about)
    {
        const QString r = num(turn(degrees));
        // The formatted string is compared, so a turn too small to print writes no transform at
        // all.
        if (r != QLatin1String("0"))
            xml_.writeAttribute(QStringLiteral("transform"),
                                QStringLiteral("rotate(%1 %2 %3)").arg(r, num(about.x()), num(about.y())));
    }

    void fill(const ShapeItem& item)
    {
        if (!item.hasFill()) {
            xml_.writeAttribute(QStringLiteral("fill"), QStringLiteral("none"));
            return;
        }
        const QRgb f = item.style().fill;
        xml_.writeAttribute(QStringLiteral("fill"), colour(f));
        // Alpha 0..255 becomes 0..1, e.g. 128 gives 0.502.
        xml_.writeAttribute(QStringLiteral("fill-opacity"), num(qAlpha(f) / 255.0));
    }

    void stroke(const ShapeItem& item, bool dashed = true, bool flat = false)
    {
        if (!item.hasLine()) {
            xml_.writeAttribute(QStringLiteral("stroke"), QStringLiteral("none"));
            return;
        }
        const ShapeItem::Style& st = item.style();
        xml_.writeAttribute(QStringLiteral("stroke"), colour(st.line));
        // A weight of nought is the canvas's hairline: one pixel however it is shown.
        const double width = item.penWidth();
        // A zero or negative weight is written as 1 with a non-scaling stroke, so it stays one
        // pixel at any zoom.
        xml_.writeAttribute(QStringLiteral("stroke-width"), width > 0 ? num(width) : QStringLiteral("1"));
        if (width <= 0)
            xml_.writeAttribute(QStringLiteral("vector-effect"), QStringLiteral("non-scaling-stroke"));
        // `dashed` is false for the open marks at a line's ends, which are drawn solid.
        const QList<qreal> dashes = dashed ? shapestyle::dashPattern(st.pattern) : QList<qreal>();
        // A square cap only for an undashed stroke not asked to be flat, as
        // `shapestyle::outlinePen` uses a flat cap for every dashed pattern.
        xml_.writeAttribute(QStringLiteral("stroke-linecap"),
                            dashes.isEmpty() && !flat ? QStringLiteral("square") : QStringLiteral("butt"));
        xml_.writeAttribute(QStringLiteral("stroke-linejoin"), QStringLiteral("miter"));
        xml_.writeAttribute(QStringLiteral("stroke-miterlimit"), QStringLiteral("2"));
        if (!dashes.isEmpty()) {
            QStringList parts;
            for (qreal d : dashes)
                parts << num(d * (width > 0 ? width : 1.0));
            xml_.writeAttribute(QStringLiteral("stroke-dasharray"), parts.join(QLatin1Char(',')));
        }
    }

    void closed(const ShapeItem& item, const QTransform& t, const model::Shape& s)
    {
        if (item.isPath()) {
            path(item, t, s.path);
            return;
        }
        // The box centre, mapped through the item's transform, is where the unturned rect or
        // ellipse is placed; `rotation` then turns it about that same centre.
        const QRectF box = item.box();
        const QPointF c = out(t.map(box.center()));
        if (item.isEllipse()) {
            xml_.writeEmptyElement(QStringLiteral("ellipse"));
            xml_.writeAttribute(QStringLiteral("cx"), num(c.x()));
            xml_.writeAttribute(QStringLiteral("cy"), num(c.y()));
            xml_.writeAttribute(QStringLiteral("rx"), num(box.width() / 2));
            xml_.writeAttribute(QStringLiteral("ry"), num(box.height() / 2));
        } else {
            xml_.writeEmptyElement(QStringLiteral("rect"));
            xml_.writeAttribute(QStringLiteral("x"), num(c.x() - box.width() / 2));
            xml_.writeAttribute(QStringLiteral("y"), num(c.y() - box.height() / 2));
            xml_.writeAttribute(QStringLiteral("width"), num(box.width()));
            xml_.writeAttribute(QStringLiteral("height"), num(box.height()));
            if (const double r = item.cornerRadius(); r > 0) {
                xml_.writeAttribute(QStringLiteral("rx"), num(r));
                xml_.writeAttribute(QStringLiteral("ry"), num(r));
            }
        }
        rotation(item.rotation(), c);
        fill(item);
        stroke(item);
    }

    // Path data on the page, closed subpaths only or all of them.
    QString pathData(const ShapeItem& item, const QTransform& t, const model::Path& path, bool closedOnly) const
    {
        // Path points are fractions of the box, with y measured up from its bottom: (0.5, 0) maps
        // to the middle of the box's bottom edge.
        const QRectF box = item.box();
        const auto& pts = path.points();
        QStringList parts;
        QStringList subpath;
        const auto at = [&](size_t i) {
            const QPointF p = out(t.map(QPointF(box.left() + pts[i].x * box.width(),
                                                box.bottom() - pts[i].y * box.height())));
            return num(p.x()) + QLatin1Char(' ') + num(p.y());
        };
        // Ends the current subpath; with `closedOnly`, one that ended without Close is dropped.
        const auto finish = [&](bool closedPath) {
            if (!subpath.isEmpty() && (closedPath || !closedOnly))
                parts << subpath;
            subpath.clear();
        };
        size_t i = 0;
        for (const model::Path::Op op : path.ops()) {
            switch (op) {
            case model::Path::Op::Move:
                // A Move ends any subpath in progress as open and starts the next one.
                finish(false);
                subpath << QLatin1String("M") + at(i++);
                break;
            case model::Path::Op::Line:
                subpath << QLatin1String("L") + at(i++);
                break;
            case model::Path::Op::Cubic:
                // A cubic takes three points from the list: two control points, then its end.
                subpath << QLatin1String("C") + at(i) + QLatin1Char(' ') + at(i + 1) + QLatin1Char(' ') + at(i + 2);
                i += 3;
                break;
            case model::Path::Op::Close:
                subpath << QStringLiteral("Z");
                finish(true);
                break;
            }
        }
        // A last subpath without Close counts as open.
        finish(false);
        return parts.join(QLatin1Char(' '));
    }

    void path(const ShapeItem& item, const QTransform& t, const model::Path& path)
    {
        // `open` becomes true when any subpath ends without Close: either a Move arrives
        // mid-subpath or the ops run out mid-subpath.
        bool open = false, anyClosed = false;
        bool inSubpath = false;
        for (const model::Path::Op op : path.ops()) {
            if (op == model::Path::Op::Move) {
                open = open || inSubpath;
                inSubpath = true;
            } else if (op == model::Path::Op::Close) {
                anyClosed = true;
                inSubpath = false;
            }
        }
        open = open || inSubpath;
        // Only closed subpaths are filled: SVG would fill the open ones too.
        if (open && anyClosed && item.hasFill()) {
            // A fill-only path of the closed subpaths goes first, so the full stroked path is
            // drawn over it.
            xml_.writeEmptyElement(QStringLiteral("path"));
            xml_.writeAttribute(QStringLiteral("d"), pathData(item, t, path, true));
            fill(item);
            xml_.writeAttribute(QStringLiteral("stroke"), QStringLiteral("none"));
        }
        xml_.writeEmptyElement(QStringLiteral("path"));
        xml_.writeAttribute(QStringLiteral("d"), pathData(item, t, path, false));
        // With any open subpath the full path is left unfilled; the fill then comes only from the
        // element above, or not at all when nothing is closed.
        if (open)
            xml_.writeAttribute(QStringLiteral("fill"), QStringLiteral("none"));
        else
            fill(item);
        stroke(item);
    }

    void line(const ShapeItem& item, const QTransform& t)
    {
        if (!item.hasLine())
            return;
        const double width = item.penWidth();
        // The drawing is taken with the same pen the canvas would use, so the stroke is shortened
        // under its ends just as on screen.
        const ShapeItem::LineDrawing d = item.lineDrawing(item.linePen(width));
        const QString colourName = colour(item.style().line);
        // `stroke` can be false, in which case only the end marks are written.
        if (d.stroke) {
            const QPointF a = out(t.map(d.a)), b = out(t.map(d.b));
            xml_.writeEmptyElement(QStringLiteral("line"));
            xml_.writeAttribute(QStringLiteral("x1"), num(a.x()));
            xml_.writeAttribute(QStringLiteral("y1"), num(a.y()));
            xml_.writeAttribute(QStringLiteral("x2"), num(b.x()));
            xml_.writeAttribute(QStringLiteral("y2"), num(b.y()));
            stroke(item);
        }
        for (const ShapeItem::LineEndMark& m : d.ends) {
            // A dot is a circle filled with the line colour, with its centre first in `points`.
            if (m.kind == model::LineEnd::Dot) {
                const QPointF c = out(t.map(m.points[0]));
                xml_.writeEmptyElement(QStringLiteral("ellipse"));
                xml_.writeAttribute(QStringLiteral("cx"), num(c.x()));
                xml_.writeAttribute(QStringLiteral("cy"), num(c.y()));
                xml_.writeAttribute(QStringLiteral("rx"), num(m.radius));
                xml_.writeAttribute(QStringLiteral("ry"), num(m.radius));
                xml_.writeAttribute(QStringLiteral("fill"), colourName);
                xml_.writeAttribute(QStringLiteral("fill-opacity"), QStringLiteral("1"));
                xml_.writeAttribute(QStringLiteral("stroke"), QStringLiteral("none"));
                continue;
            }
            QStringList d3;
            for (const QPointF& p : m.points) {
                const QPointF q = out(t.map(p));
                d3 << num(q.x()) + QLatin1Char(' ') + num(q.y());
            }
            // An arrow head is a closed, filled triangle; any other end is written as an open
            // two-segment stroke, undashed, with flat caps when the line pattern is not solid.
            const bool head = m.kind == model::LineEnd::Arrow;
            xml_.writeEmptyElement(QStringLiteral("path"));
            xml_.writeAttribute(QStringLiteral("d"), QLatin1String("M") + d3[0] + QLatin1String(" L") + d3[1]
                                                         + QLatin1String(" L") + d3[2] + (head ? QLatin1String(" Z") : QLatin1String("")));
            if (head) {
                xml_.writeAttribute(QStringLiteral("fill"), colourName);
                xml_.writeAttribute(QStringLiteral("fill-opacity"), QStringLiteral("1"));
                xml_.writeAttribute(QStringLiteral("stroke"), QStringLiteral("none"));
            } else {
                xml_.writeAttribute(QStringLiteral("fill"), QStringLiteral("none"));
                stroke(item, false, item.style().pattern > int(model::LinePattern::Solid));
            }
        }
    }

    // The text as the canvas lays it out: one element a line, on its baseline.
    void text(const model::Shape& s)
    {
        // Groups write no text here, and a shape without text writes no text element.
        if (s.text.isEmpty() || s.isGroup())
            return;
        const ShapeItem::TextFrame f = ShapeItem::textFrame(s);
        if (f.charSize <= 0)
            return;
        const QFont font = ShapeItem::textFont(f.family, f.bold, f.italic);
        // Text is laid out in the reference font, so the box is measured in reference pixels.
        // Example: charSize 12 gives scale 0.12, so a box 60 points wide is 500 reference pixels.
        const double scale = f.charSize / ShapeItem::kRefPixels;
        const QSizeF ref(f.box.width() / scale, f.box.height() / scale);
        static const int horizontal[] = {Qt::AlignLeft, Qt::AlignHCenter, Qt::AlignRight};
        static const int vertical[] = {Qt::AlignTop, Qt::AlignVCenter, Qt::AlignBottom};
        // `% 3` keeps any alignment value inside the two tables.
        const int flags = horizontal[f.hAlign % 3] | vertical[f.vAlign % 3] | Qt::TextWordWrap | Qt::TextDontClip;
        const std::shared_ptr<const LongText> laid = LongText::get(s.text, font, ref.width(), flags);
        // The angle of the transform's x axis; with y downward it is clockwise on screen, as SVG
        // turns.
        const double degrees = std::atan2(f.toScene.m12(), f.toScene.m11()) * 180.0 / M_PI;
        for (const LongText::Line& line : laid->lines(ref)) {
            if (line.text.isEmpty())
                continue;
            // Each baseline is in reference pixels: scaled back to points, offset from the text
            // box's top-left, then mapped to the scene and the sheet.
            const QPointF p = out(f.toScene.map(f.box.topLeft() + line.baseline * scale));
            xml_.writeStartElement(QStringLiteral("text"));
            xml_.writeAttribute(QStringLiteral("x"), num(p.x()));
            xml_.writeAttribute(QStringLiteral("y"), num(p.y()));
            rotation(degrees, p);
            // An empty family means the host's own font, so the family that font actually has is
            // written.
            xml_.writeAttribute(QStringLiteral("font-family"), f.family.isEmpty() ? font.family() : f.family);
            xml_.writeAttribute(QStringLiteral("font-size"), num(f.charSize));
            xml_.writeAttribute(QStringLiteral("font-weight"), f.bold ? QStringLiteral("700") : QStringLiteral("400"));
            xml_.writeAttribute(QStringLiteral("font-style"), f.italic ? QStringLiteral("italic") : QStringLiteral("normal"));
            xml_.writeAttribute(QStringLiteral("fill"), colour(f.colour));
            // Keeps leading and repeated spaces as the layout placed them.
            xml_.writeAttribute(QStringLiteral("xml:space"), QStringLiteral("preserve"));
            xml_.writeCharacters(line.text);
            xml_.writeEndElement();
        }
    }

    QXmlStreamWriter& xml_;
    QPointF origin_;
};

} // namespace

namespace svgwriter {

QByteArray write(const model::Page& page, const QString& title, const QString& description)
{
    const QRectF sheet = Canvas::sheetRect();
    const QSizeF mm = PageExport::sheetMm();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QXmlStreamWriter xml(&buffer);
    // Auto-formatting with a fixed indent of one keeps the bytes the same from write to write.
    xml.setAutoFormatting(true);
    xml.setAutoFormattingIndent(1);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("svg"));
    xml.writeDefaultNamespace(QStringLiteral("http://www.w3.org/2000/svg"));
    xml.writeAttribute(QStringLiteral("version"), QStringLiteral("1.1"));
    xml.writeAttribute(QStringLiteral("width"), num(mm.width()) + QLatin1String("mm"));
    xml.writeAttribute(QStringLiteral("height"), num(mm.height()) + QLatin1String("mm"));
    xml.writeAttribute(QStringLiteral("viewBox"),
                       QStringLiteral("0 0 %1 %2").arg(num(sheet.width()), num(sheet.height())));
    xml.writeTextElement(QStringLiteral("title"), title);
    xml.writeTextElement(QStringLiteral("desc"), description);

    // The sheet's top-left becomes the SVG origin, so a shape at that corner is written at 0,0.
    Writer writer(xml, sheet.topLeft());
    std::vector<int> open;   // the groups whose members are being written
    for (const int id : page.stackOrder()) {
        const model::Shape* s = page.byId(id);
        // An id in the stacking order with no shape is skipped.
        if (!s)
            continue;
        // Members follow their group in the stacking order: a shape outside the
        // innermost open group closes it.
        while (!open.empty() && s->parent != open.back()) {
            // Each group ended here closes one `<g>`, innermost first, until the shape's parent is
            // the innermost open group or none is open.
            xml.writeEndElement();
            open.pop_back();
        }
        if (s->isGroup()) {
            xml.writeStartElement(QStringLiteral("g"));
            open.push_back(id);
            continue;
        }
        // A group member is first passed through `model::onPage` with its page; a top-level shape
        // is written as it stands.
        writer.shape(s->parent ? model::onPage(page, *s) : *s);
    }
    // Groups still open when the stacking order ends are closed before the root element.
    while (!open.empty()) {
        xml.writeEndElement();
        open.pop_back();
    }
    xml.writeEndElement();
    xml.writeEndDocument();
    return bytes;
}

} // namespace svgwriter
