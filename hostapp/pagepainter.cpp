#include "pagepainter.h"

#include "pageitems.h"
#include "shapestyle.h"

#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionGraphicsItem>
#include <algorithm>
#include <cmath>

namespace pagepainter {

namespace {
int trueSizes = 0;   // TrueSizes alive (the painting is on the GUI thread)
} // namespace

TrueSizes::TrueSizes() { ++trueSizes; }
TrueSizes::~TrueSizes() { --trueSizes; }
bool TrueSizes::active() { return trueSizes > 0; }

void paintShapes(QPainter* painter, const PageItems& items, const std::vector<int>& visible, const QList<int>& moving,
                 QPointF offset, bool marks, int textless)
{
    if (visible.empty())
        return;
    painter->save();
    const QTransform world = painter->worldTransform();
    // An SVG file has no device pixels, and an exported picture shows the drawing as
    // it is: every shape, line weight and text is drawn whole, none as a hairline or a
    // block.
    const bool vector = TrueSizes::active()
                        || (painter->paintEngine() && painter->paintEngine()->type() == QPaintEngine::SVG);
    const double lod = vector ? 1e6 : QStyleOptionGraphicsItem::levelOfDetailFromTransform(world);
    const bool antialias = painter->testRenderHint(QPainter::Antialiasing);
    // Shapes of a few device pixels are blocks of whole pixels, filled in runs in
    // device coordinates: the common picture of a zoomed-out page of thousands.
    const bool blocks = !vector && world.type() <= QTransform::TxScale;
    // Unturned rectangles and ellipses in an evenly scaled view are drawn in device
    // coordinates too, saving a transform change per shape.
    const bool deviceShapes = blocks && world.m11() == world.m22();
    QList<QRect> run;
    QColor runColour;
    enum class Mode { Item, Blocks, Device } mode = Mode::Item;
    double penWidth = -1;   // the pen and brush set in Device mode
    int style = -1;
    const ShapeItem::Style* look = nullptr;   // unstyled items share one
    auto flushRun = [&] {
        if (run.isEmpty())
            return;
        painter->setPen(Qt::NoPen);
        painter->setBrush(runColour);
        painter->drawRects(run.constData(), static_cast<int>(run.size()));
        run.clear();
    };
    auto enter = [&](Mode m) {
        if (m != Mode::Blocks)
            flushRun();
        if (m == mode)
            return;
        if (m != Mode::Item)
            painter->setWorldTransform(QTransform());
        painter->setRenderHint(QPainter::Antialiasing, m == Mode::Blocks ? false : antialias);
        penWidth = -1;
        style = -1;
        look = nullptr;
        mode = m;
    };
    auto placed = [&](const ShapeItem& item) {
        QTransform t = item.sceneTransform();
        if (!moving.isEmpty() && moving.contains(item.shapeId()))
            t *= QTransform::fromTranslate(offset.x(), offset.y());
        return t * world;
    };
    auto deviceRect = [&](const ShapeItem& item, const QRectF& box) {
        if (item.rotation() == 0 && moving.isEmpty())
            return QRectF((item.pos().x() + box.left()) * world.m11() + world.dx(),
                          (item.pos().y() + box.top()) * world.m22() + world.dy(),
                          box.width() * world.m11(), box.height() * world.m22()).normalized();
        return placed(item).mapRect(box);
    };
    auto fits = [](const QRectF& r) {
        // Far outside any device: left to the painter's own clipping in item mode.
        return std::abs(r.left()) < 1e7 && std::abs(r.top()) < 1e7 && std::abs(r.right()) < 1e7
            && std::abs(r.bottom()) < 1e7;
    };
    for (int slot : visible) {
        const ShapeItem& item = items.at(slot);
        const QRectF box = item.box();
        const bool drawn = item.hasLine() || item.hasFill();
        if (!drawn && !item.hasText())
            continue;
        if (blocks && !item.isOneD() && std::max(box.width(), box.height()) * lod < shapestyle::kBlockPixels) {
            const QRectF r = deviceRect(item, box);
            if (fits(r)) {
                if (drawn) {
                    const int x = static_cast<int>(std::floor(r.left()));
                    const int y = static_cast<int>(std::floor(r.top()));
                    const QRect px(x, y, std::max(1, int(std::ceil(r.right())) - x),
                                   std::max(1, int(std::ceil(r.bottom())) - y));
                    const QColor colour = item.blockColour();
                    enter(Mode::Blocks);
                    if (colour != runColour) {
                        flushRun();
                        runColour = colour;
                    }
                    run.append(px);
                }
                if (!item.hasText())
                    continue;
            }
        } else if (deviceShapes && !item.isOneD() && !item.isPath() && !item.hasText() && item.rotation() == 0
                   && moving.isEmpty()) {
            const QRectF r = deviceRect(item, box);
            if (fits(r)) {
                enter(Mode::Device);
                const double w = item.penWidth() * lod < 1.5 ? 0.0 : item.penWidth() * lod;
                const int st = (item.hasLine() ? 1 : 0) | (item.hasFill() ? 2 : 0);
                const ShapeItem::Style& itemLook = item.style();
                if (w != penWidth || st != style || &itemLook != look) {
                    painter->setPen(item.hasLine() ? item.linePen(w) : QPen(Qt::NoPen));
                    painter->setBrush(item.hasFill() ? QBrush(item.fillColour()) : QBrush(Qt::NoBrush));
                    penWidth = w;
                    style = st;
                    look = &itemLook;
                }
                const double radius = std::min(item.cornerRadius() * lod, std::min(r.width(), r.height()) / 2);
                if (item.isEllipse()) {
                    painter->drawEllipse(r);
                } else if (radius > 0) {
                    painter->drawRoundedRect(r, radius, radius);
                } else if (w > 0 && item.hasLine() && itemLook.pattern == int(model::LinePattern::Solid)) {
                    // A wide outline with mitred corners is the ring between the box
                    // grown and shrunk by half the pen: filling it costs far less than
                    // stroking the path.
                    if (item.hasFill())
                        painter->fillRect(r, item.fillColour());
                    const double h = w / 2;
                    QPainterPath ring;   // odd-even fill: the inner box is the hole
                    ring.addRect(r.adjusted(-h, -h, h, h));
                    if (r.width() > w && r.height() > w)
                        ring.addRect(r.adjusted(h, h, -h, -h));
                    painter->fillPath(ring, QColor::fromRgb(itemLook.line));
                } else {
                    painter->drawRect(r);
                }
                continue;
            }
        }
        enter(Mode::Item);
        painter->setWorldTransform(placed(item));
        item.paint(painter, lod, item.shapeId() != textless);
    }
    flushRun();
    if (marks) {
        painter->setRenderHint(QPainter::Antialiasing, antialias);
        for (int slot : visible) {
            const ShapeItem& item = items.at(slot);
            if (item.mark() == ShapeItem::Mark::None)
                continue;
            painter->setWorldTransform(placed(item));
            item.paintMarks(painter, lod);
        }
    }
    painter->restore();
}

void render(QPainter* painter, PageItems& items, const QRectF& target, const QRectF& source, const QSet<int>* only)
{
    if (source.isEmpty() || target.isEmpty())
        return;
    // Placed as a scene renders: the source scaled evenly into the target's corner.
    const double ratio = std::min(target.width() / source.width(), target.height() / source.height());
    painter->save();
    painter->setClipRect(target, Qt::IntersectClip);
    painter->setWorldTransform(QTransform()
                                   .translate(target.left(), target.top())
                                   .scale(ratio, ratio)
                                   .translate(-source.left(), -source.top()),
                               true);
    std::vector<int> visible = items.itemsIn(source);
    if (only)
        std::erase_if(visible, [&](int slot) { return !only->contains(items.at(slot).shapeId()); });
    paintShapes(painter, items, visible, {}, {}, false);
    painter->restore();
}

void paintSheet(QPainter* painter, const QRectF& rect, const QRectF& sheet, double shadow)
{
    painter->fillRect(rect, shapestyle::kDesk);
    painter->fillRect(sheet.translated(shadow, shadow), shapestyle::kSheetShadow);
    painter->fillRect(sheet, Qt::white);
}

void paintGrid(QPainter* painter, const QRectF& rect, const QRectF& sheet, double step)
{
    const QRectF area = rect.intersected(sheet);
    if (area.isEmpty())
        return;
    // Lines run from the page origin; every tenth is a little darker. The spacing keeps
    // them kMinGridPixels apart on screen, so a view holds a few hundred at most.
    QVector<QLineF> minor, major;
    const auto lines = [&](double from, double to, auto&& make) {
        for (qint64 i = qint64(std::ceil(from / step)); i <= qint64(std::floor(to / step)); ++i)
            (i % 10 == 0 ? major : minor).append(make(i * step));
    };
    lines(area.left(), area.right(), [&](double x) { return QLineF(x, area.top(), x, area.bottom()); });
    // Page Y grows upward: scene -y.
    lines(-area.bottom(), -area.top(), [&](double y) { return QLineF(area.left(), -y, area.right(), -y); });
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, false);
    QPen pen(shapestyle::kGrid, 0);   // cosmetic: one pixel at every zoom
    painter->setPen(pen);
    painter->drawLines(minor);
    pen.setColor(shapestyle::kGridMajor);
    painter->setPen(pen);
    painter->drawLines(major);
    painter->restore();
}

} // namespace pagepainter
