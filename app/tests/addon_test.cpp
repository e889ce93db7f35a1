/*
 * Tests the Controller through AddonFixture. They cover starting with and without a host, undo
 * button states, page-scoped undo and the Pauza event pause. They also cover guards against nested
 * builds and host calls during a build, field and shape errors, and hosts that disappear. Most
 * tests pick shapes by assigning the controller's name fields directly and then press handlers or
 * emit dialog signals. They check the journal through ids(), the document's shape counts, the
 * three undo buttons and the recorded messages.
 */
#include "addon_fixture.h"
#include "builders/common.h"

#include <QElapsedTimer>
#include <QTimer>

namespace {
// Turns the controller's CreatedIds journal into shape IDs with builders::parseJournal.
std::vector<int> ids(const modAddon::Controller& d) { return builders::parseJournal(d.CreatedIds); }
// True when any top-level widget is visible; proves that no dialog appeared.
bool anyVisibleWindow()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible())
            return true;
    return false;
}
} // namespace

TEST_F(AddonFixture, StartWithoutHostShowsErr1AndNoDialog)
{
    // The attacher now throws, so start() reports once and returns null.
    hostRunning = false;
    const auto dialog = startDialog();
    EXPECT_EQ(dialog, nullptr);
    ASSERT_EQ(messages.size(), 1);
    // The Err1 suffix sits directly after the description, so the text ends with it.
    EXPECT_TRUE(messages[0].endsWith(QStringLiteral("повторите.Err1"))) << messages[0].toStdString();
    EXPECT_FALSE(anyVisibleWindow());
}

TEST_F(AddonFixture, StartWithHostShowsDialogWithNothingToUndo)
{
    const auto d = startDialog();
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(d->dialog().isVisible());
    // Both the controller's own AppHost and the module-wide modAddon::AppHost are set.
    EXPECT_TRUE(d->AppHost.has_value());
    EXPECT_TRUE(modAddon::AppHost.has_value());
    // The journal starts empty, so all three undo buttons start disabled.
    EXPECT_FALSE(ui(d->dialog()).UndoC->isEnabled());
    EXPECT_FALSE(ui(d->dialog()).Undo->isEnabled());
    EXPECT_FALSE(ui(d->dialog()).UndoCT->isEnabled());
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(AddonFixture, ActivationKeepsUndoButtonsWhileTheJournalHoldsSomething)
{
    const auto d = startDialog();
    d->RectObjName = name(rect(1, 1));
    d->Sozdat_Click();
    // The page then holds 4 shapes, so the source fills one cell of the 2 x 2 grid and 3 IDs are
    // new.
    ASSERT_EQ(ids(*d).size(), 3u); // 2 x 2 by default
    EXPECT_TRUE(ui(d->dialog()).Undo->isEnabled());
    // Hiding and showing activates the dialog again, which rechecks the journal; it still holds
    // IDs, so Undo stays enabled.
    d->dialog().hide();
    d->dialog().show();
    EXPECT_TRUE(ui(d->dialog()).Undo->isEnabled());

    d->UndoC_Click(); // the circle page's button removes the grid too
    // Only the source rectangle is left.
    EXPECT_EQ(doc.activePage().count(), 1);
    // Forced on so the test can see that activation, not the undo, turns it off.
    ui(d->dialog()).UndoCT->setEnabled(true);
    d->dialog().hide();
    d->dialog().show(); // nothing to undo: all three go grey, also one the undo left enabled
    EXPECT_FALSE(ui(d->dialog()).UndoCT->isEnabled());
}

TEST_F(AddonFixture, ActivationWithTheHostGoneSaysSoOnce)
{
    const auto d = startDialog();
    // The host goes away after start, so the attach on activation fails.
    hostRunning = false;
    d->dialog().hide();
    d->dialog().show();
    EXPECT_FALSE(d->AppHost.has_value());
    ASSERT_EQ(messages.size(), 1);
    // The activation message is reported once and lacks the Err1 suffix that only start() adds.
    EXPECT_FALSE(messages[0].contains(QStringLiteral("Err1")));
}

TEST_F(AddonFixture, UndoButtonsDisableAsTheirPageSays)
{
    const auto d = startDialog();
    d->RectObjName = name(rect(1, 1));
    const struct {
        void (modAddon::Controller::*press)();
        bool undoCTAfter;
    } cases[] = {{&modAddon::Controller::UndoC_Click, true}, {&modAddon::Controller::Undo_Click, true}, {&modAddon::Controller::UndoCT_Click, false}};
    for (const auto& c : cases) {
        d->Sozdat_Click();
        // Both buttons are forced on before each press, so the test sees which ones the undo
        // itself turns off.
        ui(d->dialog()).UndoC->setEnabled(true);
        ui(d->dialog()).UndoCT->setEnabled(true);
        ((*d).*c.press)();
        EXPECT_TRUE(d->CreatedIds.isEmpty());
        EXPECT_EQ(doc.activePage().count(), 1);
        EXPECT_FALSE(ui(d->dialog()).UndoC->isEnabled());
        EXPECT_FALSE(ui(d->dialog()).Undo->isEnabled());
        EXPECT_EQ(ui(d->dialog()).UndoCT->isEnabled(), c.undoCTAfter);
    }
}

TEST_F(AddonFixture, UndoDeletesOnTheConstructionsPageOnly)
{
    const auto d = startDialog();
    d->RectObjName = name(rect(1, 1));
    d->Sozdat_Click();
    const std::vector<int> made = ids(*d);
    ASSERT_EQ(made.size(), 3u);

    // Another page whose shapes carry the same IDs.
    const int other = doc.addPage(QStringLiteral("Другая"));
    // With the other page active, the undo must still delete on the page where the grid was built.
    doc.setActivePage(other);
    for (int i = 0; i < 4; ++i)
        doc.drawRectangle(other, i, 0, i + 0.5, 0.5);
    // One listed copy is already gone (deleted by hand).
    doc.deleteShape(page, made[1]);

    // The missing copy is skipped without a message, and the other page keeps all 4 rectangles.
    d->Undo_Click();
    EXPECT_EQ(doc.page(other).count(), 4);
    EXPECT_EQ(doc.page(page).count(), 1);
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(AddonFixture, PauseZeroHandlesNoEventsAndPauseWaitsItsTime)
{
    const auto d = startDialog();
    bool ran = false;
    // A zero-delay timer reveals whether Pauza ran the event loop.
    QTimer::singleShot(0, [&] { ran = true; });
    // Zero and negative pauses return without handling any events.
    d->Pauza(0.0f);
    EXPECT_FALSE(ran);
    d->Pauza(-1.0f);
    EXPECT_FALSE(ran);

    QElapsedTimer clock;
    clock.start();
    d->Pauza(0.05f);
    EXPECT_TRUE(ran);
    // A 0.05 s pause handles the pending timer and lasts at least 50,000,000 ns.
    EXPECT_GE(clock.nsecsElapsed(), 50'000'000);
}

TEST_F(AddonFixture, NoConstructionStartsInsideAnother)
{
    const auto d = startDialog();
    d->RectObjName = name(rect(1, 1));
    // Animation makes the build pause and handle events, so the queued timer fires in the middle
    // of it.
    ui(d->dialog()).AnimeR->setChecked(true);
    int nested = 0;
    QTimer::singleShot(0, [&] {
        ++nested;
        d->Sozdat_Click();     // pressed again during an animation pause: ignored
        d->StartPoKruguT_Click();
    });
    d->Sozdat_Click();
    // The lambda ran once, and its two nested starts added nothing: 3 IDs, and 4 shapes counting
    // the source.
    EXPECT_EQ(nested, 1);
    EXPECT_EQ(ids(*d).size(), 3u);
    EXPECT_EQ(doc.activePage().count(), 4);
}

// The dialog answers during a build, but a pick, a highlight or «Отмена» pressed then
// would talk to the host in the middle of the build's copies: they do nothing.
TEST_F(AddonFixture, PickAndHighlightDoNothingDuringABuildAndUndoWaitsForItsPause)
{
    const auto d = startDialog();
    const int source = rect(1, 1);
    d->RectObjName = name(source);
    d->Sozdat_Click(); // an earlier grid leaves «Отмена» enabled
    const int before = doc.activePage().count();
    ui(d->dialog()).AnimeR->setChecked(true);
    bool pressed = false;
    int countAtPress = 0;
    // Runs at the build's first animation pause, while copies are still being made.
    QTimer::singleShot(0, [&] {
        pressed = true;
        countAtPress = doc.activePage().count();
        EXPECT_TRUE(ui(d->dialog()).Undo->isEnabled());
        ui(d->dialog()).Undo->click();
        // The build's calls may be waiting for the host here: nothing is deleted yet.
        EXPECT_EQ(doc.activePage().count(), countAtPress);
        // A move over the grid's label would highlight, and a Selektor3 click would pick; during a
        // build both are ignored.
        emit ui(d->dialog()).Label5->mouseMoved(0, 0, 1, 1);
        ui(d->dialog()).Selektor3->click();
    });
    d->Sozdat_Click();
    EXPECT_TRUE(pressed);
    // The press ran at the next pause: the copies made by then are gone, the build
    // went on with the rest.
    ASSERT_GT(countAtPress, before);
    // The undo removed the copies made before the press. For example, with one copy made by then,
    // 3 - 1 = 2 IDs stay in the journal.
    EXPECT_EQ(ids(*d).size(), size_t(3 - (countAtPress - before)));
    EXPECT_EQ(doc.activePage().count(), before + int(ids(*d).size()));
    // The ignored pick kept the source name, and the ignored highlight left nothing selected.
    EXPECT_EQ(d->RectObjName, name(source));
    EXPECT_TRUE(doc.selection().isEmpty());
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();

    // After it, they work at once.
    ui(d->dialog()).Undo->click();
    EXPECT_EQ(doc.activePage().count(), before);
}

TEST_F(AddonFixture, ZeroLengthLineMessage)
{
    const auto d = startDialog();
    const int centre = rect(4, 4);
    // A line from (4, 4) to (4, 4) has zero length.
    const int line = doc.drawLine(page, 4, 4, 4, 4);
    d->PerObjName = name(line);
    d->CentrName = name(centre);
    d->StartPoKrugu_Click();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0], QStringLiteral("ОШИБКА:  Длина линии равна нулю.\nПреобразуйте шейп в двухмерный."));
    EXPECT_FALSE(ui(d->dialog()).UndoC->isEnabled());
    // Nothing is built: only the centre and the line remain, and UndoC stays off.
    EXPECT_EQ(doc.activePage().count(), 2);
}

TEST_F(AddonFixture, CircleSetUpOrder)
{
    const auto d = startDialog();
    // A fake journal entry stands in for an earlier construction.
    d->CreatedIds = QStringLiteral("42,");
    ui(d->dialog()).Undo->setEnabled(true);
    d->StartPoKrugu_Click(); // nothing picked: nothing changes
    EXPECT_EQ(d->CreatedIds, QStringLiteral("42,"));
    // Without picks the start returns before touching the journal or the buttons.
    EXPECT_TRUE(ui(d->dialog()).Undo->isEnabled());

    d->PerObjName = name(rect(5, 4));
    d->CentrName = name(rect(4, 4));
    ui(d->dialog()).Shtuk->setText(QStringLiteral("1"));
    d->StartPoKrugu_Click(); // too few items: the previous construction is let go
    EXPECT_TRUE(d->CreatedIds.isEmpty());
    EXPECT_FALSE(ui(d->dialog()).Undo->isEnabled());
    EXPECT_EQ(doc.activePage().count(), 2);

    ui(d->dialog()).Shtuk->setText(QStringLiteral("4"));
    d->StartPoKrugu_Click();
    // Shtuk counts the source as one item, so 4 items give 3 new IDs.
    EXPECT_EQ(ids(*d).size(), 3u);
    EXPECT_TRUE(ui(d->dialog()).UndoC->isEnabled());
    // Undo, enabled by the fake journal, stays off; only the circle page's undo is on.
    EXPECT_FALSE(ui(d->dialog()).Undo->isEnabled());
    EXPECT_FALSE(ui(d->dialog()).UndoCT->isEnabled());
}

TEST_F(AddonFixture, FieldThatIsNoNumberIsReportedAndNothingBuilt)
{
    const auto d = startDialog();
    d->RectObjName = name(rect(1, 1));
    ui(d->dialog()).NambeRey->setText(QStringLiteral("abc")); // typed, never left
    d->Sozdat_Click();
    // An unconvertible row count gives one message and no copies; only the source remains.
    EXPECT_EQ(messages.size(), 1);
    EXPECT_EQ(doc.activePage().count(), 1);
}

TEST_F(AddonFixture, TextPageForgetsADeletedCentre)
{
    const auto d = startDialog();
    const int centre = rect(4, 4);
    d->CentrTextName = name(centre);
    // The label is made to look picked, so the test can see it reset.
    ui(d->dialog()).Label_Blink->setBackColor(Qt::white);
    ui(d->dialog()).Label_Blink->setToolTip(d->CentrTextName);
    doc.deleteShape(page, centre);
    d->StartPoKruguT_Click();
    EXPECT_TRUE(d->CentrTextName.isEmpty());
    // Forgetting the deleted centre restores the not-picked tooltip and colour.
    EXPECT_EQ(ui(d->dialog()).Label_Blink->toolTip(), QStringLiteral("Не выбран"));
    EXPECT_NE(ui(d->dialog()).Label_Blink->backColor(), QColor(Qt::white));
    // The centre was deleted and nothing was built, so the page is empty.
    EXPECT_EQ(doc.activePage().count(), 0);
}

TEST_F(AddonFixture, TextBuildEnablesItsUndo)
{
    const auto d = startDialog();
    d->CentrTextName = name(rect(4, 4));
    d->StartPoKruguT_Click();
    EXPECT_EQ(ids(*d).size(), 20u); // the default text: 23 characters, 3 spaces
    EXPECT_TRUE(ui(d->dialog()).UndoCT->isEnabled());
    d->UndoCT_Click();
    // Only the centre rectangle remains, and the text page's undo turns off again.
    EXPECT_EQ(doc.activePage().count(), 1);
    EXPECT_FALSE(ui(d->dialog()).UndoCT->isEnabled());
}

namespace {
// A link to a host that has quit: every call fails as the bus link reports it.
class GoneLink : public host::Link {
public:
    // Every call returns a handle that has already failed; with OnError::Stop the first failure is
    // kept for flush.
    host::CallHandle call(const QString& op, QVariantList, host::OnError onError) override
    {
        auto h = std::make_shared<host::CallState>();
        h->operation = op;
        h->status = host::CallState::Failed;
        h->errorName = QStringLiteral("NoHost");
        h->errorMessage = QStringLiteral("The drawing host is no longer running.");
        if (onError == host::OnError::Stop && !failure_)
            failure_ = h;
        return h;
    }
    void flush() override
    {
        // flush throws the kept failure once and clears it, so a later flush does not throw again.
        if (auto f = std::exchange(failure_, nullptr))
            throw host::HostError(f->errorName, f->errorMessage, f->operation);
    }

private:
    host::CallHandle failure_;
};
} // namespace

TEST_F(AddonFixture, ABuildThatFindsTheHostGoneSaysSoAndAttachesAgainNextTime)
{
    const auto d = startDialog();
    const int shape = rect(1, 1);
    d->RectObjName = name(shape);
    d->CentrTextName = name(shape);
    // The swapped-in link makes the build's host calls fail with NoHost.
    d->AppHost = host::Application(std::make_shared<GoneLink>());
    d->Sozdat_Click();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].contains(QStringLiteral("нет связи")));
    // The build reports the gone host and drops AppHost, so the next press attaches again through
    // the fixture.
    EXPECT_FALSE(d->AppHost.has_value());
    d->Sozdat_Click(); // the host is back: attached again, built
    EXPECT_EQ(ids(*d).size(), 3u);

    d->AppHost = host::Application(std::make_shared<GoneLink>());
    d->StartPoKruguT_Click(); // the text page tells it too, and keeps its pick
    ASSERT_EQ(messages.size(), 2);
    EXPECT_TRUE(messages[1].contains(QStringLiteral("нет связи")));
    EXPECT_EQ(d->CentrTextName, name(shape));
}

// The dialog's start and «Отмена» signals reach the handlers of their page.
TEST_F(AddonFixture, EachPageSignalRunsItsOwnBuildAndUndo)
{
    using Page = Tavrin::Page;
    const auto d = startDialog();
    d->RectObjName = name(rect(5, 4));
    d->PerObjName = d->RectObjName;
    d->CentrName = name(rect(4, 4));
    d->CentrTextName = d->CentrName;
    const struct {
        Page page;
        size_t made;        // 2 x 2 grid, 10 around the circle, the default text
    } cases[] = {{Page::Rectangl, 3}, {Page::Cyrkle, 9}, {Page::TextPoKrugu, 20}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.page));
        // The dialog's signals are emitted directly, which tests the wiring rather than the
        // buttons.
        emit d->dialog().startPressed(c.page);
        EXPECT_EQ(ids(*d).size(), c.made);
        EXPECT_EQ(ui(d->dialog()).UndoC->isEnabled(), c.page == Page::Cyrkle);
        EXPECT_EQ(ui(d->dialog()).Undo->isEnabled(), c.page == Page::Rectangl);
        EXPECT_EQ(ui(d->dialog()).UndoCT->isEnabled(), c.page == Page::TextPoKrugu);
        emit d->dialog().undoPressed(c.page);
        EXPECT_TRUE(d->CreatedIds.isEmpty());
        // After each undo only the two picked rectangles remain.
        EXPECT_EQ(doc.activePage().count(), 2);
        EXPECT_FALSE(ui(d->dialog()).UndoCT->isEnabled()); // only the text page's undo touches it
    }
}
