#pragma once
#include "editcommands.h"
#include "editgeometry.h"
#include "intext.h"
#include "modelfollower.h"
#include "pathtools.h"
#include "pageitems.h"
#include "previewlayer.h"
#include "selectionhandles.h"

#include <QGraphicsView>
#include <QList>
#include <QSet>
#include <functional>
#include <memory>
#include <optional>

namespace model { class Document; }
class QGraphicsRectItem;
class QGraphicsPathItem;
class QGraphicsLineItem;
class QGraphicsEllipseItem;
class QMenu;

// The active page of a document on screen, and the mouse and key work on it: the view
// (zoom, scrolling, the grid's settings) and the drag state machine (move, rubber band,
// drawing with a tool, pan, handle gestures).
//
// ModelFollower keeps the shown items in step with the model, a frame's changes at a
// time, and tells the canvas what to repaint. The document's selection is the canvas's
// selection: mouse and keys change the document's, and the marks follow the document's
// selectionChanged.
//
// Shapes are not scene items: PageItems keeps one small ShapeItem value per shape and
// an index over their bounds, and pagepainter paints only those meeting the exposed
// area, so a frame costs what is on screen, not what the page holds. The scene carries
// only the rubber band, the tool preview and a gesture's outline, drawn above the
// shapes. Where the rest lives: shapestyle (colours and pens), selectionhandles (the
// handles and what dragging one does), EditCommands (the commands on the selection
// and the right-click menu); a new drawing tool is a Tool here and a case of
// finishDrawing().
class Canvas : public QGraphicsView {
    Q_OBJECT
public:
    enum class Tool { Select, Rectangle, Ellipse, Line, Text, Polyline, Curve };

    explicit Canvas(model::Document& document, QWidget* parent = nullptr);
    ~Canvas() override;

    Tool tool() const { return tool_; }
    void setTool(Tool tool);
    // The pick cursor while an add-on waits for a click on a shape; the canvas's own
    // cursors (tools, handles) give way to it until it is switched off.
    void setPickCursor(bool on);
    bool pickCursor() const { return pickCursor_; }
    static constexpr Qt::CursorShape kPickCursor = Qt::PointingHandCursor;

    // Applies the pending model changes now (the timer does it otherwise).
    void flush() { follower_.flush(); }
    bool hasPendingChanges() const { return follower_.hasPendingChanges(); }
    // Number of flushes that applied model changes; a burst of changes makes one.
    int refreshCount() const { return follower_.refreshCount(); }

    // What the canvas shows for a shape; nullptr when it shows none. Valid until the
    // canvas next changes or paints (its array is compacted now and then).
    const ShapeItem* item(int shapeId) const { return items_.item(shapeId); }
    int itemCount() const { return items_.count(); }

    // Viewport position of a page point (inches) and back.
    QPoint viewPoint(QPointF inches) const;
    QPointF pagePoint(QPoint viewPos) const;

    // The sheet (A4 landscape from the page origin) united with all shapes, in scene units.
    QRectF pageExtent() const;
    static QRectF sheetRect();
    // Draws the page's shapes without selection marks (exports, screenshots of the model).
    void renderPage(QPainter* painter, const QRectF& target, const QRectF& source);
    // The same for only the shapes `shapeIds` (images of copied shapes).
    void renderShapes(QPainter* painter, const QRectF& target, const QRectF& source, const QSet<int>& shapeIds);
    // Scene area the outlines of these shapes cover; empty when none is shown.
    QRectF shapesRect(const QList<int>& shapeIds);

    // The grid on the sheet, and snapping of moves, resizes and new shapes to it. Its
    // spacing follows the zoom (gridStepInches()); snapping uses the spacing shown.
    bool showGrid() const { return showGrid_; }
    void setShowGrid(bool on);
    bool snapToGrid() const { return snapToGrid_; }
    void setSnapToGrid(bool on);
    double gridStepInches() const;

    // Viewport place of a handle of the selection (one shape's own, or the box around
    // several); nullopt when it has none (no selection, another tool, or a handle a
    // shape of its kind lacks).
    std::optional<QPoint> handlePos(editgeometry::Handle handle);

    // The right-click menu for a viewport point (the caller owns it). Page entries come
    // from pageActions, set by the window.
    QMenu* contextMenuAt(QPoint viewPos);
    QList<QAction*> pageActions;

    // A construction preview from a bus client: drawn above the shapes while its page
    // is active; it goes when the window shows another page or the drawing is replaced.
    void setPreview(std::shared_ptr<const model::Preview> preview);
    void clearPreview();
    const PreviewLayer& previewLayer() const { return construction_; }
    // View > Show construction previews: off, a preview is kept but not drawn.
    bool showPreviews() const { return showPreviews_; }
    void setShowPreviews(bool on);

    double zoom() const { return transform().m11(); }
    void zoomBy(double factor);
    // Zooms by factor keeping the page point under viewPos where it is on screen.
    void zoomAt(QPoint viewPos, double factor);
    void fitPage();
    void resetZoom();

    // The status message for a dialog's answer that went nowhere because the drawing
    // was replaced while the dialog was open.
    static QString replacedWhileAsking(const QString& action);

    // A shape's text edited on the canvas (editText(), a double click, the text tool).
    // While it runs, keys go to its editor, not to the shapes.
    InPlaceText& inPlaceText() { return *inText_; }
    bool editingText() const;

public slots:
    void deleteSelection();
    void selectAll();
    // Edits the primary selection's text in place.
    void editText();
    // The clipboard: our own shapes plus SVG and PNG images of them. Paste puts the
    // shapes on the active page (moved off shapes they would cover exactly), selected,
    // as one undo step; Duplicate does the same without the clipboard.
    void cutSelection();
    void copySelection();
    void paste();
    void duplicateSelection();
    // The Arrange entries for a menu of the window: stacking, and align and distribute.
    void addStackActions(QMenu* menu);
    void addArrangeActions(QMenu* menu);
    void addGroupActions(QMenu* menu);

signals:
    void pointerMoved(QPointF inches);
    void refreshed();
    void message(const QString& text);
    void toolChanged(Canvas::Tool tool);
    void gridChanged();

protected:
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void drawBackground(QPainter* painter, const QRectF& rect) override;
    void drawForeground(QPainter* painter, const QRectF& rect) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    enum class Drag { None, PendingMove, Moving, Rubber, Drawing, Pan, Handle, Editor, Pen, Node };

    // The follower's hooks: what the view redoes when the items change.
    void pageShown(const QRectF& bounds);
    void shapeApplied(int shapeId, bool wasShown);
    void applied(const QRectF& changed);
    void growSceneRect(const QRectF& rect);
    void textEditingChanged();
    bool onTextEditor(QPoint viewPos) const;
    int shapeAt(QPoint viewPos);
    // The shape a click picks: the topmost group holding the shape hit; `inside`, one
    // level into the selected group (or the topmost one) towards that shape.
    int pickAt(QPoint viewPos, bool inside);
    void finishDrawing(QPointF endScene, bool dragged);
    void cancelDrag();
    void restoreCursor();
    void moveSelectionBy(double dxInches, double dyInches);
    // Runs a model call; a refused one becomes a status message instead of an exception.
    bool attempt(const std::function<void()>& call);

    // Handles of the selection in viewport coordinates; none while it offers none.
    std::vector<selectionhandles::Spot> handleSpots();
    editgeometry::Handle handleAt(QPoint viewPos);
    // selectionhandles::selectionBox() of the selection, kept until the next flush.
    QRectF selectionBox();
    void updateHandles();
    // The polyline and curve tools: nodes placed one press at a time (a curve node's
    // handles follow the drag), ended by a double-click or Enter, closed on the first
    // node, dropped by Escape. Each outline is one undo step.
    bool penTool() const { return tool_ == Tool::Polyline || tool_ == Tool::Curve; }
    void penPress(QPoint viewPos);
    void penDrag(QPointF scenePos);
    void finishPen(bool closed);
    void cancelPen();
    void showPenPreview(QPointF pointerInches);
    // Node editing of the one selected path shape: its nodes on the page (empty when
    // none can be edited), the node under a viewport point (-1 for none), and the
    // viewport area they are drawn in.
    std::vector<QPointF> editableNodes(std::vector<pathtools::Anchor>* anchors = nullptr);
    int nodeAt(QPoint viewPos);
    QRect nodesRect();
    void dragNode(QPointF scenePos, bool apply);
    // A page point on the grid when snapping is on.
    QPointF snapPage(QPointF inches) const;
    // The handle gesture with the pointer at `scenePos`; nullopt, and the drag
    // cancelled, when its shapes are gone.
    std::optional<selectionhandles::Gesture> gestureAt(QPointF scenePos, Qt::KeyboardModifiers mods);
    void showGesture(const selectionhandles::Gesture& gesture);
    // A drag's offset (scene units) with the pressed shape's bounding box corner on the grid.
    QPointF snappedMove(QPointF sceneOffset);

    model::Document& doc_;
    QGraphicsScene* scene_;
    PageItems items_;
    EditCommands commands_;
    ModelFollower follower_;
    QRectF extent_;

    Tool tool_ = Tool::Select;
    Drag drag_ = Drag::None;
    QPoint pressView_;
    QPointF pressScene_;
    int pressedShape_ = 0;
    bool pressedSelected_ = false;
    QList<int> moving_;                   // shapes drawn at moveOffset_ while dragged
    QPointF moveOffset_;
    QGraphicsRectItem* rubber_ = nullptr;
    QGraphicsItem* preview_ = nullptr;
    QPoint panLast_;
    Qt::MouseButton panButton_ = Qt::NoButton;
    bool spaceHeld_ = false;              // Space is down: a left drag pans
    bool pickCursor_ = false;

    bool showGrid_ = true;
    bool snapToGrid_ = true;
    selectionhandles::Press press_;       // the press of a handle drag
    QGraphicsItem* gesture_ = nullptr;    // outline of a resize, turn or end move
    QRect handlesArea_;                   // viewport area the handles were last drawn in
    std::optional<QRectF> selectionBox_;  // selectionBox(), until the next flush
    std::unique_ptr<InPlaceText> inText_;
    int textless_ = 0;                    // the shape whose text the editor shows
    std::vector<pathtools::Node> pen_;    // nodes of the outline being drawn
    QGraphicsPathItem* penPreview_ = nullptr;
    int nodeIndex_ = -1;                  // the node being dragged, of the selected path
    QGraphicsPathItem* nodePreview_ = nullptr;
    PreviewLayer construction_;
    bool showPreviews_ = true;
};
