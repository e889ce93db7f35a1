#pragma once
#include "model/document.h"

#include <QCoreApplication>
#include <QList>
#include <QString>
#include <functional>

class PageItems;
class QAction;
class QMenu;
class QWidget;
namespace model {
class Document;
enum class AlignEdge;
enum class DistributeAxis;
} // namespace model

// The edit commands on the selection of the active page: cut, copy, paste, duplicate,
// delete, select all, edit text (in place, by the canvas), and the right-click menu
// offering them. Each is one
// model call (or one undo step); a refused one becomes a message. A new command goes
// here; the canvas and the window's menus only call it.
class EditCommands {
    // Its texts keep the canvas's translation context: they were the canvas's.
    Q_DECLARE_TR_FUNCTIONS(Canvas)
public:
    struct Hooks {
        std::function<PageItems&()> shownItems;   // what the canvas shows, brought up to date
        std::function<void()> cancelDrag;         // before the selection changes under a drag
        std::function<void(const QString&)> message;
        std::function<void(int shapeId)> editText;   // edits a shape's text in place
    };

    EditCommands(model::Document& document, Hooks hooks);

    void deleteSelection();
    void selectAll();
    void editText();
    void cutSelection();
    void copySelection();
    void paste();
    void duplicateSelection();
    // Moves the selection in the stacking order as one undo step.
    void restackSelection(model::Document::Restack how);
    // Adds Bring to front, Bring forward, Send backward and Send to back, with their keys,
    // to `menu`, each enabled while a shape is selected, for as long as the menu lives.
    void addStackActions(QMenu* menu);
    // Arrange: the selected shapes by their boxes on the page, one undo step each.
    void alignSelection(model::AlignEdge edge);
    void distributeSelection(model::DistributeAxis axis);
    // The Arrange commands as entries of `menu`, each enabled while enough shapes are
    // selected for it (two to align, three to distribute), for as long as the menu lives.
    void addArrangeActions(QMenu* menu);
    // Group (the selection, one or more shapes) and Ungroup (each selected group), one
    // undo step each, with their keys, enabled while they can run.
    void groupSelection();
    void ungroupSelection();
    void addGroupActions(QMenu* menu);

    // The right-click menu, parented to `parent`, for a press on shape `shapeId` (0: on
    // the empty page, which then offers `pageActions` too).
    QMenu* menu(QWidget* parent, int shapeId, const QList<QAction*>& pageActions);

    // The status message for a dialog's answer that went nowhere because the drawing
    // was replaced while it was asked for.
    static QString replacedWhileAsking(const QString& action);

    // Runs a model call; a refused one becomes a message instead of an exception.
    bool attempt(const std::function<void()>& call);

private:
    // Enabled while at least `least` shapes are selected.
    void enableWhileSelected(QAction* action, int least);

    model::Document& doc_;
    Hooks hooks_;
};
