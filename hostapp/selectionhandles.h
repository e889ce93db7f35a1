#pragma once
#include "editgeometry.h"

#include <QList>
#include <QPointF>
#include <QPolygonF>
#include <QRect>
#include <QString>
#include <QTransform>
#include <functional>
#include <optional>
#include <vector>

class PageItems;
class QPainter;
namespace model { class Document; }

// The handles of the selection: where they are on screen, which one a press takes, how
// they look, and what dragging one does. One shape shows its own handles; several show
// those of the box around them, scaled or turned as a whole. A new handle or gesture
// goes here; the canvas only runs the drag.
namespace selectionhandles {

constexpr double kHandlePixels = 4;        // half the side of a handle's square on screen
constexpr double kHandleHitPixels = 6;     // a press this near a handle takes it
constexpr double kRotateOffsetPixels = 24; // the turn handle above the shape's top

struct Spot {
    editgeometry::Handle handle;
    QPointF view;   // viewport coordinates
};

// Scene box around the outlines of the shapes `ids` (turned boxes, line ends); null
// when fewer than two are shown.
QRectF selectionBox(const PageItems& items, const QList<int>& ids);
// The handles of `selection`: one shape's own, or those of `box` (its selectionBox())
// around several; `toView` maps scene to viewport coordinates.
std::vector<Spot> spots(const PageItems& items, const QList<int>& selection, const QRectF& box,
                        const QTransform& toView);
// The handle a press at `viewPos` takes; Handle::None when none is near.
editgeometry::Handle handleAt(const std::vector<Spot>& spots, QPoint viewPos);
// Viewport area the handles at these spots cover, clipped to `viewport`.
QRect spotsRect(const std::vector<Spot>& spots, const QRect& viewport);
// Draws them; the painter is set to viewport pixels.
void paint(QPainter* painter, const std::vector<Spot>& spots);

// The press that starts a drag of a handle.
struct Press {
    editgeometry::Handle handle = editgeometry::Handle::None;
    QPointF scene;     // where it was
    int shapeId = 0;   // the shape of a gesture on one
    QList<int> group;  // the shapes of a gesture on several (then shapeId is not used)
    QRectF groupBox;   // their scene box at the press
};

// A gesture with the pointer at one place: what to show, and the model call that makes it.
struct Gesture {
    QPolygonF outline;   // scene units; of two points, the line of a moved end
    QString status;      // shown while it goes on (a turn's angle); may be empty
    std::function<void(model::Document&)> apply;
};

// The gesture of `press` with the pointer at `scenePos` on page `pageId`; nullopt when
// that page is no longer the active one or the shape is gone. `snap` puts a page
// point on the grid when snapping is on.
std::optional<Gesture> gesture(const model::Document& document, int pageId, const Press& press, QPointF scenePos,
                               bool shift, const std::function<QPointF(QPointF)>& snap);

} // namespace selectionhandles
