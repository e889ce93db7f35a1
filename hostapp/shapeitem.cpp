#include "shapeitem.h"

#include "longtext.h"
#include "shapestyle.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHash>
#include <QPainter>
#include <QPainterPathStroker>
#include <QTextLayout>
#include <algorithm>
#include <cmath>
#include <tuple>

namespace {

using model::CellId;

constexpr double kMarkMargin = 4.0;   // points around the shape kept for selection marks
// Line ends: an arrowhead is this many line weights long, never shorter than the
// minimum (points), and its half-width and a dot's radius are these parts of that.
constexpr double kEndWeights = 5.0;
constexpr double kMinEndLength = 7.0;
constexpr double kEndHalfWidth = 0.4;
constexpr double kDotRadius = 0.3;

double endLength(double weight) { return std::max(kMinEndLength, kEndWeights * weight); }

// Colour cells hold 0xRRGGBB; the model bounds them, the canvas does not rely on it.
QRgb colourOf(double value)
{
    const double v = std::isfinite(value) ? std::clamp(value, 0.0, double(0xFFFFFF)) : 0.0;
    return qRgb(0, 0, 0) | static_cast<QRgb>(v);
}

unsigned char codeOf(double value, int last)
{
    const long v = std::isfinite(value) ? std::lround(value) : 0;
    return static_cast<unsigned char>(std::clamp<long>(v, 0, last));
}

unsigned char alignment(double value)
{
    const long v = std::lround(value);
    return v >= 0 && v <= 2 ? static_cast<unsigned char>(v) : 1;
}

int textFlags(unsigned char h, unsigned char v)
{
    static const int horizontal[] = {Qt::AlignLeft, Qt::AlignHCenter, Qt::AlignRight};
    static const int vertical[] = {Qt::AlignTop, Qt::AlignVCenter, Qt::AlignBottom};
    return horizontal[h] | vertical[v] | Qt::TextWordWrap | Qt::TextDontClip;
}

// Item box, scene place and turn of a shape, as setShape() keeps them.
struct Placement {
    QRectF box;
    QPointF pos;
    double rotation = 0;
};

Placement placement(const model::Shape& s)
{
    constexpr double k = units::kPointsPerInch;
    const double height = std::abs(s.value(CellId::Height)) * k;
    if (s.oneD) {
        // A line is drawn from its end points; its pin cells follow them.
        const QLineF line(units::pageToScene({s.value(CellId::BeginX), s.value(CellId::BeginY)}),
                          units::pageToScene({s.value(CellId::EndX), s.value(CellId::EndY)}));
        return {QRectF(-line.length() / 2, -height / 2, line.length(), height), line.center(), -line.angle()};
    }
    const double w = s.value(CellId::Width) * k;
    const double h = s.value(CellId::Height) * k;
    const double lpx = s.value(CellId::LocPinX) * k;
    const double lpy = s.value(CellId::LocPinY) * k;
    // Local Y points down, so the box's page bottom (PinY - LocPinY) is at +lpy.
    return {QRectF(-lpx, lpy - h, w, h).normalized(), units::pageToScene({s.value(CellId::PinX), s.value(CellId::PinY)}),
            -s.value(CellId::Angle) * 180.0 / M_PI};
}

// The box less the margins; margins wider than the box leave an empty text box at its middle.
QRectF textBoxOf(const model::Shape& s, const QRectF& box)
{
    constexpr double k = units::kPointsPerInch;
    QRectF tb = box.adjusted(s.value(CellId::LeftMargin) * k, s.value(CellId::TopMargin) * k,
                             -s.value(CellId::RightMargin) * k, -s.value(CellId::BottomMargin) * k);
    if (tb.width() < 0) {
        const double c = tb.center().x();
        tb.setLeft(c);
        tb.setRight(c);
    }
    if (tb.height() < 0) {
        const double c = tb.center().y();
        tb.setTop(c);
        tb.setBottom(c);
    }
    return tb;
}

} // namespace

// A page of a million shapes keeps a million items: text and style live apart.
static_assert(sizeof(void*) != 8 || sizeof(ShapeItem) <= 112, "ShapeItem grew");

ShapeItem::Style::Style() : fill(shapestyle::kFill.rgba()) {}

const ShapeItem::Style& ShapeItem::defaultStyle()
{
    static const Style style;
    return style;
}

ShapeItem::Style ShapeItem::styleOf(const model::Shape& s, double* fillPattern)
{
    Style st;
    // Cells equal to their defaults are not held, and the style cells come last: a
    // shape holding none of them looks as every unstyled shape does.
    const auto& entries = s.cells().entries;
    if (fillPattern)
        *fillPattern = 1;
    if (entries.empty() || entries.back().cell < static_cast<int>(CellId::LineColor))
        return st;
    if (fillPattern)
        *fillPattern = s.value(CellId::FillPattern);
    st.line = colourOf(s.value(CellId::LineColor));
    const double transparency = s.value(CellId::FillTransparency);
    const double opacity = std::isfinite(transparency) ? 1.0 - std::clamp(transparency, 0.0, 1.0) : 1.0;
    st.fill = (colourOf(s.value(CellId::FillColor)) & RGB_MASK) | QRgb(std::lround(opacity * 255)) << 24;
    st.text = colourOf(s.value(CellId::CharColor));
    st.pattern = codeOf(s.value(CellId::LinePattern), int(model::LinePattern::Last));
    st.beginEnd = codeOf(s.value(CellId::BeginArrow), int(model::LineEnd::Last));
    st.endEnd = codeOf(s.value(CellId::EndArrow), int(model::LineEnd::Last));
    st.bold = s.value(CellId::CharBold) >= 0.5;
    st.italic = s.value(CellId::CharItalic) >= 0.5;
    const double rounding = s.value(CellId::Rounding) * units::kPointsPerInch;
    st.rounding = std::isfinite(rounding) ? static_cast<float>(std::clamp(rounding, 0.0, 1e9)) : 0.0f;
    st.family = s.textValue(CellId::CharFont);
    return st;
}

QFont ShapeItem::textFont(const QString& family, bool bold, bool italic)
{
    if (family.isEmpty() && !bold && !italic)
        return referenceFont();
    // A drawing names few fonts; resolving one costs more than a lookup. Bounded, as
    // every family a file names would otherwise stay.
    static QHash<QString, QFont> fonts;
    const QString key = family + QChar(u'\x1') + QChar(bold ? u'b' : u'-') + QChar(italic ? u'i' : u'-');
    if (const auto it = fonts.constFind(key); it != fonts.cend())
        return *it;
    if (fonts.size() >= 64)
        fonts.clear();
    QFont f = referenceFont();
    if (!family.isEmpty())
        f.setFamilies({family});
    f.setBold(bold);
    f.setItalic(italic);
    fonts.insert(key, f);
    return f;
}

const QFont& ShapeItem::referenceFont()
{
    static const QFont font = [] {
        QFont f = QGuiApplication::font();
        f.setPixelSize(static_cast<int>(kRefPixels));
        f.setHintingPreference(QFont::PreferNoHinting);
        return f;
    }();
    return font;
}

double ShapeItem::textDescent(const QString& family, bool bold, bool italic)
{
    QTextLayout layout(QStringLiteral("x"), textFont(family, bold, italic));
    layout.beginLayout();
    const QTextLine line = layout.createLine();
    layout.endLayout();
    return line.isValid() ? line.descent() / kRefPixels : 0.0;
}

ShapeItem::TextFrame ShapeItem::textFrame(const model::Shape& s)
{
    const Placement p = placement(s);
    TextFrame f;
    f.toScene.translate(p.pos.x(), p.pos.y());
    f.toScene.rotate(p.rotation);
    f.box = textBoxOf(s, p.box);
    f.charSize = std::max(0.0, s.value(CellId::CharSize) * units::kPointsPerInch);
    f.hAlign = alignment(s.value(CellId::ParaHorzAlign));
    f.vAlign = alignment(s.value(CellId::VerticalAlign));
    const Style st = styleOf(s);
    f.colour = st.text;
    f.family = st.family;
    f.bold = st.bold;
    f.italic = st.italic;
    return f;
}

QTransform ShapeItem::sceneTransform() const
{
    // As a scene item's: turned about its origin, then placed.
    QTransform t;
    t.translate(pos_.x(), pos_.y());
    t.rotate(rotation_);
    return t;
}

void ShapeItem::setShape(const model::Shape& s)
{
    constexpr double k = units::kPointsPerInch;
    double fillPattern = 1;
    Style style = styleOf(s, &fillPattern);
    geometry_ = s.geometry;
    oneD_ = s.oneD;
    // A group draws nothing of its own, whatever its cells say: its members draw.
    const bool group = s.isGroup();
    fill_ = !group && !s.oneD && model::styleHasFill(s.fillStyle) && fillPattern >= 0.5;
    line_ = !group && model::styleHasLine(s.lineStyle) && style.pattern != int(model::LinePattern::None);
    penWidth_ = static_cast<float>(std::max(0.0, s.value(CellId::LineWeight) * k));

    const Placement p = placement(s);
    box_ = p.box;
    pos_ = p.pos;
    rotation_ = p.rotation;

    QRectF r = oneD_ ? QRectF(box_.left(), 0, box_.width(), 0) : box_;
    // The item's text and style as they were, until the new ones replace them.
    const Text* was = hasText() ? &*extra_->text : nullptr;
    const Style& old = this->style();
    std::optional<Text> text;
    if (!s.text.isEmpty() && !group) {
        text.emplace();
        text->text = s.text;
        text->charSize = static_cast<float>(std::max(0.0, s.value(CellId::CharSize) * k));
        text->hAlign = alignment(s.value(CellId::ParaHorzAlign));
        text->vAlign = alignment(s.value(CellId::VerticalAlign));
        const QRectF tb = textBoxOf(s, box_);
        text->box = tb;
        const bool sameFont = style.family == old.family && style.bold == old.bold && style.italic == old.italic;
        if (was && sameFont && was->box.size() == tb.size() && was->charSize == text->charSize
            && was->hAlign == text->hAlign && was->vAlign == text->vAlign && was->text == s.text) {
            // Moved or turned only: the text is laid out as it was.
            text->ink = was->ink.translated(tb.topLeft() - was->box.topLeft());
            text->laidOut = was->laidOut;
        } else if (text->charSize > 0) {
            const QFont font = textFont(style.family, style.bold, style.italic);
            const double scale = text->charSize / kRefPixels;
            const QRectF ref(0, 0, tb.width() / scale, tb.height() / scale);
            const int flags = textFlags(text->hAlign, text->vAlign);
            QRectF ink;
            if (text->text.size() >= LongText::kMinLength) {
                const auto laid = LongText::get(text->text, font, ref.width(), flags);
                ink = laid->bounds(ref.size());
                text->laidOut = laid;
            } else {
                ink = QFontMetricsF(font).boundingRect(ref, flags, text->text);
            }
            text->ink = QRectF(tb.topLeft() + ink.topLeft() * scale, ink.size() * scale);
        }
        if (text->charSize > 0)
            r |= text->ink;
    }
    if (text || !(style == defaultStyle()) || s.geometry == model::Geometry::Path) {
        auto extra = std::make_unique<Extra>();
        extra->style = std::move(style);
        extra->text = std::move(text);
        if (s.geometry == model::Geometry::Path)
            extra->outline = outlineOf(s.path, box_);
        extra_ = std::move(extra);
    } else {
        extra_.reset();
    }
    double m = penWidth_ / 2;
    if (oneD_ && line_ && (this->style().beginEnd || this->style().endEnd))
        m = std::max(m, endLength(penWidth_) * kEndHalfWidth);
    m += kMarkMargin;
    sceneBounds_ = sceneTransform().mapRect(r.adjusted(-m, -m, m, m));
}

ShapeItem::Outline ShapeItem::outlineOf(const model::Path& path, const QRectF& box)
{
    // Fractions of the box from its bottom-left corner, y up; item y points down.
    const auto at = [&box](const model::PathPoint& p) {
        return QPointF(box.left() + p.x * box.width(), box.bottom() - p.y * box.height());
    };
    Outline out;
    const auto& pts = path.points();
    size_t i = 0;
    QPainterPath subpath;
    bool open = false;
    const auto finish = [&](bool closed) {
        if (subpath.isEmpty())
            return;
        if (closed)
            out.filled.addPath(subpath);
        out.closed = out.closed && closed;
        out.path.addPath(subpath);
        subpath = QPainterPath();
    };
    for (const model::Path::Op op : path.ops()) {
        switch (op) {
        case model::Path::Op::Move:
            finish(false);
            subpath.moveTo(at(pts[i++]));
            open = true;
            break;
        case model::Path::Op::Line:
            subpath.lineTo(at(pts[i++]));
            break;
        case model::Path::Op::Cubic:
            subpath.cubicTo(at(pts[i]), at(pts[i + 1]), at(pts[i + 2]));
            i += 3;
            break;
        case model::Path::Op::Close:
            subpath.closeSubpath();
            finish(true);
            open = false;
            break;
        }
    }
    if (open)
        finish(false);
    out.path.setFillRule(Qt::WindingFill);
    out.filled.setFillRule(Qt::WindingFill);
    return out;
}

double ShapeItem::cornerRadius() const
{
    const double asked = style().rounding;
    if (asked <= 0 || oneD_ || geometry_ == model::Geometry::Ellipse)
        return 0;
    return std::min(asked, std::min(box_.width(), box_.height()) / 2);
}

QPainterPath ShapeItem::shape() const
{
    QPainterPath path;
    if (oneD_) {
        QPainterPath line;
        line.moveTo(box_.left(), 0);
        line.lineTo(box_.right(), 0);
        QPainterPathStroker stroker;
        stroker.setWidth(std::max(1.0, double(penWidth_)));
        return stroker.createStroke(line);
    }
    if (hasOutline()) {
        // Picked on its outline, and inside its closed parts.
        QPainterPathStroker stroker;
        stroker.setWidth(std::max(1.0, double(penWidth_)));
        QPainterPath picked = stroker.createStroke(extra_->outline->path);
        picked.addPath(extra_->outline->filled);
        picked.setFillRule(Qt::WindingFill);
        return picked;
    }
    // Filled or not, a shape is picked by its outline and what it encloses.
    if (geometry_ == model::Geometry::Ellipse) {
        path.addEllipse(box_);
    } else if (const double r = cornerRadius(); r > 0) {
        path.addRoundedRect(box_, r, r);
    } else {
        path.addRect(box_);
    }
    return path;
}

QRectF ShapeItem::outlineSceneRect() const
{
    return sceneTransform().map(shape()).boundingRect();
}

QPen ShapeItem::linePen(double width) const
{
    const Style& st = style();
    return shapestyle::outlinePen(width, QColor::fromRgb(st.line), st.pattern);
}

QColor ShapeItem::blockColour() const
{
    return line_ ? QColor::fromRgb(style().line) : fillColour();
}

ShapeItem::LineDrawing ShapeItem::lineDrawing(const QPen& pen) const
{
    const Style& st = style();
    LineDrawing d;
    d.a = QPointF(box_.left(), 0);
    d.b = QPointF(box_.right(), 0);
    if (st.beginEnd || st.endEnd) {
        // The line stops under a filled head, and a square cap would poke out of an open one.
        const double cap = pen.capStyle() == Qt::SquareCap ? pen.widthF() / 2 : 0.0;
        auto inset = [&](unsigned char end) {
            switch (model::LineEnd(end)) {
            case model::LineEnd::Arrow: return endLength(penWidth_) * 0.8;
            case model::LineEnd::OpenArrow: return cap;
            default: return 0.0;
            }
        };
        const double from = inset(st.beginEnd), to = inset(st.endEnd);
        if (from + to < box_.width()) {
            d.a.rx() += from;
            d.b.rx() -= to;
        } else {
            d.b = d.a;   // all head: no line between
        }
        d.stroke = d.a != d.b;
    }
    const double length = endLength(penWidth_);
    const double half = length * kEndHalfWidth;
    for (const auto& [end, tipX, dir] : {std::tuple{st.beginEnd, box_.left(), -1.0},
                                         std::tuple{st.endEnd, box_.right(), 1.0}}) {
        LineEndMark m;
        m.kind = model::LineEnd(end);
        const QPointF tip(tipX, 0);
        switch (m.kind) {
        case model::LineEnd::Arrow:
            m.points = {tip, QPointF(tipX - dir * length, -half), QPointF(tipX - dir * length, half)};
            break;
        case model::LineEnd::OpenArrow:
            m.points = {QPointF(tipX - dir * length, -half), tip, QPointF(tipX - dir * length, half)};
            break;
        case model::LineEnd::Dot:
            m.points[0] = tip;
            m.radius = length * kDotRadius;
            break;
        case model::LineEnd::None:
            continue;
        }
        d.ends.push_back(m);
    }
    return d;
}

// Arrowheads and dots at a line's ends, in the line's colour and item coordinates.
void ShapeItem::paintLineEnds(QPainter* painter, const QPen& pen, const LineDrawing& d) const
{
    const QColor colour = QColor::fromRgb(style().line);
    // An open head is solid, with the line's own caps.
    QPen solid = pen;
    solid.setStyle(Qt::SolidLine);
    for (const LineEndMark& m : d.ends) {
        switch (m.kind) {
        case model::LineEnd::Arrow:
            painter->setPen(Qt::NoPen);
            painter->setBrush(colour);
            painter->drawPolygon(m.points.data(), 3);
            break;
        case model::LineEnd::OpenArrow:
            painter->setPen(solid);
            painter->setBrush(Qt::NoBrush);
            painter->drawPolyline(m.points.data(), 3);
            break;
        case model::LineEnd::Dot:
            painter->setPen(Qt::NoPen);
            painter->setBrush(colour);
            painter->drawEllipse(m.points[0], m.radius, m.radius);
            break;
        case model::LineEnd::None:
            break;
        }
    }
}

void ShapeItem::paint(QPainter* painter, double lod, bool withText) const
{
    // Lines thinner than a device pixel and a half are drawn as hairlines: they stay
    // visible when zoomed out, and hairlines are the fast path of the raster engine.
    const double width = penWidth_ * lod < 1.5 ? 0.0 : double(penWidth_);

    if (!oneD_ && std::max(box_.width(), box_.height()) * lod < shapestyle::kBlockPixels) {
        // A shape of a few device pixels (a zoomed-out page of thousands) is one block.
        if (line_ || fill_)
            painter->fillRect(box_, blockColour());
    } else if (oneD_) {
        if (line_) {
            const QPen pen = linePen(width);
            const LineDrawing d = lineDrawing(pen);
            if (d.stroke) {
                painter->setPen(pen);
                painter->drawLine(d.a, d.b);
            }
            paintLineEnds(painter, pen, d);
        }
    } else if (line_ || fill_) {
        painter->setPen(line_ ? linePen(width) : QPen(Qt::NoPen));
        painter->setBrush(fill_ ? QBrush(fillColour()) : QBrush(Qt::NoBrush));
        if (hasOutline()) {
            paintOutline(painter, line_ ? linePen(width) : QPen(Qt::NoPen));
        } else if (geometry_ == model::Geometry::Ellipse) {
            painter->drawEllipse(box_);
        } else if (const double r = cornerRadius(); r > 0) {
            painter->drawRoundedRect(box_, r, r);
        } else {
            painter->drawRect(box_);
        }
    }

    // Text smaller than a device pixel is skipped: at that zoom it is noise, and it is
    // the costliest part of a page of many shapes.
    if (withText && hasText() && extra_->text->charSize * lod >= 1.0) {
        const Text& text = *extra_->text;
        const Style& st = extra_->style;
        const QFont font = textFont(st.family, st.bold, st.italic);
        const double scale = text.charSize / kRefPixels;
        const QRectF& tb = text.box;
        painter->save();
        painter->translate(tb.topLeft());
        painter->scale(scale, scale);
        painter->setFont(font);
        painter->setPen(QColor::fromRgb(st.text));
        const QSizeF ref(tb.width() / scale, tb.height() / scale);
        const int flags = textFlags(text.hAlign, text.vAlign);
        if (text.text.size() >= LongText::kMinLength) {
            std::shared_ptr<const LongText> laid = text.laidOut.lock();
            if (!laid) {
                laid = LongText::get(text.text, font, ref.width(), flags);
                text.laidOut = laid;
            }
            laid->draw(painter, ref);
        } else {
            painter->drawText(QRectF(QPointF(0, 0), ref), flags, text.text);
        }
        painter->restore();
    }
}

void ShapeItem::paintOutline(QPainter* painter, const QPen& pen) const
{
    const Outline& o = *extra_->outline;
    if (o.closed) {
        painter->drawPath(o.path);
        return;
    }
    // Open subpaths draw no fill: fill the closed ones, then stroke them all.
    if (fill_ && !o.filled.isEmpty())
        painter->fillPath(o.filled, painter->brush());
    if (line_) {
        painter->setBrush(Qt::NoBrush);
        painter->strokePath(o.path, pen);
    }
}

void ShapeItem::paintMarks(QPainter* painter, double lod) const
{
    if (mark_ == Mark::None)
        return;
    const bool primary = mark_ == Mark::Primary;
    QPen markPen(primary ? shapestyle::kPrimary : shapestyle::kSelected, primary ? 2 : 1);
    markPen.setCosmetic(true);
    if (!primary)
        markPen.setStyle(Qt::DashLine);
    painter->setPen(markPen);
    painter->setBrush(Qt::NoBrush);
    QList<QPointF> handles;
    if (oneD_) {
        painter->drawLine(QPointF(box_.left(), 0), QPointF(box_.right(), 0));
        handles = {QPointF(box_.left(), 0), QPointF(box_.right(), 0)};
    } else {
        painter->drawRect(box_);
        if (primary)
            handles = {box_.topLeft(), box_.topRight(), box_.bottomLeft(), box_.bottomRight()};
    }
    const double half = std::min(3.0 / lod, kMarkMargin - 0.5);
    painter->setBrush(primary ? shapestyle::kPrimary : QColor(Qt::white));
    markPen.setStyle(Qt::SolidLine);
    markPen.setWidth(1);
    painter->setPen(markPen);
    for (const QPointF& p : handles)
        painter->drawRect(QRectF(p.x() - half, p.y() - half, 2 * half, 2 * half));
}
