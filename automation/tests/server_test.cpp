// The automation server in this process, reached through the connection's local loop.
// Run under dbus-run-session.
#include "automation/endpoint.h"
#include "automation/server.h"
#include "automation/wire.h"
#include "model/document.h"
#include "model/fileformat.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCall>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

namespace {

QDBusConnection bus() { return QDBusConnection::sessionBus(); }

std::string str(const QString& s) { return s.toStdString(); }

TEST(AutomationServerTest, RegistrationAndMissingFileHooks)
{
    ASSERT_TRUE(bus().isConnected()) << "run under dbus-run-session";
    const QString name = QStringLiteral("org.chertezh.Test.inproc%1").arg(QCoreApplication::applicationPid());
    model::Document document;
    {
        AutomationServer server(document);
        QString error;
        ASSERT_TRUE(server.registerOn(bus(), name, &error)) << str(error);
        EXPECT_TRUE(bus().interface()->isServiceRegistered(name).value());

        // The name is taken (and this connection's object path too).
        model::Document other;
        AutomationServer second(other);
        EXPECT_FALSE(second.registerOn(bus(), name, &error));
        EXPECT_FALSE(error.isEmpty());
        QDBusConnection own = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("second"));
        error.clear();
        EXPECT_FALSE(second.registerOn(own, name, &error));
        EXPECT_TRUE(error.contains(name)) << str(error);
        EXPECT_TRUE(error.contains(QStringLiteral("taken"))) << str(error);

        for (const char* op : {"Open", "Save"}) {
            QDBusMessage msg = QDBusMessage::createMethodCall(bus().baseService(), QLatin1String(chz::kObjectPath),
                                                              QLatin1String(chz::kInterface), QLatin1String(op));
            msg << QStringLiteral("/tmp/x.chz");
            const QDBusMessage reply = bus().call(msg);
            EXPECT_EQ(str(reply.errorName()), "org.chertezh.Host1.Error.File") << op;
        }
        QDBusConnection::disconnectFromBus(QStringLiteral("second"));
    }
    // The name goes with the server.
    EXPECT_FALSE(bus().interface()->isServiceRegistered(name).value());
}

// Waits for `done` while the server (in this thread) answers; false on timeout.
bool settle(const std::function<bool()>& done, int timeoutMs = 5000)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// A call from another client's connection, answered by the server in this thread.
QDBusMessage callFrom(const QDBusConnection& client, const QDBusMessage& msg)
{
    QDBusPendingCall pending = client.asyncCall(msg, 60000);
    settle([&] { return pending.isFinished(); }, 60000);
    return pending.reply();
}

chz::BatchCallList batchOf(int n, const QString& op, const QVariantList& args)
{
    return chz::BatchCallList(n, chz::BatchCall{op, args});
}

// The error of a reply: the D-Bus error's tail after the host's prefix (or its full
// name when it is not the host's), a failed batch's errorName, or empty for success.
QString errorOf(const QDBusMessage& reply)
{
    if (reply.type() == QDBusMessage::ErrorMessage) {
        const QString prefix = QLatin1String(chz::kErrorPrefix);
        return reply.errorName().startsWith(prefix) ? reply.errorName().mid(prefix.size()) : reply.errorName();
    }
    if (reply.arguments().size() == 4 && reply.arguments().at(1).toInt() >= 0)
        return reply.arguments().at(2).toString();
    if (reply.arguments().size() == 9 && reply.arguments().at(6).toInt() >= 0) // Run
        return reply.arguments().at(7).toString();
    return {};
}

// The stacking calls over the bus: the ID lists as ai both ways, refusals by name; and
// the list of cell names.
TEST(AutomationServerTest, StackingCallsOverTheBus)
{
    ASSERT_TRUE(bus().isConnected()) << "run under dbus-run-session";
    const QString service = QStringLiteral("org.chertezh.Test.stack%1").arg(QCoreApplication::applicationPid());
    model::Document document;
    for (int i = 0; i < 3; ++i)
        document.drawRectangle(1, i, 0, i + 1, 1);
    AutomationServer server(document);
    QString error;
    ASSERT_TRUE(server.registerOn(bus(), service, &error)) << str(error);
    QDBusConnection client = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("stacker"));
    auto call = [&](const char* op, const QVariantList& args) {
        QDBusMessage msg = QDBusMessage::createMethodCall(service, QLatin1String(chz::kObjectPath),
                                                          QLatin1String(chz::kInterface), QLatin1String(op));
        msg.setArguments(args);
        return callFrom(client, msg);
    };
    const auto ids = [](QList<int> list) { return QVariant::fromValue(list); };
    const struct {
        const char* op;
        QVariantList args;
        QString error;
        QList<int> order;
    } cases[] = {
        {"BringToFront", {1, ids({1})}, {}, {2, 3, 1}},
        {"SendToBack", {1, ids({3, 1})}, {}, {3, 1, 2}},
        {"BringForward", {1, ids({3})}, {}, {1, 3, 2}},
        {"SendBackward", {1, ids({2})}, {}, {1, 2, 3}},
        {"BringToFront", {1, ids({2, 9})}, model::err::NoSuchShape, {1, 2, 3}},
        {"SendToBack", {4, ids({1})}, model::err::NoSuchPage, {1, 2, 3}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(errorOf(call(c.op, c.args)), c.error) << c.op;
        const QDBusMessage order = call("StackOrder", {1});
        ASSERT_EQ(order.type(), QDBusMessage::ReplyMessage) << str(order.errorMessage());
        EXPECT_EQ(order.signature(), QStringLiteral("ai"));
        EXPECT_EQ(qdbus_cast<QList<int>>(order.arguments().value(0)), c.order) << c.op;
    }
    EXPECT_EQ(errorOf(call("StackOrder", {4})), model::err::NoSuchPage);

    // Every cell a script may name, as strings, each one GetCell-able.
    const QDBusMessage names = call("CellNames", {});
    ASSERT_EQ(names.type(), QDBusMessage::ReplyMessage) << str(names.errorMessage());
    EXPECT_EQ(names.signature(), QStringLiteral("as"));
    const QStringList cells = names.arguments().value(0).toStringList();
    ASSERT_EQ(cells.size(), model::kCellCount);
    EXPECT_EQ(cells.first(), QStringLiteral("PinX"));
    EXPECT_TRUE(cells.contains(QStringLiteral("FillColor")) && cells.contains(QStringLiteral("Char.Font")));
    for (const QString& cell : cells)
        EXPECT_EQ(errorOf(call("Formula", {1, QStringLiteral("id:1"), cell})), QString()) << str(cell);
    QDBusConnection::disconnectFromBus(QStringLiteral("stacker"));
}

// Clients that misbehave, one after another against one host: scopes of two clients,
// clients leaving mid-scope, oversized and wrongly typed calls. Each refusal is named
// and the owner's construction stays one undo step.
TEST(AutomationServerTest, HostileClients)
{
    ASSERT_TRUE(bus().isConnected()) << "run under dbus-run-session";
    chz::registerWireTypes();
    const QString service = QStringLiteral("org.chertezh.Test.hostile%1").arg(QCoreApplication::applicationPid());
    model::Document document;
    document.setShapeLimit(5);
    AutomationServer server(document);
    QString error;
    ASSERT_TRUE(server.registerOn(bus(), service, &error)) << str(error);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("drawing.chz"));
    model::FileFormat::save(document, file);
    server.openFile = [&](const QString& path) { model::FileFormat::load(document, path); };
    server.saveFile = [&](const QString& path) {
        model::FileFormat::save(document, path);
        document.markSaved();
    };

    enum Who { A, B, C };
    const QString names[] = {QStringLiteral("hostile-a"), QStringLiteral("hostile-b"), QStringLiteral("hostile-c")};
    QList<QDBusConnection> clients;
    for (const QString& n : names)
        clients.append(QDBusConnection::connectToBus(QDBusConnection::SessionBus, n));
    auto leave = [&](Who who) {
        clients[who] = QDBusConnection(QString());
        QDBusConnection::disconnectFromBus(names[who]);
    };
    const QVariantList rect{0, 0.0, 0.0, 1.0, 1.0};
    const QString busy = model::err::Busy, scope = model::err::UndoScope, bad = model::err::BadArgument;
    const struct Step {
        const char* what;
        Who who;
        QString op;   // "leave": the client disconnects
        QVariantList args;
        QString error;
        int depthAfter; // undo scopes open after the step
    } steps[] = {
        {"a opens its scope", A, "BeginUndoScope", {QStringLiteral("Array")}, {}, 1},
        {"a draws", A, "DrawRectangle", rect, {}, 1},
        {"b draws into a's step", B, "DrawRectangle", rect, busy, 1},
        {"b sets a formula", B, "SetFormula", {0, QStringLiteral("id:1"), QStringLiteral("PinX"), QStringLiteral("2")}, busy, 1},
        {"b opens a scope of its own", B, "BeginUndoScope", {QStringLiteral("B")}, busy, 1},
        {"b ends a's scope", B, "EndUndoScope", {}, scope, 1},
        {"b undoes", B, "Undo", {}, busy, 1},
        {"b opens a file under a's scope", B, "Open", {file}, busy, 1},
        {"a opens a file inside its own scope", A, "Open", {file}, scope, 1},
        {"a undoes inside its own scope", A, "Undo", {}, scope, 1},
        {"b batches a drawing", B, "Batch", {QVariant::fromValue(batchOf(1, "DrawRectangle", rect))}, busy, 1},
        {"b saves: allowed", B, "Save", {file}, {}, 1},
        {"batch over the limit", B, "Batch",
         {QVariant::fromValue(batchOf(chz::kMaxBatchCalls + 1, "ActivePage", {}))}, bad, 1},
        {"a call with too many arguments", B, "Batch",
         {QVariant::fromValue(batchOf(1, "ActivePage", QVariantList(1000, 1)))}, bad, 1},
        {"a string for a number", B, "Batch",
         {QVariant::fromValue(batchOf(1, "SetResultIU", {0, QStringLiteral("id:1"), QStringLiteral("PinX"), QStringLiteral("2")}))}, bad, 1},
        {"a batch in a batch", B, "Batch", {QVariant::fromValue(batchOf(1, "Batch", {}))}, model::err::UnknownOperation, 1},
        {"a typed call with the wrong signature", B, "DrawRectangle", {QStringLiteral("x")},
         QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"), 1},
        {"b leaves: a's scope stays", B, "leave", {}, {}, 1},
        {"a draws again", A, "DrawRectangle", rect, {}, 1},
        {"a meets the shape limit", A, "Batch", {QVariant::fromValue(batchOf(10, "DrawRectangle", rect))},
         model::err::TooManyShapes, 1},
        {"a ends its scope", A, "EndUndoScope", {}, {}, 0},
        {"c undoes a's step", C, "Undo", {}, {}, 0},
        {"c opens a scope", C, "BeginUndoScope", {QStringLiteral("C")}, {}, 1},
        {"c nests scopes without end", C, "Batch", {QVariant::fromValue(batchOf(100, "BeginUndoScope", {QStringLiteral("C")}))},
         scope, model::Document::kMaxUndoScopeDepth},
        {"c draws deep inside", C, "DrawRectangle", rect, {}, model::Document::kMaxUndoScopeDepth},
        {"c draws", C, "DrawRectangle", rect, {}, model::Document::kMaxUndoScopeDepth},
        {"c leaves mid-scope", C, "leave", {}, {}, 0},
        {"a draws after c left", A, "DrawRectangle", rect, {}, 0},
        {"a NaN corner", A, "DrawRectangle", {0, qQNaN(), 0.0, 1.0, 1.0}, model::err::BadValue, 0},
        {"a text over 64 KiB", A, "SetText", {0, QStringLiteral("primary"), QString(70000, QLatin1Char('x'))}, bad, 0},
        {"an unknown operation in a batch", A, "Batch", {QVariant::fromValue(batchOf(1, "FormatDisk", {}))},
         model::err::UnknownOperation, 0},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        if (step.op == QLatin1String("leave")) {
            leave(step.who);
            // The host hears of a departure asynchronously.
            settle([&] { return document.undoScopeDepth() == step.depthAfter; }, 3000);
            settle([] { return false; }, 100); // and any late effect of it
        } else {
            QDBusMessage msg = QDBusMessage::createMethodCall(service, QLatin1String(chz::kObjectPath),
                                                              QLatin1String(chz::kInterface), step.op);
            msg.setArguments(step.args);
            const QDBusMessage reply = callFrom(clients[step.who], msg);
            EXPECT_EQ(str(errorOf(reply)), str(step.error)) << str(reply.errorMessage());
        }
        EXPECT_EQ(document.undoScopeDepth(), step.depthAfter);
    }
    // a's five rectangles went in one step; c's two in another, closed when c left.
    const int page = document.activePageId();
    EXPECT_EQ(document.page(page).count(), 3);
    document.undoStack()->undo();
    EXPECT_EQ(document.page(page).count(), 2);
    document.undoStack()->undo();
    EXPECT_EQ(document.page(page).count(), 0);
    for (const QString& n : names)
        QDBusConnection::disconnectFromBus(n);
}

// A host of its own in this process, with file hooks as the host program has them,
// and clients on connections of their own.
struct LocalHost {
    explicit LocalHost(const char* tag)
        : service(QStringLiteral("org.chertezh.Test.%1%2").arg(QLatin1String(tag)).arg(QCoreApplication::applicationPid()))
    {
        chz::registerWireTypes();
        server.openFile = [this](const QString& path) {
            ++opened;
            model::FileFormat::load(document, path);
            document.markSaved();
        };
        server.saveFile = [this](const QString& path) {
            model::FileFormat::save(document, path);
            document.markSaved();
        };
        QString error;
        registered = server.registerOn(bus(), service, &error);
        EXPECT_TRUE(registered) << str(error);
    }
    ~LocalHost()
    {
        for (const QString& n : std::as_const(clientNames))
            QDBusConnection::disconnectFromBus(n);
    }
    QDBusConnection client(const QString& name)
    {
        clientNames.append(service + name);
        return QDBusConnection::connectToBus(QDBusConnection::SessionBus, service + name);
    }
    QDBusMessage call(const QDBusConnection& client, const QString& op, const QVariantList& args = {})
    {
        QDBusMessage msg = QDBusMessage::createMethodCall(service, QLatin1String(chz::kObjectPath),
                                                          QLatin1String(chz::kInterface), op);
        msg.setArguments(args);
        return callFrom(client, msg);
    }
    chz::HostEndpoint& endpoint() { return *server.findChild<chz::HostEndpoint*>(); }

    model::Document document;
    AutomationServer server{document};
    QString service;
    bool registered = false;
    int opened = 0; // files the Open hook read
    QStringList clientNames;
};

// The arguments of Run for the calls given, in chain `chain`.
QVariantList runArgs(int chain, const QList<chz::BatchCall>& calls)
{
    chz::TypedBatchWriter writer;
    for (const chz::BatchCall& c : calls)
        EXPECT_TRUE(writer.add(c.op, c.args, false)) << str(c.op);
    const chz::TypedBatch t = writer.take();
    return {chain, t.ops, chz::packInts(t.ints), chz::packDoubles(t.doubles), t.text, chz::packInts(t.textLengths)};
}

// The stacking and arranging calls in both batch forms: ID lists go as lists of ints,
// StackOrder comes back as a list, and a refused call stops the batch where it is, the
// calls before it done.
TEST(AutomationServerTest, StackingAndArrangingInBatches)
{
    ASSERT_TRUE(bus().isConnected()) << "run under dbus-run-session";
    LocalHost host("stackbatch");
    ASSERT_TRUE(host.registered);
    const QDBusConnection client = host.client(QStringLiteral("client"));
    const auto ids = [](QList<int> list) { return QVariant::fromValue(list); };
    const QList<chz::BatchCall> calls{
        {QStringLiteral("BringToFront"), {0, ids({1})}},
        {QStringLiteral("SendBackward"), {0, ids({3})}},
        {QStringLiteral("BringForward"), {0, ids({2})}},
        {QStringLiteral("StackOrder"), {0}},
        {QStringLiteral("CellNames"), {}},
        {QStringLiteral("Align"), {0, ids({1, 2, 3}), QStringLiteral("top")}},
        {QStringLiteral("SendToBack"), {0, ids({1})}},
        {QStringLiteral("Distribute"), {0, ids({1, 2}), QStringLiteral("horizontal")}}, // two: refused
        {QStringLiteral("BringToFront"), {0, ids({2})}},                                 // not run
    };
    int chain = 0;
    for (const char* form : {"Run", "Batch"}) {
        SCOPED_TRACE(form);
        model::Document& doc = host.document;
        const int page = doc.addPage(QLatin1String(form)); // page 0 in the calls: the active page
        doc.setActivePage(page);
        const QList<int> shapes{doc.drawRectangle(page, 0, 0, 1, 1), doc.drawRectangle(page, 2, 1, 3, 3),
                                doc.drawRectangle(page, 4, 0, 6, 2)};
        QList<chz::BatchCall> batch = calls;
        for (chz::BatchCall& call : batch)  // IDs 1, 2, 3 stand for the shapes drawn now
            if (call.args.size() > 1 && call.args[1].metaType() == QMetaType::fromType<QList<int>>()) {
                QList<int> list;
                for (const int i : call.args[1].value<QList<int>>())
                    list << shapes[i - 1];
                call.args[1] = ids(list);
            }
        const bool typed = QLatin1String(form) == QLatin1String("Run");
        const QDBusMessage reply = host.call(client, QLatin1String(form),
                                             typed ? runArgs(++chain, batch)
                                                   : QVariantList{QVariant::fromValue(chz::BatchCallList(batch))});
        ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << str(reply.errorMessage());
        EXPECT_EQ(str(errorOf(reply)), "BadArgument");
        const QVariantList out = reply.arguments();
        EXPECT_EQ(out.value(typed ? 6 : 1).toInt(), 7);
        // StackOrder's list: Run's first other result, Batch's fourth; CellNames next.
        const QVariant listed = typed ? out.value(3) : out.value(0);
        QVariant results;
        ASSERT_TRUE(chz::fromWire(listed, &results));
        const QVariant order = typed ? results.toList().value(0) : results.toList().value(3);
        EXPECT_EQ(order, QVariant(QVariantList{shapes[2], shapes[0], shapes[1]}));
        const QVariant names = typed ? results.toList().value(1) : results.toList().value(4);
        EXPECT_EQ(names.toStringList().value(model::kCellCount - 1), model::cellName(model::CellId(model::kCellCount - 1)));
        if (typed) {
            EXPECT_EQ(results.toList().size(), 2);
        }
        EXPECT_EQ(doc.stackOrder(page), (QList<int>{shapes[0], shapes[2], shapes[1]}));
        for (const int id : shapes) {
            const model::PageBox b = model::boxOnPage(doc.shape(page, id));
            EXPECT_NEAR(b.bottom + b.height, 3, 1e-9) << id;
        }
        EXPECT_EQ(str(doc.undoStack()->undoText()), "Send to back");
    }
}

// No one answers a question on the bus: Open, however it is sent, leaves a drawing with
// unsaved changes alone and names why; OpenDiscarding is how a caller says they may go.
TEST(AutomationServerTest, OpenOverTheBusNeverDropsUnsavedChanges)
{
    ASSERT_TRUE(bus().isConnected()) << "run under dbus-run-session";
    LocalHost host("open");
    ASSERT_TRUE(host.registered);
    const QDBusConnection client = host.client(QStringLiteral("client"));
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("empty.chz"));
    model::FileFormat::save(host.document, file);
    host.document.markSaved();

    // A saved drawing opens as it always did.
    const QString first = host.document.identity();
    EXPECT_EQ(str(errorOf(host.call(client, QStringLiteral("Open"), {file}))), "");
    EXPECT_EQ(host.opened, 1);
    EXPECT_NE(host.document.identity(), first);

    const QString unsaved = QStringLiteral("Unsaved");
    const struct {
        const char* what;
        QString method;
        QVariantList args;
        QString error;
        bool saveFirst = false;
    } cases[] = {
        {"Open", "Open", {file}, unsaved},
        {"Open in a batch", "Batch", {QVariant::fromValue(batchOf(1, "Open", {file}))}, unsaved},
        {"Open in a typed batch", "Run", runArgs(1, {{QStringLiteral("Open"), {file}}}), unsaved},
        {"Open after a save: nothing to lose", "Open", {file}, {}, true},
        {"OpenDiscarding", "OpenDiscarding", {file}, {}},
        {"OpenDiscarding in a batch", "Batch", {QVariant::fromValue(batchOf(1, "OpenDiscarding", {file}))}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(str(errorOf(host.call(client, QStringLiteral("DrawRectangle"), {0, 0.0, 0.0, 1.0, 1.0}))), "");
        if (c.saveFirst) {
            ASSERT_EQ(str(errorOf(host.call(client, QStringLiteral("Save"), {dir.filePath(QStringLiteral("kept.chz"))}))), "");
        }
        const QString before = host.document.identity();
        const int shapes = host.document.activePage().count();
        const int opened = host.opened;
        const QDBusMessage reply = host.call(client, c.method, c.args);
        EXPECT_EQ(str(errorOf(reply)), str(c.error)) << str(reply.errorMessage());
        if (!c.error.isEmpty()) {
            EXPECT_EQ(host.opened, opened) << "the file was read";
            EXPECT_EQ(host.document.identity(), before);
            EXPECT_EQ(host.document.activePage().count(), shapes);
            EXPECT_TRUE(host.document.isModified());
            const QString message = reply.type() == QDBusMessage::ErrorMessage ? reply.errorMessage()
                                                                                 : reply.arguments().last().toString();
            EXPECT_TRUE(message.contains(QLatin1String("OpenDiscarding"))) << str(message);
        } else {
            EXPECT_EQ(host.opened, opened + 1);
            EXPECT_NE(host.document.identity(), before);
            EXPECT_EQ(host.document.activePage().count(), 0);
            EXPECT_FALSE(host.document.isModified());
        }
    }

    // Saying the changes may go does not reach into an open undo step, the caller's own included.
    ASSERT_EQ(str(errorOf(host.call(client, QStringLiteral("BeginUndoScope"), {QStringLiteral("step")}))), "");
    EXPECT_EQ(str(errorOf(host.call(client, QStringLiteral("OpenDiscarding"), {file}))), str(model::err::UndoScope));
    const QDBusConnection other = host.client(QStringLiteral("other"));
    EXPECT_EQ(str(errorOf(host.call(other, QStringLiteral("OpenDiscarding"), {file}))), str(model::err::Busy));
    EXPECT_EQ(str(errorOf(host.call(client, QStringLiteral("EndUndoScope")))), "");
    EXPECT_EQ(host.document.undoScopeDepth(), 0);
}

// A string table with more strings than the calls take is refused before any string is
// read: an empty batch could otherwise carry millions of empty strings, a few bytes each
// on the bus and far more in the host.
TEST(AutomationServerTest, TypedBatchStringTableIsBoundByItsCalls)
{
    ASSERT_TRUE(bus().isConnected()) << "run under dbus-run-session";
    LocalHost host("strings");
    ASSERT_TRUE(host.registered);
    const QDBusConnection client = host.client(QStringLiteral("client"));
    const int setText = chz::opCode(QStringLiteral("SetText"));
    ASSERT_EQ(str(errorOf(host.call(client, QStringLiteral("DrawRectangle"), {0, 0.0, 0.0, 1.0, 1.0}))), "");
    const QByteArray oneCall(1, char(setText));
    const QByteArray ref = chz::packInts({0, 0, 0}); // page 0, "id:1" as its own text too
    const struct {
        const char* what;
        QByteArray ops, ints, text;
        QList<int> lengths;
        const char* error;
    } cases[] = {
        {"no call, a million empty strings", {}, {}, {}, QList<int>(1 << 20, 0), "BadArgument"},
        {"a string more than the calls take", oneCall, ref, "id:1", {4, 0, 0}, "BadArgument"},
        {"one string for two arguments", oneCall, ref, "id:1", {4}, ""},
    };
    int chain = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QDBusMessage reply = host.call(
            client, QStringLiteral("Run"), {++chain, c.ops, c.ints, QByteArray(), c.text, chz::packInts(c.lengths)});
        EXPECT_EQ(str(errorOf(reply)), c.error) << str(reply.errorMessage());
        if (*c.error) {
            EXPECT_TRUE(reply.errorMessage().contains(QLatin1String("string table"))) << str(reply.errorMessage());
        }
    }
    EXPECT_EQ(str(host.document.shape(host.document.activePageId(), 1).text), "id:1");
}

// Chains are each client's own: a failure stops later batches of that client's chain
// only, and what the host keeps of it goes when the client leaves the bus.
TEST(AutomationServerTest, FailedChainsArePerClientAndGoWithTheClient)
{
    ASSERT_TRUE(bus().isConnected()) << "run under dbus-run-session";
    LocalHost host("chains");
    ASSERT_TRUE(host.registered);
    const QString names[] = {QStringLiteral("a"), QStringLiteral("b")};
    QDBusConnection clients[] = {host.client(names[0]), host.client(names[1])};
    const QString ids[] = {clients[0].baseService(), clients[1].baseService()};
    const QList<chz::BatchCall> fails{{QStringLiteral("Delete"), {0, QStringLiteral("id:99")}}};
    const QList<chz::BatchCall> draws{{QStringLiteral("DrawRectangle"), {0, 0.0, 0.0, 1.0, 1.0}}};
    const QString skipped = QStringLiteral("Skipped"), missing = model::err::NoSuchShape;
    const int chain = 7; // both clients use it
    const struct {
        int who;
        const QList<chz::BatchCall>& calls;
        QString error;
    } steps[] = {
        {0, fails, missing},
        {1, draws, {}},          // b's chain 7 is not a's
        {0, draws, skipped},
        {1, fails, missing},
        {1, draws, skipped},
        {0, draws, skipped},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(testing::Message() << "client " << step.who << " " << str(step.calls[0].op));
        const int shapes = host.document.activePage().count();
        EXPECT_EQ(str(errorOf(host.call(clients[step.who], QStringLiteral("Run"), runArgs(chain, step.calls)))),
                  str(step.error));
        EXPECT_EQ(host.document.activePage().count(), shapes + (step.error.isEmpty() ? 1 : 0));
    }
    QStringList kept = host.endpoint().failedChainClients();
    kept.sort();
    QStringList both{ids[0], ids[1]};
    both.sort();
    EXPECT_EQ(kept, both);

    // a leaves: its entry goes, b's stays and still stops b's chain.
    QDBusConnection::disconnectFromBus(clients[0].name());
    clients[0] = QDBusConnection(QString());
    EXPECT_TRUE(settle([&] { return !host.endpoint().failedChainClients().contains(ids[0]); }));
    EXPECT_EQ(host.endpoint().failedChainClients(), QStringList{ids[1]});
    EXPECT_EQ(str(errorOf(host.call(clients[1], QStringLiteral("Run"), runArgs(chain, draws)))), "Skipped");

    // A client that is gone before the host reads its failing batch leaves nothing
    // behind either. It is another process, and this one answers nothing until that
    // has ended. Its batch draws, then fails on a drawing that is not this one.
    QStringList sendArgs{QStringLiteral("--session"), QStringLiteral("--dest=") + host.service,
                         QStringLiteral("--type=method_call"), QLatin1String(chz::kObjectPath),
                         QLatin1String(chz::kInterface) + QStringLiteral(".Run")};
    const QVariantList gone = runArgs(chain, draws + QList<chz::BatchCall>{{QStringLiteral("CheckDocument"), {QStringLiteral("gone")}}});
    sendArgs << QStringLiteral("int32:%1").arg(gone[0].toInt());
    for (qsizetype i = 1; i < gone.size(); ++i) {
        QStringList bytes;
        for (const char b : gone[i].toByteArray())
            bytes << QString::number(quint8(b));
        sendArgs << QStringLiteral("array:byte:") + bytes.join(QLatin1Char(','));
    }
    const int shapes = host.document.activePage().count();
    QProcess send;
    send.start(QStringLiteral("dbus-send"), sendArgs);
    ASSERT_TRUE(send.waitForFinished(10000));
    ASSERT_EQ(send.exitCode(), 0) << send.readAllStandardError().toStdString();
    // b's call reaches the host after the gone client's batch: once it is answered, that ran.
    EXPECT_EQ(str(errorOf(host.call(clients[1], QStringLiteral("ShapeCount"), {0}))), "");
    EXPECT_EQ(host.document.activePage().count(), shapes + 1);
    EXPECT_TRUE(settle([&] { return host.endpoint().failedChainClients() == QStringList{ids[1]}; }))
        << str(host.endpoint().failedChainClients().join(QLatin1Char(' ')));
}

} // namespace

namespace {

// Align and Distribute take their shapes as an array of ints on the wire; bad edges,
// axes and too few shapes come back as named errors.
TEST(AutomationServerTest, AlignAndDistributeOverTheBus)
{
    ASSERT_TRUE(bus().isConnected()) << "run under dbus-run-session";
    const QString name = QStringLiteral("org.chertezh.Test.arrange%1").arg(QCoreApplication::applicationPid());
    model::Document document;
    AutomationServer server(document);
    QString error;
    ASSERT_TRUE(server.registerOn(bus(), name, &error)) << str(error);
    const int page = document.activePageId();
    const QList<int> ids{document.drawRectangle(page, 0, 0, 1, 1), document.drawRectangle(page, 2, 1, 4, 2),
                         document.drawLine(page, 5.5, 3, 6.5, 0.5)};
    const auto call = [&](const char* op, const QList<int>& list, const QString& how) {
        QDBusMessage msg = QDBusMessage::createMethodCall(bus().baseService(), QLatin1String(chz::kObjectPath),
                                                          QLatin1String(chz::kInterface), QLatin1String(op));
        msg << 0 << QVariant::fromValue(list) << how;
        return errorOf(bus().call(msg));
    };
    EXPECT_EQ(str(call("Align", ids, QStringLiteral("top"))), "");
    for (int id : ids) {
        const model::PageBox b = model::boxOnPage(document.shape(page, id));
        EXPECT_NEAR(b.bottom + b.height, 3, 1e-9) << id;
    }
    EXPECT_EQ(str(call("Distribute", ids, QStringLiteral("horizontal"))), "");
    EXPECT_EQ(str(document.undoStack()->undoText()), "Distribute Horizontally");
    EXPECT_EQ(str(call("Align", ids, QStringLiteral("sideways"))), "BadArgument");
    EXPECT_EQ(str(call("Distribute", ids.mid(1), QStringLiteral("vertical"))), "BadArgument");
    EXPECT_EQ(str(call("Align", {ids[0], 99}, QStringLiteral("left"))), "NoSuchShape");
    EXPECT_EQ(document.undoStack()->count(), 5);
}

} // namespace

namespace {

// Groups over the bus, directly and in both batch forms: members keep their IDs and
// names, their pins read and write in the group's frame, and bad input is named.
TEST(AutomationServerTest, GroupsOverTheBusAndInBatches)
{
    ASSERT_TRUE(bus().isConnected()) << "run under dbus-run-session";
    LocalHost host("groups");
    ASSERT_TRUE(host.registered);
    const QDBusConnection client = host.client(QStringLiteral("client"));
    model::Document& doc = host.document;
    const auto ids = [](QList<int> list) { return QVariant::fromValue(list); };
    const int a = doc.drawRectangle(1, 1, 1, 3, 2);
    const int b = doc.drawLine(1, 2, 3, 4, 4);
    const int c = doc.drawRectangle(1, 5, 5, 6, 6);
    const int other = doc.addPage();
    doc.drawRectangle(other, 0, 0, 1, 1);
    for (int i = 0; i < 5; ++i)
        doc.drawRectangle(other, 0, 0, 1, 1);

    const struct {
        const char* op;
        QVariantList args;
        QString error;
    } refused[] = {
        {"Group", {1, ids({})}, model::err::BadArgument},
        {"Group", {1, ids({a, a})}, model::err::BadArgument},
        {"Group", {1, ids({a, 6})}, model::err::NoSuchShape}, // an ID of the other page
        {"Group", {9, ids({a})}, model::err::NoSuchPage},
        {"Ungroup", {1, a}, model::err::NotAGroup},
        {"Members", {1, b}, model::err::NotAGroup},
        {"Members", {1, 77}, model::err::NoSuchShape},
    };
    for (const auto& r : refused)
        EXPECT_EQ(errorOf(host.call(client, QLatin1String(r.op), r.args)), r.error) << r.op;
    EXPECT_EQ(doc.page(1).count(), 3);

    const QDBusMessage made = host.call(client, QStringLiteral("Group"), {1, ids({b, a})});
    ASSERT_EQ(made.type(), QDBusMessage::ReplyMessage) << str(made.errorMessage());
    const int g = made.arguments().value(0).toInt();
    const QDBusMessage members = host.call(client, QStringLiteral("Members"), {0, g});
    EXPECT_EQ(members.signature(), QStringLiteral("ai"));
    EXPECT_EQ(qdbus_cast<QList<int>>(members.arguments().value(0)), (QList<int>{a, b}));
    EXPECT_EQ(errorOf(host.call(client, QStringLiteral("Group"), {1, ids({a, c})})), model::err::BadArgument);

    // The group's box runs from (1, 1): a member's pin reads in that frame, by ID and name.
    const auto result = [&](const char* op, const QString& ref, const char* cell) {
        const QDBusMessage m = host.call(client, QLatin1String(op), {1, ref, QLatin1String(cell)});
        EXPECT_EQ(m.type(), QDBusMessage::ReplyMessage) << str(m.errorMessage());
        return m.arguments().value(0).toDouble();
    };
    const QString byName = QStringLiteral("name:") + doc.shape(1, a).name;
    EXPECT_NEAR(result("ResultIU", byName, "PinX"), 1, 1e-12);
    EXPECT_NEAR(result("PageResultIU", byName, "PinX"), 2, 1e-12);
    EXPECT_NEAR(result("PageResultIU", QStringLiteral("id:%1").arg(b), "EndY"), 4, 1e-12);
    host.call(client, QStringLiteral("SetFormula"), {1, QStringLiteral("id:%1").arg(g), QStringLiteral("Angle"),
                                                     QStringLiteral("90 deg")});
    host.call(client, QStringLiteral("SetResultIU"), {1, QStringLiteral("id:%1").arg(a), QStringLiteral("PinX"), 2.0});
    // Pin of the group (2.5, 2.5), its corner at (4, 1) once turned: local (2, 0.5) is (3.5, 3).
    EXPECT_NEAR(result("PageResultIU", byName, "PinX"), 3.5, 1e-12);
    EXPECT_NEAR(result("PageResultIU", byName, "PinY"), 3, 1e-12);

    // In a typed batch: duplicate the group, list the copy's members, ungroup it.
    const QList<chz::BatchCall> calls{
        {QStringLiteral("Duplicate"), {0, QStringLiteral("id:%1").arg(g)}},
        {QStringLiteral("Members"), {0, g}},
        {QStringLiteral("Group"), {0, ids({c})}},
        {QStringLiteral("Ungroup"), {0, g}},
        {QStringLiteral("Members"), {0, g}}, // gone: refused
    };
    const QDBusMessage reply = host.call(client, QStringLiteral("Run"), runArgs(1, calls));
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << str(reply.errorMessage());
    EXPECT_EQ(str(errorOf(reply)), "NoSuchShape");
    EXPECT_EQ(reply.arguments().value(6).toInt(), 4);
    QVariant results;
    ASSERT_TRUE(chz::fromWire(reply.arguments().value(3), &results));
    EXPECT_EQ(results.toList().value(0), QVariant(QVariantList{a, b}));
    EXPECT_EQ(results.toList().value(1), QVariant(QVariantList{a, b}));
    EXPECT_EQ(doc.page(1).count(), 3 + 1 + 3 + 1 - 1); // a copy of the group, a group of c, one group gone
    EXPECT_EQ(doc.shape(1, a).parent, 0);
    EXPECT_NEAR(doc.shapeOnPage(1, a).value(model::CellId::PinX), 3.5, 1e-12);
}

// Path shapes over the bus, called one by one and in a typed batch: outlines longer than
// any other text travel, the outline comes back in page inches, bad data is BadPath.
TEST(AutomationServerTest, PathsOverTheBus)
{
    ASSERT_TRUE(bus().isConnected()) << "run under dbus-run-session";
    LocalHost host("paths");
    ASSERT_TRUE(host.registered);
    const QDBusConnection client = host.client(QStringLiteral("client"));
    QString d = QStringLiteral("M0 0");
    for (int i = 1; i <= 8000; ++i)
        d += QStringLiteral(" L%1 %2").arg(i * 0.001).arg(i % 2);
    ASSERT_GT(d.size(), 64 * 1024);
    QDBusMessage reply = host.call(client, QStringLiteral("DrawPath"), {0, d});
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << str(reply.errorMessage());
    const int id = reply.arguments().value(0).toInt();
    EXPECT_EQ(host.document.shape(host.document.activePageId(), id).path.segmentCount(), 8001);
    reply = host.call(client, QStringLiteral("DrawPath"), {0, QStringLiteral("M0 0 Q1")});
    EXPECT_EQ(str(errorOf(reply)), "BadPath");
    EXPECT_TRUE(reply.errorMessage().contains(QStringLiteral("number"))) << str(reply.errorMessage());

    const QList<chz::BatchCall> calls{
        {QStringLiteral("DrawPath"), {0, QStringLiteral("m1 1 h2 v1 z")}},
        {QStringLiteral("PathData"), {0, id + 1}},
        {QStringLiteral("PathData"), {0, 999}},
    };
    reply = host.call(client, QStringLiteral("Run"), runArgs(1, calls));
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << str(reply.errorMessage());
    EXPECT_EQ(str(errorOf(reply)), "NoSuchShape");
    EXPECT_EQ(reply.arguments().value(6).toInt(), 2);
    EXPECT_EQ(qdbus_cast<QList<int>>(reply.arguments().value(0)), QList<int>{id + 1});
    EXPECT_EQ(reply.arguments().value(2).toStringList(), QStringList{QStringLiteral("M 1 1 L 3 1 L 3 2 Z")});
}

} // namespace

namespace {

// An SVG file imported by path: the host reads it; a missing file, a folder and a file
// that is not SVG are File errors that change nothing.
TEST(AutomationServerTest, ImportSvgOverTheBus)
{
    ASSERT_TRUE(bus().isConnected()) << "run under dbus-run-session";
    LocalHost host("svgimport");
    ASSERT_TRUE(host.registered);
    const QDBusConnection client = host.client(QStringLiteral("client"));
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const auto write = [&](const char* name, const QByteArray& data) {
        QFile f(dir.filePath(QLatin1String(name)));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
        return f.fileName();
    };
    const QString svg = write("a.svg", "<svg xmlns='http://www.w3.org/2000/svg' width='2in' height='1in' "
                                       "viewBox='0 0 192 96'><rect x='0' y='0' width='96' height='96'/>"
                                       "<g><circle cx='144' cy='48' r='24'/><line x1='0' y1='0' x2='9' y2='9' "
                                       "stroke='red'/></g></svg>");
    QDBusMessage reply = host.call(client, QStringLiteral("ImportSvg"), {0, svg});
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << str(reply.errorMessage());
    const QList<int> ids = qdbus_cast<QList<int>>(reply.arguments().value(0));
    ASSERT_EQ(ids.size(), 2);
    const int page = host.document.activePageId();
    EXPECT_EQ(host.document.shape(page, ids[0]).geometry, model::Geometry::Rectangle);
    EXPECT_NEAR(host.document.shape(page, ids[0]).value(model::CellId::PinX), 0.5, 1e-12);
    EXPECT_EQ(host.document.members(page, ids[1]).size(), 2);
    EXPECT_EQ(host.document.page(page).count(), 4);

    const int steps = host.document.undoStack()->count();
    const struct {
        QString path;
        const char* error;
    } refused[] = {
        {dir.filePath(QStringLiteral("missing.svg")), "File"},
        {dir.path(), "File"},
        {write("b.svg", "%PDF-1.4 not an svg"), "File"},
        {QStringLiteral("a.svg"), "File"},                // relative: the host's folder is not the caller's
    };
    for (const auto& r : refused) {
        reply = host.call(client, QStringLiteral("ImportSvg"), {0, r.path});
        EXPECT_EQ(str(errorOf(reply)), r.error) << str(r.path);
        EXPECT_FALSE(reply.errorMessage().isEmpty());
    }
    reply = host.call(client, QStringLiteral("ImportSvg"), {77, svg});
    EXPECT_EQ(str(errorOf(reply)), "NoSuchPage");
    EXPECT_EQ(host.document.page(page).count(), 4);
    EXPECT_EQ(host.document.undoStack()->count(), steps);

    // The text itself, longer than other strings may be.
    QByteArray big = "<svg xmlns='http://www.w3.org/2000/svg' width='96' height='96'><!--";
    big += QByteArray(100 * 1024, 'x');
    big += "--><rect width='10' height='10'/></svg>";
    reply = host.call(client, QStringLiteral("ImportSvgData"), {0, QString::fromUtf8(big)});
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << str(reply.errorMessage());
    EXPECT_EQ(qdbus_cast<QList<int>>(reply.arguments().value(0)).size(), 1);
}

} // namespace
