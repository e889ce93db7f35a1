// A build that meets the host's shape limit stops with its failure message, and
// what it made stays one undoable step.
#include "builders/rectarray.h"
#include "fixture.h"

namespace {

struct HostLimit : BuilderFixture {};

} // namespace

TEST_F(HostLimit, BuildStopsAtTheShapeLimitWithCopiesKeptAndUndoable)
{
    const int source = rect(1, 2);
    doc.setShapeLimit(6); // the source and five copies
    builders::RectArrayInput in;
    in.shapeName = name(source);
    in.rows = 3;
    in.columns = 3;
    in.rowPitchMm = 10;
    in.columnPitchMm = 20;
    const auto result = builders::buildRectArray(env, in);
    EXPECT_EQ(result.outcome, builders::Outcome::Failed);
    EXPECT_EQ(result.errorName, QStringLiteral("TooManyShapes"));
    EXPECT_TRUE(result.failure.startsWith(QStringLiteral("Построение остановлено: в рисунке уже столько фигур"))) << result.failure.toStdString();
    EXPECT_TRUE(result.failure.contains(QStringLiteral("«Отмена» удалит их"))) << result.failure.toStdString();
    EXPECT_EQ(result.copies, 5);
    EXPECT_EQ(journalIds().size(), 5u);
    EXPECT_EQ(doc.page(page).count(), 6);
    EXPECT_EQ(doc.undoScopeDepth(), 0);
    doc.undoStack()->undo(); // the five copies go in one step
    EXPECT_EQ(doc.page(page).count(), 1);
}
