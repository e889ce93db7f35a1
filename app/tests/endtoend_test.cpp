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

namespace {

// A group of a rectangle, a line and a text arrayed by each construction: every member of
// every copy sits where the copy's placement puts the original's member (a turn and a
// shift of the whole group), «Отмена» takes the copies with their members, and the host
// undoes the construction in one step.
class GroupArrays : public EndToEnd {
protected:
    struct Place {
        std::vector<double> xy; // a 2-D shape's pin, a line's ends
        double angle = 0;
    };
    double onPage(int id, const char* cell)
    {
        return call("PageResultIU", {0, QStringLiteral("id:%1").arg(id), QLatin1String(cell)}).toDouble();
    }
    Place placeOf(int id)
    {
        if (call("OneD", {0, QStringLiteral("id:%1").arg(id)}).toInt() == -1)
            return {{onPage(id, "BeginX"), onPage(id, "BeginY"), onPage(id, "EndX"), onPage(id, "EndY")}, 0};
        return {{onPage(id, "PinX"), onPage(id, "PinY")}, onPage(id, "Angle")};
    }
    QList<int> members(int id)
    {
        QList<int> out;
        for (const QVariant& m : call("Members", {0, id}).toList())
            out << m.toInt();
        return out;
    }
    // The group, turned a little so that a wrong frame shows.
    int makeGroup()
    {
        const int box = call("DrawRectangle", {0, 0.5, 0.5, 1.3, 0.9}).toInt();
        call("SetFormula", {0, QStringLiteral("id:%1").arg(box), QStringLiteral("Angle"), QStringLiteral("20 deg")});
        const int line = call("DrawLine", {0, 0.4, 1.2, 1.6, 1.5}).toInt();
        const int text = call("DrawRectangle", {0, 1.0, 0.2, 1.8, 0.6}).toInt();
        call("SetText", {0, QStringLiteral("id:%1").arg(text), QStringLiteral("Ж")});
        const int g = call("Group", {0, QVariant::fromValue(QList<int>{box, line, text})}).toInt();
        call("SetFormula", {0, QStringLiteral("id:%1").arg(g), QStringLiteral("Angle"), QStringLiteral("10 deg")});
        return g;
    }
    QString nameOf(int id) { return call("Name", {0, QStringLiteral("id:%1").arg(id)}).toString(); }

    // Every copy's members are the original's, moved as the copy's pin and angle say; the
    // copies' pins and angles are those `expected` lists, in any order.
    void expectCopies(int g, const std::vector<std::array<double, 3>>& expected)
    {
        const std::vector<int> copies = journal();
        ASSERT_EQ(copies.size(), expected.size());
        const double x0 = onPage(g, "PinX"), y0 = onPage(g, "PinY"), a0 = onPage(g, "Angle");
        const QList<int> original = members(g);
        ASSERT_EQ(original.size(), 3);
        std::vector<Place> before;
        for (int m : original)
            before.push_back(placeOf(m));
        std::vector<std::array<double, 3>> got;
        for (int copy : copies) {
            const double x = onPage(copy, "PinX"), y = onPage(copy, "PinY"), a = onPage(copy, "Angle");
            got.push_back({x, y, a});
            const double c = std::cos(a - a0), s = std::sin(a - a0);
            const QList<int> held = members(copy);
            ASSERT_EQ(held.size(), 3) << copy;
            for (qsizetype i = 0; i < held.size(); ++i) {
                const Place now = placeOf(held[i]);
                const Place& was = before[size_t(i)];
                for (size_t k = 0; k < was.xy.size(); k += 2) {
                    const double dx = was.xy[k] - x0, dy = was.xy[k + 1] - y0;
                    EXPECT_NEAR(now.xy[k], x + c * dx - s * dy, 1e-9) << copy << " member " << i;
                    EXPECT_NEAR(now.xy[k + 1], y + s * dx + c * dy, 1e-9) << copy << " member " << i;
                }
                if (was.xy.size() == 2) { // a line's turn shows in its ends
                    EXPECT_NEAR(std::remainder(now.angle - was.angle - (a - a0), 2 * M_PI), 0, 1e-9) << copy;
                }
            }
        }
        const auto less = [](const std::array<double, 3>& p, const std::array<double, 3>& q) {
            return std::tie(p[0], p[1]) < std::tie(q[0], q[1]);
        };
        std::vector<std::array<double, 3>> want = expected;
        std::sort(want.begin(), want.end(), less);
        std::sort(got.begin(), got.end(), less);
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_NEAR(got[i][0], want[i][0], 1e-9) << i;
            EXPECT_NEAR(got[i][1], want[i][1], 1e-9) << i;
            EXPECT_NEAR(std::remainder(got[i][2] - want[i][2], 2 * M_PI), 0, 1e-9) << i;
        }
    }
    // One undo step in the host, then «Отмена» after building again: both leave the page
    // as it was, the original group whole.
    void expectUndone(int g, int before, const std::function<void()>& build, const std::function<void()>& cancel)
    {
        call("Undo");
        EXPECT_EQ(count(), before);
        build();
        EXPECT_GT(count(), before);
        cancel();
        EXPECT_EQ(count(), before);
        EXPECT_EQ(members(g).size(), 3);
        EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
    }
};

} // namespace

TEST_F(GroupArrays, RectangularArrayOfAGroup)
{
    const int g = makeGroup();
    const int before = count();
    dialog->RectObjName = nameOf(g);
    const auto form = ui(dialog->dialog());
    form.NambeRey->setText(QStringLiteral("2"));
    form.NambeCol->setText(QStringLiteral("3"));
    form.MegduCol->setText(QStringLiteral("40"));
    form.MegduStrok->setText(QStringLiteral("30"));
    form.SdvigStrok->setText(QStringLiteral("5"));
    form.SdvigCol->setText(QStringLiteral("0"));
    dialog->Sozdat_Click();
    EXPECT_EQ(count(), before + 5 * 4);
    const double x0 = onPage(g, "PinX"), y0 = onPage(g, "PinY"), a0 = onPage(g, "Angle");
    std::vector<std::array<double, 3>> expected;
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 3; ++c)
            if (r || c)
                expected.push_back({x0 + (c * 40 + r * 5) / 25.4, y0 + r * 30 / 25.4, a0});
    expectCopies(g, expected);
    expectUndone(g, before, [&] { dialog->Sozdat_Click(); }, [&] { dialog->Undo_Click(); });
}

TEST_F(GroupArrays, CircularArraysOfAGroup)
{
    const struct {
        const char* mode;
        bool turn;
        int count;
        double angle;      // the field's degrees
        double offset;     // degrees between copies
    } cases[] = {
        {"circle", false, 4, 360, 90},
        {"circle", true, 4, 360, 90},
        {"arc", true, 3, 90, 30},
        {"step", true, 3, 25, 25},
    };
    const int g = makeGroup();
    const int centre = call("DrawOval", {0, 3.9, 2.9, 4.1, 3.1}).toInt();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + (c.turn ? " turned" : ""));
        const int before = count();
        dialog->PerObjName = nameOf(g);
        dialog->CentrName = nameOf(centre);
        const auto form = ui(dialog->dialog());
        const std::string mode = c.mode;
        (mode == "circle" ? form.PoKrugu : mode == "arc" ? form.PoDuge : form.Shag)->setChecked(true);
        form.Povorot->setChecked(c.turn);
        form.Shtuk->setText(QString::number(c.count));
        form.UgolDugi->setText(QString::number(c.angle));
        dialog->StartPoKrugu_Click();
        EXPECT_EQ(count(), before + 4 * (c.count - 1));
        const double x0 = onPage(g, "PinX"), y0 = onPage(g, "PinY"), a0 = onPage(g, "Angle");
        std::vector<std::array<double, 3>> expected;
        for (int k = 1; k < c.count; ++k) {
            const double t = k * c.offset * M_PI / 180;
            const double dx = x0 - 4, dy = y0 - 3;
            expected.push_back({4 + std::cos(t) * dx - std::sin(t) * dy, 3 + std::sin(t) * dx + std::cos(t) * dy,
                                c.turn ? a0 + t : a0});
        }
        expectCopies(g, expected);
        expectUndone(g, before, [&] { dialog->StartPoKrugu_Click(); }, [&] { dialog->UndoC_Click(); });
    }
}
