// The D-Bus link against a real host process. Run under dbus-run-session.
#include "dbus_hostprocess.h"
#include "dbus_relayhost.h"

#include "automation/wire.h"
#include "host/dbuslink.h"
#include "testsupport/locallink.h"
#include "host/objectmodel.h"
#include "host1_proxy.h"
#include "model/document.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <signal.h>
#include <cmath>
#include <limits>
#include <thread>

using namespace host;
using chz::testing::HostProcess;

namespace {

QDBusConnection bus() { return QDBusConnection::sessionBus(); }

std::string str(const QString& s) { return s.toStdString(); }

template <class Pred>
bool waitFor(Pred pred, int timeoutMs = 5000)
{
    QElapsedTimer timer;
    timer.start();
    while (!pred()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

QString idRef(int id) { return QStringLiteral("id:%1").arg(id); }

QVariant now(Link& link, const QString& op, const QVariantList& args = {})
{
    return link.wait(link.call(op, args));
}

QList<int> intList(const QVariant& v)
{
    QList<int> out;
    for (const QVariant& item : v.toList())
        out.append(item.toInt());
    return out;
}

// The document as seen through a link's automation calls, one line per fact.
QString dump(Link& link)
{
    QStringList out;
    for (const QVariant& page : now(link, QStringLiteral("Pages")).toList())
        out << QStringLiteral("page %1 %2").arg(page.toList().value(0).toInt()).arg(page.toList().value(1).toString());
    out << QStringLiteral("active %1").arg(now(link, QStringLiteral("ActivePage")).toInt());
    // Page 0 selects the active page, so the dump covers only the shapes there.
    for (int id : intList(now(link, QStringLiteral("ShapeIds"), {0}))) {
        const QVariantList s{0, idRef(id)};
        out << QStringLiteral("shape %1 name=%2 text=%3 fill=%4 line=%5 oneD=%6")
                   .arg(id)
                   .arg(now(link, QStringLiteral("Name"), s).toString(), now(link, QStringLiteral("Text"), s).toString(),
                        now(link, QStringLiteral("FillStyle"), s).toString(), now(link, QStringLiteral("LineStyle"), s).toString())
                   .arg(now(link, QStringLiteral("OneD"), s).toInt());
        for (const char* cell : {"PinX", "PinY", "Width", "Height", "Angle"}) {
            const QVariantList c{0, idRef(id), QLatin1String(cell)};
            // Both the formula and its value, printed to 15 significant digits so that two
            // documents compare equal only when their results do.
            out << QStringLiteral("  %1 = %2 -> %3")
                       .arg(QLatin1String(cell), now(link, QStringLiteral("Formula"), c).toString())
                       .arg(now(link, QStringLiteral("ResultIU"), c).toDouble(), 0, 'g', 15);
        }
    }
    QStringList sel;
    for (int id : intList(now(link, QStringLiteral("SelectionIds"))))
        sel << QString::number(id);
    // Selection order is kept, so the same shapes selected in a different order dump differently.
    out << QStringLiteral("selection ") + sel.join(QLatin1Char(' '));
    return out.join(QLatin1Char('\n'));
}

class DBusLinkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fresh host per test, so every test starts from an empty drawing and IDs from the
        // beginning; the typed-batch test relies on its first rectangle being ID 1.
        host_ = std::make_unique<HostProcess>(QStringLiteral(CHZ_HOST_BINARY));
        QString why;
        ASSERT_TRUE(host_->waitUntilReady(&why)) << str(why);
        link_ = std::make_shared<DBusLink>(bus(), host_->service());
    }

    Application app() const { return Application(link_); }

    // A method called on the bus directly, as gdbus does.
    QDBusMessage raw(const QString& method, const QVariantList& args = {}) const
    {
        QDBusMessage msg = QDBusMessage::createMethodCall(host_->service(), QLatin1String(chz::kObjectPath),
                                                          QLatin1String(chz::kInterface), method);
        msg.setArguments(args);
        // Blocks for up to 60 s, long enough that a slow host still gives its own reply or error.
        return bus().call(msg, QDBus::Block, 60000);
    }

    struct BatchReply {
        QDBusMessage message;
        QVariantList results;
        // -2 marks a reply that was not the four-argument answer, such as a D-Bus error.
        int failedIndex = -2;
        QString errorName, errorMessage;
    };
    BatchReply rawBatch(const chz::BatchCallList& calls) const
    {
        BatchReply r;
        r.message = raw(QStringLiteral("Batch"), {QVariant::fromValue(calls)});
        // Only a well-formed answer fills the fields; anything else leaves the defaults for the
        // test to see.
        if (r.message.type() == QDBusMessage::ReplyMessage && r.message.arguments().size() == 4) {
            r.results = qdbus_cast<QVariantList>(r.message.arguments().at(0));
            r.failedIndex = r.message.arguments().at(1).toInt();
            r.errorName = r.message.arguments().at(2).toString();
            r.errorMessage = r.message.arguments().at(3).toString();
        }
        return r;
    }

    QVariant now(const QString& op, const QVariantList& args = {}) { return ::now(*link_, op, args); }

    std::unique_ptr<HostProcess> host_;
    std::shared_ptr<DBusLink> link_;
};

// --- the object model through the wrappers -------------------------------------

TEST_F(DBusLinkTest, PagesAndShapesThroughWrappers)
{
    const Application a = app();
    const Page page = a.ActivePage();
    const int pageId = page.ID();
    EXPECT_EQ(pageId, now(QStringLiteral("ActivePage")).toInt());
    EXPECT_EQ(str(page.Name()), str(now(QStringLiteral("ActivePageName")).toString()));

    const Shape rect = page.DrawRectangle(1, 1, 3, 2);
    const int rectId = rect.ID();
    const QString rectName = rect.Name();
    // A rectangle is 2-D, so the host reports 0.
    EXPECT_EQ(rect.OneD(), 0);
    EXPECT_EQ(page.Shapes().Item(rectName).ID(), rectId);
    EXPECT_EQ(str(page.Shapes().ItemFromID(rectId).Name()), str(rectName));
    // DrawLine has no wrapper; a line is the 1-D shape the host reports as -1.
    const int lineId = now(QStringLiteral("DrawLine"), {0, 0.0, 0.0, 2.0, 2.0}).toInt();
    EXPECT_EQ(page.Shapes().ItemFromID(lineId).OneD(), -1);
    const int ovalId = now(QStringLiteral("DrawOval"), {0, 4.0, 4.0, 5.0, 6.0}).toInt();
    EXPECT_EQ(page.Shapes().Count(), 3);

    // The copy is a new shape and the only selected one.
    const Pending<int> copy = page.Shapes().Item(rectName).Duplicate();
    // get() blocks until the duplicate has been made, so the selection reads below see the copy.
    EXPECT_NE(copy.get(), rectId);
    EXPECT_EQ(a.ActiveWindow().Selection().Count(), 1);
    EXPECT_EQ(a.ActiveWindow().Selection().PrimaryItem().ID(), copy.get());
    page.Shapes().ItemFromID(ovalId).Delete();
    // The queued Delete runs before this read, which follows it in the same order; the oval is
    // gone and the copy is last.
    EXPECT_EQ(intList(now(QStringLiteral("ShapeIds"), {0})), (QList<int>{rectId, lineId, copy.get()}));

    // A second page: drawing there leaves the active page alone.
    const int second = now(QStringLiteral("AddPage"), {QStringLiteral("Second")}).toInt();
    EXPECT_EQ(str(a.PageByID(second).Name()), "Second");
    // A bound page: the rectangle lands on the second page while the first stays active, as the
    // counts that follow check.
    const Shape there = a.PageByID(second).DrawRectangle(0, 0, 1, 1);
    EXPECT_EQ(a.PageByID(second).Shapes().Count(), 1);
    EXPECT_EQ(page.Shapes().Count(), 3);
    now(QStringLiteral("SetActivePage"), {second});
    EXPECT_EQ(a.ActivePage().ID(), second);
    EXPECT_EQ(a.ActivePage().Shapes().ItemFromID(there.ID()).ID(), there.ID());
}

TEST_F(DBusLinkTest, CellsTextAndStylesThroughWrappers)
{
    const Application a = app();
    const Shape s = a.ActivePage().DrawRectangle(0, 0, 2, 1);
    const Cell width = s.Cells(QStringLiteral("Width"));
    EXPECT_DOUBLE_EQ(width.ResultIU(), 2.0);
    width.setFormula(QStringLiteral("Height*4"));
    EXPECT_EQ(str(width.Formula()), "Height*4");
    EXPECT_DOUBLE_EQ(width.ResultIU(), 4.0);
    // Setting the result replaces the formula, so the value no longer follows Height.
    width.setResultIU(2.5);
    EXPECT_DOUBLE_EQ(width.ResultIU(), 2.5);

    const Cell pinX = s.Cells(QStringLiteral("PinX"));
    pinX.setFormula(QStringLiteral("GUARD(5)"));
    // GUARD blocks a plain SetFormula on this cell, but the forced form overwrites it.
    pinX.setFormulaForce(QStringLiteral("7"));
    EXPECT_DOUBLE_EQ(pinX.ResultIU(), 7.0);

    // Non-Latin text survives the trip both ways.
    const QString text = QStringLiteral("Привет, мир: ∅ 𝄞");
    s.setText(text);
    EXPECT_EQ(str(s.Text()), str(text));
    s.setFillStyle(QStringLiteral("None"));
    s.setLineStyle(QStringLiteral("Text Only"));
    EXPECT_EQ(str(now(QStringLiteral("FillStyle"), {0, idRef(s.ID())}).toString()), "None");
    EXPECT_EQ(str(now(QStringLiteral("LineStyle"), {0, idRef(s.ID())}).toString()), "Text Only");
}

TEST_F(DBusLinkTest, SelectionAndUndoThroughWrappers)
{
    const Application a = app();
    const Page page = a.ActivePage();
    const Shape r1 = page.DrawRectangle(0, 0, 1, 1);
    const Shape r2 = page.DrawRectangle(2, 0, 3, 1);
    const Window w = a.ActiveWindow();
    w.DeselectAll();
    EXPECT_EQ(w.Selection().Count(), 0);
    w.Select(r1, selSelect);
    w.Select(r2, selSelect);
    EXPECT_EQ(intList(now(QStringLiteral("SelectionIds"))), (QList<int>{r1.ID(), r2.ID()}));
    EXPECT_EQ(w.Selection().PrimaryItem().ID(), r1.ID());
    // Flag 1 rather than selSelect takes r1 out of the selection, so the primary item becomes r2.
    w.Select(r1, 1); // removes it
    EXPECT_EQ(w.Selection().PrimaryItem().ID(), r2.ID());

    // Everything in one scope is one undo step.
    a.BeginUndoScope(QStringLiteral("two changes"));
    r1.setText(QStringLiteral("changed"));
    const Shape r3 = page.DrawRectangle(4, 0, 5, 1);
    const int r3Id = r3.ID();
    a.EndUndoScope();
    // One Undo takes back both the text and the third rectangle.
    now(QStringLiteral("Undo"));
    EXPECT_EQ(str(r1.Text()), "");
    // Back to the two rectangles drawn before the scope.
    EXPECT_EQ(page.Shapes().Count(), 2);
    now(QStringLiteral("Redo"));
    EXPECT_EQ(str(r1.Text()), "changed");
    EXPECT_EQ(page.Shapes().ItemFromID(r3Id).ID(), r3Id);
}

// --- refused operations ----------------------------------------------------------

TEST_F(DBusLinkTest, RefusedOperationsGiveNamedErrorsAndChangeNothing)
{
    const int id = now(QStringLiteral("DrawRectangle"), {0, 0.0, 0.0, 2.0, 1.0}).toInt();
    const int pageId = now(QStringLiteral("ActivePage")).toInt();
    const QString ref = idRef(id);
    // PinX becomes guarded, so the later SetFormula on it is refused as CellGuarded.
    now(QStringLiteral("SetFormula"), {0, ref, QStringLiteral("PinX"), QStringLiteral("GUARD(1)")});
    now(QStringLiteral("DeselectAll"));
    // The document before any refusal; every case must leave it unchanged.
    const QString before = dump(*link_);

    struct Case {
        const char* op;
        QVariantList args;
        const char* error;
        QString inMessage; // a part the message must name
        bool typed = true; // a typed method of that name exists
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Each case names the host's error and a part its message must contain. The 70000-character
    // text is over the 64 KiB limit in characters. The 40000 Cyrillic letters are under it in
    // characters but over it in UTF-8 bytes, so the limit is counted in bytes.
    const Case cases[] = {
        {"Formula", {0, QStringLiteral("id:999"), QStringLiteral("Width")}, "NoSuchShape", QStringLiteral("999")},
        {"Item", {0, QStringLiteral("nobody")}, "NoSuchShape", QStringLiteral("nobody")},
        {"ShapeIds", {77}, "NoSuchPage", QStringLiteral("77")},
        {"Formula", {0, ref, QStringLiteral("Nope")}, "NoSuchCell", QStringLiteral("Nope")},
        {"SetFillStyle", {0, ref, QStringLiteral("Plaid")}, "NoSuchStyle", QStringLiteral("Plaid")},
        {"SetFormula", {0, ref, QStringLiteral("PinX"), QStringLiteral("3")}, "CellGuarded", QStringLiteral("PinX")},
        {"SetFormula", {0, ref, QStringLiteral("Width"), QStringLiteral("2 +* 3")}, "BadFormula", {}},
        {"SetFormula", {0, ref, QStringLiteral("Width"), QStringLiteral("Width*2")}, "CircularReference", {}},
        {"SetResultIU", {0, ref, QStringLiteral("Width"), nan}, "BadValue", {}},
        {"DrawRectangle", {0, 0.0, 0.0, inf, 1.0}, "BadValue", {}},
        {"Duplicate", {0, QStringLiteral("primary")}, "EmptySelection", {}},
        {"SetText", {0, ref, QString(70000, QLatin1Char('x'))}, "BadArgument", QStringLiteral("64 KiB")},
        {"SetText", {0, ref, QString(40000, QChar(0x0416))}, "BadArgument", QStringLiteral("64 KiB")}, // 80000 bytes in UTF-8
        {"RemovePage", {pageId}, "BadArgument", QStringLiteral("last page")},
        {"EndUndoScope", {}, "UndoScope", {}},
        {"Open", {QStringLiteral("/nonexistent/drawing.chz")}, "Unsaved", QStringLiteral("OpenDiscarding")},
        {"OpenDiscarding", {QStringLiteral("/nonexistent/drawing.chz")}, "File", QStringLiteral("drawing.chz")},
        {"Frobnicate", {}, "UnknownOperation", QStringLiteral("Frobnicate"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.op) + " -> " + c.error);
        const QString op = QLatin1String(c.op);
        // The typed D-Bus method is checked directly; Frobnicate has no typed method, so only the
        // link's batch path is tried for it.
        if (c.typed) {
            const QDBusMessage reply = raw(op, c.args);
            ASSERT_EQ(reply.type(), QDBusMessage::ErrorMessage);
            EXPECT_EQ(str(reply.errorName()), std::string("org.chertezh.Host1.Error.") + c.error);
            EXPECT_FALSE(reply.errorMessage().isEmpty());
            EXPECT_TRUE(reply.errorMessage().contains(c.inMessage)) << str(reply.errorMessage());
        }
        // The same operation through the link, which sends it in a batch and throws at flush.
        const CallHandle h = link_->call(op, c.args);
        try {
            link_->flush();
            ADD_FAILURE() << "flush did not throw";
        } catch (const HostError& e) {
            EXPECT_EQ(str(e.name()), c.error);
            EXPECT_EQ(str(e.operation()), c.op);
            EXPECT_TRUE(e.message().contains(c.inMessage)) << str(e.message());
        }
        EXPECT_EQ(h->status, CallState::Failed);
    }
    // None of the refusals changed the document.
    EXPECT_EQ(str(dump(*link_)), str(before));
}

TEST_F(DBusLinkTest, HostRefusesMalformedBatchesAndKeepsRunning)
{
    const int id = now(QStringLiteral("DrawRectangle"), {0, 0.0, 0.0, 2.0, 1.0}).toInt();
    const QString before = dump(*link_);
    const QVariantList draw{0, 0.0, 0.0, 1.0, 1.0};

    struct Case {
        const char* what;
        chz::BatchCallList calls;
        const char* error;
        // Otherwise the index of the failing call, which is also the number of results that must
        // come back.
        int failedIndex; // -2: the whole batch is refused with a D-Bus error
    };
    // Over the call limit, the whole batch is refused before any call runs. In "unknown op after a
    // change", SetText at index 0 runs first, so the reply holds one result and the text is reset
    // afterwards.
    const Case cases[] = {
        {"over the call limit", chz::BatchCallList(chz::kMaxBatchCalls + 1, chz::BatchCall{QStringLiteral("DrawRectangle"), draw}),
         "BadArgument", -2},
        {"unknown op after a change", {{QStringLiteral("SetText"), {0, idRef(id), QStringLiteral("x")}}, {QStringLiteral("Nope"), {}}},
         "UnknownOperation", 1},
        {"nested batch", {{QStringLiteral("Batch"), {}}}, "UnknownOperation", 0},
        {"empty op name", {{QString(), {}}}, "UnknownOperation", 0},
        {"argument of a foreign D-Bus type",
         {{QStringLiteral("ShapeIds"), {QVariant::fromValue(chz::PageInfo{1, QStringLiteral("x")})}}}, "BadArgument", 0},
        {"argument map", {{QStringLiteral("ShapeIds"), {QVariantMap{{QStringLiteral("a"), 1}}}}}, "BadArgument", 0},
        {"too few arguments", {{QStringLiteral("DrawRectangle"), {0}}}, "BadArgument", 0},
        {"integer where a reference goes", {{QStringLiteral("Delete"), {0, 5}}}, "BadArgument", 0},
        {"infinite coordinate", {{QStringLiteral("DrawRectangle"), {0, 0.0, 0.0, -std::numeric_limits<double>::infinity(), 1.0}}},
         "BadValue", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const BatchReply r = rawBatch(c.calls);
        if (c.failedIndex == -2) {
            ASSERT_EQ(r.message.type(), QDBusMessage::ErrorMessage);
            EXPECT_EQ(str(r.message.errorName()), std::string("org.chertezh.Host1.Error.") + c.error);
        } else {
            ASSERT_EQ(r.message.type(), QDBusMessage::ReplyMessage) << str(r.message.errorMessage());
            EXPECT_EQ(r.failedIndex, c.failedIndex);
            // Exactly the calls before the failure have results.
            EXPECT_EQ(r.results.size(), c.failedIndex);
            EXPECT_EQ(str(r.errorName), c.error);
            EXPECT_FALSE(r.errorMessage.isEmpty());
        }
        // Undo what ran before the failure so every case starts from the same document.
        if (c.failedIndex > 0)
            now(QStringLiteral("SetText"), {0, idRef(id), QString()});
        EXPECT_EQ(str(dump(*link_)), str(before));
    }

    // A batch at the limit still runs whole.
    const BatchReply full = rawBatch(chz::BatchCallList(chz::kMaxBatchCalls, chz::BatchCall{QStringLiteral("SelectionCount"), {}}));
    // kMaxBatchCalls calls are still accepted; the limit is inclusive.
    ASSERT_EQ(full.message.type(), QDBusMessage::ReplyMessage) << str(full.message.errorMessage());
    EXPECT_EQ(full.failedIndex, -1);
    EXPECT_EQ(full.results.size(), chz::kMaxBatchCalls);
}

// --- batches ---------------------------------------------------------------------

TEST_F(DBusLinkTest, BatchStopsAtFirstFailureAndNamesTheCall)
{
    const int id = now(QStringLiteral("DrawRectangle"), {0, 0.0, 0.0, 1.0, 1.0}).toInt();
    const QString ref = idRef(id);
    // Four queued calls; the second names a shape that does not exist.
    const CallHandle h[] = {
        link_->call(QStringLiteral("SetText"), {0, ref, QStringLiteral("one")}),
        link_->call(QStringLiteral("Delete"), {0, QStringLiteral("name:gone")}),
        link_->call(QStringLiteral("SetText"), {0, ref, QStringLiteral("two")}),
        link_->call(QStringLiteral("DrawRectangle"), {0, 5.0, 5.0, 6.0, 6.0}),
    };
    for (const CallHandle& c : h)
        EXPECT_EQ(c->status, CallState::Queued);
    try {
        link_->flush();
        FAIL() << "flush did not throw";
    } catch (const HostError& e) {
        EXPECT_EQ(str(e.name()), "NoSuchShape");
        // The error names the call that failed, not the first or last in the batch.
        EXPECT_EQ(str(e.operation()), "Delete");
        EXPECT_TRUE(e.message().contains(QStringLiteral("gone"))) << str(e.message());
    }
    EXPECT_EQ(h[0]->status, CallState::Done);
    EXPECT_EQ(h[1]->status, CallState::Failed);
    // Calls after a failure do not run and are marked Skipped, not Failed.
    EXPECT_EQ(h[2]->status, CallState::Skipped);
    EXPECT_EQ(h[3]->status, CallState::Skipped);
    // The failure was reported once; waiting on a skipped call says it did not run.
    try {
        link_->wait(h[2]);
        FAIL() << "wait on a skipped call did not throw";
    } catch (const HostError& e) {
        EXPECT_EQ(str(e.name()), "Skipped");
        EXPECT_EQ(str(e.operation()), "SetText");
    }
    // Nothing after the failure ran, and the link goes on working.
    EXPECT_EQ(str(now(QStringLiteral("Text"), {0, ref}).toString()), "one");
    EXPECT_EQ(now(QStringLiteral("ShapeCount"), {0}).toInt(), 1);
}

TEST_F(DBusLinkTest, CallsAreSentAtTheBatchLimitAndAFailureThereSkipsLaterCalls)
{
    const int id = now(QStringLiteral("DrawRectangle"), {0, 0.0, 0.0, 1.0, 1.0}).toInt();
    const QString ref = idRef(id);
    const int failAt = 10;
    // 50 calls past the limit, so a second batch is queued behind the one that holds the failure.
    const int total = DBusLink::kBatchLimit + 50;
    std::vector<CallHandle> h;
    for (int i = 0; i < total; ++i) {
        // Before the call at index kBatchLimit - 1 is made, kBatchLimit - 1 calls are queued, one
        // short of the limit, so none has gone out.
        if (i == DBusLink::kBatchLimit - 1) {
            EXPECT_EQ(h[failAt - 1]->status, CallState::Queued); // not sent before the limit
        }
        const QString target = i == failAt ? QStringLiteral("id:9999") : ref;
        // Reaching the limit sends the batch, but call() does not throw for a failure inside it.
        EXPECT_NO_THROW(h.push_back(link_->call(QStringLiteral("SetText"), {0, target, QStringLiteral("t%1").arg(i)})));
    }
    // The first batch went out on its own, without waiting for its answer; its failure
    // waits for flush() to report it, and no call after it ran on the host.
    try {
        link_->flush();
        FAIL() << "flush did not throw";
    } catch (const HostError& e) {
        EXPECT_EQ(str(e.name()), "NoSuchShape");
        EXPECT_EQ(str(e.operation()), "SetText");
    }
    EXPECT_EQ(h[failAt - 1]->status, CallState::Done);
    EXPECT_EQ(h[failAt]->status, CallState::Failed);
    for (int i = failAt + 1; i < total; ++i)
        ASSERT_EQ(h[i]->status, CallState::Skipped) << i;
    // "t9" comes from index 9, the last call before failAt = 10.
    EXPECT_EQ(str(now(QStringLiteral("Text"), {0, ref}).toString()), "t9");
}

// Batches sent without waiting: a failure in one stops every later one on the host,
// even those sent before the answer came; once reported, calls run again.
TEST_F(DBusLinkTest, PipelinedBatchesStopAtTheFirstFailureInOrder)
{
    const int id = now(QStringLiteral("DrawRectangle"), {0, 0.0, 0.0, 1.0, 1.0}).toInt();
    const QString ref = idRef(id);
    std::vector<CallHandle> texts;
    // kMaxInFlight + 2 batches of 40 outrun the number the link keeps in flight; the failure sits
    // at index 2 × 40 + 7 = 87, in the third batch.
    const int batches = DBusLink::kMaxInFlight + 2, perBatch = 40, failAt = 2 * perBatch + 7;
    for (int i = 0; i < batches * perBatch; ++i) {
        const QString target = i == failAt ? QStringLiteral("id:9999") : ref;
        texts.push_back(link_->call(QStringLiteral("SetText"), {0, target, QStringLiteral("t%1").arg(i)}));
        if ((i + 1) % perBatch == 0) {
            try {
                // send() pushes the queued calls as a batch without waiting for the answer.
                link_->send();
            } catch (const HostError& e) { // may already be known by a later send
                EXPECT_EQ(str(e.name()), "NoSuchShape");
                // The failure can only be known once the batch holding it has gone out, so any
                // send that throws comes after index 87.
                EXPECT_GT(i, failAt);
                // Stops queuing, so the texts vector holds only the calls that were made.
                break;
            }
        }
    }
    try {
        link_->flush();
    } catch (const HostError& e) {
        EXPECT_EQ(str(e.name()), "NoSuchShape");
    }
    for (int i = 0; i < int(texts.size()); ++i) {
        // Every call before 87 ran, 87 failed, and every later one, even in batches sent before
        // the answer came, was skipped.
        const CallState::Status expected = i < failAt ? CallState::Done : i == failAt ? CallState::Failed : CallState::Skipped;
        ASSERT_EQ(texts[i]->status, expected) << i;
    }
    // The text is "t86", the last call that ran.
    EXPECT_EQ(str(now(QStringLiteral("Text"), {0, ref}).toString()), str(QStringLiteral("t%1").arg(failAt - 1)));

    // Values come back with their types; reads and writes go on in a new sequence.
    link_->call(QStringLiteral("SetFormulaForce"), {0, ref, QStringLiteral("Angle"), QStringLiteral("0.5")});
    // 0.5 forced, then 0.25 added with "." as separator, gives the formula text "0.75".
    link_->call(QStringLiteral("SetFormulaForceSum"), {0, ref, QStringLiteral("Angle"), 0.25, QStringLiteral(".")});
    const CallHandle formula = link_->call(QStringLiteral("Formula"), {0, ref, QStringLiteral("Angle")});
    const CallHandle value = link_->call(QStringLiteral("ResultIU"), {0, ref, QStringLiteral("Angle")});
    const CallHandle ids = link_->call(QStringLiteral("ShapeIds"), {0});
    const CallHandle count = link_->call(QStringLiteral("ShapeCount"), {0});
    link_->flush();
    EXPECT_EQ(str(formula->value.toString()), "0.75");
    // The value comes back as a double, not as text or an int.
    EXPECT_EQ(value->value.metaType(), QMetaType::fromType<double>());
    EXPECT_EQ(value->value.toDouble(), 0.75);
    EXPECT_EQ(intList(ids->value), QList<int>{id});
    EXPECT_EQ(count->value, QVariant(1));
}

// Deleting a list is one call and one undo step, bound to its drawing and page.
TEST_F(DBusLinkTest, DeleteShapesOfAListInOneCall)
{
    const Application a = app();
    QList<int> ids;
    for (int i = 0; i < 300; ++i)
        ids << now(QStringLiteral("DrawRectangle"), {0, double(i), 0.0, i + 0.5, 0.5}).toInt();
    const int page = a.ActivePage().ID();
    const QString drawing = a.DocumentId();
    // All but the first rectangle: 299 IDs.
    const std::vector<int> list(ids.begin() + 1, ids.end());
    {
        // Calls made while the guard lives are bound to the drawing it names.
        const DocumentGuard guard(a.link(), drawing);
        // The host answers the number of shapes it deleted: all 299.
        EXPECT_EQ(::now(a.link(), QStringLiteral("DeleteShapes"),
                        {page, QVariant::fromValue(QList<int>(list.begin(), list.end())), QStringLiteral("Отмена")}),
                  QVariant(299));
    }
    EXPECT_EQ(now(QStringLiteral("ShapeCount"), {0}).toInt(), 1);
    // A single Undo restores all 299, so the deletion was one undo step.
    now(QStringLiteral("Undo"));
    EXPECT_EQ(now(QStringLiteral("ShapeCount"), {0}).toInt(), 300);

    // Another drawing: nothing is deleted there.
    now(QStringLiteral("AddPage"), {QString()}); // the drawing stays the same
    {
        // The guard names a drawing the host does not hold, so the deletion is refused.
        const DocumentGuard guard(a.link(), QStringLiteral("another drawing"));
        EXPECT_THROW(::now(a.link(), QStringLiteral("DeleteShapes"), {page, QVariant::fromValue(ids), QStringLiteral("x")}),
                     HostError);
    }
    try {
        ::now(a.link(), QStringLiteral("DeleteShapes"), {4242, QVariant::fromValue(ids), QStringLiteral("x")});
        ADD_FAILURE() << "a page that is not there";
    } catch (const HostError& e) {
        EXPECT_EQ(str(e.name()), "NoSuchPage");
    }
    // Neither refusal removed anything.
    EXPECT_EQ(::now(a.link(), QStringLiteral("ShapeCount"), {page}).toInt(), 300);
}

// Typed columns that do not fit their op codes are refused whole, over the bus too.
TEST_F(DBusLinkTest, HostRefusesMalformedTypedBatchesAndKeepsRunning)
{
    const int id = now(QStringLiteral("DrawRectangle"), {0, 0.0, 0.0, 2.0, 1.0}).toInt();
    ASSERT_EQ(id, 1); // the string table below names it
    const QString before = dump(*link_);
    // One SetText per op byte in the cases below.
    const char setText = char(chz::opCode(QStringLiteral("SetText")));
    // The string column: the reference "id:1" (4 characters) then the text "x" (1), split by the
    // lengths column {4, 1}; the ints {0, 0, 1} hold the page, then the two string indices.
    const QByteArray text = QByteArrayLiteral("id:1x");
    const struct {
        const char* what;
        QByteArray ops;
        QList<int> ints;
        QList<double> doubles;
        QList<int> lengths;
    } cases[] = {
        {"string index out of range", QByteArray(1, setText), {0, 0, 5}, {}, {4, 1}},
        {"column too short", QByteArray(2, setText), {0, 0, 1}, {}, {4, 1}},
        {"value left over", QByteArray(1, setText), {0, 0, 1}, {2.0}, {4, 1}},
        {"unknown op code", QByteArray(1, char(0x7f)), {}, {}, {4, 1}},
        {"string lengths wrong", QByteArray(1, setText), {0, 0, 1}, {}, {4, 2}},
        {"too many calls", QByteArray(chz::kMaxBatchCalls + 1, setText), {}, {}, {4, 1}},
    };
    // Each Run carries a chain number, and every case takes a new one because a refusal stops its
    // chain.
    int chain = 100;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Run takes the chain, op codes, packed ints, packed doubles, the string bytes and packed
        // lengths, in that order.
        const QDBusMessage reply = raw(QStringLiteral("Run"), {++chain, c.ops, chz::packInts(c.ints), chz::packDoubles(c.doubles),
                                                               text, chz::packInts(c.lengths)});
        ASSERT_EQ(reply.type(), QDBusMessage::ErrorMessage);
        EXPECT_EQ(str(reply.errorName()), "org.chertezh.Host1.Error.BadArgument");
        EXPECT_EQ(str(dump(*link_)), str(before));
    }
    // Number columns that are not a whole number of items: the ints, doubles, lengths.
    const QByteArray ints = chz::packInts({0, 0, 1}), lengths = chz::packInts({4, 1});
    const QVariantList ragged[] = {
        {++chain, QByteArray(1, setText), ints + 'x', QByteArray(), text, lengths},
        {++chain, QByteArray(1, setText), ints, QByteArray(7, 0), text, lengths},
        {++chain, QByteArray(1, setText), ints, QByteArray(), text, lengths.left(6)},
    };
    for (const QVariantList& args : ragged) {
        const QDBusMessage reply = raw(QStringLiteral("Run"), args);
        ASSERT_EQ(reply.type(), QDBusMessage::ErrorMessage);
        EXPECT_EQ(str(reply.errorName()), "org.chertezh.Host1.Error.BadArgument");
        EXPECT_TRUE(reply.errorMessage().contains(QLatin1String("whole number"))) << str(reply.errorMessage());
        EXPECT_EQ(str(dump(*link_)), str(before));
    }
    // The last refusal stopped its chain for this client; another chain runs.
    const QVariantList good{QByteArray(1, setText), ints, QByteArray(), text, lengths};
    // Reusing the number of the refused chain: the host answers, but argument 7, the error name,
    // says Skipped.
    const QDBusMessage skipped = raw(QStringLiteral("Run"), QVariantList{chain} + good);
    ASSERT_EQ(skipped.type(), QDBusMessage::ReplyMessage) << str(skipped.errorMessage());
    EXPECT_EQ(str(skipped.arguments().value(7).toString()), "Skipped");
    // A new chain number runs; argument 6, the failed index, is -1.
    const QDBusMessage ran = raw(QStringLiteral("Run"), QVariantList{chain + 1} + good);
    ASSERT_EQ(ran.type(), QDBusMessage::ReplyMessage) << str(ran.errorMessage());
    EXPECT_EQ(ran.arguments().value(6).toInt(), -1);
    EXPECT_EQ(str(now(QStringLiteral("Text"), {0, idRef(id)}).toString()), "x");
}

TEST_F(DBusLinkTest, ContinueOnErrorRecordsFailuresAndGoesOn)
{
    const Application a = app();
    const Page page = a.ActivePage();
    QList<int> ids;
    for (int i = 0; i < 4; ++i)
        ids << page.DrawRectangle(i, 0, i + 0.5, 0.5).ID();
    // ids[1] is deleted now, so deleting it again below finds no shape.
    page.Shapes().ItemFromID(ids[1]).Delete();

    // Deleting a list where some are gone: through the wrappers...
    {
        // Deletes inside the scope run in Continue mode, so the missing ids[1] is recorded and
        // does not throw.
        ContinueOnErrors scope(a.link());
        page.Shapes().ItemFromID(ids[0]).Delete();
        page.Shapes().ItemFromID(ids[1]).Delete();
    }
    EXPECT_NO_THROW(a.flush());
    EXPECT_EQ(intList(now(QStringLiteral("ShapeIds"), {0})), (QList<int>{ids[2], ids[3]}));

    // ...and call by call, to see what each one became.
    const CallHandle gone = link_->call(QStringLiteral("Delete"), {0, idRef(ids[1])}, OnError::Continue);
    const CallHandle del = link_->call(QStringLiteral("Delete"), {0, idRef(ids[2])}, OnError::Continue);
    const CallHandle count = link_->call(QStringLiteral("ShapeCount"), {0});
    // Waiting on count sends the two deletes queued before it, so the handles below are already
    // settled.
    EXPECT_EQ(link_->wait(count).toInt(), 1);
    EXPECT_EQ(gone->status, CallState::Failed);
    EXPECT_EQ(str(gone->errorName), "NoSuchShape");
    EXPECT_TRUE(gone->errorMessage.contains(QString::number(ids[1]))) << str(gone->errorMessage);
    EXPECT_EQ(del->status, CallState::Done);

    // A stop failure after recorded ones still stops the sequence, and only it is thrown.
    const CallHandle h[] = {
        link_->call(QStringLiteral("Delete"), {0, idRef(ids[0])}, OnError::Continue),
        link_->call(QStringLiteral("Formula"), {0, idRef(ids[1]), QStringLiteral("Width")}),
        link_->call(QStringLiteral("Delete"), {0, idRef(ids[3])}, OnError::Continue),
    };
    try {
        link_->flush();
        FAIL() << "flush did not throw";
    } catch (const HostError& e) {
        EXPECT_EQ(str(e.operation()), "Formula");
    }
    EXPECT_EQ(h[0]->status, CallState::Failed);
    EXPECT_EQ(h[1]->status, CallState::Failed);
    EXPECT_EQ(h[2]->status, CallState::Skipped);
    // ids[3] is still there, so one shape remains.
    EXPECT_EQ(now(QStringLiteral("ShapeCount"), {0}).toInt(), 1);

    // On the wire: the failed "?" call's result is its (name, message).
    const BatchReply r = rawBatch({{QStringLiteral("?Delete"), {0, idRef(ids[1])}}, {QStringLiteral("ShapeCount"), {0}}});
    ASSERT_EQ(r.message.type(), QDBusMessage::ReplyMessage) << str(r.message.errorMessage());
    EXPECT_EQ(r.failedIndex, -1);
    ASSERT_EQ(r.results.size(), 2);
    QVariant first;
    ASSERT_TRUE(chz::fromWire(r.results[0], &first));
    ASSERT_EQ(first.metaType(), QMetaType::fromType<chz::CallError>());
    EXPECT_EQ(str(first.value<chz::CallError>().name), "NoSuchShape");
    EXPECT_EQ(r.results[1].toInt(), 1);
}

// --- signals and the host going away ----------------------------------------------

// Each step is sent on its own (a batch signals once, with the selection it leaves).
TEST_F(DBusLinkTest, SelectionChangedIsSentOncePerChange)
{
    // The proxy hears the host's signal directly; forwarded counts what the link emits for it.
    OrgChertezhHost1Interface proxy(host_->service(), QLatin1String(chz::kObjectPath), bus());
    QList<int> counts;
    QObject::connect(&proxy, &OrgChertezhHost1Interface::SelectionChanged, [&](int n) { counts << n; });
    int forwarded = 0;
    QObject::connect(link_.get(), &Link::selectionChanged, [&] { ++forwarded; });

    const Application a = app();
    const Page page = a.ActivePage();
    const Shape r1 = page.DrawRectangle(0, 0, 1, 1);   // [r1]
    const Shape r2 = page.DrawRectangle(2, 0, 3, 1);   // [r2]
    // Select adds r1 after r2, giving two selected.
    a.ActiveWindow().Select(r1, selSelect);            // [r2 r1]
    a.flush();
    a.ActiveWindow().Select(r1, selSelect);            // no change
    a.flush();
    r1.setText(QStringLiteral("not a selection change"));
    a.flush();
    a.ActiveWindow().DeselectAll();                     // []
    a.flush();
    a.ActiveWindow().DeselectAll();                     // no change
    a.flush();
    const int first = page.ID();
    const int second = now(QStringLiteral("AddPage"), {QStringLiteral("P2")}).toInt();
    a.ActiveWindow().Select(r2, selSelect);            // [r2]
    a.flush();
    now(QStringLiteral("SetActivePage"), {second});     // []
    now(QStringLiteral("SetActivePage"), {first});      // still [], no change
    a.flush();
    // The selection size after each real change: r1 drawn, r2 drawn, r1 added, all cleared, r2
    // selected, then the page switch, which clears it.
    const QList<int> expected{1, 1, 2, 0, 1, 0};
    EXPECT_TRUE(waitFor([&] { return counts.size() >= expected.size() && forwarded >= expected.size(); }));
    // Signals sent before a reply arrive before it: one more round trip flushes out extras.
    now(QStringLiteral("SelectionCount"));
    QCoreApplication::processEvents();
    EXPECT_EQ(counts, expected);
    EXPECT_EQ(forwarded, expected.size());
}

TEST_F(DBusLinkTest, HostGoneBetweenCallsGivesNoHostAndDisconnected)
{
    int disconnected = 0;
    QObject::connect(link_.get(), &Link::disconnected, [&] { ++disconnected; });
    // The link has talked to the host before it dies, so it knows a host that went away.
    now(QStringLiteral("DrawRectangle"), {0, 0.0, 0.0, 1.0, 1.0});
    host_->process().kill();
    host_->process().waitForFinished(5000);
    EXPECT_TRUE(waitFor([&] { return disconnected > 0; }));
    for (int attempt = 0; attempt < 2; ++attempt) { // the second fails without the bus
        const CallHandle h = link_->call(QStringLiteral("ShapeCount"), {0});
        try {
            link_->wait(h);
            FAIL() << "no error from a dead host";
        } catch (const HostError& e) {
            EXPECT_EQ(str(e.name()), "NoHost");
            EXPECT_FALSE(e.message().isEmpty());
        }
    }
    // Two failed calls, but the loss is reported once.
    EXPECT_EQ(disconnected, 1);
}

TEST_F(DBusLinkTest, HostDyingDuringACallGivesDisconnected)
{
    int disconnected = 0;
    QObject::connect(link_.get(), &Link::disconnected, [&] { ++disconnected; });
    const qint64 pid = host_->process().processId();
    ASSERT_GT(pid, 0);
    // A stopped host cannot answer; it dies while the batch waits for its reply.
    ::kill(static_cast<pid_t>(pid), SIGSTOP);
    std::thread killer([pid] {
        // Sleeps well past the moment the call goes out, so the host dies while the reply is
        // awaited.
        std::this_thread::sleep_for(std::chrono::milliseconds(1000)); // long after the call went out
        ::kill(static_cast<pid_t>(pid), SIGKILL);
    });
    const CallHandle h = link_->call(QStringLiteral("DrawRectangle"), {0, 0.0, 0.0, 1.0, 1.0});
    try {
        link_->wait(h);
        ADD_FAILURE() << "no error from a host that died mid-call";
    } catch (const HostError& e) {
        // Disconnected rather than NoHost: the host was lost while the call was in flight.
        EXPECT_EQ(str(e.name()), "Disconnected");
        EXPECT_EQ(str(e.operation()), "DrawRectangle");
        EXPECT_FALSE(e.message().isEmpty());
    }
    killer.join();
    EXPECT_EQ(h->status, CallState::Failed);
    EXPECT_TRUE(waitFor([&] { return disconnected > 0; }));
    EXPECT_EQ(disconnected, 1);
}

// A host that is there and refuses a batch (an older host without the method, a bus
// limit, arguments it does not take, an error of its own) is no lost host.
TEST_F(DBusLinkTest, ABatchRefusedOnTheBusIsNoLostHost)
{
    // The relay sits between the link and the real host, so chosen calls can be refused on the
    // bus.
    chz::testing::RelayHost relay(host_->service());
    auto link = std::make_shared<DBusLink>(bus(), relay.service());
    int disconnected = 0;
    QObject::connect(link.get(), &Link::disconnected, [&] { ++disconnected; });
    const int drawn = ::now(*link, QStringLiteral("DrawRectangle"), {0, 0.0, 0.0, 1.0, 1.0}).toInt();
    ASSERT_GT(drawn, 0);
    for (const char* error : {"org.freedesktop.DBus.Error.UnknownMethod", "org.freedesktop.DBus.Error.InvalidArgs",
                              "org.freedesktop.DBus.Error.LimitsExceeded", "org.example.Drawing.Error.Odd"}) {
        SCOPED_TRACE(error);
        // Refuses every call with this error name until the rule is cleared.
        relay.setRule([error](const QDBusMessage&) { return QLatin1String(error); });
        const CallHandle h = link->call(QStringLiteral("DrawRectangle"), {0, 0.0, 0.0, 1.0, 1.0});
        try {
            link->flush();
            ADD_FAILURE() << "flush did not throw";
        } catch (const HostError& e) {
            // The D-Bus error name becomes the HostError's name unchanged.
            EXPECT_EQ(str(e.name()), error);
            EXPECT_EQ(str(e.operation()), "DrawRectangle");
            EXPECT_TRUE(e.message().contains(QStringLiteral("refused by the test relay"))) << str(e.message());
        }
        EXPECT_EQ(h->status, CallState::Failed);
        // The link goes on: the next call reaches the host, which ran nothing refused.
        relay.setRule({});
        // Only the first rectangle exists: the refused DrawRectangle never reached the host.
        EXPECT_EQ(::now(*link, QStringLiteral("ShapeIds"), {0}).toList(), QVariantList{drawn});
    }
    QCoreApplication::processEvents();
    // Any disconnected signal already queued is delivered before the count is checked.
    EXPECT_EQ(disconnected, 0);
}

TEST(DBusLinkNoHost, AttachingWithoutAHostThrowsNoHostAndStartsNothing)
{
    ASSERT_TRUE(bus().isConnected()) << "run under dbus-run-session";
    // A name with this process's PID, which no host owns.
    const QString nobody = QStringLiteral("org.chertezh.Test.nobody%1").arg(QCoreApplication::applicationPid());
    struct Case {
        const char* what;
        std::function<void()> attach;
        QString named;
    };
    const Case cases[] = {
        {"a name nobody owns", [&] { DBusLink link(bus(), nobody); }, nobody},
        {"the default name", [] { attachToRunningHost(); }, QLatin1String(host::kServiceName)},
        {"no bus at all", [] { DBusLink link(QDBusConnection(QStringLiteral("not-connected"))); }, QStringLiteral("D-Bus")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            c.attach();
            ADD_FAILURE() << "attached to nothing";
        } catch (const HostError& e) {
            EXPECT_EQ(str(e.name()), "NoHost");
            EXPECT_TRUE(e.message().contains(c.named)) << str(e.message());
        }
    }
    // After the attempts, nobody owns the default name: none of them started a host.
    EXPECT_FALSE(bus().interface()->isServiceRegistered(QLatin1String(host::kServiceName)).value());
}

// --- files and registration -------------------------------------------------------

TEST_F(DBusLinkTest, SaveAndOpenGoThroughTheHostsFileHooks)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("saved.chz"));
    const int id = now(QStringLiteral("DrawRectangle"), {0, 0.0, 0.0, 2.0, 1.0}).toInt();
    now(QStringLiteral("SetText"), {0, idRef(id), QStringLiteral("kept")});
    now(QStringLiteral("DeselectAll")); // a file does not keep the selection
    const QString saved = dump(*link_);
    now(QStringLiteral("Save"), {path}); // through a batch
    now(QStringLiteral("DrawRectangle"), {0, 3.0, 3.0, 4.0, 4.0});
    // The state after the save plus one more rectangle, which is what a refused Open must keep.
    const QString unsaved = dump(*link_);
    // The host's own Open hook leaves unsaved changes alone unless told they may go.
    const QDBusMessage refused = raw(QStringLiteral("Open"), {path}); // typed method
    EXPECT_EQ(str(refused.errorName()), "org.chertezh.Host1.Error.Unsaved");
    EXPECT_EQ(str(dump(*link_)), str(unsaved));
    // OpenDiscarding drops the extra rectangle and brings back the saved document.
    const QDBusMessage reply = raw(QStringLiteral("OpenDiscarding"), {path});
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << str(reply.errorMessage());
    EXPECT_EQ(str(dump(*link_)), str(saved));
}

// --- both implementations ----------------------------------------------------------

struct ScenarioResult {
    // The error that stopped the flush, its operation, and the status and error name of the two
    // calls queued after the deletions.
    QString stopError;
    QString stopOperation;
    QStringList handleStates;
};

// A small builder-like session: an undo scope with copies, a deletion list with a
// missing shape, a failing call that must stop the sequence, a final selection.
ScenarioResult runScenario(const Application& a)
{
    ScenarioResult result;
    const Page page = a.ActivePage();
    a.BeginUndoScope(QStringLiteral("scenario"));
    const Shape base = page.DrawRectangle(1, 1, 3, 2);
    base.setText(QStringLiteral("Base"));
    base.Cells(QStringLiteral("Width")).setFormula(QStringLiteral("Height*3"));
    base.setFillStyle(QStringLiteral("None"));
    const QString baseName = base.Name();
    QList<Pending<int>> copies;
    for (int i = 0; i < 5; ++i) {
        // Duplicate leaves the copy as the only selection; PrimaryItem is resolved by the host
        // when each call on it runs, so those calls must come before DeselectAll.
        page.Shapes().Item(baseName).Duplicate();
        const Shape copy = a.ActiveWindow().Selection().PrimaryItem();
        copy.Cells(QStringLiteral("PinX")).setFormulaForce(QString::number(2 + i));
        copy.Cells(QStringLiteral("Angle")).setFormulaForce(QStringLiteral("%1 deg").arg(15 * i));
        copy.setText(QStringLiteral("copy %1").arg(i));
        // IDLater, so the loop never waits on the host.
        copies << copy.IDLater();
        a.ActiveWindow().DeselectAll();
    }
    a.EndUndoScope();
    {
        ContinueOnErrors scope(a.link());
        // get() waits for the copies' IDs; 9999 is missing and only recorded, as the deletes run
        // in Continue mode.
        for (int id : {copies[1].get(), 9999, copies[3].get()})
            page.Shapes().ItemFromID(id).Delete();
    }
    // A plain call on a missing shape: it fails and stops the sequence.
    const CallHandle missing = a.link().call(QStringLiteral("SetText"), {0, QStringLiteral("name:missing"), QStringLiteral("x")});
    // Queued after the failure, so it is skipped and the base keeps its text.
    const CallHandle after = a.link().call(QStringLiteral("SetText"), {0, QStringLiteral("name:") + baseName, QStringLiteral("never")});
    try {
        a.flush();
    } catch (const HostError& e) {
        result.stopError = e.name();
        result.stopOperation = e.operation();
    }
    for (const CallHandle& h : {missing, after})
        result.handleStates << QStringLiteral("%1 %2").arg(int(h->status)).arg(h->errorName);
    a.ActiveWindow().Select(page.Shapes().ItemFromID(copies[0].get()), selSelect);
    a.flush();
    return result;
}

TEST_F(DBusLinkTest, SameScenarioGivesTheSameDocumentInProcessAndOverTheBus)
{
    model::Document document;
    // The in-process link works on a model document, with no bus between.
    const auto local = std::make_shared<LocalLink>(document);
    const ScenarioResult inProcess = runScenario(Application(local));
    // The fresh host starts empty as the model does, so IDs and names line up.
    const ScenarioResult overBus = runScenario(app());

    EXPECT_EQ(str(inProcess.stopError), "NoSuchShape");
    EXPECT_EQ(str(overBus.stopError), str(inProcess.stopError));
    EXPECT_EQ(str(overBus.stopOperation), str(inProcess.stopOperation));
    EXPECT_EQ(overBus.handleStates, inProcess.handleStates);
    const QString expected = dump(*local);
    // The dump holds the last copy, so the scenario got that far.
    EXPECT_TRUE(expected.contains(QStringLiteral("copy 4")));
    EXPECT_EQ(str(dump(*link_)), str(expected));

    // Undo of the scope leaves both with the base shape only, and the deletions undone the same way.
    ::now(*local, QStringLiteral("Undo"));
    now(QStringLiteral("Undo"));
    EXPECT_EQ(str(dump(*link_)), str(dump(*local)));
}

// --- the drawing a call is bound to, and a host that does not answer --------------

TEST_F(DBusLinkTest, GuardedCallsRunOnlyInTheDrawingTheyAreBoundTo)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("empty.chz"));
    // Saved now, so OpenDiscarding below has a file holding this empty drawing.
    now(QStringLiteral("Save"), {path});
    const QString drawing = app().DocumentId();
    EXPECT_FALSE(drawing.isEmpty());
    {
        const DocumentGuard guard(*link_, drawing);
        EXPECT_GT(now(QStringLiteral("DrawRectangle"), {0, 0.0, 0.0, 1.0, 1.0}).toInt(), 0);
        // Another client opens a file over the unsaved rectangle: the same page and
        // shape IDs, another drawing.
        ASSERT_EQ(raw(QStringLiteral("OpenDiscarding"), {path}).type(), QDBusMessage::ReplyMessage);
        const CallHandle draw = link_->call(QStringLiteral("DrawRectangle"), {0, 0.0, 0.0, 1.0, 1.0});
        // Continue does not help here: the whole batch stops before this call runs.
        const CallHandle text = link_->call(QStringLiteral("SetText"), {0, idRef(1), QStringLiteral("x")}, OnError::Continue);
        try {
            link_->flush();
            ADD_FAILURE() << "a guarded batch ran in another drawing";
        } catch (const HostError& e) {
            EXPECT_EQ(str(e.name()), "DocumentChanged");
        }
        // The first call of the batch carries the DocumentChanged failure.
        EXPECT_EQ(draw->status, CallState::Failed);
        EXPECT_EQ(text->status, CallState::Skipped);
    }
    EXPECT_NE(app().DocumentId(), drawing);
    // The drawing that was opened is empty, and nothing of the refused batch ran in it.
    EXPECT_EQ(now(QStringLiteral("ShapeCount"), {0}).toInt(), 0);
}

TEST_F(DBusLinkTest, StoppedHostGivesNotAnsweringInTimeAndStillGetsLaterCallsInOrder)
{
    const qint64 pid = host_->process().processId();
    ASSERT_GT(pid, 0);
    ::kill(static_cast<pid_t>(pid), SIGSTOP);
    // Resumes the host when the test ends early, so the host's teardown can still terminate it.
    const struct Resume {
        qint64 pid;
        ~Resume() { ::kill(static_cast<pid_t>(pid), SIGCONT); }
    } resume{pid};

    QElapsedTimer clock;
    clock.start();
    // Only queued; the host gets it later, in order with the rest.
    app().BeginUndoScope(QStringLiteral("while stopped"));
    const CallHandle draw = link_->call(QStringLiteral("DrawRectangle"), {0, 0.0, 0.0, 1.0, 1.0});
    try {
        // Waiting on the draw gives up after a bounded time instead of blocking.
        link_->wait(draw);
        ADD_FAILURE() << "a stopped host answered";
    } catch (const HostError& e) {
        EXPECT_EQ(str(e.name()), "NotAnswering");
        EXPECT_FALSE(e.message().isEmpty());
    }
    // The wait ends within DBusLink::boundMs(2) plus two seconds of slack.
    EXPECT_LT(clock.elapsed(), DBusLink::boundMs(2) + 2000);
    EXPECT_LT(DBusLink::boundMs(2), 5000); // a click waits a few seconds at most

    // Later calls wait no more; they still reach the host, in order.
    clock.restart();
    app().EndUndoScope();
    // The host is still stopped, yet the flush throws at once rather than waiting out the bound
    // again.
    EXPECT_THROW(app().flush(), HostError);
    EXPECT_LT(clock.elapsed(), 1000);

    ::kill(static_cast<pid_t>(pid), SIGCONT);
    // After SIGCONT, a new link sees what the old one's calls did.
    DBusLink fresh(bus(), host_->service());
    // The rectangle queued while the host was stopped did reach it.
    EXPECT_EQ(::now(fresh, QStringLiteral("ShapeCount"), {0}).toInt(), 1);
    ::now(fresh, QStringLiteral("Undo")); // refused if the scope had been left open
    EXPECT_EQ(::now(fresh, QStringLiteral("ShapeCount"), {0}).toInt(), 0);
}

} // namespace
