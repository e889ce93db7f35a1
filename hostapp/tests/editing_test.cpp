// Editing in the window: handles that resize and turn the selected shape, the grid and
// snapping, the clipboard between two hosts, and the right-click menu.
#include "clipboard.h"
#include "editgeometry.h"
#include "hosttest.h"
#include "model/fileformat.h"
#include "model/tests/snapshot.h"

#include <QClipboard>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>
#include <QStatusBar>
#include <QUndoStack>
#include <cmath>
#include <numbers>

using hosttest::Window;
using editgeometry::Handle;

namespace {
constexpr double kScreenPixel = 1.0 / 72;   // one screen pixel at the tests' zoom, in inches
constexpr double kDeg = std::numbers::pi / 180;

double mm(double v) { return v / 25.4; }

// Presses a handle of the selected shape and drags it to a page point.
void dragHandle(Window& w, Handle h, QPointF to, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    const std::optional<QPoint> from = w.canvas->handlePos(h);
    ASSERT_TRUE(from.has_value());
    const QPoint b = w.at(to.x(), to.y());
    QTest::mousePress(w.viewport(), Qt::LeftButton, Qt::NoModifier, *from);
    QTest::mouseMove(w.viewport(), (*from + b) / 2);
    QTest::mouseMove(w.viewport(), b);
    QTest::mouseRelease(w.viewport(), Qt::LeftButton, mods, b);
    w.canvas->flush();
}

// The viewport as it is on screen now, once pending paints are done: what was painted
// and never painted over shows, unlike a fresh grab().
QImage onScreen(Window& w)
{
    QTest::qWait(30);
    const QPoint origin = w.viewport()->mapTo(w.window.get(), QPoint(0, 0));
    return w.window->screen()
        ->grabWindow(w.window->winId(), origin.x(), origin.y(), w.viewport()->width(), w.viewport()->height())
        .toImage();
}

// Pixels of the handles' colour within a few pixels of a viewport point.
int handleInk(const QImage& shot, QPoint at)
{
    int n = 0;
    for (int y = at.y() - 7; y <= at.y() + 7; ++y)
        for (int x = at.x() - 7; x <= at.x() + 7; ++x)
            if (shot.valid(x, y)) {
                const QColor c(shot.pixel(x, y));
                n += c.red() > 150 && c.green() < 80 && c.blue() > 60 && c.blue() < 160;
            }
    return n;
}

QStringList actionTexts(QMenu* menu)
{
    QStringList out;
    for (QAction* a : menu->actions())
        if (!a->isSeparator())
            out << a->text().remove(QLatin1Char('&'));
    return out;
}
} // namespace

// Each handle writes the box's cells as one undo step; Shift keeps the proportions; a
// turned shape resizes in its own directions.
TEST(Editing, ResizeHandlesWriteTheBoxInOneUndoStep)
{
    struct Case {
        const char* what;
        Handle handle;
        QPointF to;
        bool shift;
        double angleDeg;
        double pinX, pinY, width, height;
    };
    const Case cases[] = {
        {"right side", Handle::Right, {4, 1.7}, false, 0, 2.5, 1.5, 3, 1},
        {"top left corner", Handle::TopLeft, {0.5, 2.5}, false, 0, 1.75, 1.75, 2.5, 1.5},
        {"corner with Shift: the larger change wins", Handle::TopLeft, {0, 2.2}, true, 0, 1.5, 1.75, 3, 1.5},
        {"bottom side with Shift: width grows about the middle", Handle::Bottom, {5, 0.5}, true, 0, 2, 1.25, 3, 1.5},
        {"dragged past the opposite side: turns over", Handle::Right, {0, 1.5}, false, 0, 0.5, 1.5, 1, 1},
        {"turned a quarter: its right side points up", Handle::Right, {2, 3}, false, 90, 2, 1.75, 2.5, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Window w;
        const int id = w.doc.drawRectangle(w.page(), 1, 1, 3, 2);   // pin (2, 1.5), 2 x 1
        if (c.angleDeg != 0)
            w.doc.setResultIU(w.page(), id, QStringLiteral("Angle"), c.angleDeg * kDeg);
        w.canvas->flush();
        const QString before = snapshot(w.doc, WithSelection::No);
        const int steps = w.doc.undoStack()->index();
        dragHandle(w, c.handle, c.to, c.shift ? Qt::ShiftModifier : Qt::NoModifier);
        EXPECT_NEAR(w.cell(id, "PinX"), c.pinX, kScreenPixel);
        EXPECT_NEAR(w.cell(id, "PinY"), c.pinY, kScreenPixel);
        EXPECT_NEAR(w.cell(id, "Width"), c.width, kScreenPixel);
        EXPECT_NEAR(w.cell(id, "Height"), c.height, kScreenPixel);
        if (c.shift) { // proportions kept exactly, whatever the pixel rounding
            EXPECT_NEAR(w.cell(id, "Width") / w.cell(id, "Height"), 2.0, 1e-9);
        }
        EXPECT_NEAR(w.cell(id, "Angle"), c.angleDeg * kDeg, 1e-12);
        EXPECT_EQ(w.doc.undoStack()->index(), steps + 1);
        EXPECT_EQ(w.doc.undoStack()->text(steps), QStringLiteral("Resize"));
        w.doc.undoStack()->undo();
        EXPECT_EQ(snapshot(w.doc, WithSelection::No), before);
    }
}

TEST(Editing, TurnHandleTurnsAboutThePinAndShiftSnapsTo15Degrees)
{
    // A point 2 in from the pin at 113 degrees: 23 degrees past the handle straight up.
    const QPointF pin(2, 1.5);
    const QPointF to = pin + 2 * QPointF(std::cos(113 * kDeg), std::sin(113 * kDeg));
    for (const bool shift : {false, true}) {
        SCOPED_TRACE(shift);
        Window w;
        const int id = w.doc.drawRectangle(w.page(), 1, 1, 3, 2);
        w.canvas->flush();
        const int steps = w.doc.undoStack()->index();
        dragHandle(w, Handle::Rotate, to, shift ? Qt::ShiftModifier : Qt::NoModifier);
        if (shift)
            EXPECT_NEAR(w.cell(id, "Angle"), 30 * kDeg, 1e-12);
        else
            EXPECT_NEAR(w.cell(id, "Angle"), 23 * kDeg, 1.5 * kDeg);
        EXPECT_DOUBLE_EQ(w.cell(id, "PinX"), 2);
        EXPECT_DOUBLE_EQ(w.cell(id, "PinY"), 1.5);
        EXPECT_EQ(w.doc.undoStack()->index(), steps + 1);
    }
}

// Handles are cleared wherever they were painted: after a drag, where the shape was
// (its turn handle above it too), even when the window painted them there between the
// move and the canvas's refresh; after a drag called off, when the selection goes.
TEST(Editing, HandlesLeaveNothingBehind)
{
    for (const bool calledOff : {false, true}) {
        SCOPED_TRACE(calledOff ? "drag called off" : "dragged");
        Window w;
        const int id = w.doc.drawRectangle(w.page(), 1, 1, 3, 2);
        w.doc.select(id, false);
        const std::optional<QPoint> turn = w.canvas->handlePos(Handle::Rotate);
        ASSERT_TRUE(turn.has_value());
        ASSERT_GT(handleInk(onScreen(w), *turn), 0) << "the turn handle is not on screen to begin with";

        const QPoint from = w.at(2, 1.5), to = w.at(4, 0);   // down: the turn handle was topmost
        QTest::mousePress(w.viewport(), Qt::LeftButton, Qt::NoModifier, from);
        QTest::mouseMove(w.viewport(), (from + to) / 2);
        QTest::mouseMove(w.viewport(), to);
        if (calledOff) {
            QTest::keyClick(w.viewport(), Qt::Key_Escape);
            ASSERT_GT(handleInk(onScreen(w), *turn), 0) << "the handles are not back after Escape";
            QTest::mouseRelease(w.viewport(), Qt::LeftButton, Qt::NoModifier, to);
            w.doc.deselectAll();
            w.canvas->flush();
            EXPECT_EQ(handleInk(onScreen(w), *turn), 0);
            continue;
        }
        QTest::mouseRelease(w.viewport(), Qt::LeftButton, Qt::NoModifier, to);
        w.viewport()->repaint();   // a paint before the refresh, as the event loop may do
        w.canvas->flush();
        EXPECT_NEAR(w.cell(id, "PinX"), 4, 2 * kScreenPixel);
        const QImage shot = onScreen(w);
        EXPECT_EQ(handleInk(shot, *turn), 0);
        const std::optional<QPoint> moved = w.canvas->handlePos(Handle::Rotate);
        ASSERT_TRUE(moved.has_value());
        EXPECT_GT(handleInk(shot, *moved), 0);
    }
}

// A line has its two ends; a shape small on screen keeps only its corners and its
// turn handle; two selected shapes share the handles of the box around them.
TEST(Editing, HandlesOfLinesSmallShapesAndSelections)
{
    Window w;
    const int id = w.doc.drawLine(w.page(), 1, 1, 3, 2);
    w.canvas->flush();
    EXPECT_FALSE(w.canvas->handlePos(Handle::TopLeft));
    EXPECT_FALSE(w.canvas->handlePos(Handle::Rotate));
    const int steps = w.doc.undoStack()->index();
    dragHandle(w, Handle::End, {4, 3});
    EXPECT_NEAR(w.cell(id, "EndX"), 4, kScreenPixel);
    EXPECT_NEAR(w.cell(id, "EndY"), 3, kScreenPixel);
    EXPECT_DOUBLE_EQ(w.cell(id, "BeginX"), 1);
    EXPECT_DOUBLE_EQ(w.cell(id, "BeginY"), 1);
    EXPECT_NEAR(w.cell(id, "PinX"), 2.5, kScreenPixel);   // the pin follows the ends
    EXPECT_EQ(w.doc.undoStack()->index(), steps + 1);

    const int other = w.doc.drawRectangle(w.page(), 5, 1, 6, 2);
    EXPECT_TRUE(w.canvas->handlePos(Handle::Right));
    w.canvas->setTransform(QTransform::fromScale(0.2, 0.2));   // 1 in = 14 px
    EXPECT_FALSE(w.canvas->handlePos(Handle::Right));
    EXPECT_TRUE(w.canvas->handlePos(Handle::TopLeft));
    EXPECT_TRUE(w.canvas->handlePos(Handle::Rotate));


    w.doc.setSelection({id, other});
    EXPECT_FALSE(w.canvas->handlePos(Handle::End));
    EXPECT_TRUE(w.canvas->handlePos(Handle::Right));   // the box from (1, 1) to (6, 3)
    EXPECT_EQ(*w.canvas->handlePos(Handle::BottomRight), w.at(6, 1));
}

// Handles on two selected shapes scale or turn both together, one undo step for the
// gesture; one shape that refuses keeps both where they were.
TEST(Editing, HandlesOfSeveralShapesScaleAndTurnThemTogether)
{
    struct Case {
        const char* what;
        Handle handle;
        QPointF to;
        bool shift;
        const char* step;
        double pinX, pinY, width, height, angleDeg;
        double beginX, beginY, endX, endY;
    };
    // A box 2 x 1 with its pin at (2, 1.5) and a line from (4, 1) to (5, 3): their box
    // is (1, 1) to (5, 3), its centre (3, 2).
    const Case cases[] = {
        {"right side: twice as wide", Handle::Right, {9, 2.4}, false, "Resize", 3, 1.5, 4, 1, 0, 7, 1, 9, 3},
        {"top left corner with Shift: 1.5 times, the larger change", Handle::TopLeft, {-1, 3.5}, true, "Resize",
         0.5, 1.75, 3, 1.5, 0, 3.5, 1, 5, 4},
        {"turn with Shift: 93 degrees snaps to 90", Handle::Rotate,
         QPointF(3, 2) + 2 * QPointF(std::cos(183 * kDeg), std::sin(183 * kDeg)), true, "Rotate",
         3.5, 1, 2, 1, 90, 4, 3, 2, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Window w;
        const int box = w.doc.drawRectangle(w.page(), 1, 1, 3, 2);
        const int line = w.doc.drawLine(w.page(), 4, 1, 5, 3);
        w.doc.setSelection({box, line});
        w.canvas->flush();
        const QString before = snapshot(w.doc, WithSelection::No);
        const int steps = w.doc.undoStack()->index();
        dragHandle(w, c.handle, c.to, c.shift ? Qt::ShiftModifier : Qt::NoModifier);
        EXPECT_NEAR(w.cell(box, "PinX"), c.pinX, 2 * kScreenPixel);
        EXPECT_NEAR(w.cell(box, "PinY"), c.pinY, 2 * kScreenPixel);
        EXPECT_NEAR(w.cell(box, "Width"), c.width, 2 * kScreenPixel);
        EXPECT_NEAR(w.cell(box, "Height"), c.height, 2 * kScreenPixel);
        EXPECT_NEAR(w.cell(box, "Angle"), c.angleDeg * kDeg, 1e-12);
        EXPECT_NEAR(w.cell(line, "BeginX"), c.beginX, 2 * kScreenPixel);
        EXPECT_NEAR(w.cell(line, "BeginY"), c.beginY, 2 * kScreenPixel);
        EXPECT_NEAR(w.cell(line, "EndX"), c.endX, 2 * kScreenPixel);
        EXPECT_NEAR(w.cell(line, "EndY"), c.endY, 2 * kScreenPixel);
        if (c.shift && c.handle != Handle::Rotate) { // the box's proportions kept exactly
            EXPECT_NEAR(w.cell(box, "Width") / w.cell(box, "Height"), 2.0, 1e-9);
        }
        ASSERT_EQ(w.doc.undoStack()->index(), steps + 1);
        EXPECT_EQ(w.doc.undoStack()->text(steps), QString::fromLatin1(c.step));
        EXPECT_EQ(w.doc.selection(), QList<int>({box, line}));
        w.doc.undoStack()->undo();
        EXPECT_EQ(snapshot(w.doc, WithSelection::No), before);
    }

    Window w;
    const int page = w.page();
    const int box = w.doc.drawRectangle(page, 1, 1, 3, 2);
    const int line = w.doc.drawLine(page, 4, 1, 5, 3);
    w.doc.setFormula(page, line, QStringLiteral("EndX"), QStringLiteral("GUARD(5)"), false);
    w.doc.setSelection({box, line});
    w.canvas->flush();
    QStringList messages;
    QObject::connect(w.canvas, &Canvas::message, w.canvas, [&](const QString& m) { messages << m; });
    const QString before = snapshot(w.doc);
    dragHandle(w, Handle::Right, {9, 2});
    EXPECT_EQ(snapshot(w.doc), before);
    ASSERT_FALSE(messages.isEmpty());
    EXPECT_TRUE(messages.last().contains(QStringLiteral("guarded"))) << messages.last().toStdString();
    EXPECT_EQ(w.canvas->item(box)->box().width(), 2 * 72.0);   // drawn where the model has it
    EXPECT_EQ(w.canvas->handlePos(Handle::Right), w.at(5, 2));   // the handles snap back
}

// A resize writes values over formulas, as a move does; a guarded cell or another
// client's open undo step refuses the gesture and the shape stays as it was.
TEST(Editing, ResizeOverFormulasGuardsAndAHeldDrawing)
{
    Window w;
    const int page = w.page();
    const int id = w.doc.drawRectangle(page, 1, 1, 3, 2);
    w.doc.setFormula(page, id, QStringLiteral("PinX"), QStringLiteral("Width*1 + 0"), false);
    w.doc.setFormula(page, id, QStringLiteral("Height"), QStringLiteral("Width*0.5"), false);
    w.canvas->flush();
    dragHandle(w, Handle::Right, {4, 1.5});
    EXPECT_NEAR(w.cell(id, "Width"), 3, kScreenPixel);
    EXPECT_NEAR(w.cell(id, "PinX"), 2.5, kScreenPixel);
    EXPECT_FALSE(w.doc.shape(page, id).hasReferences(model::CellId::PinX)) << "written as a value";
    EXPECT_FALSE(w.doc.shape(page, id).hasReferences(model::CellId::Height));

    QStringList messages;
    QObject::connect(w.canvas, &Canvas::message, w.canvas, [&](const QString& m) { messages << m; });
    w.doc.setFormula(page, id, QStringLiteral("Width"), QStringLiteral("GUARD(3)"), false);
    w.canvas->flush();
    QString before = snapshot(w.doc);
    dragHandle(w, Handle::Right, {5, 1.5});
    EXPECT_EQ(snapshot(w.doc), before);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages.last().contains(QStringLiteral("guarded")));
    EXPECT_EQ(w.canvas->item(id)->box().width(), 3 * 72.0);   // drawn where the model has it

    const QString client = QStringLiteral(":1.9");
    {
        model::Document::ActingAs as(w.doc, client);
        w.doc.beginUndoScope(QStringLiteral("Build"));
    }
    before = snapshot(w.doc);
    dragHandle(w, Handle::Rotate, {0, 1.5});
    dragHandle(w, Handle::Top, {2, 4});
    EXPECT_EQ(snapshot(w.doc), before);
    EXPECT_EQ(messages.filter(QStringLiteral("another client's undo step")).size(), 2);
    model::Document::ActingAs as(w.doc, client);
    w.doc.endUndoScope();
}

TEST(Editing, GridSpacingFollowsTheZoom)
{
    const struct {
        double pixelsPerMm, stepMm;
    } cases[] = {{72 / 25.4, 10}, {96 / 25.4, 10}, {0.709, 50}, {28.35, 1}, {1000, 0.05}, {0.01, 5000}};
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(editgeometry::gridStepMm(c.pixelsPerMm), c.stepMm) << c.pixelsPerMm;
}

// With snapping on, new shapes, moves and resizes land on the grid (10 mm at the tests'
// zoom); switched off in the View menu, they land where the pointer is, and the choice
// is kept for the next window.
TEST(Editing, SnappingPutsShapesOnTheGridUntilSwitchedOff)
{
    QStandardPaths::setTestModeEnabled(true); // settings go to a test location
    QSettings().remove(QStringLiteral("view/snapToGrid"));
    Window w;
    w.canvas->setSnapToGrid(true);
    ASSERT_DOUBLE_EQ(w.canvas->gridStepInches(), mm(10));
    w.canvas->setTool(Canvas::Tool::Rectangle);
    w.drag({mm(27), mm(33)}, {mm(71), mm(58)});
    ASSERT_EQ(w.doc.activePage().count(), 1);
    const int id = w.doc.activePage().shapes().begin()->first;
    EXPECT_NEAR(w.cell(id, "Width"), mm(40), 1e-9);
    EXPECT_NEAR(w.cell(id, "Height"), mm(30), 1e-9);
    EXPECT_NEAR(w.cell(id, "PinX"), mm(50), 1e-9);
    EXPECT_NEAR(w.cell(id, "PinY"), mm(45), 1e-9);

    // Moved by (13, -4) mm: its top left corner (30, 60) goes to (43, 56), snapped to (40, 60).
    w.canvas->setTool(Canvas::Tool::Select);
    w.drag({mm(50), mm(45)}, {mm(63), mm(41)});
    EXPECT_NEAR(w.cell(id, "PinX"), mm(60), 1e-9);
    EXPECT_NEAR(w.cell(id, "PinY"), mm(45), 1e-9);

    dragHandle(w, Handle::Right, {mm(96), mm(47)});
    EXPECT_NEAR(w.cell(id, "Width"), mm(60), 1e-9);   // right side at 100 mm
    EXPECT_NEAR(w.cell(id, "PinX"), mm(70), 1e-9);

    QAction* snap = nullptr;
    for (QAction* a : w.window->findChildren<QAction*>())
        if (a->text().remove(QLatin1Char('&')) == QStringLiteral("Snap to grid"))
            snap = a;
    ASSERT_NE(snap, nullptr);
    EXPECT_TRUE(snap->isChecked());
    snap->trigger();
    EXPECT_FALSE(w.canvas->snapToGrid());
    dragHandle(w, Handle::Right, {mm(96), mm(47)});
    EXPECT_NEAR(w.cell(id, "Width"), mm(56), kScreenPixel);

    Window next;   // (the fixture switches snapping off itself: read what the window set)
    EXPECT_FALSE(QSettings().value(QStringLiteral("view/snapToGrid")).toBool());
    QSettings().remove(QStringLiteral("view/snapToGrid"));
}

namespace {
// Every cell's formula and value, and the rest of a shape, apart from its ID.
QStringList describe(const model::Shape& s)
{
    QStringList out{s.name, QString::number(int(s.geometry)), s.text, s.fillStyle, s.lineStyle};
    for (int c = 0; c < model::kCellCount; ++c) {
        const model::Cell cell = s.cell(model::CellId(c));
        out << QStringLiteral("%1=%2 -> %3%4").arg(model::cellName(model::CellId(c)), cell.formula)
                   .arg(cell.value, 0, 'g', 17).arg(cell.guarded ? " guarded" : "");
    }
    return out;
}

QList<int> pageIds(const model::Document& doc)
{
    QList<int> ids;
    for (const auto& entry : doc.activePage().shapes())
        ids << entry.first;
    return ids;
}
} // namespace

// Copy in one host, paste in another: every cell, formula and guard arrives; the
// images for other programs go along; repeated pastes step aside from what they cover.
TEST(Editing, ClipboardCarriesShapesBetweenTwoHosts)
{
    Window a;
    const int page = a.page();
    const int box = a.doc.drawRectangle(page, 1, 1, 3, 2);
    a.doc.setFormula(page, box, QStringLiteral("Height"), QStringLiteral("Width*0.25"), false);
    a.doc.setFormula(page, box, QStringLiteral("Angle"), QStringLiteral("GUARD(30 deg)"), false);
    a.doc.setText(page, box, QStringLiteral("Привет"));
    a.doc.setName(page, box, QStringLiteral("Frame"));
    const int oval = a.doc.drawRectangle(page, 4, 1, 5, 3, model::Geometry::Ellipse);
    a.doc.setFillStyle(page, oval, QStringLiteral("None"));
    a.doc.drawLine(page, 1, 4, 3, 5);
    a.key(Qt::Key_A, Qt::ControlModifier);
    a.key(Qt::Key_C, Qt::ControlModifier);

    const QMimeData* clip = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(clip, nullptr);
    EXPECT_TRUE(clip->hasFormat(ShapeClipboard::kMimeType));
    EXPECT_TRUE(clip->data(QStringLiteral("image/svg+xml")).contains("<svg"));
    QImage png;
    ASSERT_TRUE(png.loadFromData(clip->data(QStringLiteral("image/png")), "PNG"));
    EXPECT_NEAR(png.width(), (5 - 1) * ShapeClipboard::kImageDotsPerInch, 10);   // the shapes' extent
    int ink = 0;
    for (int y = 0; y < png.height(); ++y)
        for (int x = 0; x < png.width(); ++x)
            ink += qAlpha(png.pixel(x, y)) > 0;
    EXPECT_GT(ink, 0);

    Window b;
    b.doc.drawRectangle(b.page(), 6, 6, 7, 7);   // b's IDs differ from a's
    const int steps = b.doc.undoStack()->index();
    b.key(Qt::Key_V, Qt::ControlModifier);
    const QList<int> pasted = b.doc.selection();
    ASSERT_EQ(pasted.size(), 3);
    EXPECT_EQ(b.doc.undoStack()->index(), steps + 1);
    const QList<int> originals = pageIds(a.doc);
    for (int i = 0; i < 3; ++i) {
        const model::Shape& from = a.doc.shape(page, originals[i]);
        const model::Shape& to = b.doc.shape(b.page(), pasted[i]);
        QStringList want = describe(from);
        if (from.name.startsWith(QLatin1String("Sheet.")))
            want[0] = QStringLiteral("Sheet.%1").arg(to.id);   // default names follow the new ID
        EXPECT_EQ(describe(to), want);
    }
    EXPECT_EQ(b.doc.formula(b.page(), pasted[0], QStringLiteral("Height")), QStringLiteral("Width*0.25"));

    // Pasted again on the same page: one step aside, then two.
    for (int k = 1; k <= 2; ++k) {
        b.key(Qt::Key_V, Qt::ControlModifier);
        const int id = b.doc.selection().first();
        EXPECT_NEAR(b.cell(id, "PinX"), 2 + mm(5 * k), 1e-9);
        EXPECT_NEAR(b.cell(id, "PinY"), 1.5 - mm(5 * k), 1e-9);
        EXPECT_EQ(b.doc.shape(b.page(), id).name, QStringLiteral("Frame.%1").arg(id));
    }
    EXPECT_EQ(b.doc.undoStack()->index(), steps + 3);
    b.doc.undoStack()->undo();
    b.doc.undoStack()->undo();
    b.doc.undoStack()->undo();
    EXPECT_EQ(b.doc.activePage().count(), 1);
}

TEST(Editing, CutAndDuplicate)
{
    Window w;
    const int page = w.page();
    const int a = w.doc.drawRectangle(page, 1, 1, 3, 2);
    w.doc.setFormula(page, a, QStringLiteral("Height"), QStringLiteral("Width*0.5"), false);
    const QByteArray clipBefore = QByteArray("untouched");
    auto* marker = new QMimeData;
    marker->setData(QStringLiteral("text/plain"), clipBefore);
    QGuiApplication::clipboard()->setMimeData(marker);

    // Duplicate: a step aside, selected, one undo step, the clipboard left alone.
    const int steps = w.doc.undoStack()->index();
    w.key(Qt::Key_D, Qt::ControlModifier);
    ASSERT_EQ(w.doc.activePage().count(), 2);
    const int copy = w.doc.selection().value(0);
    EXPECT_NE(copy, a);
    EXPECT_NEAR(w.cell(copy, "PinX"), 2 + mm(5), 1e-9);
    EXPECT_EQ(w.doc.formula(page, copy, QStringLiteral("Height")), QStringLiteral("Width*0.5"));
    EXPECT_EQ(w.doc.undoStack()->index(), steps + 1);
    EXPECT_EQ(QGuiApplication::clipboard()->mimeData()->data(QStringLiteral("text/plain")), clipBefore);

    // Cut both, then paste: back in their places, as nothing covers them any more.
    w.doc.setSelection({a, copy});
    w.key(Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(w.doc.activePage().count(), 0);
    EXPECT_EQ(w.doc.undoStack()->index(), steps + 2);
    w.key(Qt::Key_V, Qt::ControlModifier);
    ASSERT_EQ(w.doc.selection().size(), 2);
    EXPECT_DOUBLE_EQ(w.cell(w.doc.selection()[0], "PinX"), 2);
    EXPECT_NEAR(w.cell(w.doc.selection()[1], "PinX"), 2 + mm(5), 1e-9);

    // The status bar says what each command did.
    QStatusBar* status = w.window->statusBar();
    EXPECT_EQ(status->currentMessage(), QStringLiteral("Pasted 2 shape(s)."));
    w.doc.setSelection({w.doc.selection()[0]});
    w.key(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(status->currentMessage(), QStringLiteral("Copied 1 shape(s)."));
    w.key(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(status->currentMessage(), QStringLiteral("Pasted 1 shape(s)."));
}

// What the clipboard holds is outside input: a payload that is too large, damaged or
// would break the drawing is refused, with a message, and changes nothing.
TEST(Editing, HostilePastesAreRefusedAndChangeNothing)
{
    const QByteArray head = R"({"format":"chertezh-shapes","version":2,"shapes":[)";
    QByteArray many = head;
    for (int i = 0; i <= ShapeClipboard::kMaxShapes; ++i)
        many += i ? ",{}" : "{}";
    many += "]}";
    QByteArray huge = head + R"({"id":1,"text":")";
    huge += QByteArray(ShapeClipboard::kMaxBytes, 'x');
    huge += "\"}]}";
    const QByteArray line = R"({"id":1,"geometry":"line","cells":{"BeginX":0,"BeginY":0,"EndX":2,"EndY":0)";
    const struct {
        const char* what;
        QByteArray payload;
        const char* names = nullptr;   // the shape and cell, when the damage is in one
    } cases[] = {
        {"too large", huge},
        {"too many shapes", many},
        {"not JSON", "{\"format\":"},
        {"another format", R"({"format":"chertezh-drawing","version":2,"shapes":[]})"},
        {"a newer version", R"({"format":"chertezh-shapes","version":)" + QByteArray::number(model::FileFormat::kVersion + 1)
                                + R"(,"shapes":[]})"},
        {"a circular reference", head + R"({"id":1,"cells":{"Width":"Height","Height":"Width*2"}}]})"},
        {"a value beyond the range", head + R"({"id":1,"cells":{"PinX":1e300}}]})"},
        {"an unknown cell", head + R"({"id":1,"cells":{"Foo":1}}]})"},
        {"a bad formula", head + R"({"id":1,"cells":{"Width":"(((1"}}]})"},
        {"a shape that is no object", head + "42]}"},
        {"an unknown geometry", head + R"({"id":1,"geometry":"star"}]})"},
        {"an unknown style", head + R"({"id":1,"fillStyle":"Plaid"}]})"},
        {"a line's pin off its ends", head + line + R"(,"PinY":1}}]})", "shape 1: cell PinY"},
        {"a line's width other than its length", head + line + R"(,"Width":3}}]})", "shape 1: cell Width"},
        {"a text over the bound", head + R"({"id":1,"text":")" + QByteArray(model::kMaxTextBytes + 1, 'x') + "\"}]}",
         "shape 1: the text"},
    };
    Window w;
    const int existing = w.doc.drawRectangle(w.page(), 1, 1, 2, 2);
    QStringList messages;
    QObject::connect(w.canvas, &Canvas::message, w.canvas, [&](const QString& m) { messages << m; });
    const QString before = snapshot(w.doc);
    const int steps = w.doc.undoStack()->count();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto* data = new QMimeData;
        data->setData(ShapeClipboard::kMimeType, c.payload);
        QGuiApplication::clipboard()->setMimeData(data);
        messages.clear();
        w.key(Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(snapshot(w.doc), before);
        EXPECT_EQ(w.doc.undoStack()->count(), steps);
        ASSERT_EQ(messages.size(), 1);
        EXPECT_TRUE(messages[0].contains(QStringLiteral("not pasted"))) << messages[0].toStdString();
        if (c.names) {
            EXPECT_TRUE(messages[0].contains(QLatin1String(c.names))) << messages[0].toStdString();
        }
    }
    // Text only: nothing to paste, and it says so.
    auto* text = new QMimeData;
    text->setText(QStringLiteral("hello"));
    QGuiApplication::clipboard()->setMimeData(text);
    messages.clear();
    w.key(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(snapshot(w.doc), before);
    EXPECT_EQ(messages.size(), 1);

    // A good payload while an add-on's step is open: refused, nothing joins its step.
    w.doc.setSelection({existing});
    w.key(Qt::Key_C, Qt::ControlModifier);
    const QString client = QStringLiteral(":1.5");
    {
        model::Document::ActingAs as(w.doc, client);
        w.doc.beginUndoScope(QStringLiteral("Build"));
    }
    const QString held = snapshot(w.doc);
    w.key(Qt::Key_V, Qt::ControlModifier);
    w.key(Qt::Key_D, Qt::ControlModifier);
    w.key(Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(snapshot(w.doc), held);
    model::Document::ActingAs as(w.doc, client);
    w.doc.endUndoScope();
}

// What the clipboard may bring is what edits make: a text at the bound and a line whose
// cells agree with its ends paste, the line following its ends from then on.
TEST(Editing, PasteTakesTextsAtTheBoundAndLinesThatAgreeWithTheirEnds)
{
    Window w;
    const QByteArray text(model::kMaxTextBytes, 'x');
    auto* data = new QMimeData;
    data->setData(ShapeClipboard::kMimeType,
                  R"({"format":"chertezh-shapes","version":2,"shapes":[{"id":1,"text":")" + text + R"("},)"
                  R"({"id":2,"geometry":"line","cells":{"BeginX":0,"BeginY":0,"EndX":2,"EndY":0,"PinX":1,"Width":2}}]})");
    QGuiApplication::clipboard()->setMimeData(data);
    w.key(Qt::Key_V, Qt::ControlModifier);
    const QList<int> pasted = w.doc.selection();
    ASSERT_EQ(pasted.size(), 2);
    EXPECT_EQ(w.doc.shape(w.page(), pasted[0]).text.toUtf8(), text);
    const auto cell = [&](const char* name) { return w.doc.resultIU(w.page(), pasted[1], QString::fromLatin1(name)); };
    w.doc.setResultIU(w.page(), pasted[1], QStringLiteral("EndX"), cell("BeginX") + 4);
    EXPECT_DOUBLE_EQ(cell("PinX"), cell("BeginX") + 2);
    EXPECT_DOUBLE_EQ(cell("Width"), 4);
}

TEST(Editing, RightClickMenuOffersWhatThePlaceAllows)
{
    Window w;
    const int a = w.doc.drawRectangle(w.page(), 1, 1, 2, 2);
    w.doc.deselectAll();
    std::unique_ptr<QMenu> onShape(w.canvas->contextMenuAt(w.at(1.5, 1.5)));
    EXPECT_EQ(w.doc.selection(), QList<int>{a});
    EXPECT_EQ(actionTexts(onShape.get()),
              (QStringList{"Cut", "Copy", "Paste", "Duplicate", "Delete", "Bring to front", "Bring forward",
                           "Send backward", "Send to back", "Group", "Ungroup", "Edit text"}));

    std::unique_ptr<QMenu> onPage(w.canvas->contextMenuAt(w.at(5, 5)));
    EXPECT_TRUE(w.doc.selection().isEmpty());
    const QStringList texts = actionTexts(onPage.get());
    EXPECT_EQ(texts.mid(0, 2), (QStringList{"Paste", "Select all"}));
    EXPECT_TRUE(texts.contains(QStringLiteral("Add page")));

    // The menu's entries act: Duplicate from the shape's menu.
    w.doc.setSelection({a});
    std::unique_ptr<QMenu> again(w.canvas->contextMenuAt(w.at(1.5, 1.5)));
    for (QAction* action : again->actions())
        if (action->text().remove(QLatin1Char('&')) == QStringLiteral("Duplicate"))
            action->trigger();
    EXPECT_EQ(w.doc.activePage().count(), 2);
}

// The Arrange entries follow the selection's size in the window's menu and on the
// canvas (stacking needs a shape, aligning two, distributing three); each acts on the
// selection as one undo step, and a refusal is a message.
TEST(Editing, ArrangeCommandsFollowTheSelection)
{
    Window w;
    const int a = w.doc.drawRectangle(w.page(), 1, 1, 2, 2);
    const int b = w.doc.drawRectangle(w.page(), 3, 2, 4.5, 2.5);
    const int c = w.doc.drawLine(w.page(), 6, 0.5, 7, 4);
    QMenu* arrange = nullptr;
    for (QAction* top : w.window->menuBar()->actions())
        if (top->text().remove(QLatin1Char('&')) == QStringLiteral("Arrange"))
            arrange = top->menu();
    ASSERT_TRUE(arrange);
    const QStringList stacking{"Bring to front", "Bring forward", "Send backward", "Send to back"};
    const QStringList all{"Align left",   "Align centres", "Align right",  "Align top",
                          "Align middles", "Align bottom", "Distribute horizontally", "Distribute vertically"};
    const QStringList grouping{"Group", "Ungroup"};
    // The window's Arrange menu has the stacking entries first, then grouping.
    const QStringList texts = actionTexts(arrange);
    ASSERT_EQ(texts, stacking + grouping + all);
    const auto enabled = [](QMenu* menu) {
        QStringList out;
        for (QAction* action : menu->actions())
            if (!action->isSeparator() && !action->menu() && action->isEnabled())
                out << action->text().remove(QLatin1Char('&'));
        return out;
    };
    const auto submenu = [](QMenu* menu, const QString& text) -> QMenu* {
        for (QAction* action : menu->actions())
            if (action->menu() && action->text().remove(QLatin1Char('&')) == text)
                return action->menu();
        return nullptr;
    };
    const auto trigger = [](QMenu* menu, const QString& text) {
        for (QAction* action : menu->actions())
            if (action->text().remove(QLatin1Char('&')) == text)
                action->trigger();
    };

    w.doc.deselectAll();
    EXPECT_EQ(enabled(arrange), QStringList());
    w.doc.setSelection({a});
    EXPECT_EQ(enabled(arrange), stacking + QStringList{"Group"});
    w.doc.setSelection({a, b});
    EXPECT_EQ(enabled(arrange), stacking + QStringList{"Group"} + all.mid(0, 6));
    std::unique_ptr<QMenu> onShape(w.canvas->contextMenuAt(w.at(1.5, 1.5)));
    EXPECT_TRUE(submenu(onShape.get(), QStringLiteral("Arrange")));
    w.doc.setSelection({a, b, c});
    EXPECT_EQ(enabled(arrange), stacking + QStringList{"Group"} + all);

    const auto pinY = [&](int id) { return w.doc.resultIU(w.page(), id, QStringLiteral("PinY")); };
    std::unique_ptr<QMenu> menu(w.canvas->contextMenuAt(w.at(1.5, 1.5)));
    QMenu* sub = submenu(menu.get(), QStringLiteral("Arrange"));
    ASSERT_TRUE(sub);
    trigger(sub, QStringLiteral("Align top"));
    EXPECT_EQ(w.doc.undoStack()->undoText(), QStringLiteral("Align Top"));
    EXPECT_DOUBLE_EQ(pinY(a), 3.5);   // 1 x 1 under the line's top end
    EXPECT_DOUBLE_EQ(pinY(b), 3.75);
    EXPECT_DOUBLE_EQ(w.doc.resultIU(w.page(), c, QStringLiteral("EndY")), 4);

    // A guarded pin that would move: nothing moves, the status bar says why.
    w.doc.setFormula(w.page(), b, QStringLiteral("PinX"), QStringLiteral("GUARD(3.75)"), false);
    const int steps = w.doc.undoStack()->count();
    trigger(arrange, QStringLiteral("Distribute horizontally"));
    EXPECT_EQ(w.doc.undoStack()->count(), steps);
    EXPECT_DOUBLE_EQ(w.doc.resultIU(w.page(), b, QStringLiteral("PinX")), 3.75);
    EXPECT_FALSE(w.window->statusBar()->currentMessage().isEmpty());
}
