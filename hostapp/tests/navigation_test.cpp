// Moving about the page as in other desktop drawing programs: the wheel scrolls,
// Shift+wheel scrolls sideways, Ctrl+wheel zooms about the pointer, Space+drag and
// middle-drag pan.
#include "hosttest.h"

#include <QApplication>
#include <QScrollBar>
#include <QWheelEvent>

using hosttest::Window;

namespace {

void wheel(Window& w, QPoint pos, QPoint angle, Qt::KeyboardModifiers mods)
{
    QWheelEvent event(QPointF(pos), QPointF(w.viewport()->mapToGlobal(pos)), QPoint(), angle, Qt::NoButton, mods,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(w.viewport(), &event);
}

struct Scroll {
    int h, v;
};
Scroll scroll(const Window& w)
{
    return {w.canvas->horizontalScrollBar()->value(), w.canvas->verticalScrollBar()->value()};
}

// Zoomed in far enough that both scroll bars have room either way.
void zoomIn(Window& w)
{
    w.canvas->setTransform(QTransform::fromScale(4, 4));
    w.canvas->centerOn(units::pageToScene({5, 4}));
}

} // namespace

TEST(Navigation, CtrlWheelZoomsKeepingThePointUnderThePointer)
{
    Window w;
    // Points off the middle, where a zoom about the centre would move them most.
    for (const QPoint pos : {QPoint(120, 90), QPoint(w.viewport()->width() - 60, w.viewport()->height() - 40)}) {
        for (const int notches : {1, 3, -2}) {
            SCOPED_TRACE(testing::Message() << "at " << pos.x() << "," << pos.y() << " notches " << notches);
            const QPointF before = w.canvas->pagePoint(pos);
            const double zoom = w.canvas->zoom();
            wheel(w, pos, QPoint(0, 120 * notches), Qt::ControlModifier);
            EXPECT_NEAR(w.canvas->zoom(), zoom * std::pow(1.2, notches), 1e-9);
            // Within a screen pixel at the new zoom.
            const double pixel = 1.0 / (72 * w.canvas->zoom());
            const QPointF after = w.canvas->pagePoint(pos);
            EXPECT_NEAR(after.x(), before.x(), 1.5 * pixel);
            EXPECT_NEAR(after.y(), before.y(), 1.5 * pixel);
        }
    }
}

TEST(Navigation, WheelScrollsDownAndShiftWheelSideways)
{
    Window w;
    zoomIn(w);
    const QPoint mid = w.viewport()->rect().center();
    const struct {
        const char* what;
        QPoint angle;
        Qt::KeyboardModifiers mods;
        int dh, dv;   // sign of the change of each scroll bar
    } cases[] = {
        {"wheel back scrolls down", {0, -120}, Qt::NoModifier, 0, 1},
        {"wheel forward scrolls up", {0, 120}, Qt::NoModifier, 0, -1},
        {"Shift+wheel back scrolls right", {0, -120}, Qt::ShiftModifier, 1, 0},
        {"Shift+wheel forward scrolls left", {0, 120}, Qt::ShiftModifier, -1, 0},
        {"a sideways wheel scrolls sideways", {-120, 0}, Qt::NoModifier, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const double zoom = w.canvas->zoom();
        const Scroll before = scroll(w);
        wheel(w, mid, c.angle, c.mods);
        const Scroll after = scroll(w);
        EXPECT_EQ(w.canvas->zoom(), zoom);
        auto sign = [](int v) { return (v > 0) - (v < 0); };
        EXPECT_EQ(sign(after.h - before.h), c.dh);
        EXPECT_EQ(sign(after.v - before.v), c.dv);
    }
}

// A pan drags the page with the pointer and leaves the drawing alone; the cursor is an
// open hand while Space is held and a closed one while dragging.
TEST(Navigation, SpaceDragAndMiddleDragPan)
{
    Window w;
    zoomIn(w);
    const int id = w.doc.drawRectangle(w.page(), 4.5, 3.5, 5.5, 4.5);
    w.canvas->flush();
    const QList<int> selection = w.doc.selection();
    const QPoint from = w.at(5, 4);   // on the shape: a plain left drag would move it
    const QPoint to = from + QPoint(-40, 30);

    for (const bool space : {true, false}) {
        SCOPED_TRACE(space ? "Space+drag" : "middle drag");
        const Qt::MouseButton button = space ? Qt::LeftButton : Qt::MiddleButton;
        const QPointF grabbed = w.canvas->pagePoint(from);
        if (space) {
            QTest::keyPress(w.viewport(), Qt::Key_Space);
            EXPECT_EQ(w.viewport()->cursor().shape(), Qt::OpenHandCursor);
        }
        QTest::mousePress(w.viewport(), button, Qt::NoModifier, from);
        EXPECT_EQ(w.viewport()->cursor().shape(), Qt::ClosedHandCursor);
        QTest::mouseMove(w.viewport(), (from + to) / 2);
        QTest::mouseMove(w.viewport(), to);
        QTest::mouseRelease(w.viewport(), button, Qt::NoModifier, to);
        // The page point that was under the pointer followed it.
        const QPointF now = w.canvas->pagePoint(to);
        EXPECT_NEAR(now.x(), grabbed.x(), 0.01);
        EXPECT_NEAR(now.y(), grabbed.y(), 0.01);
        if (space) {
            EXPECT_EQ(w.viewport()->cursor().shape(), Qt::OpenHandCursor);
            QTest::keyRelease(w.viewport(), Qt::Key_Space);
        }
        EXPECT_EQ(w.viewport()->cursor().shape(), Qt::ArrowCursor);
        w.canvas->flush();
        EXPECT_DOUBLE_EQ(w.cell(id, "PinX"), 5.0);
        EXPECT_DOUBLE_EQ(w.cell(id, "PinY"), 4.0);
        EXPECT_EQ(w.doc.selection(), selection);
        w.canvas->centerOn(units::pageToScene({5, 4}));
    }

    // Without Space the same left drag moves the shape again.
    w.drag({5, 4}, {5.5, 4});
    EXPECT_NEAR(w.cell(id, "PinX"), 5.5, 0.01);
}
