// The add-on driving a real host process over the session bus.
#include "addon_fixture.h"
#include "builders/common.h"
#include "host/dbuslink.h"
#include "host/tests/dbus_hostprocess.h"
#include "host/tests/dbus_relayhost.h"

#include <QElapsedTimer>
#include <QProgressDialog>
#include <QVariantList>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>
#include <QTimer>

namespace {

class EndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString why;
        ASSERT_TRUE(hostProcess.waitUntilReady(&why)) << why.toStdString();
        const QString service = hostProcess.service();
        modAddon::setAttacher([service] {
            return host::Application(std::make_shared<host::DBusLink>(QDBusConnection::sessionBus(), service));
        });
        msg::setPresenter([this](QWidget*, const QString& text, const QString&) { messages << text; });
        probe.emplace(std::make_shared<host::DBusLink>(QDBusConnection::sessionBus(), service));
        dialog = modAddon::start();
        ASSERT_NE(dialog, nullptr);
    }
    void TearDown() override
    {
        dialog.reset();
        modAddon::setAttacher({});
        msg::setPresenter({});
    }

    QVariant call(const char* op, QVariantList args = {})
    {
        return probe->link().wait(probe->link().call(QLatin1String(op), std::move(args)));
    }
    QString draw(double x1, double y1, double x2, double y2)
    {
        return probe->ActivePage().DrawRectangle(x1, y1, x2, y2).Name();
    }
    int count() { return call("ShapeCount", {0}).toInt(); }
    QString formula(int id, const char* cell)
    {
        return call("Formula", {0, QStringLiteral("id:%1").arg(id), QLatin1String(cell)}).toString();
    }
    std::vector<int> journal() const { return builders::parseJournal(dialog->CreatedIds); }
    // (ID, PinX formula) of every shape on the active page.
    QStringList shapes()
    {
        QStringList out;
        for (const QVariant& id : call("ShapeIds", {0}).toList())
            out << QStringLiteral("%1 %2").arg(id.toInt()).arg(formula(id.toInt(), "PinX"));
        return out;
    }
    // How many of these IDs name shapes on the active page.
    int held(const std::vector<int>& ids)
    {
        const QVariantList onPage = call("ShapeIds", {0}).toList();
        return int(std::count_if(ids.begin(), ids.end(), [&](int id) { return onPage.contains(QVariant(id)); }));
    }

    chz::testing::HostProcess hostProcess{QStringLiteral(CHZ_HOST_BINARY)};
    std::optional<host::Application> probe;
    std::unique_ptr<modAddon::Controller> dialog;
    QStringList messages;
};

} // namespace

TEST_F(EndToEnd, GridIsBuiltAndUndoneInTheHost)
{
    dialog->RectObjName = draw(0.9, 0.9, 1.1, 1.1);
    ui(dialog->dialog()).NambeRey->setText(QStringLiteral("3"));
    ui(dialog->dialog()).NambeCol->setText(QStringLiteral("4"));
    dialog->Sozdat_Click();
    ASSERT_EQ(journal().size(), 11u);
    EXPECT_EQ(count(), 12);
    EXPECT_EQ(formula(journal()[0], "PinX"), builders::numberText(1 + 5 / 25.4, '.'));
    EXPECT_TRUE(ui(dialog->dialog()).Undo->isEnabled());

    dialog->Undo_Click();
    EXPECT_EQ(count(), 1);

    // The whole grid is also one step of the host's own undo.
    dialog->Sozdat_Click();
    EXPECT_EQ(count(), 12);
    call("Undo");
    EXPECT_EQ(count(), 1);
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
}

TEST_F(EndToEnd, CircleWritesExactFormulas)
{
    dialog->PerObjName = draw(4.9, 3.9, 5.1, 4.1);
    dialog->CentrName = draw(3.9, 3.9, 4.1, 4.1);
    ui(dialog->dialog()).Shtuk->setText(QStringLiteral("4"));
    dialog->StartPoKrugu_Click();
    const auto ids = journal();
    ASSERT_EQ(ids.size(), 3u);
    const QStringList expected[] = {{"4", "5", "1.5707963267949"},
                                    {"3", "4", "3.14159265358979"},
                                    {"4", "3", "4.71238898038469"}};
    for (size_t i = 0; i < ids.size(); ++i) {
        const QStringList got = {formula(ids[i], "PinX"), formula(ids[i], "PinY"), formula(ids[i], "Angle")};
        EXPECT_EQ(got, expected[i]);
    }
    dialog->UndoC_Click();
    EXPECT_EQ(count(), 2);
}

TEST_F(EndToEnd, TextIsLaidOutAndUndone)
{
    dialog->CentrTextName = draw(3.9, 3.9, 4.1, 4.1);
    ui(dialog->dialog()).TextBox->setText(QStringLiteral("Привет мир"));
    dialog->StartPoKruguT_Click();
    const auto ids = journal();
    ASSERT_EQ(ids.size(), 9u);
    QString text;
    for (int id : ids)
        text += call("Text", {0, QStringLiteral("id:%1").arg(id)}).toString();
    EXPECT_EQ(text, QStringLiteral("Приветмир"));
    dialog->UndoCT_Click();
    EXPECT_EQ(count(), 1);
}

TEST_F(EndToEnd, PickWaitsForOneShapeSelectedInTheHost)
{
    const QString before = draw(0, 0, 1, 1);
    const QString wanted = draw(2, 2, 3, 3);
    probe->ActiveWindow().Select(probe->ActivePage().Shapes().Item(before), host::selSelect);
    probe->flush();
    QTimer::singleShot(400, [&] {
        probe->ActiveWindow().Select(probe->ActivePage().Shapes().Item(wanted), host::selSelect);
        probe->flush();
    });
    dialog->Selektor1_Click();
    EXPECT_EQ(dialog->PerObjName, wanted);
    EXPECT_EQ(ui(dialog->dialog()).PerObjText->toolTip(), wanted);
    EXPECT_EQ(probe->ActiveWindow().Selection().Count(), 0);
}

TEST_F(EndToEnd, PickTimesOutWhileTwoShapesStaySelected)
{
    const QString a = draw(0, 0, 1, 1);
    const QString b = draw(2, 2, 3, 3);
    QTimer::singleShot(100, [&] {
        probe->ActiveWindow().Select(probe->ActivePage().Shapes().Item(a), host::selSelect);
        probe->ActiveWindow().Select(probe->ActivePage().Shapes().Item(b), host::selSelect);
        probe->flush();
    });
    QElapsedTimer clock;
    clock.start();
    dialog->Selektor2_Click();
    EXPECT_GT(clock.elapsed(), 5000);
    EXPECT_TRUE(dialog->CentrName.isEmpty());
    EXPECT_EQ(ui(dialog->dialog()).CentrArrText->toolTip(), QStringLiteral("Не выбран"));
    EXPECT_EQ(probe->ActiveWindow().Selection().Count(), 2);
}

TEST_F(EndToEnd, HighlightLeavesNothingSelected)
{
    dialog->RectObjName = draw(0, 0, 1, 1);
    dialog->Label5_MouseMove(0, 0, 1, 1);
    EXPECT_EQ(probe->ActiveWindow().Selection().Count(), 0);
    EXPECT_EQ(dialog->RectObjName.isEmpty(), false);
}

TEST_F(EndToEnd, UndoAfterOpeningAnotherDrawingDeletesNothingOfIt)
{
    dialog->RectObjName = draw(0.9, 0.9, 1.1, 1.1);
    dialog->Sozdat_Click();
    const std::vector<int> made = journal();
    ASSERT_EQ(made.size(), 3u);
    call("OpenDiscarding", {QStringLiteral(CHZ_SAMPLE_PATH)}); // the copies are not saved
    const QStringList opened = shapes();
    ASSERT_GE(held(made), 2) << "the sample must hold shapes with the copies' IDs";
    dialog->Undo_Click();
    EXPECT_EQ(shapes(), opened);
    EXPECT_FALSE(ui(dialog->dialog()).Undo->isEnabled());
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
}

TEST_F(EndToEnd, UndoAfterTheHostRestartedDeletesNothing)
{
    dialog->RectObjName = draw(0.9, 0.9, 1.1, 1.1);
    dialog->Sozdat_Click();
    const std::vector<int> made = journal();
    ASSERT_EQ(made.size(), 3u);

    hostProcess.process().kill();
    hostProcess.process().waitForFinished(5000);
    chz::testing::HostProcess restarted(QStringLiteral(CHZ_HOST_BINARY), hostProcess.service());
    QString why;
    ASSERT_TRUE(restarted.waitUntilReady(&why)) << why.toStdString();
    probe.emplace(std::make_shared<host::DBusLink>(QDBusConnection::sessionBus(), restarted.service()));
    for (int i = 0; i < 6; ++i)
        draw(i, 3, i + 0.5, 3.5);
    ASSERT_EQ(held(made), 3);
    const QStringList before = shapes();

    dialog->dialog().hide();
    dialog->dialog().show(); // attaches to the host that runs now
    dialog->Undo_Click();
    EXPECT_EQ(shapes(), before);
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
    probe.reset();
}

TEST_F(EndToEnd, StoppedHostNeverFreezesTheDialogForLong)
{
    dialog->RectObjName = draw(0.9, 0.9, 1.1, 1.1);
    dialog->Sozdat_Click();
    ASSERT_EQ(count(), 4);
    const qint64 pid = hostProcess.process().processId();
    ASSERT_GT(pid, 0);
    ::kill(static_cast<pid_t>(pid), SIGSTOP);
    const struct Resume {
        qint64 pid;
        ~Resume() { ::kill(static_cast<pid_t>(pid), SIGCONT); }
    } resume{pid};

    // A hover over the picked label, another one, an undo and a build: each answers
    // within a few seconds, with one message where the host was asked.
    const std::function<void()> actions[] = {
        [&] { dialog->Label5_MouseMove(0, 0, 1, 1); },
        [&] { dialog->Label5_MouseMove(0, 0, 2, 2); }, // the host is not asked again
        [&] { dialog->Undo_Click(); },
        [&] { dialog->Sozdat_Click(); },
    };
    QElapsedTimer clock;
    for (const auto& act : actions) {
        clock.restart();
        act();
        EXPECT_LT(clock.elapsed(), 5000);
    }
    ASSERT_EQ(messages.size(), 3) << messages.join('\n').toStdString();
    for (const QString& m : messages)
        EXPECT_TRUE(m.contains(QStringLiteral("«Чертёж» не отвечает"))) << m.toStdString();
    EXPECT_TRUE(messages[1].contains(QStringLiteral("Массив будет удалён"))) << messages[1].toStdString();
    EXPECT_TRUE(dialog->dialog().isVisible());

    // Running again, the host carries out the undo it was sent and is reached again
    // at the next press.
    ::kill(static_cast<pid_t>(pid), SIGCONT);
    messages.clear();
    EXPECT_EQ(count(), 1);
    dialog->Sozdat_Click();
    EXPECT_EQ(journal().size(), 3u);
    EXPECT_EQ(count(), 4);
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
}

// A pasted text of the longest length shows its progress and stops at "Прервать",
// keeping the letters made so far, listed in the journal and one step of the host's undo.
TEST_F(EndToEnd, LongTextBuildCancelledFromItsProgressKeepsWhatWasMade)
{
    dialog->CentrTextName = draw(3.9, 3.9, 4.1, 4.1);
    ui(dialog->dialog()).TextBox->setText(QString(32767, QLatin1Char('x')));
    dialog->progressDelayMs = 0; // the host may lay the text out within the usual second
    QString shownLabel;
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        for (QProgressDialog* p : dialog->dialog().findChildren<QProgressDialog*>()) {
            if (p->isVisible() && shownLabel.isEmpty()) {
                shownLabel = p->labelText();
                p->cancel(); // the "Прервать" button
            }
        }
    });
    watcher.start(20);
    dialog->StartPoKruguT_Click();
    EXPECT_TRUE(shownLabel.startsWith(QStringLiteral("Создано букв: "))) << shownLabel.toStdString();
    const std::vector<int> made = journal();
    EXPECT_GT(made.size(), 0u);
    EXPECT_LT(made.size(), 32767u);
    EXPECT_EQ(count(), int(made.size()) + 1);
    EXPECT_TRUE(ui(dialog->dialog()).UndoCT->isEnabled());
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
    call("Undo"); // refused if the build had left its undo step open
    EXPECT_EQ(count(), 1);
}

// A batch of the build refused on the bus, the host still there: the copies made
// stay, the message says what failed, and «Отмена» deletes them.
TEST_F(EndToEnd, ABuildStoppedByARefusalOnTheBusLeavesItsCopiesToUndo)
{
    chz::testing::RelayHost relay(hostProcess.service());
    dialog->AppHost = host::Application(std::make_shared<host::DBusLink>(QDBusConnection::sessionBus(), relay.service()));
    dialog->RectObjName = draw(0.9, 0.9, 1.1, 1.1);
    ui(dialog->dialog()).NambeRey->setText(QStringLiteral("20"));
    ui(dialog->dialog()).NambeCol->setText(QStringLiteral("20"));
    int copyBatches = 0; // the relay's thread counts, under its lock
    relay.setRule([&copyBatches](const QDBusMessage& call) {
        const bool copies = call.member() == QLatin1String("Run") && call.arguments().value(1).toByteArray().size() > 100;
        if (copies && ++copyBatches == 2)
            return QStringLiteral("org.freedesktop.DBus.Error.LimitsExceeded");
        return QString();
    });
    dialog->Sozdat_Click();
    relay.setRule({});
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].contains(QStringLiteral("превышен её предел"))) << messages[0].toStdString();
    EXPECT_TRUE(messages[0].endsWith(builders::keptCopiesNote())) << messages[0].toStdString();
    const std::vector<int> made = journal();
    ASSERT_FALSE(made.empty());
    EXPECT_EQ(held(made), int(made.size()));
    EXPECT_EQ(count(), 1 + int(made.size()));
    EXPECT_LT(made.size(), 399u);
    EXPECT_TRUE(ui(dialog->dialog()).Undo->isEnabled());

    dialog->Undo_Click();
    EXPECT_EQ(count(), 1);
    EXPECT_EQ(messages.size(), 1);
    dialog->AppHost.reset(); // before the relay goes
}

// «Отмена» pressed during an animated build deletes what is made so far; the build
// goes on, and «Отмена» after it deletes the rest.
TEST_F(EndToEnd, UndoDuringAnAnimatedBuildAndAfterItRemovesEveryCopy)
{
    dialog->RectObjName = draw(0.9, 0.9, 1.1, 1.1);
    dialog->Sozdat_Click(); // an earlier grid leaves «Отмена» enabled
    const int before = count();
    ui(dialog->dialog()).NambeRey->setText(QStringLiteral("10"));
    ui(dialog->dialog()).NambeCol->setText(QStringLiteral("10"));
    ui(dialog->dialog()).AnimeR->setChecked(true);
    size_t pressedAt = 0;
    int lastBeforePress = 0; // every copy up to this ID was made before the press
    QTimer presser;
    presser.setInterval(1);
    QObject::connect(&presser, &QTimer::timeout, [&] {
        if (pressedAt != 0 || journal().size() < 15)
            return;
        pressedAt = journal().size();
        lastBeforePress = journal().back();
        EXPECT_TRUE(ui(dialog->dialog()).Undo->isEnabled());
        ui(dialog->dialog()).Undo->click();
    });
    presser.start();
    dialog->Sozdat_Click();
    presser.stop();
    // The press waits for the build's next pause at most: the copies made by then
    // are gone, the later ones are in the journal and on the page.
    ASSERT_GE(pressedAt, 15u);
    const std::vector<int> later = journal();
    ASSERT_FALSE(later.empty());
    EXPECT_LE(later.size(), 99 - pressedAt);
    EXPECT_GT(later.front(), lastBeforePress);
    EXPECT_EQ(count(), before + int(later.size()));
    EXPECT_TRUE(ui(dialog->dialog()).Undo->isEnabled());

    ui(dialog->dialog()).Undo->click();
    EXPECT_EQ(count(), before);
    EXPECT_FALSE(ui(dialog->dialog()).Undo->isEnabled());
}

namespace {
// Slows a host process down: stopped most of the time, let run in short slices.
class Throttle {
public:
    Throttle(qint64 pid, int stoppedMs, int runningMs)
        : thread_([=, this] {
              while (!done_) {
                  ::kill(static_cast<pid_t>(pid), SIGSTOP);
                  std::this_thread::sleep_for(std::chrono::milliseconds(stoppedMs));
                  ::kill(static_cast<pid_t>(pid), SIGCONT);
                  std::this_thread::sleep_for(std::chrono::milliseconds(runningMs));
              }
          })
    {
    }
    ~Throttle()
    {
        done_ = true;
        thread_.join();
    }

private:
    std::atomic<bool> done_{false};
    std::thread thread_;
};
} // namespace

// Against a host slowed down to a tenth of its pace the dialog keeps answering all
// through a long build: from its first call on, while batches wait for the host's
// answer, and before its progress shows. «Прервать» stops it mid-way.
TEST_F(EndToEnd, LongBuildAgainstASlowHostKeepsTheDialogAnswering)
{
    dialog->CentrTextName = draw(3.9, 3.9, 4.1, 4.1);
    ui(dialog->dialog()).TextBox->setText(QString(32767, QLatin1Char('x')));
    const qint64 pid = hostProcess.process().processId();
    ASSERT_GT(pid, 0);

    QElapsedTimer clock, sinceTick;
    qint64 worstGapMs = 0, cancelledAtMs = -1;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        worstGapMs = std::max(worstGapMs, sinceTick.restart());
        for (QProgressDialog* p : dialog->dialog().findChildren<QProgressDialog*>()) {
            if (p->isVisible() && cancelledAtMs < 0 && clock.elapsed() > 2500) {
                cancelledAtMs = clock.elapsed();
                p->cancel(); // the "Прервать" button
            }
        }
    });
    std::optional<Throttle> slow;
    slow.emplace(pid, 90, 10);
    ticker.start(10);
    clock.start();
    sinceTick.start();
    dialog->StartPoKruguT_Click();
    const qint64 builtMs = clock.elapsed();
    worstGapMs = std::max(worstGapMs, sinceTick.elapsed());
    ticker.stop();
    slow.reset();
    ::kill(static_cast<pid_t>(pid), SIGCONT);

    std::printf("[ measure  ] worst gap between event-loop turns %lld ms over a %lld ms build\n",
                static_cast<long long>(worstGapMs), static_cast<long long>(builtMs));
    EXPECT_LT(worstGapMs, 250);
    ASSERT_GT(cancelledAtMs, 0) << "the build ended before its progress showed";
    EXPECT_LT(builtMs - cancelledAtMs, 3000) << "«Прервать» took long to stop the build";
    const std::vector<int> made = journal();
    EXPECT_GT(made.size(), 0u);
    EXPECT_LT(made.size(), 32767u);
    EXPECT_EQ(count(), int(made.size()) + 1);
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
}
