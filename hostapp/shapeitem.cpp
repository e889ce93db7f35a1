#include "shapeitem.h"

#include "longtext.h"
#include "shapestyle.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPathStroker>
#include <algorithm>
#include <cmath>

namespace {

using model::CellId;

constexpr double kMarkMargin = 4.0;   // points around the shape kept for selection marks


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
    geometry_ = s.geometry;
    oneD_ = s.oneD;
    fill_ = !s.oneD && model::styleHasFill(s.fillStyle);
    line_ = model::styleHasLine(s.lineStyle);
    penWidth_ = static_cast<float>(std::max(0.0, s.value(CellId::LineWeight) * k));

    const Placement p = placement(s);
    box_ = p.box;
    pos_ = p.pos;
    rotation_ = p.rotation;

    QRectF r = oneD_ ? QRectF(box_.left(), 0, box_.width(), 0) : box_;
    if (s.text.isEmpty()) {
        text_.reset();
    } else {
        auto text = std::make_unique<Text>();
        text->text = s.text;
        text->charSize = static_cast<float>(std::max(0.0, s.value(CellId::CharSize) * k));
        text->hAlign = alignment(s.value(CellId::ParaHorzAlign));
        text->vAlign = alignment(s.value(CellId::VerticalAlign));
        const QRectF tb = textBoxOf(s, box_);
        text->box = tb;
        if (text_ && text_->box.size() == tb.size() && text_->charSize == text->charSize
            && text_->hAlign == text->hAlign && text_->vAlign == text->vAlign && text_->text == s.text) {
            // Moved or turned only: the text is laid out as it was.
            text->ink = text_->ink.translated(tb.topLeft() - text_->box.topLeft());
            text->laidOut = text_->laidOut;
        } else if (text->charSize > 0) {
            const double scale = text->charSize / kRefPixels;
            const QRectF ref(0, 0, tb.width() / scale, tb.height() / scale);
            const int flags = textFlags(text->hAlign, text->vAlign);
            QRectF ink;
            if (text->text.size() >= LongText::kMinLength) {
                const auto laid = LongText::get(text->text, referenceFont(), ref.width(), flags);
                ink = laid->bounds(ref.size());
                text->laidOut = laid;
            } else {
                ink = QFontMetricsF(referenceFont()).boundingRect(ref, flags, text->text);
            }
            text->ink = QRectF(tb.topLeft() + ink.topLeft() * scale, ink.size() * scale);
        }
        if (text->charSize > 0)
            r |= text->ink;
        text_ = std::move(text);
    }
    const double m = penWidth_ / 2 + kMarkMargin;
    sceneBounds_ = sceneTransform().mapRect(r.adjusted(-m, -m, m, m));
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
    if (geometry_ == model::Geometry::Ellipse)
        path.addEllipse(box_);
    else
        path.addRect(box_);
    return path;
}

QRectF ShapeItem::outlineSceneRect() const
{
    return sceneTransform().map(shape()).boundingRect();
}

void ShapeItem::paint(QPainter* painter, double lod, bool withText) const
{
    // Lines thinner than a device pixel and a half are drawn as hairlines: they stay
    // visible when zoomed out, and hairlines are the fast path of the raster engine.
    const QPen pen = shapestyle::outlinePen(penWidth_ * lod < 1.5 ? 0.0 : double(penWidth_));

    if (!oneD_ && std::max(box_.width(), box_.height()) * lod < shapestyle::kBlockPixels) {
        // A shape of a few device pixels (a zoomed-out page of thousands) is one block.
        if (line_ || fill_)
            painter->fillRect(box_, shapestyle::blockColour(line_));
    } else if (oneD_) {
        if (line_) {
            painter->setPen(pen);
            painter->drawLine(QPointF(box_.left(), 0), QPointF(box_.right(), 0));
        }
    } else if (line_ || fill_) {
        painter->setPen(line_ ? pen : QPen(Qt::NoPen));
        painter->setBrush(fill_ ? QBrush(shapestyle::kFill) : QBrush(Qt::NoBrush));
        if (geometry_ == model::Geometry::Ellipse)
            painter->drawEllipse(box_);
        else
            painter->drawRect(box_);
    }

    // Text smaller than a device pixel is skipped: at that zoom it is noise, and it is
    // the costliest part of a page of many shapes.
    if (withText && text_ && text_->charSize * lod >= 1.0) {
        const double scale = text_->charSize / kRefPixels;
        const QRectF& tb = text_->box;
        painter->save();
        painter->translate(tb.topLeft());
        painter->scale(scale, scale);
        painter->setFont(referenceFont());
        painter->setPen(Qt::black);
        const QSizeF ref(tb.width() / scale, tb.height() / scale);
        const int flags = textFlags(text_->hAlign, text_->vAlign);
        if (text_->text.size() >= LongText::kMinLength) {
            std::shared_ptr<const LongText> laid = text_->laidOut.lock();
            if (!laid) {
                laid = LongText::get(text_->text, referenceFont(), ref.width(), flags);
                text_->laidOut = laid;
            }
            laid->draw(painter, ref);
        } else {
            painter->drawText(QRectF(QPointF(0, 0), ref), flags, text_->text);
        }
        painter->restore();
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
