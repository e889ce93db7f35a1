/*
 * Places, hit-tests and paints the handles of a canvas selection, then turns a handle drag into a
 * gesture. selectionBox gives the scene box around several selected shapes. spots puts each handle
 * in view pixels, either on one shape's own turned box or on that group box. handleAt picks the
 * handle under the pointer, spotsRect bounds the area to repaint, and paint draws the handles.
 * gesture takes the Press recorded at the start of a drag and the pointer's current position, and
 * returns a preview outline plus an apply function that makes one undoable change: moving a line
 * end, turning or resizing one shape, or turning or scaling a group.
 */
#include "selectionhandles.h"

#include "model/document.h"
#include "pageitems.h"
#include "shapestyle.h"

#include <QCoreApplication>
#include <QLineF>
#include <QLocale>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace selectionhandles {

using H = editgeometry::Handle;

namespace {
// The undo and status texts keep the canvas's translation context.
QString angleText(double radians)
{
    // Radians are shown as degrees with one decimal in the user's locale; for example, π/4 gives
    // "Angle 45.0°".
    return QCoreApplication::translate("Canvas", "Angle %1°").arg(QLocale().toString(radians * 180 / M_PI, 'f', 1));
}
} // namespace

QRectF selectionBox(const PageItems& items, const QList<int>& ids)
{
    // Corners kept apart, not QRectF::united: a flat line's box is empty and would be skipped.
    double left = 0, top = 0, right = 0, bottom = 0;
    int shown = 0;
    bool any = false;
    for (int id : ids) {
        const ShapeItem* it = items.item(id);
        if (!it)
            continue;
        const QRectF b = it->box();
        QPolygonF corners;
        // A one-dimensional item counts only its two ends, which lie on y = 0, so its box height
        // plays no part.
        if (it->isOneD())
            corners << QPointF(b.left(), 0) << QPointF(b.right(), 0);
        else
            corners << b.topLeft() << b.topRight() << b.bottomRight() << b.bottomLeft();
        // The corners go through the scene transform, so a turned shape counts by its real extent
        // and not by its unturned box.
        for (const QPointF& p : it->sceneTransform().map(corners)) {
            // The first point seeds all four edges; after that they can only widen.
            left = any ? std::min(left, p.x()) : p.x();
            right = any ? std::max(right, p.x()) : p.x();
            top = any ? std::min(top, p.y()) : p.y();
            bottom = any ? std::max(bottom, p.y()) : p.y();
            any = true;
        }
        ++shown;
    }
    // A box exists only for two or more found items: a single shape gets handles on its own box in
    // spots(), and ids with no item are not counted.
    return shown > 1 ? QRectF(QPointF(left, top), QPointF(right, bottom)) : QRectF();
}

std::vector<Spot> spots(const PageItems& items, const QList<int>& selection, const QRectF& box,
                        const QTransform& toView)
{
    std::vector<Spot> spots;
    if (selection.isEmpty())
        return spots;
    QTransform t;
    QRectF b;
    bool oneD = false;
    // With one shape, the handles sit on that shape's own box, mapped through its transform to the
    // view, so they turn with the shape.
    if (selection.size() == 1) {
        const ShapeItem* it = items.item(selection.first());
        if (!it)
            return spots;
        t = it->sceneTransform() * toView;
        b = it->box();
        oneD = it->isOneD();
    } else {
        b = box;   // scene units point down, as an item's do
        // A null box, which selectionBox returns for fewer than two shapes, gives no handles.
        if (b.isNull())
            return spots;
        t = toView;
    }
    // A line gets only its two end handles, with no resize or turn handles.
    if (oneD) {
        spots.push_back({H::Begin, t.map(QPointF(b.left(), 0))});
        spots.push_back({H::End, t.map(QPointF(b.right(), 0))});
        return spots;
    }
    // Item coordinates point down: the box's top is the shape's top.
    const double cx = b.center().x(), cy = b.center().y();
    const std::pair<H, QPointF> around[] = {
        {H::TopLeft, b.topLeft()},       {H::Top, {cx, b.top()}},       {H::TopRight, b.topRight()},
        {H::Right, {b.right(), cy}},     {H::BottomRight, b.bottomRight()}, {H::Bottom, {cx, b.bottom()}},
        {H::BottomLeft, b.bottomLeft()}, {H::Left, {b.left(), cy}},
    };
    // A side's middle handle only where the side is long enough on screen to hold it
    // apart from the corners.
    const double wide = QLineF(t.map(b.topLeft()), t.map(b.topRight())).length();
    const double tall = QLineF(t.map(b.topLeft()), t.map(b.bottomLeft())).length();
    for (const auto& [h, p] : around) {
        const bool side = h == H::Top || h == H::Bottom || h == H::Left || h == H::Right;
        const bool vertical = h == H::Left || h == H::Right;
        // Corners are always placed. A side's middle handle appears only when that side is at
        // least three hit radii long on screen.
        if (!side || (vertical ? tall : wide) >= 3 * kHandleHitPixels)
            spots.push_back({h, t.map(p)});
    }
    // The turn handle sits a fixed distance above the top's middle, turned with the shape.
    QLineF up(t.map(QPointF(cx, b.top())), t.map(QPointF(cx, b.top() - 1)));
    // A zero length means the transform collapses the box, for example at zero scale, so no turn
    // handle is placed. Otherwise a unit step up, in the view's direction, is stretched to the
    // fixed pixel offset.
    if (up.length() > 0) {
        up.setLength(kRotateOffsetPixels);
        spots.push_back({H::Rotate, up.p2()});
    }
    return spots;
}

H handleAt(const std::vector<Spot>& spots, QPoint viewPos)
{
    // The last spot wins: the turn handle over a side's, a corner over a small box's middle.
    H found = H::None;
    // Only spots within the hit radius count. Distance is the larger of the x and y gaps, so the
    // hit area is a square.
    double best = kHandleHitPixels;
    for (const Spot& spot : spots) {
        const QPointF d = spot.view - QPointF(viewPos);
        const double dist = std::max(std::abs(d.x()), std::abs(d.y()));
        // Using <= lets a later spot at equal distance replace an earlier one, which gives the
        // priority described above.
        if (dist <= best) {
            best = dist;
            found = spot.handle;
        }
    }
    return found;
}

QRect spotsRect(const std::vector<Spot>& spots, const QRect& viewport)
{
    // Spanned by hand: QRectF's union skips rectangles without size, as each spot is.
    QRect now;
    if (!spots.empty()) {
        double left = spots.front().view.x(), right = left, top = spots.front().view.y(), bottom = top;
        for (const Spot& spot : spots) {
            left = std::min(left, spot.view.x()), right = std::max(right, spot.view.x());
            top = std::min(top, spot.view.y()), bottom = std::max(bottom, spot.view.y());
        }
        // Only what is on screen: handles of a far-off shape lie beyond int's range.
        const int m = int(std::ceil(kHandlePixels)) + 3;
        const QRectF area = QRectF(QPointF(left, top), QPointF(right, bottom)).adjusted(-m, -m, m, m);
        // The result is empty when none of the handles are on screen.
        now = area.intersected(QRectF(viewport)).toAlignedRect();
    }
    return now;
}

void paint(QPainter* painter, const std::vector<Spot>& spots)
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    QPen pen(shapestyle::kPrimary, 1);
    pen.setCosmetic(true);
    painter->setPen(pen);
    // When a Top handle exists, paint draws a line from it to the turn handle.
    const QPointF* top = nullptr;
    for (const Spot& spot : spots)
        if (spot.handle == H::Top)
            top = &spot.view;
    for (const Spot& spot : spots) {
        const double h = kHandlePixels;
        if (spot.handle == H::Rotate) {
            if (top)
                painter->drawLine(*top, spot.view);
            painter->setBrush(Qt::white);
            painter->drawEllipse(spot.view, h + 0.5, h + 0.5);
        } else {
            // Line ends are white squares and the other handles are filled with the primary
            // colour; each square is 2·h wide and centred on its spot.
            painter->setBrush(spot.handle == H::Begin || spot.handle == H::End ? QColor(Qt::white)
                                                                               : shapestyle::kPrimary);
            painter->drawRect(QRectF(spot.view.x() - h, spot.view.y() - h, 2 * h, 2 * h));
        }
    }
    painter->restore();
}

namespace {

// A drag of one shape's handle: an end of a line moved, or the shape turned about its
// pin or resized in its own turned frame.
std::optional<Gesture> shapeGesture(const model::Document& document, int pageId, const Press& press, QPointF scenePos,
                                    bool shift, const std::function<QPointF(QPointF)>& snap)
{
    using model::CellId;
    const model::Shape* s = document.activePage().byId(press.shapeId);
    if (!s)
        return std::nullopt;
    const int id = s->id;
    const QPointF p = units::sceneToPage(scenePos);
    const QPointF pin(s->value(CellId::PinX), s->value(CellId::PinY));
    const double angle = s->value(CellId::Angle);
    const double c = std::cos(angle), n = std::sin(angle);
    // Between page coordinates and the shape's unturned frame about its pin.
    const auto toPage = [&](QPointF q) { return pin + QPointF(c * q.x() - n * q.y(), n * q.x() + c * q.y()); };
    // toPage turns a local point by the shape's angle and adds the pin; toLocal reverses this by
    // subtracting the pin and turning by minus the angle. For example, at 90°, local (1, 0) goes
    // to pin + (0, 1), and toLocal brings that back to (1, 0).
    const auto toLocal = [&](QPointF q) {
        const QPointF d = q - pin;
        return QPointF(c * d.x() + n * d.y(), -n * d.x() + c * d.y());
    };
    // The four local corners are placed by the given mapping, then converted to scene units to
    // form the preview polygon.
    const auto outline = [&](const editgeometry::Edges& e, const auto& place) {
        QPolygonF poly;
        for (const QPointF& q : {QPointF(e.left, e.bottom), QPointF(e.right, e.bottom), QPointF(e.right, e.top),
                                 QPointF(e.left, e.top)})
            poly << units::pageToScene(place(q));
        return poly;
    };

    Gesture g;
    if (press.handle == H::Begin || press.handle == H::End) {
        // Only the dragged end is snapped; the other end stays where it is and forms the second
        // point of the preview line.
        const QPointF to = snap(p);
        const bool begin = press.handle == H::Begin;
        const QPointF other = begin ? QPointF(s->value(CellId::EndX), s->value(CellId::EndY))
                                    : QPointF(s->value(CellId::BeginX), s->value(CellId::BeginY));
        g.outline << units::pageToScene(other) << units::pageToScene(to);
        // The lambda captures only plain values, so it does not use the shape pointer once the
        // drag is applied.
        g.apply = [pageId, id, begin, to](model::Document& d) {
            d.setCellValues(pageId, id,
                            {{begin ? CellId::BeginX : CellId::EndX, to.x()},
                             {begin ? CellId::BeginY : CellId::EndY, to.y()}},
                            QCoreApplication::translate("Canvas", "Move end point"));
        };
        return g;
    }

    const double lpx = s->value(CellId::LocPinX), lpy = s->value(CellId::LocPinY);
    // The shape's edges relative to its pin, in the order left, bottom, right, top. For example,
    // width 4, height 2 and LocPin (2, 1) give edges −2, −1, 2, 1.
    const editgeometry::Edges old{-lpx, -lpy, s->value(CellId::Width) - lpx, s->value(CellId::Height) - lpy};
    if (press.handle == H::Rotate) {
        // turned gives the new absolute angle from the old angle, the pin, the press point and the
        // current point. The preview is the unchanged box turned by that angle.
        const double turned = editgeometry::turned(angle, pin, units::sceneToPage(press.scene), p, shift);
        const double tc = std::cos(turned), tn = std::sin(turned);
        g.outline = outline(old, [&](QPointF q) {
            return pin + QPointF(tc * q.x() - tn * q.y(), tn * q.x() + tc * q.y());
        });
        g.status = angleText(turned);
        g.apply = [pageId, id, turned](model::Document& d) {
            d.setCellValues(pageId, id, {{CellId::Angle, turned}}, QCoreApplication::translate("Canvas", "Rotate"));
        };
        return g;
    }
    // The snapped pointer is brought into the shape's unturned frame, so the resize runs along the
    // shape's own axes. The outline then goes back through the current angle.
    const editgeometry::Edges box = editgeometry::resized(old, press.handle, toLocal(snap(p)), shift);
    g.outline = outline(box, toPage);
    g.apply = [pageId, id, box](model::Document& d) {
        // The new box is passed as its left and bottom edges and its size, all in the shape's
        // local frame.
        d.resizeShape(pageId, id, box.left, box.bottom, box.width(), box.height(), QCoreApplication::translate("Canvas", "Resize"));
    };
    return g;
}

// A drag of a handle of the box around several shapes: the box scaled or turned as a whole.
std::optional<Gesture> groupGesture(int pageId, const Press& press, QPointF scenePos, bool shift,
                                    const std::function<QPointF(QPointF)>& snap)
{
    const QRectF& groupBox = press.groupBox;
    // If no box was recorded at the press, there is no group gesture.
    if (groupBox.isNull())
        return std::nullopt;
    const QList<int> group = press.group;
    const QPointF p = units::sceneToPage(scenePos);
    // The box in page units, y up.
    const QPointF a = units::sceneToPage(groupBox.topLeft()), b = units::sceneToPage(groupBox.bottomRight());
    // Page y points up, so the scene's top-left corner gives the left and top edges, and the
    // bottom-right gives the right and bottom edges.
    const editgeometry::Edges old{a.x(), b.y(), b.x(), a.y()};
    Gesture g;
    if (press.handle == H::Rotate) {
        const QPointF centre = units::sceneToPage(groupBox.center());
        // The turn is measured from angle 0 about the box centre, so it is a relative turn applied
        // to every shape in the group.
        const double turn = editgeometry::turned(0, centre, units::sceneToPage(press.scene), p, shift);
        // On screen y points down: a turn counter-clockwise on the page is a negative one there.
        QTransform t;
        t.translate(groupBox.center().x(), groupBox.center().y());
        t.rotateRadians(-turn);
        t.translate(-groupBox.center().x(), -groupBox.center().y());
        g.outline = t.map(QPolygonF(groupBox));
        g.status = angleText(turn);
        g.apply = [pageId, group, centre, turn](model::Document& d) {
            d.rotateShapes(pageId, group, centre.x(), centre.y(), turn, QCoreApplication::translate("Canvas", "Rotate"));
        };
        return g;
    }
    const editgeometry::Edges box = editgeometry::resized(old, press.handle, snap(p), shift);
    g.outline = QPolygonF(QRectF(units::pageToScene({box.left, box.top}), units::pageToScene({box.right, box.bottom})));
    // Both the old and the new box are passed, so scaleShapes can map each shape from one box to
    // the other.
    g.apply = [pageId, group, old, box](model::Document& d) {
        d.scaleShapes(pageId, group, {old.left, old.bottom, old.width(), old.height()},
                      {box.left, box.bottom, box.width(), box.height()}, QCoreApplication::translate("Canvas", "Resize"));
    };
    return g;
}

} // namespace

std::optional<Gesture> gesture(const model::Document& document, int pageId, const Press& press, QPointF scenePos,
                               bool shift, const std::function<QPointF(QPointF)>& snap)
{
    // A gesture is made only on the document's active page; any other page gives none.
    if (pageId != document.activePageId())
        return std::nullopt;
    // If a group was recorded at the press, the drag acts on the group box; otherwise it acts on
    // the one pressed shape.
    return press.group.isEmpty() ? shapeGesture(document, pageId, press, scenePos, shift, snap)
                                 : groupGesture(pageId, press, scenePos, shift, snap);
}

} // namespace selectionhandles
