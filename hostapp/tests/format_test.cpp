// The format bar and the Format menu: a choice written into every selected shape as
// one undo step, what the selection shares shown (mixed where it differs), copy and
// paste of a format, the default style for the drawing tools, and colour cells in the
// cells panel.
#include "cellspanel.h"
#include "formatbar.h"
#include "hosttest.h"
#include "model/fileformat.h"

#include <QAction>
#include <QComboBox>
#include <QFontComboBox>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUndoStack>

using hosttest::Window;
using model::CellId;

namespace {

// Builds a QString from a UTF-8 literal; every cell name, formula and expected text below goes
// through it.
QString q(const char* s) { return QString::fromUtf8(s); }

// Holds the window's format bar and drives its controls the way a person would, so the bar's own
// handlers run.
struct Bar {
    explicit Bar(Window& w) : bar(w.window->formatBar()) {}
    // After the bar's timer: it follows the document by itself.
    void settle() const { QCoreApplication::processEvents(); }
    // QComboBox emits activated only on user interaction, not on setCurrentIndex, so the index is
    // set first and the signal is then emitted by hand; the bar reads the new index when the
    // signal arrives.
    static void activate(QComboBox* combo, int index)
    {
        combo->setCurrentIndex(index);
        emit combo->activated(index);
    }
    // setEditText alone does not emit textActivated, so both are done here; the bar then sees the
    // text as if Return had been pressed in the editable combo.
    static void type(QComboBox* combo, const QString& text)
    {
        combo->setEditText(text);
        emit combo->textActivated(text);
    }
    FormatBar* bar;
};

} // namespace

TEST(FormatBar, ChoicesGoToEverySelectedShapeAsOneStepAndMixedValuesShow)
{
    Window w;
    Bar b(w);
    const int p = w.page();
    const int a = w.doc.drawRectangle(p, 1, 1, 2, 2);
    const int c = w.doc.drawRectangle(p, 3, 1, 4, 2, model::Geometry::Ellipse);
    const int line = w.doc.drawLine(p, 1, 3, 2, 4);
    // Only a gets a yellow fill and c keeps the default fill, so the two disagree on FillColor but
    // still share the black line colour.
    w.doc.setFormula(p, a, q("FillColor"), q("RGB(255,255,0)"), false);
    w.doc.setSelection({a, c});
    b.settle();
    EXPECT_TRUE(b.bar->isMixed(CellId::FillColor));
    // A mixed colour shows as no colour at all rather than as either shape's value.
    EXPECT_FALSE(b.bar->fillColour()->colour().has_value());
    EXPECT_FALSE(b.bar->isMixed(CellId::LineColor));
    EXPECT_EQ(b.bar->lineColour()->colour(), QColor(Qt::black));
    EXPECT_EQ(b.bar->size()->currentText(), q("12"));
    EXPECT_FALSE(b.bar->endArrow()->isEnabled()); // no line selected

    // The step count is taken before the choice, so a single added step shows that both shapes
    // changed in one undo command.
    const int steps = w.doc.undoStack()->count();
    b.bar->fillColour()->choose(QColor(255, 0, 0));
    EXPECT_EQ(w.doc.undoStack()->count(), steps + 1);
    EXPECT_EQ(w.doc.undoStack()->undoText(), q("Fill colour"));
    // The cell result is the packed colour, so RGB(255,0,0) reads as 0xFF0000, while the stored
    // formula keeps the RGB text.
    for (const int id : {a, c})
        EXPECT_EQ(w.cell(id, "FillColor"), 0xFF0000) << id;
    EXPECT_EQ(w.doc.formula(p, c, q("FillColor")), q("RGB(255,0,0)"));
    // The chosen colour becomes the first recent colour, written as lowercase hex.
    EXPECT_EQ(ColourButton::recentColours().value(0), q("#ff0000"));
    b.settle();
    EXPECT_EQ(b.bar->fillColour()->colour(), QColor(255, 0, 0));

    // Undo gives both back, and the bar follows it.
    w.doc.undoStack()->undo();
    // Undo restores each shape's own value: a's yellow 0xFFFF00, and c's default 0xDBE7F5, which
    // is RGB(219,231,245).
    EXPECT_EQ(w.cell(a, "FillColor"), 0xFFFF00);
    EXPECT_EQ(w.cell(c, "FillColor"), 0xDBE7F5);
    b.settle();
    EXPECT_TRUE(b.bar->isMixed(CellId::FillColor));

    // A change made elsewhere (as over the bus) shows too.
    w.doc.setFormula(p, c, q("Char.Bold"), q("1"), false);
    // The formula was written straight into the document rather than through the bar; settle lets
    // the bar's timer pick it up.
    b.settle();
    EXPECT_TRUE(b.bar->isMixed(CellId::CharBold));
    // A mixed bold shows unchecked, so triggering it sets bold on both shapes, including a, which
    // had none.
    EXPECT_FALSE(b.bar->bold()->isChecked());
    b.bar->bold()->trigger();
    EXPECT_EQ(w.cell(a, "Char.Bold"), 1);
    EXPECT_EQ(w.doc.undoStack()->undoText(), q("Bold"));

    Bar::type(b.bar->size(), q("18"));
    Bar::type(b.bar->lineWeight(), q("2.25"));
    // The font name reaches the bar through textActivated alone, without a helper.
    emit b.bar->font()->textActivated(q("DejaVu Serif"));
    for (const int id : {a, c}) {
        // Sizes typed in points are stored in inches: 18 pt / 72 = 0.25, and a 2.25 pt weight is
        // 0.03125.
        EXPECT_DOUBLE_EQ(w.cell(id, "Char.Size"), 0.25);
        EXPECT_DOUBLE_EQ(w.cell(id, "LineWeight"), 2.25 / 72);
        EXPECT_EQ(w.doc.formula(p, id, q("Char.Font")), q("\"DejaVu Serif\""));
    }
    // Each of the three edits is its own step, and the latest one, the font, names the undo entry.
    EXPECT_EQ(w.doc.undoStack()->undoText(), q("Font"));
    const int beforeBad = w.doc.undoStack()->count();
    // The spy is made before the bad entry, so its count starts at zero and the later checks count
    // on from here.
    QSignalSpy said(b.bar, &FormatBar::message);
    // Text that isn't a number sends one message and pushes no step.
    Bar::type(b.bar->size(), q("big"));
    EXPECT_EQ(said.count(), 1);
    EXPECT_EQ(w.doc.undoStack()->count(), beforeBad);

    // Line ends go to the lines of the selection only.
    w.doc.setSelection({a, line});
    b.settle();
    EXPECT_TRUE(b.bar->endArrow()->isEnabled());
    EXPECT_EQ(b.bar->endArrow()->currentIndex(), 0);
    // Index 1 writes EndArrow only into the line, and a's formula stays "0". The pattern chosen
    // below goes to both shapes.
    Bar::activate(b.bar->endArrow(), 1);
    EXPECT_EQ(w.cell(line, "EndArrow"), 1);
    EXPECT_EQ(w.doc.formula(p, a, q("EndArrow")), q("0"));
    Bar::activate(b.bar->linePattern(), 2);
    EXPECT_EQ(w.cell(line, "LinePattern"), 2);
    EXPECT_EQ(w.cell(a, "LinePattern"), 2);

    // A value one shape refuses changes neither, and the bar says why.
    w.doc.setFormula(p, line, q("LineColor"), q("GUARD(RGB(0,0,255))"), false);
    // The line's LineColor is guarded, so the green choice for a and the line is dropped as a
    // whole: no step is pushed and a keeps black (0).
    const int before = w.doc.undoStack()->count();
    b.bar->lineColour()->choose(QColor(0, 128, 0));
    EXPECT_EQ(w.doc.undoStack()->count(), before);
    EXPECT_EQ(w.cell(a, "LineColor"), 0);
    // This second message, after the one for "big", names the guard.
    EXPECT_EQ(said.count(), 2);
    EXPECT_TRUE(said.last().value(0).toString().contains(q("guarded")));
}

// A selected group shows and takes its members' format, nested groups included: the
// group itself draws nothing.
TEST(FormatBar, AGroupIsFormattedThroughItsMembers)
{
    Window w;
    Bar b(w);
    const int p = w.page();
    const int a = w.doc.drawRectangle(p, 1, 1, 2, 2);
    const int c = w.doc.drawRectangle(p, 3, 1, 4, 2, model::Geometry::Ellipse);
    const int line = w.doc.drawLine(p, 1, 3, 2, 4);
    // a and c are grouped first, then that group is grouped with the line, so the shapes sit one
    // and two levels inside outer.
    const int inner = w.doc.group(p, {a, c});
    const int outer = w.doc.group(p, {inner, line});
    w.doc.setFormula(p, c, q("FillColor"), q("RGB(255,255,0)"), false);
    w.doc.setSelection({outer});
    b.settle();
    // Only c is yellow, so the members disagree and the fill shows mixed even though only outer is
    // selected.
    EXPECT_TRUE(b.bar->isMixed(CellId::FillColor));
    EXPECT_TRUE(b.bar->endArrow()->isEnabled());   // the group holds a line

    const int steps = w.doc.undoStack()->count();
    b.bar->fillColour()->choose(QColor(0, 0, 255));
    EXPECT_EQ(w.doc.undoStack()->count(), steps + 1);
    for (const int id : {a, c})
        EXPECT_EQ(w.cell(id, "FillColor"), 0x0000FF) << id;
    // The colour goes to the members only; neither group's own FillColor takes it.
    for (const int id : {inner, outer})   // the groups keep no style of their own
        EXPECT_NE(w.cell(id, "FillColor"), 0x0000FF) << id;
    b.settle();
    EXPECT_EQ(b.bar->fillColour()->colour(), QColor(0, 0, 255));
    Bar::activate(b.bar->endArrow(), 1);
    EXPECT_EQ(w.cell(line, "EndArrow"), 1);
    // The two undos take back the arrow first and then the fill.
    w.doc.undoStack()->undo();
    w.doc.undoStack()->undo();
    EXPECT_EQ(w.cell(c, "FillColor"), 0xFFFF00);
    EXPECT_EQ(w.cell(line, "EndArrow"), 0);
}

TEST(FormatBar, CopyAndPasteFormatIsOneStepForAllShapes)
{
    Window w;
    Bar b(w);
    const int p = w.page();
    const int from = w.doc.drawRectangle(p, 1, 1, 2, 2);
    const int x = w.doc.drawRectangle(p, 3, 1, 4, 2);
    const int y = w.doc.drawRectangle(p, 5, 1, 6, 2, model::Geometry::Ellipse);
    w.doc.setFormula(p, from, q("FillColor"), q("RGB(10,20,30)"), false);
    // A formula is copied as written, not as its result, so Width/50 arrives unchanged on x and y.
    w.doc.setFormula(p, from, q("LineWeight"), q("Width/50"), false);
    w.doc.setFormula(p, from, q("Char.Italic"), q("1"), false);
    w.doc.setSelection({from});
    b.settle();
    // Paste stays disabled until a format has been copied.
    EXPECT_FALSE(b.bar->pasteFormatAction()->isEnabled());
    EXPECT_EQ(b.bar->copyFormatAction()->shortcut(), QKeySequence(q("Ctrl+Shift+C")));
    b.bar->copyFormatAction()->trigger();
    w.doc.setSelection({x, y});
    b.settle();
    ASSERT_TRUE(b.bar->pasteFormatAction()->isEnabled());
    const int steps = w.doc.undoStack()->count();
    b.bar->pasteFormatAction()->trigger();
    EXPECT_EQ(w.doc.undoStack()->count(), steps + 1);
    EXPECT_EQ(w.doc.undoStack()->undoText(), q("Paste format"));
    for (const int id : {x, y}) {
        // RGB(10,20,30) packs to 0x0A141E, since 10 is 0x0A, 20 is 0x14 and 30 is 0x1E.
        EXPECT_EQ(w.cell(id, "FillColor"), 0x0A141E);
        EXPECT_EQ(w.doc.formula(p, id, q("LineWeight")), q("Width/50"));
        EXPECT_EQ(w.cell(id, "Char.Italic"), 1);
    }
    w.doc.undoStack()->undo();
    for (const int id : {x, y})
        EXPECT_EQ(w.cell(id, "FillColor"), 0xDBE7F5);
}

// Set as default: the tools' new shapes take the style, the bus's do not, and the
// drawing's file keeps it.
TEST(FormatBar, DefaultStyleGoesToToolShapesAndIntoTheFile)
{
    Window w;
    Bar b(w);
    const int p = w.page();
    const int model = w.doc.drawRectangle(p, 1, 1, 2, 2);
    w.doc.setFormula(p, model, q("FillColor"), q("RGB(0,128,0)"), false);
    w.doc.setFormula(p, model, q("Char.Font"), q("\"DejaVu Serif\""), false);
    w.doc.setSelection({model});
    b.settle();
    // Making the style the default is itself an undo step, with the name checked below.
    b.bar->setDefaultAction()->trigger();
    EXPECT_EQ(w.doc.undoStack()->undoText(), q("Set as default style"));

    w.canvas->setTool(Canvas::Tool::Rectangle);
    // A rectangle drawn with the tool takes the stored green fill and the serif font.
    w.drag({3, 1}, {4, 2});
    ASSERT_EQ(w.doc.selection().size(), 1);
    const int drawn = w.doc.selection().first();
    EXPECT_NE(drawn, model);
    EXPECT_EQ(w.cell(drawn, "FillColor"), 0x008000);
    EXPECT_EQ(w.doc.activePage().byId(drawn)->textValue(CellId::CharFont), q("DejaVu Serif"));
    // A shape made by a direct document call keeps the plain default fill 0xDBE7F5, not the stored
    // style.
    const int byCall = w.doc.drawRectangle(p, 5, 1, 6, 2);
    EXPECT_EQ(w.cell(byCall, "FillColor"), 0xDBE7F5);
    // The text tool's shape takes the font (its fill and line stay "Text Only").
    w.canvas->setTool(Canvas::Tool::Text);
    w.click(5, 4);
    QTest::keyClicks(w.viewport(), q("Label"));
    w.key(Qt::Key_Escape);
    ASSERT_EQ(w.doc.selection().size(), 1);
    const model::Shape& text = *w.doc.activePage().byId(w.doc.selection().first());
    EXPECT_EQ(text.text, q("Label"));
    EXPECT_EQ(text.textValue(CellId::CharFont), q("DejaVu Serif"));
    EXPECT_EQ(text.fillStyle, q("Text Only"));

    QTemporaryDir dir;
    const QString path = dir.filePath(q("styled.chz"));
    w.window->saveFile(path);
    // A new document starts with no default style, so the one found after loading must come from
    // the file.
    w.window->newDocument();
    EXPECT_TRUE(w.doc.defaultStyle().isEmpty());
    w.window->loadFile(path);
    ASSERT_FALSE(w.doc.defaultStyle().isEmpty());
    w.canvas->setTool(Canvas::Tool::Ellipse);
    w.drag({3, 3}, {4, 4});
    ASSERT_EQ(w.doc.selection().size(), 1);
    EXPECT_EQ(w.cell(w.doc.selection().first(), "FillColor"), 0x008000);
}

TEST(CellsPanelStyles, ColourCellsShowASwatchAndRgbAndTakeRgbOrNumbers)
{
    Window w;
    const int p = w.page();
    const int id = w.doc.drawRectangle(p, 1, 1, 2, 2);
    w.doc.setFormula(p, id, q("Char.Font"), q("\"DejaVu Serif\""), false);
    w.doc.setSelection({id});
    CellsModel* m = w.window->cellsPanel()->model();
    // The panel's model follows the selection; flush brings its rows up to date before they are
    // read.
    m->flush();
    // The model has one row per cell, whatever the shape sets.
    ASSERT_EQ(m->rowCount(), model::kCellCount);
    const auto at = [m](CellId c, int column, int role = Qt::DisplayRole) {
        return m->data(m->index(m->rowOf(c), column), role);
    };
    EXPECT_EQ(at(CellId::FillColor, CellsModel::Value).toString(), q("RGB(219,231,245)"));
    // A colour cell's value column carries a swatch in the decoration role, while a length cell
    // such as Width has none.
    EXPECT_EQ(at(CellId::FillColor, CellsModel::Value, Qt::DecorationRole).value<QColor>(), QColor(219, 231, 245));
    EXPECT_EQ(at(CellId::FillColor, CellsModel::Unit).toString(), QString());
    EXPECT_EQ(at(CellId::CharFont, CellsModel::Value).toString(), q("DejaVu Serif"));
    // Lengths show their unit in inches, and colours show no unit.
    EXPECT_EQ(at(CellId::Rounding, CellsModel::Unit).toString(), q("in"));
    EXPECT_FALSE(at(CellId::Width, CellsModel::Value, Qt::DecorationRole).isValid());

    // Each row pairs a formula typed into the Formula column with the value the Value column then
    // shows.
    const struct {
        CellId cell;
        const char* typed;
        const char* value;
    } edits[] = {
        {CellId::LineColor, "RGB(255,0,0)", "RGB(255,0,0)"},
        {CellId::LineColor, "255", "RGB(0,0,255)"},
        {CellId::CharFont, "\"Serif \"\"Bold\"\"\"", "Serif \"Bold\""},
    };
    // A bare number is taken as a packed colour: 255 is 0x0000FF, blue in the low byte, so it
    // shows as RGB(0,0,255). A doubled quote inside a quoted string stands for one quote, so the
    // font reads Serif "Bold".
    for (const auto& e : edits) {
        SCOPED_TRACE(e.typed);
        EXPECT_TRUE(m->setData(m->index(m->rowOf(e.cell), CellsModel::Formula), q(e.typed)));
        EXPECT_EQ(at(e.cell, CellsModel::Value).toString(), q(e.value));
    }
    // A font without quotes is refused on its row.
    EXPECT_FALSE(m->setData(m->index(m->rowOf(CellId::CharFont), CellsModel::Formula), q("Serif")));
    // The refusal leaves a message on the row, which rowError reads back.
    EXPECT_FALSE(m->rowError(m->rowOf(CellId::CharFont)).isEmpty());
}
