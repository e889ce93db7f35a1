// The cells panel: the selected shape's cells with defaults, editing a formula as one
// undo step, refusals shown on the row, following the selection and the document.
#include "cellspanel.h"
#include "hosttest.h"
#include "testsupport/qtprint.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTableView>
#include <QUndoStack>
#include <functional>

using hosttest::Window;
using model::CellId;

namespace {

// Wraps the window's cells panel and its model; rows are found by CellId through rowOf, so the
// tests do not depend on row order.
struct Panel {
    explicit Panel(Window& w) : panel(w.window->cellsPanel()), m(panel->model()) {}
    QString text(CellId cell, int column, int role = Qt::DisplayRole) const
    {
        // Reads one column of a cell's row under the given role as a string.
        return m->data(m->index(m->rowOf(cell), column), role).toString();
    }
    QString formula(CellId cell) const { return text(cell, CellsModel::Formula); }
    QString value(CellId cell) const { return text(cell, CellsModel::Value); }
    bool marked(CellId cell) const
    {
        // A row counts as marked when its formula column has any background; the refusal tests
        // expect one after a refused edit and none after a good write.
        return m->data(m->index(m->rowOf(cell), CellsModel::Formula), Qt::BackgroundRole).isValid();
    }
    bool write(CellId cell, const QString& text)
    {
        // Writes through setData as the table's editor would; the result is false for refused or
        // unchanged text.
        return m->setData(m->index(m->rowOf(cell), CellsModel::Formula), text);
    }
    CellsPanel* panel;
    CellsModel* m;
};

// Every cell's formula and value, to see that a refused edit changed nothing.
QStringList snapshot(const model::Shape& s)
{
    // Each value is written with 17 significant digits, enough to tell any two doubles apart, so
    // even a tiny change of value breaks equality.
    QStringList out;
    for (int i = 0; i < model::kCellCount; ++i)
        out << s.formula(CellId(i)) + QLatin1Char('=') + QString::number(s.value(CellId(i)), 'g', 17);
    return out;
}

bool messageBoxShown()
{
    // Refusals must appear on the row, not in a dialog, so any visible message box among the
    // top-level widgets counts as a failure.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<QMessageBox*>(w) && w->isVisible())
            return true;
    return false;
}

} // namespace

TEST(CellsPanel, ListsEveryCellOfTheSelectedShapeWithDefaults)
{
    Window w;
    Panel p(w);
    EXPECT_TRUE(p.panel->isVisible());
    EXPECT_EQ(w.window->dockWidgetArea(p.panel), Qt::RightDockWidgetArea);
    EXPECT_TRUE(p.panel->toggleViewAction()->isChecked());

    // The rectangle from (1,1) to (3,2) is 2 wide and 1 high with its pin at (2,1.5); with Height
    // set to Width/4 it becomes 0.5, so LocPinY = 0.25.
    const int id = w.doc.drawRectangle(w.page(), 1, 1, 3, 2);
    w.doc.setFormula(w.page(), id, QStringLiteral("Height"), QStringLiteral("Width/4"), false);
    // The model takes the drawing's changes later from the event loop; flush makes it take them
    // now.
    p.m->flush();
    EXPECT_EQ(p.panel->noteText(), QStringLiteral("Sheet.1 (ID 1)"));
    ASSERT_EQ(p.m->rowCount(), model::kCellCount);
    // TopMargin 4 pt is 4/72 = 0.0555556 in, shown with 6 significant digits in the value and 15
    // in the tooltip; 4/72 × 25.4 gives 1.41111 mm.
    const struct {
        CellId cell;
        const char* name;
        const char* formula;
        const char* value;
        const char* unit;
        const char* reading;   // tooltip of the value
    } rows[] = {
        {CellId::PinX, "PinX", "2", "2", "in", "2 in = 50.8 mm"},
        {CellId::Height, "Height", "Width/4", "0.5", "in", "0.5 in = 12.7 mm"},
        {CellId::LocPinX, "LocPinX", "Width*0.5", "1", "in", "1 in = 25.4 mm"},   // default formula, stored nowhere
        {CellId::LocPinY, "LocPinY", "Height*0.5", "0.25", "in", "0.25 in = 6.35 mm"},
        {CellId::Angle, "Angle", "0", "0", "rad", "0 rad = 0°"},
        {CellId::BeginX, "BeginX", "0", "0", "in", "0 in = 0 mm"},
        {CellId::TopMargin, "TopMargin", "4 pt", "0.0555556", "in", "0.0555555555555556 in = 1.41111 mm"},
        {CellId::ParaHorzAlign, "Para.HorzAlign", "1", "1", "", "1"},
        {CellId::CharSize, "Char.Size", "12 pt", "0.166667", "in", "0.166666666666667 in = 12 pt"},
        {CellId::LineWeight, "LineWeight", "0.01", "0.01", "in", "0.01 in = 0.72 pt"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(p.text(r.cell, CellsModel::Name), QLatin1String(r.name));
        EXPECT_EQ(p.formula(r.cell), QLatin1String(r.formula));
        EXPECT_EQ(p.value(r.cell), QLatin1String(r.value));
        EXPECT_EQ(p.text(r.cell, CellsModel::Unit), QLatin1String(r.unit));
        EXPECT_EQ(p.text(r.cell, CellsModel::Value, Qt::ToolTipRole), QString::fromUtf8(r.reading));
        EXPECT_FALSE(p.marked(r.cell));
    }
    // Only the formula is editable.
    EXPECT_TRUE(p.m->flags(p.m->index(0, CellsModel::Formula)) & Qt::ItemIsEditable);
    // Only row 0 is checked for the flags.
    EXPECT_FALSE(p.m->flags(p.m->index(0, CellsModel::Value)) & Qt::ItemIsEditable);

    // A line's geometry cells follow its ends.
    w.doc.drawLine(w.page(), 0, 0, 3, 4);
    p.m->flush();
    EXPECT_EQ(p.formula(CellId::Width), QStringLiteral("SQRT((EndX-BeginX)^2+(EndY-BeginY)^2)"));
    EXPECT_EQ(p.value(CellId::Width), QStringLiteral("5"));
    EXPECT_EQ(p.formula(CellId::PinX), QStringLiteral("(BeginX+EndX)/2"));
    EXPECT_EQ(p.value(CellId::PinX), QStringLiteral("1.5"));

}

// View > Cells panel hides it; a window closed so opens the next time without it.
TEST(CellsPanel, HiddenPanelIsRememberedAcrossWindows)
{
    // Removing the saved state first keeps an earlier run from deciding the panel's visibility.
    QStandardPaths::setTestModeEnabled(true); // settings go to a test location
    QSettings().remove(QStringLiteral("window/state"));
    {
        Window w;
        CellsPanel* panel = w.window->cellsPanel();
        // Closing saves the hidden state; the second window reads it, shows the panel again and
        // closes, so the third starts visible.
        panel->toggleViewAction()->trigger();
        EXPECT_FALSE(panel->isVisible());
        EXPECT_TRUE(w.window->close());
    }
    {
        Window w;
        EXPECT_FALSE(w.window->cellsPanel()->isVisible());
        EXPECT_FALSE(w.window->cellsPanel()->toggleViewAction()->isChecked());
        w.window->cellsPanel()->toggleViewAction()->trigger();
        EXPECT_TRUE(w.window->cellsPanel()->isVisible());
        EXPECT_TRUE(w.window->close());
    }
    Window w;
    EXPECT_TRUE(w.window->cellsPanel()->isVisible());
    QSettings().remove(QStringLiteral("window/state"));
}

TEST(CellsPanel, EditingAFormulaIsOneUndoStep)
{
    Window w;
    Panel p(w);
    const int id = w.doc.drawRectangle(w.page(), 1, 1, 3, 2);
    p.m->flush();
    QUndoStack* undo = w.doc.undoStack();
    // Steps are counted from here, since drawing the rectangle already added its own.
    const int steps = undo->index();

    // As a person does it: the editor of the Width row, a formula, Enter.
    QTableView* table = p.panel->table();
    const QModelIndex width = p.m->index(p.m->rowOf(CellId::Width), CellsModel::Formula);
    table->setCurrentIndex(width);
    table->edit(width);
    auto* editor = qobject_cast<QLineEdit*>(table->indexWidget(width));
    ASSERT_NE(editor, nullptr);
    // The editor opens with the formula of Width, which is 2 for this rectangle.
    EXPECT_EQ(editor->text(), QStringLiteral("2"));
    editor->selectAll();
    QTest::keyClicks(editor, QStringLiteral("Height*4"));
    QTest::keyClick(editor, Qt::Key_Return);
    QApplication::processEvents(); // the delegate commits from a queued call

    EXPECT_EQ(w.doc.formula(w.page(), id, QStringLiteral("Width")), QStringLiteral("Height*4"));
    // Height is 1, so Height*4 gives 4, and LocPinX = Width*0.5 follows it to 2.
    EXPECT_DOUBLE_EQ(w.cell(id, "Width"), 4);
    EXPECT_EQ(undo->index(), steps + 1);
    EXPECT_EQ(undo->undoText(), QStringLiteral("Set formula"));
    // Shown at once, with the cells that follow it.
    EXPECT_EQ(p.formula(CellId::Width), QStringLiteral("Height*4"));
    EXPECT_EQ(p.value(CellId::Width), QStringLiteral("4"));
    EXPECT_EQ(p.value(CellId::LocPinX), QStringLiteral("2"));

    // Typing on the table starts an edit, a tool's shortcut letter included.
    const QModelIndex height = p.m->index(p.m->rowOf(CellId::Height), CellsModel::Formula);
    table->setFocus();
    table->setCurrentIndex(height);
    const Canvas::Tool tool = w.canvas->tool();
    // The ellipse tool's key, as typed with Caps Lock on.
    QTest::sendKeyEvent(QTest::Click, table, Qt::Key_E, QStringLiteral("E"), Qt::NoModifier);
    EXPECT_EQ(w.canvas->tool(), tool);
    editor = qobject_cast<QLineEdit*>(table->indexWidget(height));
    ASSERT_NE(editor, nullptr);
    QTest::keyClicks(editor, QStringLiteral("ndX+0.75"));
    EXPECT_EQ(editor->text(), QStringLiteral("EndX+0.75"));
    QTest::keyClick(editor, Qt::Key_Return);
    QApplication::processEvents();
    // The expected 0.75 shows that EndX evaluates to 0 for this rectangle.
    EXPECT_DOUBLE_EQ(w.cell(id, "Height"), 0.75);
    // Undo takes off the Height edit, leaving only the Width step.
    undo->undo();
    EXPECT_EQ(undo->index(), steps + 1);
    p.m->flush();
    // Delete starts an empty formula (the shape stays); F2 edits the cell, not the shape's text.
    table->setCurrentIndex(height);
    // Delete on the table opens an empty editor instead of deleting the shape.
    QTest::keyClick(table, Qt::Key_Delete);
    EXPECT_NE(w.doc.activePage().byId(id), nullptr);
    editor = qobject_cast<QLineEdit*>(table->indexWidget(height));
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->text(), QString());
    QTest::keyClick(editor, Qt::Key_Escape);
    QApplication::processEvents();
    QTest::keyClick(table, Qt::Key_F2);
    EXPECT_FALSE(w.canvas->inPlaceText().active());
    editor = qobject_cast<QLineEdit*>(table->indexWidget(height));
    ASSERT_NE(editor, nullptr);
    // F2 opens the Height editor with 1, its value after the undo, and leaves the canvas's
    // in-place text editing inactive.
    EXPECT_EQ(editor->text(), QStringLiteral("1"));
    QTest::keyClick(editor, Qt::Key_Escape);
    QApplication::processEvents();
    // Escape closed both editors without committing anything.
    EXPECT_EQ(undo->index(), steps + 1);

    // The same text again is no step at all; a plain number is a formula too.
    EXPECT_FALSE(p.write(CellId::Width, QStringLiteral("Height*4")));
    EXPECT_EQ(undo->index(), steps + 1);
    // The surrounding spaces are trimmed before the formula is stored.
    EXPECT_TRUE(p.write(CellId::PinX, QStringLiteral(" 5 ")));
    EXPECT_EQ(w.doc.formula(w.page(), id, QStringLiteral("PinX")), QStringLiteral("5"));
    EXPECT_EQ(undo->index(), steps + 2);

    // Two undos take off the PinX and Width edits, so the shape is back to its drawn cells.
    undo->undo();
    undo->undo();
    EXPECT_DOUBLE_EQ(w.cell(id, "Width"), 2);
    EXPECT_DOUBLE_EQ(w.cell(id, "PinX"), 2);
    p.m->flush();
    EXPECT_EQ(p.formula(CellId::Width), QStringLiteral("2"));
    EXPECT_EQ(p.value(CellId::LocPinX), QStringLiteral("1"));
    EXPECT_EQ(p.formula(CellId::PinX), QStringLiteral("2"));

    // A guarded cell is replaced by what the person typed.
    w.doc.setFormula(w.page(), id, QStringLiteral("Height"), QStringLiteral("GUARD(1)"), false);
    p.m->flush();
    EXPECT_TRUE(p.write(CellId::Height, QStringLiteral("0.5")));
    EXPECT_EQ(w.doc.formula(w.page(), id, QStringLiteral("Height")), QStringLiteral("0.5"));
}

TEST(CellsPanel, RefusedEditsAreShownOnTheRowAndChangeNothing)
{
    // The name under which the setUp opens another client's undo scope.
    const QString client = QStringLiteral(":1.42");
    const struct {
        const char* what;
        CellId cell;
        const char* text;
        const char* message;   // part of the reason shown
        std::function<void(model::Document&, int page, int id)> setUp;
        std::function<void(model::Document&)> tearDown;
    } cases[] = {
        {"bad formula", CellId::Width, "2*(", "unexpected end of formula", {}, {}},
        {"unknown cell", CellId::Width, "Widht*2", "unknown cell 'Widht'", {}, {}},
        {"circular reference", CellId::Width, "Height*2", "circular reference through Height",
         [](model::Document& d, int page, int id) {
             // Height already depends on Width, so Width = Height*2 closes a loop.
             d.setFormula(page, id, QStringLiteral("Height"), QStringLiteral("Width/2"), false);
         }, {}},
        {"value out of range", CellId::PinX, "1E13", "beyond the drawable range", {}, {}},
        {"empty", CellId::PinX, "  ", "empty formula", {}, {}},
        {"add-on's undo step open", CellId::PinX, "5", "another client's undo step",
         [client](model::Document& d, int, int) {
             // ActingAs makes the document's calls count as this client's for its lifetime; the
             // open undo scope belongs to that client, so the panel's write is refused.
             model::Document::ActingAs as(d, client);
             d.beginUndoScope(QStringLiteral("Circular array"));
         },
         [client](model::Document& d) {
             // Closing the scope as the same client lets the good write below succeed.
             model::Document::ActingAs as(d, client);
             d.endUndoScope();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh window for each case keeps marks, error lines and undo steps from carrying over.
        Window w;
        Panel p(w);
        const int id = w.doc.drawRectangle(w.page(), 1, 1, 3, 2);
        if (c.setUp)
            c.setUp(w.doc, w.page(), id);
        p.m->flush();
        w.canvas->flush();
        // Formulas, values, undo count and canvas refreshes are recorded so the refused write can
        // be shown to change none of them.
        const QStringList before = snapshot(w.doc.shape(w.page(), id));
        const int steps = w.doc.undoStack()->count();
        const int canvasRefreshes = w.canvas->refreshCount();

        EXPECT_FALSE(p.write(c.cell, QString::fromLatin1(c.text)));
        p.m->flush();
        w.canvas->flush();
        EXPECT_EQ(snapshot(w.doc.shape(w.page(), id)), before);
        EXPECT_EQ(w.doc.undoStack()->count(), steps);
        EXPECT_EQ(w.canvas->refreshCount(), canvasRefreshes);
        EXPECT_TRUE(p.marked(c.cell));
        const QString tip = p.text(c.cell, CellsModel::Formula, Qt::ToolTipRole);
        EXPECT_TRUE(tip.contains(QLatin1String(c.message))) << tip.toStdString();
        const QString line = p.panel->errorText();
        EXPECT_TRUE(line.startsWith(model::cellName(c.cell) + QLatin1String(" was not changed: ")))
            << line.toStdString();
        EXPECT_TRUE(line.contains(QLatin1String(c.message))) << line.toStdString();
        // The line starts with the cell's name, so the reason must not name the cell again.
        EXPECT_FALSE(line.contains(QLatin1String(": cell "))) << line.toStdString();   // the cell named once
        // The row still shows the drawing's formula; the refused text is offered to fix.
        EXPECT_EQ(p.formula(c.cell), before[p.m->rowOf(c.cell)].section(QLatin1Char('='), 0, 0));
        // The edit role offers the refused text, trimmed, so the person can correct it rather than
        // retype it.
        EXPECT_EQ(p.text(c.cell, CellsModel::Formula, Qt::EditRole), QString::fromLatin1(c.text).trimmed());
        // Only the refused row is marked.
        EXPECT_FALSE(p.marked(CellId::Angle));
        EXPECT_TRUE(w.errors.isEmpty());
        EXPECT_FALSE(messageBoxShown());

        if (c.tearDown)
            c.tearDown(w.doc);
        // A good write clears the mark and the line.
        EXPECT_TRUE(p.write(c.cell, QStringLiteral("1.5")));
        EXPECT_FALSE(p.marked(c.cell));
        EXPECT_EQ(p.panel->errorText(), QString());
        // w.cell takes a C string, hence the Latin-1 conversion of the cell's name.
        EXPECT_DOUBLE_EQ(w.cell(id, model::cellName(c.cell).toLatin1().constData()), 1.5);
    }
}

TEST(CellsPanel, FollowsTheSelectionAndTheShownShapeOnly)
{
    Window w;
    Panel p(w);
    EXPECT_EQ(p.panel->noteText(), QStringLiteral("No shape selected"));
    // With nothing selected there are no rows and the table is hidden.
    EXPECT_EQ(p.m->rowCount(), 0);
    EXPECT_FALSE(p.panel->table()->isVisible());

    const int a = w.doc.drawRectangle(w.page(), 1, 1, 2, 2);
    const int b = w.doc.drawRectangle(w.page(), 4, 1, 6, 2);
    p.m->flush();
    // The last drawn shape is the shown one; its pin x is (4+6)/2 = 5.
    EXPECT_EQ(p.m->shapeId(), b);
    EXPECT_EQ(p.value(CellId::PinX), QStringLiteral("5"));
    EXPECT_TRUE(p.panel->table()->isVisible());

    w.click(1.5, 1.5);   // the person selects the other shape
    p.m->flush();
    EXPECT_EQ(p.m->shapeId(), a);
    EXPECT_EQ(p.panel->noteText(), QStringLiteral("Sheet.1 (ID 1)"));
    EXPECT_EQ(p.value(CellId::PinX), QStringLiteral("1.5"));

    // Two shapes selected show no rows, not the cells of either.
    w.doc.setSelection({a, b});
    p.m->flush();
    EXPECT_EQ(p.panel->noteText(), QStringLiteral("2 shapes selected"));
    EXPECT_EQ(p.m->rowCount(), 0);
    EXPECT_FALSE(p.panel->table()->isVisible());

    w.doc.select(a, false);
    p.m->flush();
    // Another client's edits: of another shape, nothing happens; of this one, it shows.
    QSignalSpy changed(p.m, &QAbstractItemModel::dataChanged);
    QSignalSpy reset(p.m, &QAbstractItemModel::modelReset);
    {
        // An edit of b, which is not shown, must cause neither a data change nor a reset.
        model::Document::ActingAs as(w.doc, QStringLiteral(":1.7"));
        w.doc.setFormula(w.page(), b, QStringLiteral("PinX"), QStringLiteral("7"), false);
    }
    p.m->flush();
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(reset.count(), 0);
    {
        model::Document::ActingAs as(w.doc, QStringLiteral(":1.7"));
        w.doc.setFormula(w.page(), a, QStringLiteral("PinX"), QStringLiteral("Width*3"), false);
        w.doc.setName(w.page(), a, QStringLiteral("Hub"));
    }
    p.m->flush();
    // Both edits arrive in one refresh as one dataChanged, without a reset; a's width is 1, so
    // Width*3 gives 3.
    EXPECT_EQ(changed.count(), 1);   // both changes in one refresh
    EXPECT_EQ(reset.count(), 0);
    EXPECT_EQ(p.formula(CellId::PinX), QStringLiteral("Width*3"));
    EXPECT_EQ(p.value(CellId::PinX), QStringLiteral("3"));
    EXPECT_EQ(p.panel->noteText(), QStringLiteral("Hub (ID 1)"));

    // Undo puts the shown shape back; deleting it or leaving the page leaves nothing shown.
    w.doc.undoStack()->undo();
    w.doc.undoStack()->undo();
    p.m->flush();
    EXPECT_EQ(p.formula(CellId::PinX), QStringLiteral("1.5"));
    EXPECT_EQ(p.panel->noteText(), QStringLiteral("Sheet.1 (ID 1)"));
    // Deleting the shown shape leaves nothing shown.
    w.doc.deleteShape(w.page(), a);
    p.m->flush();
    EXPECT_EQ(p.panel->noteText(), QStringLiteral("No shape selected"));
    w.doc.select(b, false);
    p.m->flush();
    EXPECT_EQ(p.m->shapeId(), b);
    // A new active page leaves no shape shown, even with b selected on the old page.
    w.doc.setActivePage(w.doc.addPage());
    p.m->flush();
    EXPECT_EQ(p.m->shapeId(), 0);
    EXPECT_EQ(p.panel->noteText(), QStringLiteral("No shape selected"));
}

// Under a decimal comma the panel reads and writes the drawing's own syntax.
TEST(CellsPanel, UsesTheDrawingsDecimalSeparator)
{
    // Under the comma syntax values and formulas are shown and read with a decimal comma.
    model::Document doc{model::Syntax::comma()};
    CellsPanel panel(doc);
    CellsModel& m = *panel.model();
    const int page = doc.activePageId();
    const int id = doc.drawRectangle(page, 1, 1, 2.5, 2);
    m.flush();
    const auto text = [&m](CellId cell, int column, int role = Qt::DisplayRole) {
        return m.data(m.index(m.rowOf(cell), column), role).toString();
    };
    // Width is 2.5 − 1 = 1.5, shown as "1,5", with 38,1 mm in the tooltip.
    EXPECT_EQ(text(CellId::Width, CellsModel::Value), QStringLiteral("1,5"));
    EXPECT_EQ(text(CellId::Width, CellsModel::Value, Qt::ToolTipRole), QStringLiteral("1,5 in = 38,1 mm"));
    EXPECT_EQ(text(CellId::LocPinX, CellsModel::Formula), QStringLiteral("Width*0,5"));
    EXPECT_EQ(text(CellId::TopMargin, CellsModel::Value), QStringLiteral("0,0555556"));
    EXPECT_TRUE(m.setData(m.index(m.rowOf(CellId::Height), CellsModel::Formula), QStringLiteral("Width*0,25")));
    // Width 1.5 × 0.25 gives 0.375.
    EXPECT_DOUBLE_EQ(doc.resultIU(page, id, QStringLiteral("Height")), 0.375);
    EXPECT_EQ(text(CellId::Height, CellsModel::Value), QStringLiteral("0,375"));
    // A period is not the decimal separator in this syntax, so the write is refused and the row
    // records an error.
    EXPECT_FALSE(m.setData(m.index(m.rowOf(CellId::Height), CellsModel::Formula), QStringLiteral("0.5")));
    EXPECT_FALSE(m.rowError(m.rowOf(CellId::Height)).isEmpty());
}
