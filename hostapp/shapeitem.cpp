#include "shapeitem.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPathStroker>
#include <QStyleOptionGraphicsItem>
#include <algorithm>
#include <cmath>

namespace {

using model::CellId;

// Text is laid out with one reference font and scaled to the shape's character size:
// pixel sizes are whole numbers, character sizes are not.
constexpr double kRefPixels = 100.0;
constexpr double kMarkMargin = 4.0;   // points around the shape kept for selection marks
const QColor kFillColor(219, 231, 245);
const QColor kSelectedColor(0, 110, 220);
const QColor kPrimaryColor(214, 0, 110);

const QFont& referenceFont()
{
    static const QFont font = [] {
        QFont f = QGuiApplication::font();
        f.setPixelSize(static_cast<int>(kRefPixels));
        f.setHintingPreference(QFont::PreferNoHinting);
        return f;
    }();
    return font;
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

} // namespace

ShapeItem::ShapeItem(int shapeId) : id_(shapeId) {}

void ShapeItem::setShape(const model::Shape& s)
{
    constexpr double k = units::kPointsPerInch;
    prepareGeometryChange();
    geometry_ = s.geometry;
    oneD_ = s.oneD;
    fill_ = !s.oneD && model::styleHasFill(s.fillStyle);
    line_ = model::styleHasLine(s.lineStyle);
    penWidth_ = static_cast<float>(std::max(0.0, s.value(CellId::LineWeight) * k));
    charSize_ = static_cast<float>(std::max(0.0, s.value(CellId::CharSize) * k));
    hAlign_ = alignment(s.value(CellId::ParaHorzAlign));
    vAlign_ = alignment(s.value(CellId::VerticalAlign));
    text_ = s.text;

    const double height = std::abs(s.value(CellId::Height)) * k;
    if (oneD_) {
        // A line is drawn from its end points; its pin cells follow them.
        const QLineF line(units::pageToScene({s.value(CellId::BeginX), s.value(CellId::BeginY)}),
                          units::pageToScene({s.value(CellId::EndX), s.value(CellId::EndY)}));
        setPos(line.center());
        setRotation(-line.angle());
        box_ = QRectF(-line.length() / 2, -height / 2, line.length(), height);
    } else {
        const double w = s.value(CellId::Width) * k;
        const double h = s.value(CellId::Height) * k;
        const double lpx = s.value(CellId::LocPinX) * k;
        const double lpy = s.value(CellId::LocPinY) * k;
        // Local Y points down, so the box's page bottom (PinY - LocPinY) is at +lpy.
        box_ = QRectF(-lpx, lpy - h, w, h).normalized();
        setPos(units::pageToScene({s.value(CellId::PinX), s.value(CellId::PinY)}));
        setRotation(-s.value(CellId::Angle) * 180.0 / M_PI);
    }
    textBox_ = box_.adjusted(s.value(CellId::LeftMargin) * k, s.value(CellId::TopMargin) * k,
                             -s.value(CellId::RightMargin) * k, -s.value(CellId::BottomMargin) * k);
    // Margins wider than the box leave an empty text box at its middle.
    if (textBox_.width() < 0) {
        const double c = textBox_.center().x();
        textBox_.setLeft(c);
        textBox_.setRight(c);
    }
    if (textBox_.height() < 0) {
        const double c = textBox_.center().y();
        textBox_.setTop(c);
        textBox_.setBottom(c);
    }

    QRectF r = oneD_ ? QRectF(box_.left(), 0, box_.width(), 0) : box_;
    if (!text_.isEmpty() && charSize_ > 0) {
        const double scale = charSize_ / kRefPixels;
        const QRectF ref(0, 0, textBox_.width() / scale, textBox_.height() / scale);
        const QRectF ink = QFontMetricsF(referenceFont()).boundingRect(ref, textFlags(hAlign_, vAlign_), text_);
        r |= QRectF(textBox_.topLeft() + ink.topLeft() * scale, ink.size() * scale);
    }
    const double m = penWidth_ / 2 + kMarkMargin;
    bounds_ = r.adjusted(-m, -m, m, m);
    update();
}

void ShapeItem::setMark(Mark mark)
{
    if (mark_ == mark)
        return;
    mark_ = mark;
    update();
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

void ShapeItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    const qreal lod = QStyleOptionGraphicsItem::levelOfDetailFromTransform(painter->worldTransform());
    // Lines thinner than a device pixel and a half are drawn as hairlines: they stay
    // visible when zoomed out, and hairlines are the fast path of the raster engine.
    QPen pen(Qt::black, penWidth_ * lod < 1.5 ? 0.0 : double(penWidth_));
    pen.setJoinStyle(Qt::MiterJoin);

    if (!oneD_ && std::max(box_.width(), box_.height()) * lod < 4.0) {
        // A shape of a few device pixels (a zoomed-out page of thousands) is one block.
        if (line_ || fill_)
            painter->fillRect(box_, line_ ? QColor(Qt::black) : kFillColor);
    } else if (oneD_) {
        if (line_) {
            painter->setPen(pen);
            painter->drawLine(QPointF(box_.left(), 0), QPointF(box_.right(), 0));
        }
    } else if (line_ || fill_) {
        painter->setPen(line_ ? pen : QPen(Qt::NoPen));
        painter->setBrush(fill_ ? QBrush(kFillColor) : QBrush(Qt::NoBrush));
        if (geometry_ == model::Geometry::Ellipse)
            painter->drawEllipse(box_);
        else
            painter->drawRect(box_);
    }

    // Text smaller than a device pixel is skipped: at that zoom it is noise, and it is
    // the costliest part of a page of many shapes.
    if (!text_.isEmpty() && charSize_ * lod >= 1.0) {
        const double scale = charSize_ / kRefPixels;
        painter->save();
        painter->translate(textBox_.topLeft());
        painter->scale(scale, scale);
        painter->setFont(referenceFont());
        painter->setPen(Qt::black);
        painter->drawText(QRectF(0, 0, textBox_.width() / scale, textBox_.height() / scale),
                          textFlags(hAlign_, vAlign_), text_);
        painter->restore();
    }

    const auto* pageScene = dynamic_cast<const PageScene*>(scene());
    if (mark_ == Mark::None || (pageScene && !pageScene->marksVisible))
        return;
    const bool primary = mark_ == Mark::Primary;
    QPen markPen(primary ? kPrimaryColor : kSelectedColor, primary ? 2 : 1);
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
    painter->setBrush(primary ? kPrimaryColor : QColor(Qt::white));
    markPen.setStyle(Qt::SolidLine);
    markPen.setWidth(1);
    painter->setPen(markPen);
    for (const QPointF& p : handles)
        painter->drawRect(QRectF(p.x() - half, p.y() - half, 2 * half, 2 * half));
}
