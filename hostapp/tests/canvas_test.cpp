// Working on the canvas with mouse and keys: drawing, selecting, moving, deleting,
// undo; the canvas following the document; page tabs.
#include "hosttest.h"

#include <QMenu>
#include <QTabBar>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QUndoStack>
#include <functional>

using hosttest::Window;

namespace {
constexpr double kPixel = 1.0 / 72;   // one screen pixel at the tests' zoom, in inches

template <class F>
void expectRefusedName(const QString& name, F&& f)
{
    try {
        f();
        ADD_FAILURE() << "no error, expected " << name.toStdString();
    } catch (const model::Error& e) {
        EXPECT_EQ(e.name(), name) << e.message().toStdString();
    }
}

QList<int> ids(const model::Page& page)
{
    QList<int> out;
    for (const auto& entry : page.shapes())
        out.append(entry.first);
    return out;
}
} // namespace

TEST(Canvas, ToolsDrawShapesThatUndoAndRedo)
{
    struct Case {
        Canvas::Tool tool;
        model::Geometry geometry;
        bool oneD;
    };
    const Case cases[] = {
        {Canvas::Tool::Rectangle, model::Geometry::Rectangle, false},
        {Canvas::Tool::Ellipse, model::Geometry::Ellipse, false},
        {Canvas::Tool::Line, model::Geometry::Line, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.tool));
        Window w;
        w.canvas->setTool(c.tool);
        w.drag({1, 3}, {3, 2});   // dragged up-left to down-right
        ASSERT_EQ(w.doc.activePage().count(), 1);
        const model::Shape& s = *w.doc.activePage().shapes().begin()->second;
        EXPECT_EQ(s.geometry, c.geometry);
        EXPECT_EQ(s.oneD, c.oneD);
        EXPECT_EQ(w.doc.selection(), QList<int>{s.id});
        const int id = s.id;
        if (c.oneD) {
            EXPECT_NEAR(w.cell(id, "BeginX"), 1, kPixel);
            EXPECT_NEAR(w.cell(id, "BeginY"), 3, kPixel);
            EXPECT_NEAR(w.cell(id, "EndX"), 3, kPixel);
            EXPECT_NEAR(w.cell(id, "EndY"), 2, kPixel);
        } else {
            EXPECT_NEAR(w.cell(id, "PinX"), 2, kPixel);
            EXPECT_NEAR(w.cell(id, "PinY"), 2.5, kPixel);
            EXPECT_NEAR(w.cell(id, "Width"), 2, kPixel);
            EXPECT_NEAR(w.cell(id, "Height"), 1, kPixel);
        }
        ASSERT_NE(w.canvas->item(id), nullptr);

        w.key(Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(w.doc.activePage().count(), 0);
        EXPECT_EQ(w.canvas->item(id), nullptr);
        w.key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_NE(w.doc.activePage().byId(id), nullptr);
        EXPECT_NE(w.canvas->item(id), nullptr);
    }
}

TEST(Canvas, ClickWithoutDragDrawsNothing)
{
    Window w;
    w.canvas->setTool(Canvas::Tool::Rectangle);
    w.click(2, 2);
    EXPECT_EQ(w.doc.activePage().count(), 0);
}

TEST(Canvas, TextToolMakesOneTextOnlyShapeInOneUndoStep)
{
    Window w;
    w.canvas->setTool(Canvas::Tool::Text);
    const int before = w.doc.undoStack()->index();
    w.drag({1, 2}, {3, 1.5});
    InPlaceText& text = w.canvas->inPlaceText();
    ASSERT_TRUE(text.active());
    EXPECT_TRUE(text.editor()->toPlainText().isEmpty());
    const QString typed = QStringLiteral("Привет");
    for (QChar ch : typed)
        QTest::sendKeyEvent(QTest::Click, text.editor(), Qt::Key_unknown, QString(ch), Qt::NoModifier);
    w.key(Qt::Key_Escape);
    ASSERT_EQ(w.doc.activePage().count(), 1);
    const model::Shape& s = *w.doc.activePage().shapes().begin()->second;
    EXPECT_EQ(s.text, typed);
    EXPECT_EQ(s.fillStyle, QStringLiteral("Text Only"));
    EXPECT_EQ(s.lineStyle, QStringLiteral("Text Only"));
    EXPECT_DOUBLE_EQ(w.cell(s.id, "Width"), 2);   // the dragged box
    EXPECT_DOUBLE_EQ(w.cell(s.id, "Height"), 0.5);
    EXPECT_EQ(w.doc.undoStack()->index(), before + 1);
    w.doc.undoStack()->undo();
    EXPECT_EQ(w.doc.activePage().count(), 0);

    // An empty text leaves nothing behind.
    w.drag({1, 2}, {3, 1.5});
    ASSERT_TRUE(text.active());
    w.key(Qt::Key_Escape);
    EXPECT_EQ(w.doc.activePage().count(), 0);
}

TEST(Canvas, ClickShiftClickAndRubberBandSelect)
{
    Window w;
    const int page = w.page();
    const int a = w.doc.drawRectangle(page, 1, 1, 2, 2);
    const int b = w.doc.drawRectangle(page, 3, 1, 4, 2);
    const int c = w.doc.drawRectangle(page, 5, 1, 6, 2);
    const int line = w.doc.drawLine(page, 1, 3, 6, 3);
    w.doc.deselectAll();

    w.click(1.5, 1.5);
    EXPECT_EQ(w.doc.selection(), (QList<int>{a}));
    w.click(5.5, 1.5, Qt::ShiftModifier);
    EXPECT_EQ(w.doc.selection(), (QList<int>{a, c}));
    w.click(3.5, 3.0 + kPixel, Qt::ShiftModifier);   // a line is hit near, not only on, its pixels
    EXPECT_EQ(w.doc.selection(), (QList<int>{a, c, line}));
    w.click(1.5, 1.5, Qt::ShiftModifier);             // Shift+click on a selected shape drops it
    EXPECT_EQ(w.doc.selection(), (QList<int>{c, line}));
    EXPECT_EQ(w.canvas->item(c)->mark(), ShapeItem::Mark::Primary);
    EXPECT_EQ(w.canvas->item(line)->mark(), ShapeItem::Mark::Selected);
    EXPECT_EQ(w.canvas->item(a)->mark(), ShapeItem::Mark::None);
    EXPECT_EQ(w.window->selectionText(), QStringLiteral("2 selected; primary: Sheet.%1 (ID %1)").arg(c));

    w.click(7, 5);                                     // empty page
    EXPECT_TRUE(w.doc.selection().isEmpty());
    EXPECT_EQ(w.window->selectionText(), QStringLiteral("Nothing selected"));

    // The band takes shapes wholly inside it, not those it only crosses.
    w.drag({0.5, 2.5}, {4.5, 0.5});
    EXPECT_EQ(w.doc.selection(), (QList<int>{a, b}));
    w.drag({4.8, 3.5}, {6.5, 0.5}, Qt::ShiftModifier);
    EXPECT_EQ(w.doc.selection(), (QList<int>{a, b, c}));
    w.drag({0.5, 3.5}, {6.5, 2.5});
    EXPECT_EQ(w.doc.selection(), (QList<int>{line}));

    w.key(Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(w.doc.selection(), (QList<int>{a, b, c, line}));
}

// The add-on selects through the document; the canvas marks follow, primary first.
TEST(Canvas, MarksFollowTheDocumentsSelection)
{
    Window w;
    const int page = w.page();
    const int a = w.doc.drawRectangle(page, 1, 1, 2, 2);
    const int b = w.doc.drawRectangle(page, 3, 1, 4, 2);
    w.doc.setSelection({b, a});
    w.canvas->flush();
    EXPECT_EQ(w.canvas->item(b)->mark(), ShapeItem::Mark::Primary);
    EXPECT_EQ(w.canvas->item(a)->mark(), ShapeItem::Mark::Selected);
    w.doc.deleteShape(page, b);
    w.canvas->flush();
    EXPECT_EQ(w.canvas->item(a)->mark(), ShapeItem::Mark::Primary);
    EXPECT_EQ(w.window->selectionText(), QStringLiteral("Selected: Sheet.%1 (ID %1)").arg(a));
}

TEST(Canvas, DraggingMovesTheSelectionInOneUndoStep)
{
    Window w;
    const int page = w.page();
    const int a = w.doc.drawRectangle(page, 1, 1, 2, 2);
    const int line = w.doc.drawLine(page, 3, 1, 4, 2);
    const int other = w.doc.drawRectangle(page, 5, 1, 6, 2);
    w.doc.setSelection({a, line});
    const int steps = w.doc.undoStack()->index();

    w.drag({1.5, 1.5}, {2.5, 1.0});    // grab a, move 1 in right and 0.5 in down
    EXPECT_NEAR(w.cell(a, "PinX"), 2.5, kPixel);
    EXPECT_NEAR(w.cell(a, "PinY"), 1.0, kPixel);
    EXPECT_NEAR(w.cell(line, "BeginX"), 4, kPixel);
    EXPECT_NEAR(w.cell(line, "EndY"), 1.5, kPixel);
    EXPECT_DOUBLE_EQ(w.cell(other, "PinX"), 5.5);
    EXPECT_EQ(w.doc.selection(), (QList<int>{a, line}));
    EXPECT_EQ(w.doc.undoStack()->index(), steps + 1);
    // The item is where the model says, not left at the drag's offset.
    EXPECT_EQ(w.canvas->item(a)->pos(), units::pageToScene({w.cell(a, "PinX"), w.cell(a, "PinY")}));

    w.key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(w.cell(a, "PinX"), 1.5);
    EXPECT_DOUBLE_EQ(w.cell(line, "BeginX"), 3);

    // Dragging an unselected shape selects it alone and moves only it.
    w.drag({5.5, 1.5}, {5.5, 2.5});
    EXPECT_EQ(w.doc.selection(), QList<int>{other});
    EXPECT_NEAR(w.cell(other, "PinY"), 2.5, kPixel);
    EXPECT_DOUBLE_EQ(w.cell(a, "PinY"), 1.5);
}

TEST(Canvas, ArrowKeysMoveTheSelectionByMillimetres)
{
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        double dxMm, dyMm;
    };
    const Case cases[] = {
        {Qt::Key_Right, Qt::NoModifier, 1, 0},
        {Qt::Key_Left, Qt::NoModifier, -1, 0},
        {Qt::Key_Up, Qt::NoModifier, 0, 1},        // page Y grows upward
        {Qt::Key_Down, Qt::ShiftModifier, 0, -10},
        {Qt::Key_Right, Qt::ControlModifier, 0.1, 0},
    };
    Window w;
    const int page = w.page();
    const int a = w.doc.drawRectangle(page, 1, 1, 2, 2);
    const int b = w.doc.drawRectangle(page, 3, 1, 4, 2);
    w.doc.setSelection({a, b});
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.key << " " << c.mods.toInt());
        const double ax = w.cell(a, "PinX"), ay = w.cell(a, "PinY"), bx = w.cell(b, "PinX");
        const int steps = w.doc.undoStack()->index();
        w.key(c.key, c.mods);
        EXPECT_NEAR(w.cell(a, "PinX") - ax, c.dxMm / 25.4, 1e-12);
        EXPECT_NEAR(w.cell(a, "PinY") - ay, c.dyMm / 25.4, 1e-12);
        EXPECT_NEAR(w.cell(b, "PinX") - bx, c.dxMm / 25.4, 1e-12);
        EXPECT_EQ(w.doc.undoStack()->index(), steps + 1);
    }
}

TEST(Canvas, DeleteKeyRemovesTheSelectionAndUndoBringsItBack)
{
    Window w;
    const int page = w.page();
    const int a = w.doc.drawRectangle(page, 1, 1, 2, 2);
    const int b = w.doc.drawRectangle(page, 3, 1, 4, 2);
    const int c = w.doc.drawLine(page, 1, 3, 4, 3);
    w.doc.setFormula(page, b, QStringLiteral("Width"), QStringLiteral("GUARD(2)"), true);
    w.doc.setSelection({b, c});

    w.key(Qt::Key_Delete);
    EXPECT_EQ(ids(w.doc.activePage()), QList<int>{a});
    EXPECT_EQ(w.canvas->itemCount(), 1);
    EXPECT_TRUE(w.doc.selection().isEmpty());

    w.key(Qt::Key_Z, Qt::ControlModifier);   // one step for the whole deletion
    EXPECT_EQ(ids(w.doc.activePage()), (QList<int>{a, b, c}));
    EXPECT_EQ(w.canvas->itemCount(), 3);
    EXPECT_EQ(w.doc.formula(page, b, QStringLiteral("Width")), QStringLiteral("GUARD(2)"));

    w.key(Qt::Key_Delete);                    // nothing selected: nothing happens
    EXPECT_EQ(w.doc.activePage().count(), 3);
}

// Model changes are collected and drawn together: a burst of a thousand changes is
// one refresh, and the items end in the model's final state.
TEST(Canvas, BurstsOfModelChangesAreAppliedInOneRefresh)
{
    Window w;
    const int page = w.page();
    const int first = w.doc.drawRectangle(page, 0, 0, 1, 1);
    w.canvas->flush();
    const int refreshes = w.canvas->refreshCount();
    QList<int> made;
    for (int i = 0; i < 500; ++i) {
        const int id = w.doc.duplicate(page, first);
        w.doc.setResultIU(page, id, QStringLiteral("PinX"), 1 + i * 0.01);
        made.append(id);
    }
    w.doc.deleteShape(page, made.takeFirst());
    EXPECT_TRUE(w.canvas->hasPendingChanges());
    EXPECT_EQ(w.canvas->refreshCount(), refreshes);   // nothing drawn per change
    // the timer applies them (QTRY_* would not fail a GoogleTest case)
    EXPECT_TRUE(QTest::qWaitFor([&] { return !w.canvas->hasPendingChanges(); }, 5000));
    EXPECT_EQ(w.canvas->refreshCount(), refreshes + 1);
    EXPECT_EQ(w.canvas->itemCount(), w.doc.activePage().count());
    const int last = made.last();
    EXPECT_EQ(w.canvas->item(last)->pos(), units::pageToScene({1 + 499 * 0.01, 0.5}));
    EXPECT_EQ(w.canvas->item(last)->mark(), ShapeItem::Mark::Primary);
}

TEST(Canvas, PageTabsFollowTheDocumentAndChangeIt)
{
    Window w;
    QTabBar* tabs = w.window->pageTabs();
    const int first = w.page();
    w.doc.drawRectangle(first, 1, 1, 2, 2);

    w.window->addPage();
    ASSERT_EQ(tabs->count(), 2);
    const int second = w.doc.activePageId();
    EXPECT_NE(second, first);
    EXPECT_EQ(tabs->tabData(tabs->currentIndex()).toInt(), second);
    w.canvas->flush();
    EXPECT_EQ(w.canvas->itemCount(), 0);

    tabs->setCurrentIndex(0);                  // the user picks a tab
    EXPECT_EQ(w.doc.activePageId(), first);
    w.canvas->flush();
    EXPECT_EQ(w.canvas->itemCount(), 1);

    w.doc.setActivePage(second);               // the add-on changes the page
    EXPECT_EQ(tabs->tabData(tabs->currentIndex()).toInt(), second);

    w.window->askLine = [](const QString&, const QString&, const QString& initial) -> std::optional<QString> {
        EXPECT_FALSE(initial.isEmpty());
        return QStringLiteral("Схема");
    };
    w.window->renamePage(second);
    EXPECT_EQ(tabs->tabText(tabs->currentIndex()), QStringLiteral("Схема"));
    EXPECT_EQ(w.doc.page(second).name(), QStringLiteral("Схема"));

    w.window->deletePage(second);
    EXPECT_EQ(tabs->count(), 1);
    EXPECT_EQ(w.doc.activePageId(), first);
    w.window->deletePage(first);               // the last page stays, with a message
    EXPECT_EQ(tabs->count(), 1);
    EXPECT_EQ(w.errors.size(), 1);
}

TEST(Canvas, StatusBarShowsThePointerInMillimetres)
{
    Window w;
    QTest::mouseMove(w.viewport(), w.at(1, 2));
    EXPECT_EQ(w.window->pointerText(), QStringLiteral("X 25.4 mm   Y 50.8 mm"));
}

// While an add-on's undo step is open, the window's drags, keys, Undo, New and Open
// join nothing: they are refused, the status bar says why, and the step stays one
// step. A save in the middle leaves the drawing unmodified once the step ends.
TEST(Canvas, WindowHoldsItsEditsWhileAClientsUndoStepIsOpen)
{
    QTemporaryDir dir;
    Window w;
    const int page = w.page();
    const int a = w.doc.drawRectangle(page, 1, 1, 2, 2);
    const QString client = QStringLiteral(":1.77");
    auto asClient = [&](const std::function<void()>& f) {
        model::Document::ActingAs as(w.doc, client);
        f();
    };
    asClient([&] {
        w.doc.beginUndoScope(QStringLiteral("Прямоугольный массив"));
        w.doc.drawRectangle(page, 5, 1, 6, 2);
    });
    w.doc.setSelection({a});
    EXPECT_TRUE(w.window->heldText().contains(QStringLiteral("Прямоугольный массив")));

    const struct {
        const char* what;
        std::function<void()> act;
    } held[] = {
        {"drag", [&] { w.drag({1.5, 1.5}, {3.5, 1.5}); }},
        {"arrow key", [&] { w.key(Qt::Key_Right); }},
        {"delete key", [&] { w.key(Qt::Key_Delete); }},
        {"undo key", [&] { w.key(Qt::Key_Z, Qt::ControlModifier); }},
        {"File New", [&] { EXPECT_FALSE(w.window->fileNew()); }},
        {"File Open", [&] { EXPECT_FALSE(w.window->fileOpen()); }},
    };
    for (const auto& h : held) {
        SCOPED_TRACE(h.what);
        h.act();
        EXPECT_EQ(w.doc.activePage().count(), 2);
        EXPECT_DOUBLE_EQ(w.cell(a, "PinX"), 1.5);
        EXPECT_EQ(w.canvas->item(a)->pos(), units::pageToScene({1.5, 1.5}));
        EXPECT_EQ(w.doc.undoScopeDepth(), 1);
    }
    EXPECT_EQ(w.errors.size(), 2); // New and Open said why; the canvas says it in the status bar

    w.window->saveFile(dir.filePath(QStringLiteral("mid.chz")));
    EXPECT_FALSE(w.window->isWindowModified());
    asClient([&] { w.doc.endUndoScope(); });
    EXPECT_TRUE(w.window->heldText().isEmpty());
    EXPECT_FALSE(w.window->isWindowModified());
    EXPECT_TRUE(w.doc.undoStack()->isClean());

    w.drag({1.5, 1.5}, {3.5, 1.5}); // the window edits again
    EXPECT_NEAR(w.cell(a, "PinX"), 3.5, kPixel);
    w.key(Qt::Key_Z, Qt::ControlModifier);
    w.key(Qt::Key_Z, Qt::ControlModifier); // the add-on's whole step
    EXPECT_EQ(w.doc.activePage().count(), 1);
}

// The shape limit is set in the window, kept in the settings, and stops drawing.
TEST(Canvas, ShapeLimitIsSetInTheWindowAndKept)
{
    QStandardPaths::setTestModeEnabled(true); // settings go to a test location
    QSettings().remove(QStringLiteral("limits/maxShapes"));
    EXPECT_EQ(MainWindow::storedShapeLimit(), model::Document::kDefaultShapeLimit);
    Window w;
    const struct {
        std::optional<QString> answer; // nullopt: the person cancels
        bool accepted;
        qint64 limitAfter;
    } cases[] = {
        {QStringLiteral("250"), true, 250},
        {QStringLiteral(" 3000000 "), true, 3000000},
        {QStringLiteral("0"), false, 3000000},
        {QStringLiteral("-5"), false, 3000000},
        {QStringLiteral("1.5"), false, 3000000},
        {QStringLiteral("3000000000"), false, 3000000},
        {QStringLiteral("много"), false, 3000000},
        {std::nullopt, false, 3000000},
        {QStringLiteral("1"), true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer.value_or(QStringLiteral("<cancel>")).toStdString());
        w.errors.clear();
        w.window->askLine = [&](const QString&, const QString&, const QString&) { return c.answer; };
        EXPECT_EQ(w.window->editShapeLimit(), c.accepted);
        EXPECT_EQ(w.doc.shapeLimit(), c.limitAfter);
        EXPECT_EQ(MainWindow::storedShapeLimit(), c.limitAfter);
        EXPECT_EQ(w.errors.isEmpty(), c.accepted || !c.answer);
    }
    w.canvas->setTool(Canvas::Tool::Rectangle);
    w.drag({1, 3}, {3, 2});
    EXPECT_EQ(w.doc.activePage().count(), 1);
    w.drag({4, 3}, {5, 2}); // the second is refused
    EXPECT_EQ(w.doc.activePage().count(), 1);
    QSettings().remove(QStringLiteral("limits/maxShapes"));
}

// With more pages than tabs, the tabs show the pages around the active one, follow
// it when it leaves them, and every page is reached by Next, Previous and Go to.
TEST(Canvas, ManyPagesShowAWindowOfTabs)
{
    Window w;
    QTabBar* tabs = w.window->pageTabs();
    constexpr int kPages = 300;
    std::vector<std::unique_ptr<model::Page>> pages;
    for (int i = 1; i <= kPages; ++i)
        pages.push_back(std::make_unique<model::Page>(i, QStringLiteral("P%1").arg(i)));
    w.doc.replaceContent(std::move(pages), 1, kPages + 1);
    auto check = [&](int activeId, const char* where, QString name = {}) {
        SCOPED_TRACE(where);
        if (name.isEmpty())
            name = QStringLiteral("P%1").arg(activeId);
        EXPECT_EQ(w.doc.activePageId(), activeId);
        EXPECT_EQ(tabs->count(), MainWindow::kMaxPageTabs);
        EXPECT_EQ(tabs->tabData(tabs->currentIndex()).toInt(), activeId);
        EXPECT_EQ(tabs->tabText(tabs->currentIndex()).toStdString(), name.toStdString());
        for (int k = 1; k < tabs->count(); ++k) // consecutive pages in document order
            EXPECT_EQ(tabs->tabData(k).toInt(), tabs->tabData(k - 1).toInt() + 1);
        const QString of = QStringLiteral("of %1").arg(QLocale().toString(qlonglong(w.doc.pages().size())));
        EXPECT_TRUE(w.window->pageRangeText().endsWith(of)) << w.window->pageRangeText().toStdString();
    };
    check(1, "opened");
    EXPECT_EQ(tabs->tabData(0).toInt(), 1);

    w.window->askLine = [](const QString&, const QString&, const QString&) -> std::optional<QString> {
        return QStringLiteral("P200");
    };
    w.window->goToPage();
    check(200, "go to P200");
    const int firstTab = tabs->tabData(0).toInt();
    QTest::keyClick(w.window.get(), Qt::Key_PageDown, Qt::ControlModifier);
    check(201, "next page");
    EXPECT_EQ(tabs->tabData(0).toInt(), firstTab); // the tabs did not slide
    QTest::keyClick(w.window.get(), Qt::Key_PageUp, Qt::ControlModifier);
    check(200, "previous page");

    w.window->addPage(); // the new page is the last, and active
    check(kPages + 1, "added page", QStringLiteral("Page-301"));
    EXPECT_EQ(tabs->tabData(tabs->count() - 1).toInt(), kPages + 1);
    w.window->deletePage(kPages + 1);
    check(kPages, "deleted it");

    w.window->askLine = [](const QString&, const QString&, const QString&) -> std::optional<QString> {
        return QStringLiteral("no such page");
    };
    w.window->goToPage();
    EXPECT_EQ(w.errors.size(), 1);
    check(kPages, "refused go to");
}

// An add-on that hangs mid-step stays on the bus; the person can end its step from
// the Edit menu: what it made is one undo step and the window edits again.
TEST(Canvas, EditMenuEndsAHungAddonsUndoStep)
{
    Window w;
    const int page = w.page();
    const QString client = QStringLiteral(":1.78");
    {
        model::Document::ActingAs as(w.doc, client);
        w.doc.beginUndoScope(QStringLiteral("Текст по дуге"));
        w.doc.beginUndoScope(QStringLiteral("inner"));
        w.doc.drawRectangle(page, 1, 1, 2, 2);
        w.doc.drawRectangle(page, 3, 1, 4, 2);
    }
    EXPECT_FALSE(w.window->heldText().isEmpty());
    w.window->endHeldStep();
    EXPECT_EQ(w.doc.undoScopeDepth(), 0);
    EXPECT_TRUE(w.window->heldText().isEmpty());
    {
        model::Document::ActingAs as(w.doc, client); // the add-on wakes up
        expectRefusedName(model::err::UndoScope, [&] { w.doc.endUndoScope(); });
    }
    w.canvas->setTool(Canvas::Tool::Rectangle);
    w.drag({5, 3}, {6, 2});
    EXPECT_EQ(w.doc.activePage().count(), 3);
    w.key(Qt::Key_Z, Qt::ControlModifier);
    w.key(Qt::Key_Z, Qt::ControlModifier); // both of the add-on's shapes in one step
    EXPECT_EQ(w.doc.activePage().count(), 0);
}

// The canvas keeps its own index of the page: after thousands of adds, deletions,
// undo putting shapes back and a move of everything, a click still picks the shape
// under the pointer and the band takes exactly the shapes inside it.
TEST(Canvas, PickingAndTheBandFollowALargePageThroughEveryChange)
{
    Window w;
    const int page = w.page();
    constexpr int kColumns = 60, kRows = 50;   // 0.1 in squares, 0.12 in apart
    QList<int> grid;
    for (int r = 0; r < kRows; ++r)
        for (int c = 0; c < kColumns; ++c)
            grid.append(w.doc.drawRectangle(page, 0.5 + c * 0.12, 0.5 + r * 0.12, 0.6 + c * 0.12, 0.6 + r * 0.12));
    w.doc.deselectAll();
    auto pin = [&](int id) { return QPointF(w.cell(id, "PinX"), w.cell(id, "PinY")); };
    auto check = [&](const char* stage) {
        SCOPED_TRACE(stage);
        w.canvas->flush();
        EXPECT_EQ(w.canvas->itemCount(), w.doc.activePage().count());
        for (int k = 0; k < grid.size(); k += 331) {
            const int id = grid[k];
            const bool present = w.doc.activePage().byId(id) != nullptr;
            const QPointF p = present ? pin(id) : QPointF(0.55 + (k % kColumns) * 0.12, 0.55 + (k / kColumns) * 0.12);
            w.click(p.x(), p.y());
            EXPECT_EQ(w.doc.selection(), present ? QList<int>{id} : QList<int>{}) << "shape " << id;
        }
        // A band from left of the grid (a press there hits nothing) around rows
        // 10..12, columns 0..4; the squares' halves are 0.05 in.
        QList<int> inside;
        for (int r = 10; r <= 12; ++r)
            for (int c = 0; c <= 4; ++c)
                if (w.doc.activePage().byId(grid[r * kColumns + c]))
                    inside.append(grid[r * kColumns + c]);
        const double right = 0.55 + 4 * 0.12 + 0.058 + w.cell(grid.last(), "PinX") - (0.55 + (kColumns - 1) * 0.12);
        w.drag({0.2, 0.55 + 12 * 0.12 + 0.058}, {right, 0.55 + 10 * 0.12 - 0.058});
        EXPECT_EQ(w.doc.selection(), inside);
    };
    check("built");

    w.doc.beginUndoScope(QStringLiteral("delete"));
    for (int k = 0; k < grid.size(); k += 3)
        w.doc.deleteShape(page, grid[k]);
    w.doc.endUndoScope();
    check("every third deleted");

    w.doc.undoStack()->undo();   // the deleted shapes come back with their IDs
    check("deletion undone");

    w.key(Qt::Key_A, Qt::ControlModifier);
    w.key(Qt::Key_Right, Qt::ShiftModifier);   // everything 10 mm to the right
    w.doc.deselectAll();   // else the corner handles of the selection's box take clicks on the corner squares
    check("all moved");
}

// Later shapes are drawn above earlier ones, also for a shape that undo puts back.
TEST(Canvas, DrawingOrderIsIdOrderAfterUndoPutsAShapeBack)
{
    Window w;
    const int page = w.page();
    const int below = w.doc.drawRectangle(page, 1, 1, 3, 3);
    const int above = w.doc.drawRectangle(page, 2, 2, 4, 4);
    w.doc.setLineStyle(page, above, QStringLiteral("None"));   // fill only: hides what is under it
    w.doc.deselectAll();
    w.doc.deleteShape(page, below);
    w.doc.undoStack()->undo();
    w.canvas->flush();
    // The lower shape's top right outline runs under the upper shape's fill.
    const hosttest::Raster r(*w.canvas, QRectF(0, 0, 5, 5), 50);
    EXPECT_EQ(r.ink(QRectF(2.2, 2.9, 0.6, 0.2)), 0);
    EXPECT_GT(r.ink(QRectF(1.2, 2.9, 0.6, 0.2)), 0);
    w.click(2.5, 2.5);
    EXPECT_EQ(w.doc.selection(), QList<int>{above});
}

// The stacking keys and the right-click menu move the selection; a click takes the
// topmost shape and the canvas draws it over the others, whatever the IDs.
TEST(Canvas, StackingDecidesWhatIsPickedAndDrawnOnTop)
{
    Window w;
    const int page = w.page();
    const int a = w.doc.drawRectangle(page, 1, 1, 3, 3);
    const int b = w.doc.drawRectangle(page, 1, 1, 3, 3);
    const int c = w.doc.drawRectangle(page, 1, 1, 3, 3);
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier, ctrlShift = Qt::ControlModifier | Qt::ShiftModifier;
    const struct {
        QList<int> select;
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        QList<int> order;
    } cases[] = {
        {{a}, Qt::Key_BracketRight, ctrlShift, {b, c, a}},
        {{a}, Qt::Key_BracketLeft, ctrl, {b, a, c}},
        {{c}, Qt::Key_BracketLeft, ctrlShift, {c, b, a}},
        {{c, b}, Qt::Key_BracketRight, ctrl, {a, c, b}},
        {{a, c}, Qt::Key_BracketRight, ctrlShift, {b, a, c}},
    };
    for (const auto& k : cases) {
        w.doc.setSelection(k.select);
        w.key(k.key, k.mods);
        EXPECT_EQ(w.doc.stackOrder(page), k.order);
        w.click(2, 2);
        EXPECT_EQ(w.doc.selection(), QList<int>{k.order.last()});
    }
    w.key(Qt::Key_Z, ctrl);
    w.click(2, 2);
    EXPECT_EQ(w.doc.selection(), QList<int>{b});

    // From the right-click menu; a larger fill-only cover on top hides the outlines below.
    w.doc.setLineStyle(page, a, QStringLiteral("None"));
    w.doc.setResultIU(page, a, QStringLiteral("Width"), 3);
    w.doc.setResultIU(page, a, QStringLiteral("Height"), 3);
    w.doc.bringToFront(page, {a});
    w.doc.deselectAll();
    w.canvas->flush();
    const QRectF edge(1.2, 2.9, 0.6, 0.2);
    EXPECT_EQ(hosttest::Raster(*w.canvas, QRectF(0, 0, 5, 5), 50).ink(edge), 0);
    std::unique_ptr<QMenu> menu(w.canvas->contextMenuAt(w.at(2, 2)));
    EXPECT_EQ(w.doc.selection(), QList<int>{a});
    for (QAction* action : menu->actions())
        if (action->text().remove(QLatin1Char('&')) == QStringLiteral("Send to back"))
            action->trigger();
    EXPECT_EQ(w.doc.stackOrder(page), (QList<int>{a, c, b}));
    EXPECT_EQ(w.doc.undoStack()->undoText(), QStringLiteral("Send to back"));
    w.canvas->flush();
    EXPECT_GT(hosttest::Raster(*w.canvas, QRectF(0, 0, 5, 5), 50).ink(edge), 0);
}

// While dragged, the selection is drawn where it goes and not where it was; its
// marks stay visible above shapes drawn later.
TEST(Canvas, DraggedShapesAndMarksAreDrawnAboveThePage)
{
    Window w;
    const int page = w.page();
    const int a = w.doc.drawRectangle(page, 1, 1, 2, 2);
    const int cover = w.doc.drawRectangle(page, 1.8, 0.5, 3, 2.5);   // over a's right edge
    w.doc.setSelection({a});
    w.canvas->flush();
    auto pixel = [&](double x, double y) {
        const QImage shot = w.viewport()->grab().toImage();
        return QColor(shot.pixel(w.at(x, y)));
    };
    auto primaryMarkAt = [&](double x, double y0, double y1) {
        const QImage shot = w.viewport()->grab().toImage();
        for (double y = y0; y <= y1; y += 0.5 / 72)
            for (int dx = -2; dx <= 2; ++dx) {
                const QColor c(shot.pixel(w.at(x, y) + QPoint(dx, 0)));
                if (c.red() > 150 && c.green() < 60 && c.blue() > 60 && c.blue() < 160)
                    return true;
            }
        return false;
    };
    EXPECT_TRUE(primaryMarkAt(2, 1.2, 1.8)) << "the mark of a is hidden under the shape drawn after it";
    EXPECT_NE(pixel(1.5, 1.5), QColor(Qt::white));

    const QPoint from = w.at(1.3, 1.5), to = w.at(4.3, 1.5);
    QTest::mousePress(w.viewport(), Qt::LeftButton, Qt::NoModifier, from);
    QTest::mouseMove(w.viewport(), (from + to) / 2);
    QTest::mouseMove(w.viewport(), to);
    EXPECT_EQ(pixel(1.5, 1.5), QColor(Qt::white));      // gone from where it was
    EXPECT_NE(pixel(4.5, 1.5), QColor(Qt::white));      // drawn where it goes
    EXPECT_DOUBLE_EQ(w.cell(a, "PinX"), 1.5);            // the model moves on release
    QTest::mouseRelease(w.viewport(), Qt::LeftButton, Qt::NoModifier, to);
    w.canvas->flush();
    EXPECT_NEAR(w.cell(a, "PinX"), 4.5, kPixel);
    EXPECT_DOUBLE_EQ(w.cell(cover, "PinX"), 2.4);
    EXPECT_EQ(pixel(1.5, 1.5), QColor(Qt::white));
}

// Groups on the canvas: Ctrl+G and Ctrl+Shift+G, a click takes the whole group, Ctrl+click
// and double-clicks step into it, a drag moves it with its members, and the members are
// drawn where the group puts them.
TEST(Canvas, GroupsAreMadePickedSteppedIntoAndMovedWhole)
{
    Window w;
    const int page = w.page();
    const int a = w.doc.drawRectangle(page, 1, 1, 2, 2);
    const int b = w.doc.drawRectangle(page, 3, 1, 4, 2);
    const int inner = w.doc.drawRectangle(page, 3.25, 1.25, 3.75, 1.75);
    const int other = w.doc.drawRectangle(page, 5, 1, 6, 2);
    w.doc.setSelection({b, inner});
    w.key(Qt::Key_G, Qt::ControlModifier);
    const int nested = w.doc.selection().value(0);
    ASSERT_TRUE(w.doc.shape(page, nested).isGroup());
    w.doc.setSelection({a, nested});
    w.key(Qt::Key_G, Qt::ControlModifier);
    const int g = w.doc.selection().value(0);
    ASSERT_EQ(w.doc.members(page, g), (QList<int>{a, nested}));

    w.doc.deselectAll();
    w.click(3.5, 1.5);
    EXPECT_EQ(w.doc.selection(), QList<int>{g});
    w.click(3.5, 1.5, Qt::ControlModifier);
    EXPECT_EQ(w.doc.selection(), QList<int>{nested});
    w.click(3.5, 1.5, Qt::ControlModifier);
    EXPECT_EQ(w.doc.selection(), QList<int>{inner});
    w.click(1.5, 1.5);
    EXPECT_EQ(w.doc.selection(), QList<int>{g});
    QTest::mouseDClick(w.viewport(), Qt::LeftButton, Qt::NoModifier, w.at(1.5, 1.5));
    w.canvas->flush();
    EXPECT_EQ(w.doc.selection(), QList<int>{a});
    EXPECT_FALSE(w.canvas->editingText());
    w.key(Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(w.doc.selection(), (QList<int>{other, g}));
    w.drag({0, 3}, {7, 0});
    EXPECT_EQ(w.doc.selection(), (QList<int>{other, g}));

    // Dragged by a member, the group moves with all it holds, in one step.
    w.doc.deselectAll();
    const int steps = w.doc.undoStack()->count();
    w.drag({1.5, 1.5}, {1.5, 3.5});
    EXPECT_EQ(w.doc.undoStack()->count(), steps + 1);
    for (const int id : {a, b, inner}) {
        const ShapeItem* item = w.canvas->item(id);
        ASSERT_NE(item, nullptr);
        EXPECT_NEAR(units::sceneToPage(item->pos()).y(), 3.5, 2 * kPixel) << id;
    }
    EXPECT_NEAR(w.doc.shapeOnPage(page, inner).value(model::CellId::PinY), 3.5, 2 * kPixel);
    EXPECT_EQ(w.doc.shape(page, inner).value(model::CellId::PinY), 0.5); // its cells stay in its frame
    w.click(3.5, 1.5);
    EXPECT_TRUE(w.doc.selection().isEmpty()); // nothing left there

    w.click(1.5, 3.5);
    w.key(Qt::Key_G, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(w.doc.selection(), (QList<int>{a, nested}));
    EXPECT_THROW(w.doc.shape(page, g), model::Error);
    EXPECT_NEAR(w.doc.shapeOnPage(page, inner).value(model::CellId::PinY), 3.5, 2 * kPixel);
}

// A turned group's members are drawn where it puts them, when the model changes under
// the canvas and when a page is shown afresh; the group itself draws nothing.
TEST(Canvas, MembersAreDrawnInTheirGroupsFrame)
{
    Window w;
    const int page = w.page();
    const int a = w.doc.drawRectangle(page, 1, 1, 1.5, 1.5);
    w.doc.setFormula(page, a, QStringLiteral("FillColor"), QStringLiteral("RGB(0,0,0)"), false);
    const int b = w.doc.drawRectangle(page, 3, 1, 3.5, 3); // drawn in white on white
    w.doc.setFormula(page, b, QStringLiteral("LinePattern"), QStringLiteral("0"), false);
    const int g = w.doc.group(page, {a, b});
    w.doc.setFormula(page, g, QStringLiteral("Angle"), QStringLiteral("90 deg"), false);
    w.doc.setFormula(page, g, QStringLiteral("PinX"), QStringLiteral("2.5"), false);
    const model::Shape placed = w.doc.shapeOnPage(page, a);
    const QPointF expected(placed.value(model::CellId::PinX), placed.value(model::CellId::PinY));
    ASSERT_GT(std::hypot(expected.x() - 1.25, expected.y() - 1.25), 1); // it did move
    for (const char* how : {"followed", "shown afresh"}) {
        SCOPED_TRACE(how);
        w.canvas->flush();
        const auto centre = hosttest::Raster(*w.canvas, QRectF(0, 0, 6, 5), 50).inkCentre();
        ASSERT_TRUE(centre.has_value());
        EXPECT_NEAR(centre->x(), expected.x(), 0.03);
        EXPECT_NEAR(centre->y(), expected.y(), 0.03);
        const int other = w.doc.addPage();
        w.doc.setActivePage(other);
        w.canvas->flush();
        w.doc.setActivePage(page);
    }
}
