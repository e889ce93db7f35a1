// The add-on program beside a real host: one add-on per host, brought forward
// through its own bus name.
#include "automation/wire.h"
#include "host/tests/dbus_hostprocess.h"

#include <QDBusMessage>
#include <QProcess>
#include <gtest/gtest.h>

namespace {

// Starts the add-on program offscreen, pointed at a host's bus service through CHERTEZH_SERVICE,
// with its standard error forwarded so its failures show in the test log. The destructor asks it
// to end with terminate, kills it only if it has not ended within 3 s, and then waits again so the
// killed process is reaped.
struct AddonProcess {
    QProcess process;
    explicit AddonProcess(const QString& hostService)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("CHERTEZH_SERVICE"), hostService);
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QStringLiteral(CHZ_ADDON_BINARY), {});
        process.waitForStarted(5000);
    }
    ~AddonProcess()
    {
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            if (!process.waitForFinished(3000))
                process.kill();
            process.waitForFinished(3000);
        }
    }
};

// Asks the session bus whether any connection holds `name` at this moment.
bool owned(const QString& name)
{
    return QDBusConnection::sessionBus().interface()->isServiceRegistered(name).value();
}

} // namespace

TEST(AddonProcess, SecondStartForTheSameHostRaisesTheFirstAndEnds)
{
    chz::testing::HostProcess host(QStringLiteral(CHZ_HOST_BINARY));
    QString why;
    ASSERT_TRUE(host.waitUntilReady(&why)) << why.toStdString();
    const QString name = chz::addonServiceName(host.service());

    AddonProcess first(host.service());
    QElapsedTimer timer;
    timer.start();
    // Polls every 20 ms for up to 15 s until the first add-on holds its name. It stops early if
    // the process has exited, so a crashed start fails at the assert below instead of waiting out
    // the full time.
    while (!owned(name) && timer.elapsed() < 15000 && first.process.state() != QProcess::NotRunning)
        QThread::msleep(20);
    ASSERT_TRUE(owned(name)) << "the add-on did not take " << name.toStdString();

    // Calling Raise on the add-on's object path and interface shows that the first add-on answers
    // there, not only that its name is taken.
    const QDBusMessage raise = QDBusMessage::createMethodCall(name, QString::fromLatin1(chz::kAddonObjectPath),
                                                              QString::fromLatin1(chz::kAddonInterface),
                                                              QStringLiteral("Raise"));
    const QDBusMessage answer = QDBusConnection::sessionBus().call(raise, QDBus::Block, 5000);
    EXPECT_EQ(answer.type(), QDBusMessage::ReplyMessage) << answer.errorMessage().toStdString();

    // A second start for the same host must end by itself with code 0 within 10 s, while the first
    // keeps running and keeps the name.
    AddonProcess second(host.service());
    ASSERT_TRUE(second.process.waitForFinished(10000));
    EXPECT_EQ(second.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.process.exitCode(), 0);
    EXPECT_EQ(first.process.state(), QProcess::Running);
    EXPECT_TRUE(owned(name));

    // Another host's add-on is another add-on: it does not give way.
    chz::testing::HostProcess otherHost(QStringLiteral(CHZ_HOST_BINARY));
    ASSERT_TRUE(otherHost.waitUntilReady(&why)) << why.toStdString();
    AddonProcess third(otherHost.service());
    // Still running after 1.5 s counts as not giving way.
    EXPECT_FALSE(third.process.waitForFinished(1500));
    EXPECT_TRUE(owned(chz::addonServiceName(otherHost.service())));
}
