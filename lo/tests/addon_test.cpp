// The add-on's dialog on a Draw document of a real office: «Отмена» after the drawing
// it built in went.
#include "addononoffice.h"
#include "dialog/tests/controls.h"
#include "testsupport/qtprint.h"
#include "unooffice.h"

#include <QElapsedTimer>
#include <QProgressDialog>
#include <QTimer>

namespace {

class DrawAddon : public lotest::AddonOnOffice {
protected:
    host::Application app() { return host::Application(link); }
    int count() { return app().ActivePage().Shapes().Count(); }
    // Builds a grid of copies of a new rectangle; the shapes on the page then.
    int buildGrid()
    {
        dialog->RectObjName = app().ActivePage().DrawRectangle(1, 1, 1.4, 1.2).Name();
        dialog->Sozdat_Click();
        EXPECT_FALSE(builders::parseJournal(dialog->CreatedIds).empty()) << messages.join('\n').toStdString();
        return count();
    }
};

// The drawing it built in closed, and another one in front (whose shapes take the same
// IDs in the link): «Отмена» leaves that one alone, says nothing, as with our host, and
// is spent; the add-on then builds in the drawing in front.
TEST_F(DrawAddon, UndoAfterTheDrawingWasReplacedDeletesNothing)
{
    buildGrid();
    const std::vector<int> made = builders::parseJournal(dialog->CreatedIds);
    ASSERT_FALSE(made.empty());
    const std::string built = lotest::drawingTitle(office);
    // The new one first: a headless office left with no document at all was seen to end.
    std::string why;
    ASSERT_TRUE(lotest::newDrawing(office, &why)) << why;
    lotest::closeDrawing(office, built);
    for (int i = 0; i < made.back() + 2; ++i)
        app().ActivePage().DrawRectangle(i * 0.5, 3, i * 0.5 + 0.3, 3.2);
    const int shapes = count();
    ASSERT_GT(shapes, made.back());

    dialog->Undo_Click();
    EXPECT_EQ(count(), shapes);
    EXPECT_TRUE(dialog->CreatedIds.isEmpty());
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();

    EXPECT_GT(buildGrid(), shapes + 1); // the source and its copies
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
}

// The mouse over a picked label shows that shape selected in Draw's window for a moment,
// in place of what the person had selected, and then nothing.
TEST_F(DrawAddon, HighlightSelectsThePickedShapeInDrawForAMoment)
{
    const host::Application a = app();
    const host::Shape other = a.ActivePage().DrawRectangle(0.5, 0.5, 0.9, 0.8);
    dialog->PerObjName = a.ActivePage().DrawRectangle(2, 2, 2.5, 2.4).Name();
    const int picked = count() - 1;
    a.ActiveWindow().Select(other, host::selSelect);
    a.flush();
    ASSERT_EQ(lotest::selectedIndices(office), std::vector<int>{picked - 1});

    std::vector<int> during;
    QTimer::singleShot(100, [&] { during = lotest::selectedIndices(office); });
    QElapsedTimer clock;
    clock.start();
    dialog->PerObjText_MouseMove(0, 0, 1, 1);
    EXPECT_GE(clock.elapsed(), 200);
    EXPECT_EQ(during, std::vector<int>{picked});
    EXPECT_TRUE(lotest::selectedIndices(office).empty());
    EXPECT_FALSE(dialog->PerObjName.isEmpty());
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
}

// An animated grid in Draw: every copy made, one undo entry; a long text on an arc
// stopped at «Прервать» in its progress keeps the letters made so far, which «Отмена»
// then takes away.
TEST_F(DrawAddon, AnimatedGridAndATextStoppedFromItsProgress)
{
    const size_t steps = lotest::undoTitles(office, true).size();
    ui(dialog->dialog()).NambeRey->setText(QStringLiteral("2"));
    ui(dialog->dialog()).NambeCol->setText(QStringLiteral("3"));
    ui(dialog->dialog()).AnimeR->setChecked(true);
    const int before = count();
    EXPECT_EQ(buildGrid(), before + 6); // the source and five copies
    EXPECT_EQ(lotest::undoTitles(office).size(), steps + 1);

    const host::Application a = app();
    dialog->CentrTextName = a.ActivePage().DrawRectangle(3.9, 3.9, 4.1, 4.1).Name();
    ui(dialog->dialog()).TextBox->setText(QString(3000, QLatin1Char('x')));
    dialog->progressDelayMs = 0;
    QString shown;
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        for (QProgressDialog* p : dialog->dialog().findChildren<QProgressDialog*>())
            if (p->isVisible() && shown.isEmpty()) {
                shown = p->labelText();
                p->cancel(); // «Прервать»
            }
    });
    watcher.start(20);
    const int beforeText = count();
    dialog->StartPoKruguT_Click();
    watcher.stop();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("Создано букв: "))) << shown.toStdString();
    const std::vector<int> made = builders::parseJournal(dialog->CreatedIds);
    EXPECT_GT(made.size(), 0u);
    EXPECT_LT(made.size(), 3000u);
    EXPECT_EQ(count(), beforeText + int(made.size()));
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
    dialog->UndoCT_Click();
    EXPECT_EQ(count(), beforeText);
}

} // namespace
