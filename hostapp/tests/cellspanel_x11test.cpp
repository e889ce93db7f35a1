// The cells panel in a real window on an X server: a click on a shape, sent through the
// X server as a person's would be, and a selection made by a client reach the panel
// with nothing but the event loop running (no flush by the test).
#include "bustest.h"
#include "cellspanel.h"
#include "hosttest.h"
#include "testsupport/qtprint.h"

#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTableView>

using hosttest::Window;
using hosttest::eventually;

namespace {

// A left click at a point of the window, through the X server.
void clickOnScreen(QWidget& window, QPoint pos)
{
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"),
                  {QStringLiteral("mousemove"), QStringLiteral("--window"), QString::number(window.winId()),
                   QString::number(pos.x()), QString::number(pos.y()), QStringLiteral("click"), QStringLiteral("1")});
    ASSERT_TRUE(xdotool.waitForFinished(10000)) << xdotool.errorString().toStdString();
    ASSERT_EQ(xdotool.exitCode(), 0) << xdotool.readAllStandardError().toStdString();
}

} // namespace

TEST(CellsPanelOnX, FollowsAClickOnAShapeAndASelectionFromAClient)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) << "xdotool is needed";
    Window w;
    CellsPanel* panel = w.window->cellsPanel();
    ASSERT_TRUE(panel->isVisible());
    const int first = w.doc.drawRectangle(w.page(), 1, 1, 3, 2);
    const int second = w.doc.drawRectangle(w.page(), 5, 1, 6, 2);
    w.doc.deselectAll();   // a new shape is selected
    EXPECT_TRUE(eventually([&] { return panel->noteText() == QStringLiteral("No shape selected"); }, 5000));
    ASSERT_TRUE(eventually([&] { return !w.canvas->hasPendingChanges(); }, 5000));

    const QPoint inside = w.canvas->viewport()->mapTo(w.window.get(), w.at(2, 1.5));
    ASSERT_NO_FATAL_FAILURE(clickOnScreen(*w.window, inside));
    const QString shown = QStringLiteral("Sheet.1 (ID %1)").arg(first);
    EXPECT_TRUE(eventually([&] { return panel->noteText() == shown; }, 5000));
    EXPECT_EQ(w.doc.selection(), QList<int>{first});
    EXPECT_EQ(panel->table()->model()->rowCount(), model::kCellCount);
    EXPECT_TRUE(panel->table()->isVisible());

    // As a client's Select over the bus does.
    w.doc.select(second, false);
    const QString next = QStringLiteral("Sheet.2 (ID %1)").arg(second);
    EXPECT_TRUE(eventually([&] { return panel->noteText() == next; }, 5000));
    EXPECT_EQ(panel->table()->model()->rowCount(), model::kCellCount);

    w.doc.deselectAll();
    EXPECT_TRUE(eventually([&] { return panel->noteText() == QStringLiteral("No shape selected"); }, 5000));
    EXPECT_FALSE(panel->table()->isVisible());
}
