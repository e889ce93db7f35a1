#pragma once
#include "error.h"
#include "page.h"
#include "syntax.h"

#include <QList>
#include <QObject>
#include <QUndoStack>
#include <memory>
#include <vector>

namespace model {

// A drawing: ordered, named pages (one active), each with its shapes, the selection
// of the one window that shows the active page, and the undo stack.
//
// Every change goes through the public methods below; each is checked first and
// either happens completely (one undo command, change signals) or throws Error and
// changes nothing.
class Document : public QObject {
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
    int activePageId() const { return activePageId_; }
    void setActivePage(int pageId);              // clears the selection
    int addPage(const QString& name = {});       // returns the page ID; names it "Page-N" if empty
    void renamePage(int pageId, const QString& name);
    void removePage(int pageId);                 // the last page cannot be removed

    // --- shapes ------------------------------------------------------------
    const Shape& shape(int pageId, int shapeId) const;          // throws NoSuchShape
    const Shape& shapeByName(int pageId, const QString& name) const;

    // New 2-D shape with corners in any order, pin at the centre; becomes the only
    // selected shape when drawn on the active page.
    int drawRectangle(int pageId, double x1, double y1, double x2, double y2,
                      Geometry geometry = Geometry::Rectangle);
    // New 1-D shape from (x1, y1) to (x2, y2); selected like drawRectangle. Its PinX,
    // PinY, Width and Angle follow the end points; writing them moves the end points.
    int drawLine(int pageId, double x1, double y1, double x2, double y2);
    // Full copy at the same place with a new ID and name; the only selected shape.
    int duplicate(int pageId, int shapeId);
    void deleteShape(int pageId, int shapeId);   // also leaves every selection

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

    // Moves a set of shapes (2-D by pin, 1-D by both ends) as one undo step.
    void moveShapes(int pageId, const QList<int>& shapeIds, double dx, double dy);

    // --- selection of the window (shapes of the active page, first = primary) --
    const QList<int>& selection() const { return selection_; }
    void select(int shapeId, bool add);          // add = true keeps the others
    void setSelection(const QList<int>& shapeIds);
    void deselectAll();

    // --- undo --------------------------------------------------------------
    QUndoStack* undoStack() { return &undo_; }
    // Groups all following changes into one undo step until the matching end.
    void beginUndoScope(const QString& text);
    void endUndoScope();                         // throws UndoScope without a begin
    int undoScopeDepth() const { return scopeDepth_; }

    // Replaces the whole content (used by file loading); clears undo history.
    void replaceContent(std::vector<std::unique_ptr<Page>> pages, int activePageId, int nextPageId);
    int nextPageId() const { return nextPageId_; }

signals:
    void shapeAdded(int pageId, int shapeId);
    void shapeChanged(int pageId, int shapeId);
    void shapeRemoved(int pageId, int shapeId);
    void pagesChanged();
    void activePageChanged(int pageId);
    void selectionChanged();
    void contentReset();

private:
    friend class ShapeCommand;
    friend class PageCommand;
    Page& mutablePage(int pageId);
    Shape& mutableShape(int pageId, int shapeId);
    // Pushes one undo command that puts `after` (nullopt: no shape) in place of the
    // shape; the command keeps only the state it does not show, by page and shape ID.
    void commit(int pageId, int shapeId, std::optional<Shape> after, const QString& text);
    void applyState(int pageId, int shapeId, const Shape* state); // nullptr: no shape
    void dropFromSelection(int shapeId);
    // Fill or line style (`which`), with the margins "Text Only" implies.
    void setStyle(int pageId, int shapeId, const QString& style, QString Shape::*which, const QString& text);
    void changeSelection(QList<int> ids);
    int pageIndex(int pageId) const;             // -1 when absent
    std::unique_ptr<Page> takePage(int pageId);
    void putPage(int index, std::unique_ptr<Page> page);
    void swapPageName(int pageId, QString& name); // for undo of a rename
    // The new shape is selected alone when it is on the active page.
    int create(int pageId, Shape shape, const QString& text);

    Syntax syntax_;
    QString identity_;
    std::vector<std::unique_ptr<Page>> pages_;
    int activePageId_ = 0;
    int nextPageId_ = 1;
    QList<int> selection_;
    QUndoStack undo_;
    int scopeDepth_ = 0;
};

} // namespace model
