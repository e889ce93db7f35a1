/*
 * Tests how the add-on dialog picks a shape from the drawing, briefly highlights a picked shape
 * and forgets a pick, all against the fixture's in-process document. Each test starts a dialog and
 * arranges the selection, often from a timer that fires while the handler waits and processes
 * events. It then checks the controller's name field, the label's colour and tooltip, the
 * document's selection and the elapsed time. HintRecordingLink stands in for the host's link and
 * records the countdown hints a pick sends.
 */
#include "addon_fixture.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <vector>

namespace {
// The colour a label is expected to have while it holds a pick; an empty pick shows the palette's
// Button colour instead.
const QColor kWhite(0xFF, 0xFF, 0xFF);
}

TEST_F(AddonFixture, PickTakesTheOneShapeSelectedWhileWaiting)
{
    const auto d = startDialog();
    const int before = rect(1, 1);
    const int wanted = rect(2, 2);
    // Only a selection made during the wait may be taken, so this earlier one must be ignored.
    doc.select(before, false); // selected before the press: does not count
    bool hiddenWhileWaiting = false;
    // Fires at 300 ms, inside the wait, and records whether the dialog was hidden at that moment
    // before selecting.
    QTimer::singleShot(300, [&] {
        hiddenWhileWaiting = !d->dialog().isVisible();
        doc.select(wanted, false);
    });
    d->Selektor3_Click();
    EXPECT_TRUE(hiddenWhileWaiting);
    EXPECT_EQ(d->RectObjName, name(wanted));
    EXPECT_EQ(ui(d->dialog()).Label5->backColor(), kWhite);
    EXPECT_EQ(ui(d->dialog()).Label5->toolTip(), name(wanted));
    EXPECT_TRUE(doc.selection().isEmpty());
    EXPECT_TRUE(d->dialog().isVisible());
}

TEST_F(AddonFixture, PickTimesOutWithTwoShapesSelected)
{
    const auto d = startDialog();
    const int a = rect(1, 1), b = rect(2, 2);
    // A name set beforehand shows that a time-out clears the old pick rather than keeping it.
    d->CentrTextName = QStringLiteral("Sheet.77"); // an earlier pick is lost on time-out
    // Two shapes are not exactly one, so the pick cannot succeed and runs to its deadline.
    QTimer::singleShot(100, [&] { doc.setSelection({a, b}); });
    QElapsedTimer clock;
    clock.start();
    d->SelectCentr_Click();
    // Between 5 and 6.5 s: the wait ended at its deadline, not early.
    EXPECT_GT(clock.elapsed(), 5000);
    EXPECT_LT(clock.elapsed(), 6500);
    EXPECT_TRUE(d->CentrTextName.isEmpty());
    EXPECT_EQ(ui(d->dialog()).Label_Blink->toolTip(), QStringLiteral("Не выбран"));
    EXPECT_EQ(ui(d->dialog()).Label_Blink->backColor(), d->dialog().palette().color(QPalette::Button));
    EXPECT_EQ(doc.selection(), (QList<int>{a, b}));
    EXPECT_TRUE(d->dialog().isVisible());
}

TEST_F(AddonFixture, HighlightSelectsBrieflyAndLeavesNothingSelected)
{
    const auto d = startDialog();
    const int shape = rect(1, 1);
    const int other = rect(2, 2);
    d->PerObjName = name(shape);
    // Another shape is selected beforehand; the highlight must not restore it and ends with
    // nothing selected.
    doc.select(other, false);
    QList<QList<int>> seen;
    // Records every selection the document goes through, because the highlight's own selection is
    // already gone when the call returns.
    QObject::connect(&doc, &model::Document::selectionChanged, [&] { seen << doc.selection(); });
    QElapsedTimer clock;
    clock.start();
    d->PerObjText_MouseMove(0, 0, 1, 1);
    EXPECT_GE(clock.elapsed(), 200);
    EXPECT_TRUE(seen.contains(QList<int>{shape}));
    EXPECT_TRUE(doc.selection().isEmpty());
    EXPECT_EQ(d->PerObjName, name(shape));
}

TEST_F(AddonFixture, HighlightWithNothingPickedDoesNotTouchTheHost)
{
    const auto d = startDialog();
    const int shape = rect(1, 1);
    doc.select(shape, false);
    // Zero selection changes shows the handler did not touch the host when its label holds no
    // name.
    QSignalSpy changes(&doc, &model::Document::selectionChanged);
    d->CentrArrText_MouseMove(0, 0, 1, 1);
    EXPECT_EQ(changes.count(), 0);
    EXPECT_EQ(doc.selection(), QList<int>{shape});
}

TEST_F(AddonFixture, HighlightOfAShapeThatIsGoneForgetsThePick)
{
    const auto d = startDialog();
    const int shape = rect(1, 1);
    d->RectObjName = name(shape);
    ui(d->dialog()).Label5->setBackColor(kWhite);
    // Deleting the shape leaves the stored name pointing at nothing, so the highlight must find it
    // gone.
    doc.deleteShape(page, shape);
    d->Label5_MouseMove(0, 0, 1, 1);
    EXPECT_TRUE(d->RectObjName.isEmpty());
    EXPECT_EQ(ui(d->dialog()).Label5->toolTip(), QStringLiteral("Не выбран"));
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(AddonFixture, ForgetNeedsNoHost)
{
    const auto d = startDialog();
    d->PerObjName = QStringLiteral("Sheet.1");
    ui(d->dialog()).PerObjText->setBackColor(kWhite);
    // Both the attached host and the fixture's running flag are removed, so forgetting must work
    // without attaching.
    d->AppHost.reset();
    hostRunning = false;
    d->PerObjText_Click();
    EXPECT_TRUE(d->PerObjName.isEmpty());
    EXPECT_EQ(ui(d->dialog()).PerObjText->backColor(), d->dialog().palette().color(QPalette::Button));
    EXPECT_EQ(ui(d->dialog()).PerObjText->toolTip(), QStringLiteral("Не выбран"));
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(AddonFixture, MouseMovesDuringAHighlightRestartItInsteadOfNesting)
{
    const auto d = startDialog();
    const int first = rect(1, 1), second = rect(2, 2);
    d->PerObjName = name(first);
    d->CentrName = name(second);
    qint64 nestedMs = -1;
    int moves = 0;
    QTimer mover;
    QElapsedTimer clock;
    // Each tick calls the other label's handler while the first highlight is still waiting; the
    // 21st tick stops the timer.
    QObject::connect(&mover, &QTimer::timeout, [&] {
        if (++moves > 20) {
            mover.stop();
            return;
        }
        QElapsedTimer t;
        t.start();
        d->CentrArrText_MouseMove(0, 0, 1, 1); // the other label, moved over during the wait
        nestedMs = std::max(nestedMs, t.elapsed());
        EXPECT_EQ(doc.selection(), QList<int>{second});
    });
    mover.setTimerType(Qt::PreciseTimer);
    mover.start(10);
    clock.start();
    d->PerObjText_MouseMove(0, 0, 1, 1);
    // More than 20 ticks means all 20 moves ran inside the first highlight's wait.
    EXPECT_GT(moves, 20);
    EXPECT_LT(nestedMs, 100);            // each move returned at once
    // Ends 0.2 s after the last of 20 moves 10 ms apart, not 0.2 s after the first.
    EXPECT_GE(clock.elapsed(), 350);
    EXPECT_TRUE(doc.selection().isEmpty());
}

// The dialog's signals reach the handler of that picker: pick, highlight, forget.
TEST_F(AddonFixture, EachPickerSignalRunsItsOwnHandler)
{
    using Picker = Tavrin::Picker;
    using C = modAddon::Controller;
    // Pairs each picker with the controller member that stores its name, so one loop can check all
    // four.
    const std::pair<Picker, QString C::*> pickers[] = {
        {Picker::PerObj, &C::PerObjName}, {Picker::Centr, &C::CentrName},
        {Picker::RectObj, &C::RectObjName}, {Picker::CentrText, &C::CentrTextName},
    };
    const auto d = startDialog();
    for (const auto& [picker, variable] : pickers) {
        SCOPED_TRACE(int(picker));
        const int shape = rect(1, 1);
        QTimer::singleShot(0, [&] { doc.select(shape, false); });
        emit d->dialog().pickPressed(picker);
        // Earlier iterations ended by forgetting their pick, so every picker other than the
        // pressed one must be empty.
        for (const auto& [other, otherVariable] : pickers)
            EXPECT_EQ((*d).*otherVariable, other == picker ? name(shape) : QString()) << int(other);

        QList<QList<int>> seen;
        const auto watch = QObject::connect(&doc, &model::Document::selectionChanged, [&] { seen << doc.selection(); });
        emit d->dialog().labelMouseMoved(picker, 0, 0, 1, 1);
        // Disconnecting is needed because the lambda refers to `seen`, which goes out of scope at
        // the end of this iteration.
        QObject::disconnect(watch);
        EXPECT_TRUE(seen.contains(QList<int>{shape}));

        emit d->dialog().labelClicked(picker);
        EXPECT_TRUE(((*d).*variable).isEmpty());
    }
}

// Where the person dragged the dialog is where it comes back after a pick (shown
// again, it is not placed over the middle of the screen anew).
TEST_F(AddonFixture, PickKeepsTheDialogWhereThePersonLeftIt)
{
    const auto d = startDialog();
    Tavrin& dialog = d->dialog();
    // Positions are only meaningful once the window system has exposed the window.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    // A drag moves the window through the window system, not through the program.
    const QPoint dragged = dialog.pos() + QPoint(-60, 45);
    // Moving the frame through the QWindow imitates a drag made by the window system instead of a
    // QWidget::move.
    dialog.windowHandle()->setFramePosition(dragged);
    QCoreApplication::processEvents();
    ASSERT_EQ(dialog.pos(), dragged);
    const int shape = rect(1, 1);
    // Two picks show that the position survives more than one hide and show.
    for (int pick = 0; pick < 2; ++pick) {
        SCOPED_TRACE(pick);
        QTimer::singleShot(100, [&] { doc.select(shape, false); });
        d->Selektor3_Click();
        EXPECT_EQ(d->RectObjName, name(shape));
        ASSERT_TRUE(dialog.isVisible());
        EXPECT_EQ(dialog.pos(), dragged);
    }
}

namespace {
// A host that records the pick hints it is given (seconds left, -1 for a clear) and
// when they came.
class HintRecordingLink : public host::LocalLink {
public:
    using host::LocalLink::LocalLink;
    struct Hint {
        int secondsLeft;
        double at; // s since the link was made
    };
    std::vector<Hint> hints;

    // The two hint operations are recorded and answered at once with a finished call state; every
    // other operation goes to the local link.
    host::CallHandle call(const QString& op, QVariantList args, host::OnError onError) override
    {
        const bool show = op == QLatin1String("ShowPickHint");
        if (!show && op != QLatin1String("ClearPickHint"))
            return host::LocalLink::call(op, std::move(args), onError);
        // The seconds come from the first argument; a clear is stored as -1.
        hints.push_back({show ? args.value(0).toInt() : -1, clock_.elapsed() / 1000.0});
        auto done = std::make_shared<host::CallState>();
        done->status = host::CallState::Done;
        return done;
    }

private:
    // The clock is started by an immediately called lambda, so times count from the link's
    // construction.
    QElapsedTimer clock_ = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
};
} // namespace

// The host is told the whole seconds left, counting down at most once a second, and
// that the pick is over, however it ends.
TEST_F(AddonFixture, PickTellsTheHostTheSecondsLeftAndWhenItEnds)
{
    const auto link = std::make_shared<HintRecordingLink>(doc);
    // Every later attach returns this recording link.
    modAddon::setAttacher([link] { return host::Application(link); });
    const auto d = startDialog();
    auto secondsOf = [&] {
        std::vector<int> seconds;
        for (const auto& h : link->hints)
            seconds.push_back(h.secondsLeft);
        return seconds;
    };

    const int a = rect(1, 1), b = rect(2, 2);
    QTimer::singleShot(100, [&] { doc.setSelection({a, b}); }); // two shapes: times out
    d->Selektor3_Click();
    EXPECT_TRUE(d->RectObjName.isEmpty());
    EXPECT_EQ(secondsOf(), (std::vector<int>{5, 4, 3, 2, 1, -1}));
    // Checks the gaps between consecutive countdown hints but not the last gap before the clear,
    // which may be shorter.
    for (size_t i = 1; i + 1 < link->hints.size(); ++i)
        EXPECT_GE(link->hints[i].at - link->hints[i - 1].at, 0.95) << "hint " << i;
    EXPECT_GT(link->hints.back().at - link->hints.front().at, 5.0);

    link->hints.clear();
    doc.deselectAll();
    // A selection at 1.5 s arrives after the hints for 5 and 4 seconds, so only those two come
    // before the clear.
    QTimer::singleShot(1500, [&] { doc.select(a, false); });
    d->Selektor1_Click();
    EXPECT_EQ(d->PerObjName, name(a));
    EXPECT_EQ(secondsOf(), (std::vector<int>{5, 4, -1}));
}
