#pragma once
#include "cellengine.h"
#include "error.h"
#include "gestures.h"
#include "naming.h"
#include "page.h"
#include "syntax.h"
#include "undocommands.h"
#include "undoscope.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QUndoStack>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace model {

// A drawing: ordered, named pages (one active), each with its shapes, the selection
// of the one window that shows the active page, and the undo stack.
//
// Every change goes through the public methods below; each is checked first and
// either happens completely (one undo command, change signals) or throws Error and
// changes nothing.
class Document : public QObject, private UndoTarget {
    Q_OBJECT
public:
    explicit Document(Syntax syntax = Syntax::system(), QObject* parent = nullptr);
    ~Document() override;

    const Syntax& syntax() const { return syntax_; }

    // Names this drawing for automation clients: a new random value whenever the
    // content is replaced (New, Open) and in every new host process, so a client can
    // tell that shape IDs it holds belong to a drawing that is no longer there.
    const QString& identity() const { return identity_; }

    // --- pages -------------------------------------------------------------
    const std::vector<std::unique_ptr<Page>>& pages() const { return pages_; }
    const Page& page(int pageId) const;          // throws NoSuchPage
    const Page& activePage() const;
    const Page* pageByName(const QString& name) const;   // nullptr when absent
    int activePageId() const { return activePageId_; }
    void setActivePage(int pageId);              // clears the selection
    int addPage(const QString& name = {});       // returns the page ID; names it "Page-N" if empty
    void renamePage(int pageId, const QString& name);
    void removePage(int pageId);                 // the last page cannot be removed

    // --- shapes ------------------------------------------------------------
    // New shapes are refused (TooManyShapes) once the drawing's pages hold this many:
    // far below what takes the machine's memory (about 0.5 KB per shape in the model
    // and its undo history, more on the canvas). Drawings opened from files may hold more.
    static constexpr qint64 kDefaultShapeLimit = 1'000'000;
    qint64 shapeLimit() const { return shapeLimit_; }
    void setShapeLimit(qint64 limit);            // at least 1
    qint64 shapeCount() const { return shapeCount_; }  // on all pages of the drawing

    const Shape& shape(int pageId, int shapeId) const;          // throws NoSuchShape
    const Shape& shapeByName(int pageId, const QString& name) const;

    // New 2-D shape with corners in any order, pin at the centre; becomes the only
    // selected shape when drawn on the active page.
    // `styled`: the shape takes the drawing's default style (the drawing tools' shapes).
    int drawRectangle(int pageId, double x1, double y1, double x2, double y2,
                      Geometry geometry = Geometry::Rectangle, bool styled = false);
    // New 1-D shape from (x1, y1) to (x2, y2); selected like drawRectangle. Its PinX,
    // PinY, Width and Angle follow the end points; writing them moves the end points.
    int drawLine(int pageId, double x1, double y1, double x2, double y2, bool styled = false);
    // New 2-D path shape from an outline in page inches: its box is the outline's bounds
    // (unturned, pin at the centre); selected like drawRectangle. An empty outline or one
    // with a point beyond the cells' range is refused (BadPath). `text` names the step.
    int drawPath(int pageId, const Path& outline, bool styled = false, const QString& text = {});
    // A path shape's new outline, in inches in its own unturned frame from its box's
    // present bottom-left corner: the box becomes the outline's bounds (Width, Height and
    // the pin written as resizeShape writes them, so guarded ones refuse with CellGuarded),
    // as one undo step named `text`. BadArgument for a shape that is not a path.
    void setPathOutline(int pageId, int shapeId, const Path& outline, const QString& text);
    // Full copy at the same place with a new ID and name; the only selected shape.
    int duplicate(int pageId, int shapeId);
    void deleteShape(int pageId, int shapeId);   // also leaves every selection
    // Deletes those of `shapeIds` that are on the page, all as one undo step named
    // `text`; IDs of shapes that are not there are skipped. Returns how many went.
    int deleteShapes(int pageId, const QList<int>& shapeIds, const QString& text);

    // Cells. `force` replaces a guarded formula; without it a guarded cell throws CellGuarded.
    QString formula(int pageId, int shapeId, const QString& cell) const;
    double resultIU(int pageId, int shapeId, const QString& cell) const;
    void setFormula(int pageId, int shapeId, const QString& cell, const QString& text, bool force);
    // Writes the value as a plain number formula; refused like a formula write on a
    // guarded cell (CellGuarded) and for NaN or infinity (BadValue).
    void setResultIU(int pageId, int shapeId, const QString& cell, double value);

    void setText(int pageId, int shapeId, const QString& text);
    void setFillStyle(int pageId, int shapeId, const QString& style);
    void setLineStyle(int pageId, int shapeId, const QString& style);
    void setName(int pageId, int shapeId, const QString& name);

    // Writes the format into each of the shapes as one undo step named `text`, all or
    // nothing: a guarded cell or a refused formula on any of them changes none
    // (applyFormat; line ends skip 2-D shapes). Shapes that already look so are left
    // out, and no step is made when none changes.
    void formatShapes(int pageId, const QList<int>& shapeIds, const ShapeFormat& format, const QString& text);

    // The style the drawing tools give new shapes (style cells only; empty: the cells'
    // own defaults). Saved with the drawing. Setting it is one undo step; every cell is
    // checked on a new 2-D and 1-D shape first (the error of applyFormat).
    const ShapeFormat& defaultStyle() const { return defaultStyle_; }
    void setDefaultStyle(const ShapeFormat& style);
    // Throws as setDefaultStyle would for `style`.
    void checkDefaultStyle(const ShapeFormat& style) const;

    // Moves a set of shapes (2-D by pin, 1-D by both ends) as one undo step.
    void moveShapes(int pageId, const QList<int>& shapeIds, double dx, double dy);

    // Gestures on one shape's frame, each one undo step named `text`. Every value
    // written replaces the cell's formula with a plain number, as a move does; a
    // guarded cell refuses the whole gesture (CellGuarded).
    //
    // A 2-D shape takes a new box, given in its own unturned frame relative to its
    // current pin in page directions (x right, y up; left/bottom edge, width, height):
    // Width and Height are written, then the pin moves so that the box lands there
    // whatever LocPinX/LocPinY compute to for the new size.
    void resizeShape(int pageId, int shapeId, double left, double bottom, double width, double height,
                     const QString& text);
    // Plain values into a shape's cells, in the order given (a 1-D shape's pin, width
    // and angle move its end points, as setResultIU does).
    void setCellValues(int pageId, int shapeId, const QList<std::pair<CellId, double>>& values, const QString& text);

    // Gestures on several shapes at once, each one undo step named `text`, all or
    // nothing: a guarded cell of any of them refuses the whole gesture (CellGuarded).
    // The values written replace formulas with plain numbers, as a move does.
    //
    // Scales the shapes as the box `from` goes onto the box `to`: pins and line ends
    // move with it, and a 2-D shape's Width and Height grow by the box's factors along
    // the shape's own axes. A turned shape keeps its angle, so for turns other than
    // quarter turns this only approximates the stretch (a true one would skew it).
    // An axis along which `from` has no extent is moved, not scaled.
    void scaleShapes(int pageId, const QList<int>& shapeIds, const PageBox& from, const PageBox& to,
                     const QString& text);
    // Turns the shapes by `angle` (radians, counter-clockwise) about (cx, cy): pins and
    // line ends turn about it and each 2-D shape's Angle grows by `angle`.
    void rotateShapes(int pageId, const QList<int>& shapeIds, double cx, double cy, double angle,
                      const QString& text);

    // Arranging several shapes by their boxes on the page (boxOnPage), each one undo step
    // named after the command. A shape moves as moveShapes moves it (so a guarded pin or
    // line end refuses the whole step with CellGuarded); one already in place (within
    // 1e-9 in) is left as it is, and no step is made when none moves. An ID listed twice
    // counts once.
    //
    // Lines up the shapes' edges or middles with those of the box around them all; at
    // least two shapes, else BadArgument.
    void alignShapes(int pageId, const QList<int>& shapeIds, AlignEdge edge);
    // Leaves equal gaps between neighbouring shapes along the axis, the two outermost
    // staying (distributeOffsets); at least three shapes, else BadArgument.
    void distributeShapes(int pageId, const QList<int>& shapeIds, DistributeAxis axis);

    // Shapes from outside the drawing (a clipboard), checked as a file's shapes are, put
    // on the page as one undo step named `text` with new IDs and selected when the page
    // is the active one. Each is first moved by (dx, dy) as a move would; when a guarded
    // pin or end point refuses that, all of them keep their places. A name taken on the
    // page becomes "<name>.<new ID>" as with duplicate(); default "Sheet.<N>" names
    // follow the new ID. All or nothing; returns the new IDs in the order given.
    QList<int> addShapes(int pageId, std::vector<Shape> shapes, double dx, double dy, const QString& text);

    // Groups. group() makes a group of the listed shapes (all on the page and in the
    // same group or none, each listed once, at least one) around the box they take, on
    // top of the stacking order, and returns its ID; the members keep their places on
    // the page (their geometry is rewritten in the group's frame). ungroup() puts a
    // group's members back into the group's place (their geometry rewritten in the
    // frame around) and removes the group; it returns the members bottom to top. One
    // undo step each. Groups nest at most kMaxGroupDepth deep (GroupDepth).
    int group(int pageId, const QList<int>& shapeIds);
    QList<int> ungroup(int pageId, int groupId);
    // A group's members, bottom to top (NotAGroup for another shape).
    QList<int> members(int pageId, int groupId) const;
    // The shape with its geometry cells' values on the page (see onPage()).
    Shape shapeOnPage(int pageId, int shapeId) const;

    // Stacking order. Each call moves the listed shapes (all on the page, else
    // NoSuchShape; listed twice counts once) as one undo step, keeping their order
    // among themselves; no step when nothing moves. Forward and backward move each
    // run of listed shapes past one shape.
    enum class Restack { ToFront, Forward, Backward, ToBack };
    void restack(int pageId, const QList<int>& shapeIds, Restack how);
    void bringToFront(int pageId, const QList<int>& shapeIds) { restack(pageId, shapeIds, Restack::ToFront); }
    void bringForward(int pageId, const QList<int>& shapeIds) { restack(pageId, shapeIds, Restack::Forward); }
    void sendBackward(int pageId, const QList<int>& shapeIds) { restack(pageId, shapeIds, Restack::Backward); }
    void sendToBack(int pageId, const QList<int>& shapeIds) { restack(pageId, shapeIds, Restack::ToBack); }
    // Shape IDs bottom to top.
    QList<int> stackOrder(int pageId) const;

    // --- selection of the window (shapes of the active page, first = primary) --
    const QList<int>& selection() const { return selection_; }
    void select(int shapeId, bool add);          // add = true keeps the others
    void setSelection(const QList<int>& shapeIds);
    void deselectAll();

    // --- clients -------------------------------------------------------------
    // The client on whose behalf calls run: an automation client's bus name, or empty
    // for the host's own window and in-process callers. Set for one call at a time.
    class ActingAs {
    public:
        ActingAs(Document& doc, const QString& client) : doc_(doc), previous_(std::exchange(doc.actor_, client)) {}
        ~ActingAs() { doc_.actor_ = previous_; }
        ActingAs(const ActingAs&) = delete;
        ActingAs& operator=(const ActingAs&) = delete;
    private:
        Document& doc_;
        QString previous_;
    };
    const QString& actor() const { return actor_; }

    // --- undo --------------------------------------------------------------
    QUndoStack* undoStack() { return history_.stack(); }
    // Groups all following changes into one undo step until the matching end. The
    // scope belongs to the client that opened it: while it is open, every change by
    // anyone else is refused (Busy), so nothing else joins that client's step.
    // Scopes nest at most this deep: each level is a command holding the next, and
    // undoing or deleting them recurses through all levels.
    static constexpr int kMaxUndoScopeDepth = UndoHistory::kMaxScopeDepth;
    // Throws Busy while another client's scope is open, UndoScope beyond kMaxUndoScopeDepth.
    void beginUndoScope(const QString& text) { history_.beginScope(text); }
    // Throws UndoScope unless the caller has a scope open.
    void endUndoScope() { history_.endScope(); }
    int undoScopeDepth() const { return history_.scopeDepth(); }
    const QString& undoScopeOwner() const { return history_.scopeOwner(); }
    const QString& undoScopeText() const { return history_.scopeText(); }
    // True while a scope of a client other than the current caller is open.
    bool heldByOtherClient() const { return history_.heldByOtherClient(); }
    // Throws Busy (another client's scope) or UndoScope (the caller's own) while a
    // scope is open: for calls that cannot happen inside one (`what` names the call).
    void checkNoUndoScope(const QString& what) const { history_.checkNoScope(what); }
    // A client left: its scopes, and only its, are closed.
    void closeUndoScopesOf(const QString& client) { history_.closeScopesOf(client); }

    // The drawing as it is now has been saved. Inside an open scope the undo stack
    // cannot be marked clean; the mark is then set when the scope closes, unless the
    // drawing changes before.
    void markSaved() { history_.markSaved(); }
    bool isModified() const { return history_.isModified(); }
    // The drawing as it is now differs from its file (a recovered drawing); a later
    // markSaved() or replaceContent() clears it.
    void markUnsaved() { history_.markUnsaved(); }

    // Replaces the whole content (used by file loading); clears undo history.
    void replaceContent(std::vector<std::unique_ptr<Page>> pages, int activePageId, int nextPageId,
                        ShapeFormat defaultStyle = {});
    int nextPageId() const { return nextPageId_; }

signals:
    void shapeAdded(int pageId, int shapeId);
    void shapeChanged(int pageId, int shapeId);
    void shapeRemoved(int pageId, int shapeId);
    void pagesChanged();
    void activePageChanged(int pageId);
    void selectionChanged();
    void contentReset();
    void undoScopeChanged();      // an outermost scope opened or closed
    void modifiedChanged();
    void defaultStyleChanged();

private:
    friend class DefaultStyleCommand;
    Page& mutablePage(int pageId);
    Shape& mutableShape(int pageId, int shapeId);
    // Throws IdsExhausted or TooManyShapes when one more shape cannot be added to `p`.
    void checkRoomForShape(const Page& p) const;
    // Pushes one undo command that puts `after` (nullopt: no shape) in place of the
    // shape; the command keeps only the state it does not show, by page and shape ID.
    void commit(int pageId, int shapeId, std::optional<Shape> after, const QString& text);
    // UndoTarget: what the undo commands change.
    void swapShape(int pageId, int shapeId, std::unique_ptr<Shape>& state) override;
    void swapCells(int pageId, int shapeId, Shape::Cells* cells) override;
    std::unique_ptr<Page> takePage(int pageId, int& index) override;
    void putPage(int index, std::unique_ptr<Page> page) override;
    void swapPageName(int pageId, QString& name) override;
    void swapRanks(int pageId, std::vector<std::pair<int, qint64>>& ranks) override;
    // Runs `write` on the shape's cells in place as one undo step (the cells are put back
    // if it throws).
    void writeCells(int pageId, int shapeId, const std::function<void(Shape&)>& write, const QString& text);
    // Runs `change` on copies of the shapes (each listed once), then puts them all in
    // place as one undo step; nothing changes when `change` throws for any of them.
    // With `onPage`, a member of a group is changed in page coordinates (a gesture). A
    // group whose Width or Height changes scales its members' geometry with it.
    void changeShapes(int pageId, const QList<int>& shapeIds, const std::function<void(Shape&)>& change,
                      const QString& text, bool onPage = false);
    // Tells that a group's members moved with it.
    void emitMembersChanged(const Page& page, const Shape& group);
    // Copies of a group's members scaled as its box went from `before` to `after`.
    void scaleMembers(const Page& page, const Shape& before, const Shape& after, std::vector<Shape>& out);
    // The shapes (each counted once; fewer than `least` is BadArgument `what`) moved by
    // the offsets `offsets` gives for their boxes, in the same order, as one undo step.
    void arrangeShapes(int pageId, const QList<int>& shapeIds, int least, const QString& what,
                       const std::function<std::vector<Offset>(const std::vector<PageBox>&)>& offsets,
                       const QString& text);
    // restack() on a page with groups: each top-level shape with all it holds is a block.
    void restackBlocks(int pageId, const std::vector<int>& order, const QSet<int>& listed, Restack how);
    void dropFromSelection(int shapeId);
    // Fill or line style (`which`), with the margins "Text Only" implies.
    void setStyle(int pageId, int shapeId, const QString& style, QString Shape::*which, const QString& text);
    void changeSelection(QList<int> ids);
    int pageIndex(int pageId) const;             // -1 when absent; linear
    void indexPages();                           // rebuilds the lookups below
    // The new shape is selected alone when it is on the active page.
    int create(int pageId, Shape shape, const QString& text);

    Syntax syntax_;
    // Names of the commands a construction pushes by the thousand, made once: every
    // command then shares the text instead of holding its own.
    struct { QString duplicate, setFormula, setValue; } texts_;
    QString identity_;
    CopyNames copyNames_;
    std::vector<std::unique_ptr<Page>> pages_;
    // Lookups by ID and name: page calls cost the same on page 2 and page 20,000.
    QHash<int, Page*> pageById_;
    QHash<QString, Page*> pageByName_;
    int activePageId_ = 0;
    int nextPageId_ = 1;
    QList<int> selection_;
    QString actor_;
    UndoHistory history_{actor_};
    Shape::Cells kept_;                   // cells before a folded write, storage reused
    qint64 shapeLimit_ = kDefaultShapeLimit;
    qint64 shapeCount_ = 0;
    ShapeFormat defaultStyle_;
};

} // namespace model
