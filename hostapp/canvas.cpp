/*
 * Shows and edits the document's active page in a QGraphicsView. Shapes are not scene items:
 * drawBackground paints them from items_, which the ModelFollower keeps in step with the model
 * through the hooks given in the constructor. The scene holds only overlay items such as the
 * rubber band, tool previews, gesture outlines and the text editor's proxy. A mouse press picks a
 * Drag state in drag_, move and release dispatch on it, and every change to the document goes
 * through attempt into EditCommands. Many entry points call flush first so that picks and paints
 * read the model as it is now; selection handles and path nodes are painted in viewport pixels,
 * with handlesArea_ keeping the region to repaint.
 */
#include "canvas.h"

#include "editcommands.h"
#include "pagepainter.h"
#include "shapestyle.h"
#include "model/document.h"
#include "model/groups.h"

#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QApplication>
#include <QFocusEvent>
#include <QMenu>
#include <QGraphicsEllipseItem>
#include <QGraphicsLineItem>
#include <QGraphicsPathItem>
#include <QGraphicsPolygonItem>
#include <QGraphicsProxyWidget>
#include <QGraphicsRectItem>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextEdit>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

namespace {
constexpr int kDragPixels = 3;         // a press that moves less is a click
constexpr int kHitPixels = 3;          // tolerance around the pointer when picking a shape
constexpr double kMinZoom = 0.005;
constexpr double kMaxZoom = 200.0;
constexpr double kOverlayZ = 1e12;     // rubber band and tool preview above every shape
using shapestyle::overlayPen;
} // namespace

// The command hooks flush before handing out items_, cancel a drag, forward messages, and open the
// editor on a shape after flushing and cancelling any drag. The follower hooks cancel a drag and
// report a page shown, a shape applied and an area changed.
Canvas::Canvas(model::Document& document, QWidget* parent)
    : QGraphicsView(parent), doc_(document), scene_(new QGraphicsScene(this)),
      commands_(document, {[this]() -> PageItems& {
                               flush();
                               return items_;
                           },
                           [this] { cancelDrag(); }, [this](const QString& text) { emit message(text); },
                           [this](int shapeId) {
                               flush();
                               cancelDrag();
                               inText_->editShape(doc_.activePageId(), shapeId);
                           }}),
      follower_(document, items_,
                {[this] { cancelDrag(); }, [this](const QRectF& bounds) { pageShown(bounds); },
                 [this](int shapeId, bool wasShown) { shapeApplied(shapeId, wasShown); },
                 [this](const QRectF& changed) { applied(changed); }})
{
    // The scene holds at most two overlay items.
    scene_->setItemIndexMethod(QGraphicsScene::NoIndex);
    // The extent starts as the sheet, so an empty page still scrolls around a full sheet.
    extent_ = sheetRect();
    growSceneRect(extent_);
    setScene(scene_);
    setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    setOptimizationFlag(QGraphicsView::DontSavePainterState);
    // One rectangle per frame: the shapes are painted for the exposed area's bounds.
    setViewportUpdateMode(QGraphicsView::BoundingRectViewportUpdate);
    // No anchor: zoomBy, zoomAt and fitPage place the view themselves after changing the
    // transform.
    setTransformationAnchor(QGraphicsView::NoAnchor);
    setResizeAnchor(QGraphicsView::AnchorViewCenter);
    // The scene takes no input until text editing starts; textEditingChanged switches it.
    setInteractive(false);
    setFocusPolicy(Qt::StrongFocus);
    // Tracking delivers moves with no button held, for the hover cursor, the pen preview and the
    // pointer position.
    viewport()->setMouseTracking(true);
    viewport()->setCursor(Qt::ArrowCursor);

    connect(&follower_, &ModelFollower::refreshed, this, &Canvas::refreshed);

    inText_ = std::make_unique<InPlaceText>(doc_, scene_);
    connect(inText_.get(), &InPlaceText::message, this, &Canvas::message);
    connect(inText_.get(), &InPlaceText::started, this, &Canvas::textEditingChanged);
    connect(inText_.get(), &InPlaceText::closed, this, &Canvas::textEditingChanged);

    // A preview belongs to the page and drawing it was made for.
    connect(&doc_, &model::Document::activePageChanged, this, &Canvas::clearPreview);
    connect(&doc_, &model::Document::contentReset, this, &Canvas::clearPreview);

    flush();
    resetZoom();
}

Canvas::~Canvas() = default;

void Canvas::setPreview(std::shared_ptr<const model::Preview> preview)
{
    // Whether a preview was on screen before, so that replacing one with nothing still repaints.
    const bool shown = !construction_.isEmpty();
    construction_.set(std::move(preview));
    // A preview made for a page that is not the active one is dropped at once.
    if (!construction_.isEmpty() && construction_.pageId() != doc_.activePageId())
        construction_.clear();
    // Scrolling reaches it; the page's extent (exports) stays the shapes'.
    if (!construction_.bounds().isEmpty() && !scene_->sceneRect().contains(construction_.bounds()))
        scene_->setSceneRect(scene_->sceneRect() | construction_.bounds());
    // Repaints only when a preview was shown before or is shown now.
    if (shown || !construction_.isEmpty())
        viewport()->update();
}

void Canvas::clearPreview()
{
    // Nothing to do when no preview is set, so the page-change and reset signals cost no repaint.
    if (construction_.isEmpty())
        return;
    construction_.clear();
    viewport()->update();
}

void Canvas::setShowPreviews(bool on)
{
    if (on == showPreviews_)
        return;
    showPreviews_ = on;
    // The flag is kept even without a preview; a repaint is needed only when one is set.
    if (!construction_.isEmpty())
        viewport()->update();
}

QRectF Canvas::sheetRect()
{
    // An A4 sheet in landscape, 297 by 210 mm, in scene points. It spans negative y because scene
    // y runs down while page y runs up, so the sheet's bottom edge lies on the x-axis.
    constexpr double w = 297.0 / units::kMmPerInch * units::kPointsPerInch;
    constexpr double h = 210.0 / units::kMmPerInch * units::kPointsPerInch;
    return QRectF(0, -h, w, h);
}

void Canvas::setTool(Tool tool)
{
    // The old tool's drag and text end first, so none of its overlay items stays behind.
    cancelDrag();
    inText_->finish();
    tool_ = tool;
    restoreCursor();
    emit toolChanged(tool);
}

// --- following the model: the follower's hooks -----------------------------

void Canvas::paintEvent(QPaintEvent* event)
{
    QElapsedTimer timer;
    timer.start();
    QGraphicsView::paintEvent(event);
    // Each paint's duration, converted from nanoseconds to milliseconds, goes to the follower.
    follower_.setPaintMs(timer.nsecsElapsed() / 1e6);
}

void Canvas::pageShown(const QRectF& bounds)
{
    // For a newly shown page the extent is reset, not grown. The scene rect itself never shrinks,
    // since growSceneRect only enlarges it.
    extent_ = sheetRect() | bounds;
    growSceneRect(extent_);
    viewport()->update();
}

void Canvas::shapeApplied(int shapeId, bool wasShown)
{
    if (wasShown)
        moving_.removeOne(shapeId);   // the model's place wins over a drag in progress
    // The scene rect grows to take in the applied shape's new bounds, so scrolling can reach it.
    if (const ShapeItem* it = items_.item(shapeId))
        growSceneRect(it->sceneBoundingRect());
}

void Canvas::applied(const QRectF& changed)
{
    if (!changed.isNull()) {
        // Only what is in view is repainted; a build off screen costs no frame.
        const QRectF visible = mapToScene(viewport()->rect()).boundingRect();
        // Only the part of the change inside the view is repainted, mapped to viewport pixels with
        // two pixels of margin on each side.
        const QRectF area = changed.intersected(visible);
        if (!area.isEmpty())
            viewport()->update(mapFromScene(area).boundingRect().adjusted(-2, -2, 2, 2));
    }
    // The cached selection box is dropped, so the next selectionBox call measures the applied
    // shapes.
    selectionBox_.reset();
    updateHandles();
}

void Canvas::growSceneRect(const QRectF& rect)
{
    extent_ |= rect;
    // Nothing changes while the current scene rect already holds the extent.
    if (scene_->sceneRect().contains(extent_))
        return;
    // Grow by half again: a change of the scene rect moves the scroll bars, so it
    // should happen a few times per build, not once per shape.
    const double m = std::max(extent_.width(), extent_.height()) * 0.5;
    // Example: an extent of 800 by 600 gives a margin of 400 on every side, so the scene rect
    // becomes 1600 by 1400.
    scene_->setSceneRect(extent_.adjusted(-m, -m, m, m));
}

QRectF Canvas::pageExtent() const
{
    // Sheet and shapes only: a construction preview that widened the scene rect is not part of it.
    return sheetRect() | items_.bounds();
}

// --- painting --------------------------------------------------------------

void Canvas::renderPage(QPainter* painter, const QRectF& target, const QRectF& source)
{
    // Flushed first, so the picture shows the model as it stands.
    flush();
    // A drag in progress is not part of the drawing.
    pagepainter::render(painter, items_, target, source);
}

void Canvas::renderShapes(QPainter* painter, const QRectF& target, const QRectF& source, const QSet<int>& shapeIds)
{
    flush();
    pagepainter::render(painter, items_, target, source, &shapeIds);
}

QRectF Canvas::shapesRect(const QList<int>& shapeIds)
{
    flush();
    return items_.outlineRect(shapeIds);
}

// --- view ------------------------------------------------------------------

QPoint Canvas::viewPoint(QPointF inches) const
{
    return mapFromScene(units::pageToScene(inches));
}

QPointF Canvas::pagePoint(QPoint viewPos) const
{
    return units::sceneToPage(mapToScene(viewPos));
}

void Canvas::zoomBy(double factor)
{
    // The scene point at the viewport's centre stays centred after the new scale.
    const QPointF centre = mapToScene(viewport()->rect().center());
    // The zoom is clamped, so 150 times a factor of 2 stops at 200.
    const double z = std::clamp(zoom() * factor, kMinZoom, kMaxZoom);
    setTransform(QTransform::fromScale(z, z));
    centerOn(centre);
}

void Canvas::fitPage()
{
    flush();
    const QRectF r = pageExtent();
    const double m = std::max(r.width(), r.height()) * 0.03;
    // fitInView may choose a scale outside the limits for a tiny or vast page, so the scale is
    // clamped afterwards and the extent centred again. The margin is 3 % of the longer side.
    fitInView(r.adjusted(-m, -m, m, m), Qt::KeepAspectRatio);
    const double z = std::clamp(zoom(), kMinZoom, kMaxZoom);
    setTransform(QTransform::fromScale(z, z));
    centerOn(r.center());
}

void Canvas::resetZoom()
{
    // 100 % shows an inch as an inch of the screen.
    const double z = logicalDpiX() / units::kPointsPerInch;
    // A uniform scale on both axes, taken from the horizontal logical dpi.
    setTransform(QTransform::fromScale(z, z));
    centerOn(sheetRect().center());
}

// The wheel scrolls (Shift+wheel sideways), Ctrl+wheel zooms about the pointer.
void Canvas::wheelEvent(QWheelEvent* event)
{
    const QPoint angle = event->angleDelta();
    if (event->modifiers() & Qt::ControlModifier) {
        // A horizontal wheel also zooms when there is no vertical turn.
        const int delta = angle.y() ? angle.y() : angle.x();
        // Each notch of 120 zooms by a factor of 1.2: a delta of 240 gives 1.44, and a delta of
        // -120 gives 1/1.2.
        if (delta != 0)
            zoomAt(event->position().toPoint(), std::pow(1.2, delta / 120.0));
        event->accept();
        return;
    }
    // A touchpad gives pixels; a wheel gives notches of 120, each worth the lines the
    // system sets, as Qt's own scroll areas do.
    QPoint d = event->pixelDelta();
    if (d.isNull()) {
        const int lines = QApplication::wheelScrollLines();
        // Example: one notch of 120 with 3 system lines and a step of 20 pixels scrolls 60 pixels.
        d = QPoint(angle.x() * lines * horizontalScrollBar()->singleStep() / 120,
                   angle.y() * lines * verticalScrollBar()->singleStep() / 120);
    }
    // Shift with a plain wheel turns the vertical scroll into a horizontal one; a touchpad that
    // already gives an x movement is left as it is.
    if ((event->modifiers() & Qt::ShiftModifier) && d.x() == 0)
        d = QPoint(d.y(), 0);
    // Subtracted, because a positive delta scrolls toward the top and left.
    horizontalScrollBar()->setValue(horizontalScrollBar()->value() - d.x());
    verticalScrollBar()->setValue(verticalScrollBar()->value() - d.y());
    event->accept();
}

void Canvas::zoomAt(QPoint viewPos, double factor)
{
    // The page point under viewPos stays where it is on screen.
    const QPointF scenePos = mapToScene(viewPos);
    const double z = std::clamp(zoom() * factor, kMinZoom, kMaxZoom);
    setTransform(QTransform::fromScale(z, z));
    // Example: if the scene point under (100, 100) maps to (180, 150) after scaling, the bars move
    // by (80, 50) and the point is back under the pointer.
    const QPoint shift = mapFromScene(scenePos) - viewPos;
    horizontalScrollBar()->setValue(horizontalScrollBar()->value() + shift.x());
    verticalScrollBar()->setValue(verticalScrollBar()->value() + shift.y());
}

void Canvas::drawBackground(QPainter* painter, const QRectF& rect)
{
    // The sheet's edge width is 4 divided by the zoom, so it stays the same in pixels at any zoom,
    // and 1e-6 keeps a zero zoom from dividing by zero. Below, the shapes in the exposed area are
    // painted with the moving ones shifted by moveOffset_, and textless_ is passed along.
    pagepainter::paintSheet(painter, rect, sheetRect(), 4.0 / std::max(zoom(), 1e-6));
    if (showGrid_)
        pagepainter::paintGrid(painter, rect, sheetRect(), gridStepInches() * units::kPointsPerInch);
    // The shapes belong to the background: the scene's overlay items draw above them.
    pagepainter::paintShapes(painter, items_, items_.itemsIn(rect, moving_, moveOffset_), moving_, moveOffset_, true,
                             textless_);
}

// --- mouse -----------------------------------------------------------------

int Canvas::shapeAt(QPoint viewPos)
{
    // The topmost shape must touch a 7 by 7 pixel square centred on the pointer and mapped to the
    // scene; 0 means no shape was hit.
    const QRect area(viewPos - QPoint(kHitPixels, kHitPixels), QSize(2 * kHitPixels + 1, 2 * kHitPixels + 1));
    return items_.topmostAt(mapToScene(area));
}

int Canvas::pickAt(QPoint viewPos, bool inside)
{
    const int hit = shapeAt(viewPos);
    if (!hit)
        return 0;
    const model::Page& page = doc_.activePage();
    // The walk stops after at most kMaxGroupDepth parents even if the parent links go on. It also
    // stops at a parent id the page does not hold.
    std::vector<int> path{hit};   // from the shape hit up to its topmost group
    for (const model::Shape* s = page.byId(hit); s && s->parent && path.size() <= size_t(model::kMaxGroupDepth);
         s = page.byId(s->parent))
        path.push_back(s->parent);
    // A plain pick takes the topmost group. An inside pick steps one level below the primary
    // selection when that is on the path, and otherwise to the level just under the top. Example:
    // the path leaf, g1, g2 gives g2 plainly; inside, it gives g1 when nothing on the path is
    // primary and leaf when g1 is primary.
    if (!inside || path.size() == 1)
        return path.back();
    const int primary = doc_.selection().value(0);
    for (size_t k = 1; k < path.size(); ++k)
        if (path[k] == primary)
            return path[k - 1];
    return path[path.size() - 2];
}

bool Canvas::attempt(const std::function<void()>& call)
{
    return commands_.attempt(call);
}

void Canvas::mousePressEvent(QMouseEvent* event)
{
    // A second button pressed during a drag is ignored.
    if (drag_ != Drag::None)
        return;
    // Middle drag, or left drag with Space held, pans the view.
    if (event->button() == Qt::MiddleButton || (event->button() == Qt::LeftButton && spaceHeld_)) {
        drag_ = Drag::Pan;
        panButton_ = event->button();
        panLast_ = event->pos();
        viewport()->setCursor(Qt::ClosedHandCursor);
        return;
    }
    if (editingText()) {
        if (onTextEditor(event->pos())) {
            drag_ = Drag::Editor;
            QGraphicsView::mousePressEvent(event);
            return;
        }
        // A click elsewhere finishes the text, then does what it does; a refused text
        // keeps the editor open and the click does nothing more.
        if (!inText_->finish())
            return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    flush();   // pick from what the model holds now
    pressView_ = event->pos();
    pressScene_ = mapToScene(event->pos());

    if (penTool()) {
        penPress(event->pos());
        return;
    }
    if (tool_ != Tool::Select) {
        drag_ = Drag::Drawing;
        // The starting corner is snapped here, so finishDrawing takes it as it is.
        pressScene_ = units::pageToScene(snapPage(units::sceneToPage(pressScene_)));
        QGraphicsItem* preview = nullptr;
        if (tool_ == Tool::Line)
            preview = scene_->addLine(QLineF(pressScene_, pressScene_), overlayPen());
        else if (tool_ == Tool::Ellipse)
            preview = scene_->addEllipse(QRectF(pressScene_, QSizeF()), overlayPen());
        else
            preview = scene_->addRect(QRectF(pressScene_, QSizeF()), overlayPen());
        preview->setZValue(kOverlayZ);
        preview_ = preview;
        return;
    }

    // The tests run in order: a path node, then a selection handle, then a shape, and the rubber
    // band on empty space.
    if (const int node = nodeAt(event->pos()); node >= 0) {
        drag_ = Drag::Node;
        nodeIndex_ = node;
        return;
    }
    if (const editgeometry::Handle h = handleAt(event->pos()); h != editgeometry::Handle::None) {
        drag_ = Drag::Handle;
        // Keeps the handle, the press point and the first selected shape. The selection and its
        // box are kept only when several shapes are selected.
        press_ = {h, pressScene_, doc_.selection().first(), {}, {}};
        if (doc_.selection().size() > 1) {
            press_.group = doc_.selection();
            press_.groupBox = selectionBox();
        }
        return;
    }
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    const int id = pickAt(event->pos(), event->modifiers() & Qt::ControlModifier);
    if (id) {
        const bool selected = doc_.selection().contains(id);
        // Shift on an already selected shape takes it out of the selection, with no drag.
        if (shift && selected) {
            QList<int> rest = doc_.selection();
            rest.removeAll(id);
            attempt([&] { doc_.setSelection(rest); });
            return;
        }
        // An unselected shape is selected, or added to the selection with Shift. An already
        // selected one stays as it is, so a drag moves the whole selection.
        if (!selected)
            attempt([&] { doc_.select(id, shift); });
        // The press becomes a move only after kDragPixels. A release before that can narrow the
        // selection to this one shape.
        pressedShape_ = id;
        pressedSelected_ = selected;
        drag_ = Drag::PendingMove;
        return;
    }
    // A press on empty space without Shift clears the selection before the band starts; with Shift
    // the band adds to it.
    if (!shift && !doc_.selection().isEmpty())
        doc_.deselectAll();
    drag_ = Drag::Rubber;
    rubber_ = scene_->addRect(QRectF(pressScene_, QSizeF()), overlayPen(), shapestyle::kRubberFill);
    rubber_->setZValue(kOverlayZ);
}

void Canvas::mouseMoveEvent(QMouseEvent* event)
{
    const QPointF scenePos = mapToScene(event->pos());
    // The pointer's page position is reported on every move, during drags too.
    emit pointerMoved(units::sceneToPage(scenePos));
    switch (drag_) {
    case Drag::Editor:
        QGraphicsView::mouseMoveEvent(event);
        return;
    case Drag::None:
        // While an outline is unfinished, its preview follows the snapped pointer.
        if (penTool() && !pen_.empty()) {
            showPenPreview(snapPage(units::sceneToPage(scenePos)));
            return;
        }
        if (editingText() && !pickCursor_) {
            if (onTextEditor(event->pos()))
                viewport()->setCursor(Qt::IBeamCursor);
            else
                restoreCursor();
            return;
        }
        // Hovering over a handle shows the pointing hand, unless Space or a pick holds the cursor.
        if (tool_ == Tool::Select && !spaceHeld_ && !pickCursor_)
            viewport()->setCursor(handleAt(event->pos()) != editgeometry::Handle::None ? Qt::PointingHandCursor
                                                                                     : Qt::ArrowCursor);
        return;
    case Drag::Handle:
        // The gesture starts after kDragPixels. Once its outline exists it follows every move,
        // even back near the press point.
        if ((event->pos() - pressView_).manhattanLength() >= kDragPixels || gesture_)
            if (const auto gesture = gestureAt(scenePos, event->modifiers()))
                showGesture(*gesture);
        return;
    case Drag::Pan: {
        const QPoint d = event->pos() - panLast_;
        panLast_ = event->pos();
        horizontalScrollBar()->setValue(horizontalScrollBar()->value() - d.x());
        verticalScrollBar()->setValue(verticalScrollBar()->value() - d.y());
        return;
    }
    case Drag::PendingMove:
        if ((event->pos() - pressView_).manhattanLength() < kDragPixels)
            return;
        flush();
        moving_.clear();
        // Every selected shape that has an item joins moving_, and a group brings all its
        // descendants along, so they are all drawn shifted together.
        for (int id : doc_.selection())
            if (items_.contains(id)) {
                moving_.append(id);
                // A group's members go along.
                if (const model::Shape* s = doc_.activePage().byId(id); s && !s->members.empty())
                    for (const int m : model::descendantsOf(doc_.activePage(), *s))
                        moving_.append(m);
            }
        moveOffset_ = QPointF();
        drag_ = Drag::Moving;
        // Handles are hidden while moving, because handleSpots gives none in this state.
        updateHandles();
        // Falls through so that this first move already shows the offset.
        [[fallthrough]];
    case Drag::Moving:
        moveOffset_ = snappedMove(scenePos - pressScene_);
        viewport()->update();
        return;
    case Drag::Rubber:
        // The band is normalised, so a drag in any direction gives a valid rectangle.
        rubber_->setRect(QRectF(pressScene_, scenePos).normalized());
        return;
    case Drag::Pen:
        penDrag(scenePos);
        return;
    case Drag::Node:
        // A node is previewed after kDragPixels, then on every move once its preview exists.
        if ((event->pos() - pressView_).manhattanLength() >= kDragPixels || nodePreview_)
            dragNode(scenePos, false);
        return;
    case Drag::Drawing: {
        const QPointF end = units::pageToScene(snapPage(units::sceneToPage(scenePos)));
        if (auto* line = qgraphicsitem_cast<QGraphicsLineItem*>(preview_))
            line->setLine(QLineF(pressScene_, end));
        else if (auto* ellipse = qgraphicsitem_cast<QGraphicsEllipseItem*>(preview_))
            ellipse->setRect(QRectF(pressScene_, end).normalized());
        else if (auto* rect = qgraphicsitem_cast<QGraphicsRectItem*>(preview_))
            rect->setRect(QRectF(pressScene_, end).normalized());
        return;
    }
    }
}

void Canvas::mouseReleaseEvent(QMouseEvent* event)
{
    if (drag_ == Drag::Editor) {
        // The editor keeps the mouse until every button is up.
        if (event->buttons() == Qt::NoButton)
            drag_ = Drag::None;
        QGraphicsView::mouseReleaseEvent(event);
        return;
    }
    if (drag_ == Drag::Pan) {
        // Only the button that started the pan ends it.
        if (event->button() == panButton_) {
            drag_ = Drag::None;
            restoreCursor();
        }
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    const QPointF scenePos = mapToScene(event->pos());
    // Measured from the press in view pixels, so the same drag counts alike at any zoom.
    const bool dragged = (event->pos() - pressView_).manhattanLength() >= kDragPixels;
    // drag_ is None before any of the handling below, so a call this triggers sees no drag in
    // progress.
    const Drag drag = std::exchange(drag_, Drag::None);
    switch (drag) {
    case Drag::None:
    case Drag::Pan:
    case Drag::Editor:
        return;
    case Drag::Handle:
        // The gesture is worked out again at the release point, and applied only if the pointer
        // travelled kDragPixels.
        if (dragged)
            if (const auto gesture = gestureAt(scenePos, event->modifiers()))
                attempt([&] { gesture->apply(doc_); });
        delete gesture_;
        gesture_ = nullptr;
        press_ = {};
        updateHandles();
        return;
    case Drag::PendingMove:
        // A click on one of several selected shapes selects it alone.
        if (pressedSelected_ && doc_.selection().size() > 1)
            attempt([&] { doc_.select(pressedShape_, false); });
        return;
    case Drag::Moving: {
        // The release point gives the final snapped offset, not the last one painted.
        const QPointF d = snappedMove(scenePos - pressScene_);
        QList<int> ids = std::exchange(moving_, {});
        // Members drawn moving go with their groups, not by a move of their own.
        const QList<int>& selected = doc_.selection();
        // Only selected ids are moved; the descendants added for drawing leave the list.
        ids.removeIf([&selected](int id) { return !selected.contains(id); });
        moveOffset_ = QPointF();
        viewport()->update();
        // Ids are sent in ascending order.
        std::sort(ids.begin(), ids.end());
        if (!ids.isEmpty() && !d.isNull())
            attempt([&] {
                // Scene points become page inches by dividing by kPointsPerInch and flipping y. A
                // scene offset of (kPointsPerInch, kPointsPerInch) moves the shapes one inch right
                // and one inch down.
                doc_.moveShapes(follower_.pageId(), ids, d.x() / units::kPointsPerInch, -d.y() / units::kPointsPerInch);
            });
        flush();   // the next paint shows them where they went, not a frame back where they were
        return;
    }
    case Drag::Rubber: {
        const QRectF band = rubber_->rect();
        delete rubber_;
        rubber_ = nullptr;
        // A click without a drag leaves the selection as the press left it.
        if (!dragged)
            return;
        // The band takes the shapes whose outline lies wholly inside it.
        const QList<int> hits = items_.inside(band);
        // Shift keeps the old selection and adds to it; otherwise the band replaces it.
        QList<int> selection = (event->modifiers() & Qt::ShiftModifier) ? doc_.selection() : QList<int>();
        const model::Page& page = doc_.activePage();
        // Only top-level shapes are taken, each one once.
        for (int id : hits)
            if (const model::Shape* s = page.byId(id); s && !s->parent && !selection.contains(id))
                selection.append(id); // a group by its box; its members go with it
        attempt([&] { doc_.setSelection(selection); });
        return;
    }
    case Drag::Drawing:
        finishDrawing(scenePos, dragged);
        return;
    case Drag::Pen:
        return;   // the node was placed at the press, its handles by the drag
    case Drag::Node:
        if (dragged)
            dragNode(scenePos, true);
        delete nodePreview_;
        nodePreview_ = nullptr;
        nodeIndex_ = -1;
        updateHandles();
        return;
    }
}

void Canvas::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (editingText() && onTextEditor(event->pos())) {
        drag_ = Drag::Editor;   // its release goes to the editor too
        QGraphicsView::mouseDoubleClickEvent(event);
        return;
    }
    if (penTool() && event->button() == Qt::LeftButton) {
        finishPen(false);   // the press before placed the last node
        return;
    }
    if (tool_ == Tool::Select && event->button() == Qt::LeftButton) {
        if (const int id = pickAt(event->pos(), true)) {
            // The first double-clicks step into groups; then one edits the member's text.
            const model::Shape* s = doc_.activePage().byId(id);
            // Steps in when the shape is a group, or a member other than the primary selection.
            // Otherwise the double-click selects the shape and opens its text.
            const bool stepIn = s && (s->isGroup() || (s->parent && id != doc_.selection().value(0)));
            attempt([&] { doc_.select(id, false); });
            if (!stepIn)
                editText();
        }
    }
}

void Canvas::finishDrawing(QPointF endScene, bool dragged)
{
    // The tool preview is removed first, whatever happens next.
    delete preview_;
    preview_ = nullptr;
    QPointF a = units::sceneToPage(pressScene_);   // snapped at the press
    QPointF b = snapPage(units::sceneToPage(endScene));
    // A drag whose snapped corners coincide draws nothing and says why. The text tool goes on even
    // with such a box.
    if (dragged && a == b && tool_ != Tool::Text) {
        emit message(tr("Drag farther to draw the shape: both corners fell on one grid point."));
        return;
    }
    // With a shape tool, a plain click draws nothing.
    if (!dragged) {
        if (tool_ != Tool::Text) {
            emit message(tr("Drag to draw the shape."));
            return;
        }
        // A click with the text tool makes a box of a line of text around the point.
        a -= QPointF(0.75, 0.15);
        // The box is 1.5 by 0.3 inches centred on the click: a is moved back by (0.75, 0.15), and
        // b lies that far beyond the click.
        b = a + QPointF(1.5, 0.3);
    }
    const int page = doc_.activePageId();
    switch (tool_) {
    // These tools do not draw through a drag; the pen tools build their outlines through presses.
    case Tool::Select:
    case Tool::Polyline:
    case Tool::Curve:
        return;
    case Tool::Rectangle:
        attempt([&] { doc_.drawRectangle(page, a.x(), a.y(), b.x(), b.y(), model::Geometry::Rectangle, true); });
        return;
    case Tool::Ellipse:
        attempt([&] { doc_.drawRectangle(page, a.x(), a.y(), b.x(), b.y(), model::Geometry::Ellipse, true); });
        return;
    case Tool::Line:
        attempt([&] { doc_.drawLine(page, a.x(), a.y(), b.x(), b.y(), true); });
        return;
    case Tool::Text:
        // The shape is made when its text is finished, with the text, in one step.
        inText_->editNew(page, a, b);
        return;
    }
}

void Canvas::cancelDrag()
{
    // Repaints only if shapes were being drawn moved.
    if (!moving_.isEmpty()) {
        moving_.clear();
        moveOffset_ = QPointF();
        viewport()->update();
    }
    delete rubber_;
    rubber_ = nullptr;
    delete preview_;
    preview_ = nullptr;
    delete gesture_;
    gesture_ = nullptr;
    press_ = {};
    cancelPen();
    delete nodePreview_;
    nodePreview_ = nullptr;
    nodeIndex_ = -1;
    // The state is read before drag_ is reset. The cursor is restored only after a pan, and the
    // handles are redrawn only after a handle drag.
    const bool panning = drag_ == Drag::Pan;
    const bool handles = drag_ == Drag::Handle;
    drag_ = Drag::None;
    if (panning)
        restoreCursor();
    if (handles)
        updateHandles();   // shown again where the shape still is
}

// The open hand while Space is held (a drag then pans), else the tool's own cursor.
void Canvas::restoreCursor()
{
    // Order of precedence: Space's open hand, then the pick cursor, then the tool's own cursor.
    if (spaceHeld_)
        viewport()->setCursor(Qt::OpenHandCursor);
    else if (pickCursor_)
        viewport()->setCursor(kPickCursor);
    else
        viewport()->setCursor(tool_ == Tool::Select ? Qt::ArrowCursor : Qt::CrossCursor);
}

void Canvas::setPickCursor(bool on)
{
    if (on == pickCursor_)
        return;
    pickCursor_ = on;
    // During a pan the closed hand stays; the pan's release restores the cursor.
    if (drag_ != Drag::Pan)
        restoreCursor();
}

// --- keys ------------------------------------------------------------------

bool Canvas::event(QEvent* event)
{
    // While text is edited, the editor's keys and every plain key are typing, not the
    // window's shortcuts (tool letters, Delete, Ctrl+C...).
    if (event->type() == QEvent::ShortcutOverride && editingText()) {
        // The override is marked ignored, then goes to the editor first. A plain key is accepted
        // afterwards so that no shortcut fires, while with Ctrl, Alt or Meta the editor's answer
        // decides whether a window shortcut may still fire.
        auto* key = static_cast<QKeyEvent*>(event);
        key->ignore();
        QCoreApplication::sendEvent(inText_->editor(), key);
        if (!(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
            key->accept();
        return true;
    }
    return QGraphicsView::event(event);
}

bool Canvas::editingText() const
{
    return inText_ && inText_->active();
}

bool Canvas::onTextEditor(QPoint viewPos) const
{
    const QGraphicsProxyWidget* proxy = inText_->proxy();
    // The pointer counts as on the editor only when the proxy exists, is visible, and contains the
    // point in its own coordinates.
    return proxy && proxy->isVisible() && proxy->contains(proxy->mapFromScene(mapToScene(viewPos)));
}

void Canvas::textEditingChanged()
{
    // While editing, the scene is interactive so the proxy gets events. A drag of the editor ends
    // with the editing, and any other drag is cancelled as editing starts.
    const bool editing = editingText();
    // The scene's items take mouse and keys only while its one item is the editor.
    setInteractive(editing);
    if (drag_ == Drag::Editor && !editing)
        drag_ = Drag::None;
    if (editing)
        cancelDrag();
    // The edited shape's id, handed to paintShapes as textless_ when the background is drawn.
    textless_ = inText_->shapeId();
    viewport()->update();
    updateHandles();
    restoreCursor();
}

void Canvas::keyPressEvent(QKeyEvent* event)
{
    if (editingText()) {
        QCoreApplication::sendEvent(inText_->editor(), event);
        return;
    }
    if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier) {
        // Auto-repeat, or a Space already held, does nothing more. The cursor changes only when no
        // drag is in progress.
        if (!event->isAutoRepeat() && !spaceHeld_) {
            spaceHeld_ = true;
            if (drag_ == Drag::None)
                restoreCursor();
        }
        event->accept();
        return;
    }
    // Arrow steps: 1 mm, 10 mm with Shift, 0.1 mm with Ctrl.
    double step = units::mmToInches(1.0);
    // Steps of 1 mm, 10 mm with Shift, 0.1 mm with Ctrl; Shift wins when both are held.
    if (event->modifiers() & Qt::ShiftModifier)
        step *= 10;
    else if (event->modifiers() & Qt::ControlModifier)
        step /= 10;
    switch (event->key()) {
    case Qt::Key_Left: moveSelectionBy(-step, 0); break;
    case Qt::Key_Right: moveSelectionBy(step, 0); break;
    case Qt::Key_Up: moveSelectionBy(0, step); break;     // page Y grows upward
    case Qt::Key_Down: moveSelectionBy(0, -step); break;
    case Qt::Key_Delete:
    case Qt::Key_Backspace: deleteSelection(); break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Enter finishes an outline in progress as an open one; with no nodes, the key goes to the
        // view.
        if (pen_.empty()) {
            QGraphicsView::keyPressEvent(event);
            return;
        }
        finishPen(false);
        break;
    case Qt::Key_Escape:
        // Escape undoes one thing at a time: the outline being drawn, then a drag, then the tool
        // back to Select, then the selection.
        if (!pen_.empty())
            cancelPen();
        else if (drag_ != Drag::None)
            cancelDrag();
        else if (tool_ != Tool::Select)
            setTool(Tool::Select);
        else if (!doc_.selection().isEmpty())
            doc_.deselectAll();
        break;
    default:
        QGraphicsView::keyPressEvent(event);
        return;
    }
    event->accept();
}

void Canvas::keyReleaseEvent(QKeyEvent* event)
{
    if (editingText()) {
        QCoreApplication::sendEvent(inText_->editor(), event);
        return;
    }
    if (event->key() == Qt::Key_Space && !event->isAutoRepeat()) {
        spaceHeld_ = false;
        if (drag_ != Drag::Pan)
            restoreCursor();
        event->accept();
        return;
    }
    QGraphicsView::keyReleaseEvent(event);
}

void Canvas::focusOutEvent(QFocusEvent* event)
{
    // Focus taken by another widget finishes the text; a menu or another window does not.
    const Qt::FocusReason why = event->reason();
    // A popup or a window switch keeps the editor open.
    if (editingText() && why != Qt::PopupFocusReason && why != Qt::ActiveWindowFocusReason)
        inText_->finish();
    // The release of Space goes elsewhere once the focus has left.
    if (spaceHeld_) {
        // Space is taken as released, since its release will not arrive here.
        spaceHeld_ = false;
        if (drag_ != Drag::Pan)
            restoreCursor();
    }
    QGraphicsView::focusOutEvent(event);
}

void Canvas::moveSelectionBy(double dxInches, double dyInches)
{
    const QList<int> ids = doc_.selection();
    // No keyboard steps during a mouse move, whose own offset has yet to be applied.
    if (ids.isEmpty() || drag_ == Drag::Moving)
        return;
    attempt([&] { doc_.moveShapes(doc_.activePageId(), ids, dxInches, dyInches); });
}

// --- edit commands and the right-click menu --------------------------------

void Canvas::deleteSelection() { commands_.deleteSelection(); }
void Canvas::selectAll() { commands_.selectAll(); }
void Canvas::editText() { commands_.editText(); }
void Canvas::cutSelection() { commands_.cutSelection(); }
void Canvas::copySelection() { commands_.copySelection(); }
void Canvas::paste() { commands_.paste(); }
void Canvas::duplicateSelection() { commands_.duplicateSelection(); }
void Canvas::addStackActions(QMenu* menu) { commands_.addStackActions(menu); }
void Canvas::addArrangeActions(QMenu* menu) { commands_.addArrangeActions(menu); }
void Canvas::addGroupActions(QMenu* menu) { commands_.addGroupActions(menu); }

QString Canvas::replacedWhileAsking(const QString& action)
{
    return EditCommands::replacedWhileAsking(action);
}

QMenu* Canvas::contextMenuAt(QPoint viewPos)
{
    flush();
    // With the Select tool the menu is for the shape under the pointer; other tools pass 0.
    return commands_.menu(this, tool_ == Tool::Select ? pickAt(viewPos, false) : 0, pageActions);
}

void Canvas::contextMenuEvent(QContextMenuEvent* event)
{
    if (editingText()) {
        if (onTextEditor(event->pos())) {
            QGraphicsView::contextMenuEvent(event);   // the editor's own menu
            return;
        }
        if (!inText_->finish())
            return;
    }
    // A right-click during a drag cancels the drag and opens no menu.
    if (drag_ != Drag::None) {
        cancelDrag();
        return;
    }
    // Owned here, so the menu is deleted when exec returns.
    std::unique_ptr<QMenu> menu(contextMenuAt(event->pos()));
    // The menu was made for this drawing: it closes when another replaces it.
    connect(&doc_, &model::Document::contentReset, menu.get(), &QMenu::close);
    menu->exec(event->globalPos());
    event->accept();
}

// --- handles ---------------------------------------------------------------

std::vector<selectionhandles::Spot> Canvas::handleSpots()
{
    const QList<int>& selection = doc_.selection();
    // No handles with another tool, an empty selection, a move in progress, a rebuild waiting in
    // the follower, or text being edited. The selection box is passed only when several shapes are
    // selected.
    if (tool_ != Tool::Select || selection.isEmpty() || drag_ == Drag::Moving || follower_.rebuildPending()
        || editingText())
        return {};
    return selectionhandles::spots(items_, selection, selection.size() > 1 ? selectionBox() : QRectF(),
                                   viewportTransform());
}

QRectF Canvas::selectionBox()
{
    // Cached until applied resets it.
    if (!selectionBox_)
        selectionBox_ = selectionhandles::selectionBox(items_, doc_.selection());
    return *selectionBox_;
}

editgeometry::Handle Canvas::handleAt(QPoint viewPos)
{
    return selectionhandles::handleAt(handleSpots(), viewPos);
}

std::optional<QPoint> Canvas::handlePos(editgeometry::Handle handle)
{
    // Flushed so the position is that of the current model.
    flush();
    for (const selectionhandles::Spot& spot : handleSpots())
        if (spot.handle == handle)
            return spot.view.toPoint();
    return std::nullopt;
}

void Canvas::updateHandles()
{
    // The old and new handle areas are both repainted, so handles are drawn at the new place and
    // erased from the old one.
    const QRect now = selectionhandles::spotsRect(handleSpots(), viewport()->rect()) | nodesRect();
    const QRect dirty = handlesArea_ | now;
    handlesArea_ = now;
    if (!dirty.isEmpty())
        viewport()->update(dirty);
}

void Canvas::drawForeground(QPainter* painter, const QRectF& rect)
{
    // The construction preview is painted over the shapes when previews are switched on.
    if (showPreviews_ && !construction_.isEmpty())
        construction_.paint(painter, rect);
    // Nodes are hidden while one of them is dragged; its preview path shows instead.
    if (drag_ != Drag::Node) {
        const std::vector<QPointF> nodes = editableNodes();
        if (!nodes.empty()) {
            // Their area joins handlesArea_ so that updateHandles erases them later.
            handlesArea_ |= nodesRect();
            painter->save();
            // Identity transform, so nodes are drawn as 6-pixel squares at any zoom.
            painter->setWorldTransform(QTransform());
            QPen pen(shapestyle::kPrimary, 1);
            pen.setCosmetic(true);
            painter->setPen(pen);
            painter->setBrush(Qt::white);
            const QTransform toView = viewportTransform();
            for (const QPointF& p : nodes) {
                const QPointF v = toView.map(units::pageToScene(p));
                painter->drawRect(QRectF(v.x() - 3, v.y() - 3, 6, 6));
            }
            painter->restore();
        }
    }
    const std::vector<selectionhandles::Spot> spots = handleSpots();
    // Handles are hidden during a handle drag, and its outline stands in for them.
    if (spots.empty() || drag_ == Drag::Handle)
        return;
    // Where they are painted, not only where they were last placed: a paint between a
    // move and its flush shows them at the old place, which the flush must clear.
    handlesArea_ |= selectionhandles::spotsRect(spots, viewport()->rect());
    painter->save();
    painter->setWorldTransform(QTransform());   // viewport pixels
    selectionhandles::paint(painter, spots);
    painter->restore();
}

// --- polyline and curve tools, node editing -----------------------------------

void Canvas::penPress(QPoint viewPos)
{
    const QPointF p = snapPage(units::sceneToPage(mapToScene(viewPos)));
    // A press on the first node closes the outline (a polygon needs three nodes).
    const size_t least = tool_ == Tool::Polyline ? 3 : 2;
    if (pen_.size() >= least) {
        const QPointF first = mapFromScene(units::pageToScene(pen_.front().at));
        // A press within 8 pixels, Manhattan distance, of the first node (2 × kDragPixels + 2)
        // closes the outline once it has enough nodes: 3 for a polyline, 2 for a curve.
        if ((first - QPointF(viewPos)).manhattanLength() <= 2 * kDragPixels + 2) {
            finishPen(true);
            return;
        }
    }
    drag_ = Drag::Pen;
    // drag_ is set first, so the release is still taken as the end of a pen press.
    if (!pen_.empty() && pen_.back().at == p)
        return;   // a second press on the last node adds no empty segment
    // A new node starts with both handles on it, so a click gives a corner; a curve drag then
    // pulls the handles out.
    pen_.push_back({p, p, p});
    showPenPreview(p);
}

void Canvas::penDrag(QPointF scenePos)
{
    if (tool_ != Tool::Curve || pen_.empty())
        return;
    // As pen tools do: the drag pulls the handle that leads on, the other mirrors it.
    pathtools::Node& node = pen_.back();
    const QPointF p = snapPage(units::sceneToPage(scenePos));
    node.out = p;
    // Example: a node at (1, 1) dragged to (2, 1) gets its leading handle at (2, 1) and the other
    // at (0, 1).
    node.in = 2 * node.at - p;
    showPenPreview(p);
}

void Canvas::showPenPreview(QPointF pointerInches)
{
    if (!penPreview_) {
        penPreview_ = scene_->addPath(QPainterPath(), overlayPen());
        penPreview_->setZValue(kOverlayZ);
    }
    penPreview_->setPath(pathtools::previewOf(pen_, pointerInches));
}

void Canvas::cancelPen()
{
    pen_.clear();
    delete penPreview_;
    penPreview_ = nullptr;
}

void Canvas::finishPen(bool closed)
{
    // The nodes are taken before cancelPen clears the pen state and its preview.
    const std::vector<pathtools::Node> nodes = std::exchange(pen_, {});
    const bool curve = tool_ == Tool::Curve;
    cancelPen();
    if (drag_ == Drag::Pen)
        drag_ = Drag::None;
    // Fewer than two nodes make no outline, and a message says what is needed.
    if (nodes.size() < 2) {
        emit message(tr("Click two points or more to draw the outline."));
        return;
    }
    const QString text = curve ? tr("Draw curve") : closed ? tr("Draw polygon") : tr("Draw polyline");
    const model::Path outline = pathtools::outlineOf(nodes, closed);
    attempt([&] { doc_.drawPath(doc_.activePageId(), outline, true, text); });
}

std::vector<QPointF> Canvas::editableNodes(std::vector<pathtools::Anchor>* anchors)
{
    const QList<int>& selection = doc_.selection();
    // Nodes are editable only with the Select tool, exactly one selected shape, no move in
    // progress and no text editor open.
    if (tool_ != Tool::Select || selection.size() != 1 || drag_ == Drag::Moving || editingText())
        return {};
    const model::Shape* s = nullptr;
    try {
        // A selected id the model cannot find gives no nodes instead of an error.
        s = &doc_.shape(doc_.activePageId(), selection.first());
    } catch (const model::Error&) {
        return {};
    }
    if (s->geometry != model::Geometry::Path)
        return {};
    std::vector<pathtools::Anchor> found = pathtools::anchorsOf(s->path);
    // A path with more than kMaxEditableNodes anchors shows no nodes.
    if (found.size() > size_t(pathtools::kMaxEditableNodes))
        return {};
    const model::Path onPage = model::pathOnPage(*s);
    std::vector<QPointF> out;
    out.reserve(found.size());
    // Each anchor's point index picks its position from the path as placed on the page.
    for (const pathtools::Anchor& a : found)
        out.emplace_back(onPage.points()[size_t(a.point)].x, onPage.points()[size_t(a.point)].y);
    if (anchors)
        *anchors = std::move(found);
    return out;
}

int Canvas::nodeAt(QPoint viewPos)
{
    const std::vector<QPointF> nodes = editableNodes();
    const QTransform toView = viewportTransform();
    // Searched from the last node down, so the later of two overlapping nodes wins. A node is hit
    // within 4 pixels on each axis.
    for (size_t i = nodes.size(); i-- > 0;) {
        const QPointF v = toView.map(units::pageToScene(nodes[i]));
        if (std::abs(v.x() - viewPos.x()) <= 4 && std::abs(v.y() - viewPos.y()) <= 4)
            return int(i);
    }
    return -1;
}

QRect Canvas::nodesRect()
{
    const std::vector<QPointF> nodes = editableNodes();
    const QTransform toView = viewportTransform();
    QRectF r;
    for (const QPointF& p : nodes) {
        const QPointF v = toView.map(units::pageToScene(p));
        // A 10-pixel square around each node, larger than the 6-pixel square drawn, clipped to the
        // viewport.
        r |= QRectF(v.x() - 5, v.y() - 5, 10, 10);
    }
    return r.toAlignedRect() & viewport()->rect();
}

void Canvas::dragNode(QPointF scenePos, bool apply)
{
    std::vector<pathtools::Anchor> anchors;
    const std::vector<QPointF> nodes = editableNodes(&anchors);
    // The node index may be gone if the model changed during the drag; the drag is then cancelled.
    if (nodeIndex_ < 0 || size_t(nodeIndex_) >= nodes.size()) {
        cancelDrag();
        return;
    }
    const int page = doc_.activePageId();
    const int id = doc_.selection().first();
    const model::Shape& s = doc_.shape(page, id);
    const pathtools::Anchor anchor = anchors[size_t(nodeIndex_)];
    // The move in page inches, from the node to the snapped pointer.
    const QPointF d = snapPage(units::sceneToPage(scenePos)) - nodes[size_t(nodeIndex_)];
    if (!apply) {
        const model::Path moved = pathtools::movedAnchor(model::pathOnPage(s), anchor, d);
        QPainterPath preview;
        const auto& pts = moved.points();
        size_t i = 0;
        const auto scene = [&](size_t k) { return units::pageToScene({pts[k].x, pts[k].y}); };
        // Each operation takes its points in turn: one for Move and Line, three for Cubic, none
        // for Close.
        for (const model::Path::Op op : moved.ops()) {
            switch (op) {
            case model::Path::Op::Move: preview.moveTo(scene(i)); i += 1; break;
            case model::Path::Op::Line: preview.lineTo(scene(i)); i += 1; break;
            case model::Path::Op::Cubic: preview.cubicTo(scene(i), scene(i + 1), scene(i + 2)); i += 3; break;
            case model::Path::Op::Close: preview.closeSubpath(); break;
            }
        }
        if (!nodePreview_) {
            nodePreview_ = scene_->addPath(QPainterPath(), overlayPen());
            nodePreview_->setZValue(kOverlayZ);
            // On the first preview, the handles and node squares are erased, because
            // drawForeground no longer paints nodes during this drag.
            updateHandles();
        }
        nodePreview_->setPath(preview);
        return;
    }
    // The move in the shape's own unturned frame.
    const double a = -s.value(model::CellId::Angle);
    // Rotated by minus the shape's Angle. Example: an Angle of π/2 turns a page move of (1, 0)
    // into (0, -1) in the shape's frame.
    const QPointF local(d.x() * std::cos(a) - d.y() * std::sin(a), d.x() * std::sin(a) + d.y() * std::cos(a));
    const model::Path outline = pathtools::movedAnchor(model::pathInBox(s), anchor, local);
    attempt([&] { doc_.setPathOutline(page, id, outline, tr("Move node")); });
}

QPointF Canvas::snapPage(QPointF inches) const
{
    if (!snapToGrid_)
        return inches;
    const double step = gridStepInches();
    // Each axis is snapped on its own, to the grid step of the current zoom.
    return {editgeometry::snapped(inches.x(), step), editgeometry::snapped(inches.y(), step)};
}

QPointF Canvas::snappedMove(QPointF sceneOffset)
{
    if (!snapToGrid_)
        return sceneOffset;
    // Without the pressed shape's item, the offset is not snapped.
    const ShapeItem* it = item(pressedShape_);
    if (!it)
        return sceneOffset;
    // The pressed shape's top left corner (of its bounding box) lands on the grid.
    const QPointF corner = it->outlineSceneRect().topLeft();
    // The offset is whatever brings that corner onto its snapped point, so the corner, not the
    // pointer, lands on the grid.
    return units::pageToScene(snapPage(units::sceneToPage(corner + sceneOffset))) - corner;
}

std::optional<selectionhandles::Gesture> Canvas::gestureAt(QPointF scenePos, Qt::KeyboardModifiers mods)
{
    auto gesture = selectionhandles::gesture(doc_, follower_.pageId(), press_, scenePos, mods & Qt::ShiftModifier,
                                             [this](QPointF inches) { return snapPage(inches); });
    // When no gesture is possible, the whole drag is cancelled.
    if (!gesture)
        cancelDrag();
    return gesture;
}

// The dashed outline of a resize, turn or end move in progress, made on its first step.
void Canvas::showGesture(const selectionhandles::Gesture& gesture)
{
    const bool line = gesture.outline.size() == 2;
    auto* lineItem = qgraphicsitem_cast<QGraphicsLineItem*>(gesture_);
    auto* polygonItem = qgraphicsitem_cast<QGraphicsPolygonItem*>(gesture_);
    // The overlay is made, or replaced, when the outline switches between two points, drawn as a
    // line, and more points, drawn as a polygon.
    if (line ? !lineItem : !polygonItem) {
        delete gesture_;
        if (line)
            gesture_ = lineItem = scene_->addLine(QLineF(), overlayPen());
        else
            gesture_ = polygonItem = scene_->addPolygon(QPolygonF(), overlayPen());
        gesture_->setZValue(kOverlayZ);
        updateHandles();   // hidden during the gesture
    }
    if (line)
        lineItem->setLine(QLineF(gesture.outline[0], gesture.outline[1]));
    else
        polygonItem->setPolygon(gesture.outline);
    // A gesture's status text, when it has one, goes out as a message.
    if (!gesture.status.isEmpty())
        emit message(gesture.status);
}

// --- grid ------------------------------------------------------------------

double Canvas::gridStepInches() const
{
    // The step depends on pixels per mm at the current zoom, so zooming can change the grid, and
    // the snapping with it.
    const double pixelsPerMm = zoom() * units::kPointsPerInch / units::kMmPerInch;
    return units::mmToInches(editgeometry::gridStepMm(pixelsPerMm));
}

void Canvas::setShowGrid(bool on)
{
    if (on == showGrid_)
        return;
    // Signals go out only on a real change.
    showGrid_ = on;
    viewport()->update();
    emit gridChanged();
}

void Canvas::setSnapToGrid(bool on)
{
    if (on == snapToGrid_)
        return;
    snapToGrid_ = on;
    emit gridChanged();
}
