/*
 * Carries out the edit commands on the active page's selection. Each command reads the selection
 * first and calls the cancelDrag hook before it changes anything. It then runs its model calls
 * through attempt, which turns a model::Error into a status message through the message hook.
 * Deletes and ungroups of several shapes are wrapped in one undo scope. Copy, cut and duplicate go
 * through ShapeClipboard. The menu builders add actions owned by the menu and keep them enabled or
 * disabled through the document's selectionChanged signal; with the action as context object, each
 * connection ends when its action is destroyed.
 */
#include "editcommands.h"

#include "clipboard.h"
#include "model/document.h"
#include "model/fileformat.h"
#include "model/svgimport.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeySequence>
#include <QMenu>
#include <QMimeData>
#include <algorithm>

namespace {
// Copy, cut and duplicate pass their ids through this, so the payload follows ascending id order
// whatever order the shapes were selected in.
QList<int> sorted(QList<int> ids)
{
    std::sort(ids.begin(), ids.end());   // drawing order
    return ids;
}
} // namespace

EditCommands::EditCommands(model::Document& document, Hooks hooks) : doc_(document), hooks_(std::move(hooks)) {}

// Only model::Error is caught; any other exception propagates to the caller. The return value
// tells callers whether the call went through.
bool EditCommands::attempt(const std::function<void()>& call)
{
    try {
        call();
        return true;
    } catch (const model::Error& e) {
        hooks_.message(e.message());
        return false;
    }
}

void EditCommands::deleteSelection()
{
    // Held by value, so the loop walks the selection as it was when the command began.
    const QList<int> ids = doc_.selection();
    if (ids.isEmpty())
        return;
    hooks_.cancelDrag();
    const int page = doc_.activePageId();
    attempt([&] {
        // A single deletion is one model call and needs no scope of its own.
        if (ids.size() == 1) {
            doc_.deleteShape(page, ids.first());
            return;
        }
        doc_.beginUndoScope(tr("Delete %n shapes", nullptr, static_cast<int>(ids.size())));
        try {
            for (int id : ids)
                doc_.deleteShape(page, id);
        } catch (...) {
            doc_.endUndoScope();
            throw;
        }
        doc_.endUndoScope();
    });
}

void EditCommands::selectAll()
{
    QList<int> ids;
    const model::Page& page = doc_.activePage();
    ids.reserve(page.count());
    // Only top-level shapes are collected.
    for (const auto& entry : page.shapes())
        if (!entry.second->parent) // a group's members go with it
            ids.append(entry.first);
    attempt([&] { doc_.setSelection(ids); });
}

void EditCommands::editText()
{
    const QList<int>& selection = doc_.selection();
    if (selection.isEmpty() || !hooks_.editText)
        return;
    // A group holds no text of its own: its members do.
    if (const model::Shape* s = doc_.activePage().byId(selection.first()); s && s->isGroup())
        return;
    hooks_.editText(selection.first());
}

QString EditCommands::replacedWhileAsking(const QString& action)
{
    return tr("%1 was not done: the drawing was replaced while the dialog was open.").arg(action);
}

QMenu* EditCommands::menu(QWidget* parent, int shapeId, const QList<QAction*>& pageActions)
{
    auto* menu = new QMenu(parent);
    // A right click on a shape outside the selection selects it, as a left click would;
    // on the empty page it drops the selection.
    if (shapeId && !doc_.selection().contains(shapeId))
        attempt([&] { doc_.select(shapeId, false); });
    else if (!shapeId && !doc_.selection().isEmpty())
        doc_.deselectAll();
    // The clipboard is read once, while the menu is built, so Paste's enabled state reflects the
    // clipboard at that moment.
    const QMimeData* clip = QGuiApplication::clipboard()->mimeData();
    const bool canPaste = ShapeClipboard::canPaste(clip);
    // Each action calls the member function on this. Because the menu is the context object, the
    // connection ends when the menu goes away.
    const auto add = [&](const QString& text, void (EditCommands::*command)()) {
        return menu->addAction(text, menu, [this, command] { (this->*command)(); });
    };
    if (shapeId) {
        add(tr("Cu&t"), &EditCommands::cutSelection);
        add(tr("&Copy"), &EditCommands::copySelection);
        add(tr("&Paste"), &EditCommands::paste)->setEnabled(canPaste);
        add(tr("D&uplicate"), &EditCommands::duplicateSelection);
        add(tr("&Delete"), &EditCommands::deleteSelection);
        menu->addSeparator();
        addStackActions(menu);
        menu->addSeparator();
        addGroupActions(menu);
        menu->addSeparator();
        add(tr("Edit &text"), &EditCommands::editText);
        // The count is read after the selection change above, so a right click on an unselected
        // shape leaves one selected shape and no Arrange submenu.
        if (doc_.selection().size() >= 2) {
            menu->addSeparator();
            addArrangeActions(menu->addMenu(tr("A&rrange")));
        }
    } else {
        add(tr("&Paste"), &EditCommands::paste)->setEnabled(canPaste);
        add(tr("Select &all"), &EditCommands::selectAll)->setEnabled(doc_.activePage().count() > 0);
        if (!pageActions.isEmpty()) {
            menu->addSeparator();
            menu->addActions(pageActions);
        }
    }
    return menu;
}

void EditCommands::alignSelection(model::AlignEdge edge)
{
    const QList<int> ids = doc_.selection();
    if (ids.size() < 2)
        return;
    hooks_.cancelDrag();
    attempt([&] { doc_.alignShapes(doc_.activePageId(), ids, edge); });
}

void EditCommands::distributeSelection(model::DistributeAxis axis)
{
    const QList<int> ids = doc_.selection();
    if (ids.size() < 3)
        return;
    hooks_.cancelDrag();
    attempt([&] { doc_.distributeShapes(doc_.activePageId(), ids, axis); });
}

void EditCommands::addArrangeActions(QMenu* menu)
{
    using model::AlignEdge;
    using model::DistributeAxis;
    // least gives the selection size at which an entry is enabled. It matches the early returns in
    // alignSelection (2) and distributeSelection (3).
    const struct {
        QString text;
        int least;
        std::function<void()> run;
    } entries[] = {
        {tr("Align &left"), 2, [this] { alignSelection(AlignEdge::Left); }},
        {tr("Align &centres"), 2, [this] { alignSelection(AlignEdge::Center); }},
        {tr("Align &right"), 2, [this] { alignSelection(AlignEdge::Right); }},
        {tr("Align &top"), 2, [this] { alignSelection(AlignEdge::Top); }},
        {tr("Align &middles"), 2, [this] { alignSelection(AlignEdge::Middle); }},
        {tr("Align &bottom"), 2, [this] { alignSelection(AlignEdge::Bottom); }},
        {tr("Distribute &horizontally"), 3, [this] { distributeSelection(DistributeAxis::Horizontal); }},
        {tr("Distribute &vertically"), 3, [this] { distributeSelection(DistributeAxis::Vertical); }},
    };
    for (const auto& entry : entries) {
        // The separator goes before the first distribute entry, at index 6. Reordering the table
        // means changing this index.
        if (&entry == &entries[6])
            menu->addSeparator();
        enableWhileSelected(menu->addAction(entry.text, menu, entry.run), entry.least);
    }
}

void EditCommands::groupSelection()
{
    const QList<int> ids = doc_.selection();
    if (ids.isEmpty())
        return;
    hooks_.cancelDrag();
    attempt([&] { doc_.group(doc_.activePageId(), ids); });
}

void EditCommands::ungroupSelection()
{
    const int page = doc_.activePageId();
    QList<int> groups;
    // Shapes that are not groups are skipped; with no groups selected the command does nothing.
    for (const int id : doc_.selection())
        if (const model::Shape* s = doc_.activePage().byId(id); s && s->isGroup())
            groups.append(id);
    if (groups.isEmpty())
        return;
    hooks_.cancelDrag();
    attempt([&] {
        if (groups.size() == 1) {
            doc_.ungroup(page, groups.first());
            return;
        }
        // Several groups: one step for all of them, the members selected.
        QList<int> members;
        doc_.beginUndoScope(tr("Ungroup"));
        try {
            for (const int g : groups)
                members += doc_.ungroup(page, g);
        } catch (...) {
            doc_.endUndoScope();
            doc_.undoStack()->undo();
            throw;
        }
        doc_.endUndoScope();
        // The members are selected after the scope closes, once the whole ungroup has succeeded.
        doc_.setSelection(members);
    });
}

void EditCommands::addGroupActions(QMenu* menu)
{
    QAction* group = menu->addAction(tr("&Group"), menu, [this] { groupSelection(); });
    group->setShortcut(QKeySequence(QStringLiteral("Ctrl+G")));
    enableWhileSelected(group, 1);
    QAction* ungroup = menu->addAction(tr("&Ungroup"), menu, [this] { ungroupSelection(); });
    ungroup->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+G")));
    // The lambda captures the document and the action rather than this, and with ungroup as
    // context object it stops running once that action is destroyed.
    model::Document& doc = doc_;
    const auto update = [&doc, ungroup] {
        const QList<int>& ids = doc.selection();
        ungroup->setEnabled(std::any_of(ids.begin(), ids.end(), [&doc](int id) {
            const model::Shape* s = doc.activePage().byId(id);
            return s && s->isGroup();
        }));
    };
    update();
    QObject::connect(&doc_, &model::Document::selectionChanged, ungroup, update);
}

void EditCommands::enableWhileSelected(QAction* action, int least)
{
    model::Document& doc = doc_;
    const auto update = [&doc, action, least] { action->setEnabled(doc.selection().size() >= least); };
    update();
    QObject::connect(&doc_, &model::Document::selectionChanged, action, update);
}

void EditCommands::copySelection()
{
    const QList<int> ids = sorted(doc_.selection());
    if (ids.isEmpty())
        return;
    attempt([&] {
        // release hands ownership of the data to the clipboard. If mimeData throws, the clipboard
        // keeps its old contents and the refusal becomes a message.
        QGuiApplication::clipboard()->setMimeData(ShapeClipboard::mimeData(doc_, hooks_.shownItems(), ids).release());
        hooks_.message(tr("Copied %n shape(s).", nullptr, int(ids.size())));
    });
}

void EditCommands::cutSelection()
{
    const QList<int> ids = sorted(doc_.selection());
    if (ids.isEmpty())
        return;
    hooks_.cancelDrag();
    attempt([&] {
        // The data is built before deleting because the shapes must still exist to be serialised
        // and drawn. If the delete throws, the data is freed and the clipboard is left untouched.
        std::unique_ptr<QMimeData> data = ShapeClipboard::mimeData(doc_, hooks_.shownItems(), ids);
        // Only a cut that happened fills the clipboard.
        doc_.deleteShapes(doc_.activePageId(), ids, tr("Cut"));
        QGuiApplication::clipboard()->setMimeData(data.release());
    });
}

void EditCommands::paste()
{
    const QMimeData* clip = QGuiApplication::clipboard()->mimeData();
    if (!ShapeClipboard::canPaste(clip)) {
        hooks_.message(tr("The clipboard holds no shapes to paste."));
        return;
    }
    hooks_.cancelDrag();
    // When both formats are present, the host's own type wins, and the SVG is used only without
    // it.
    if (!clip->hasFormat(ShapeClipboard::kMimeType)) {
        // Another program's drawing, as File > Import SVG would put it.
        attempt([&] {
            const model::SvgImport r =
                ShapeClipboard::pasteSvg(doc_, clip->data(ShapeClipboard::kSvgMimeType), tr("Paste"));
            QString text = r.shapes.isEmpty() ? tr("The clipboard holds no shapes to paste.")
                                              : tr("Pasted %n shape(s).", nullptr, int(r.shapes.size()));
            if (!r.summary.isEmpty())
                text += QLatin1Char(' ') + r.summary;
            hooks_.message(text);
        });
        return;
    }
    attempt([&] {
        const QList<int> ids = ShapeClipboard::paste(doc_, clip->data(ShapeClipboard::kMimeType), tr("Paste"), false);
        hooks_.message(ids.isEmpty() ? tr("The clipboard holds no shapes to paste.")
                                     : tr("Pasted %n shape(s).", nullptr, int(ids.size())));
    });
}

void EditCommands::duplicateSelection()
{
    const QList<int> ids = sorted(doc_.selection());
    if (ids.isEmpty())
        return;
    hooks_.cancelDrag();
    attempt([&] {
        // This serialises the selection and pastes it straight back with duplicate set, bypassing
        // the system clipboard. A success shows no message.
        ShapeClipboard::paste(doc_, model::FileFormat::shapesToJson(doc_, doc_.activePageId(), ids), tr("Duplicate"),
                              true);
    });
}

void EditCommands::restackSelection(model::Document::Restack how)
{
    const QList<int> ids = doc_.selection();
    if (ids.isEmpty())
        return;
    hooks_.cancelDrag();
    attempt([&] { doc_.restack(doc_.activePageId(), ids, how); });
}

void EditCommands::addStackActions(QMenu* menu)
{
    using R = model::Document::Restack;
    // QT_TR_NOOP only marks the texts for translation; tr translates them when each action is
    // created.
    const struct {
        R how;
        const char* text;
        const char* keys;
    } entries[] = {
        {R::ToFront, QT_TR_NOOP("Bring to &front"), "Ctrl+Shift+]"},
        {R::Forward, QT_TR_NOOP("Bring &forward"), "Ctrl+]"},
        {R::Backward, QT_TR_NOOP("Send &backward"), "Ctrl+["},
        {R::ToBack, QT_TR_NOOP("Send to &back"), "Ctrl+Shift+["},
    };
    for (const auto& e : entries) {
        QAction* action = menu->addAction(tr(e.text), menu, [this, how = e.how] { restackSelection(how); });
        action->setShortcut(QKeySequence(QString::fromLatin1(e.keys)));
        enableWhileSelected(action, 1);
    }
}
