// The automation server in this process, reached through the connection's local loop.
// Run under dbus-run-session.
#include "automation/server.h"
#include "automation/wire.h"
#include "model/document.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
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

} // namespace
