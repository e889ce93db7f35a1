// The automation server in this process, reached through the connection's local loop.
// Run under dbus-run-session.
#include "automation/server.h"
#include "automation/wire.h"
#include "model/document.h"
#include "model/fileformat.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCall>
#include <QElapsedTimer>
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
    return {};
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

} // namespace
