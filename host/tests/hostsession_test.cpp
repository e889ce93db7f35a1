// What the host does about its clients as a whole: one selection signal per batch,
// and undo scopes of a client that vanished closed for it.
#include "dbus_hostprocess.h"
#include "host/dbuslink.h"
#include "testsupport/qtprint.h"

#include <QDBusConnection>
#include <QElapsedTimer>
#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Each test starts its own host process from CHZ_HOST_BINARY through the host member. SetUp fails
// the test at once, with the reason waitUntilReady gives, if that host never becomes ready, so no
// test body runs against a service that is not there.
class HostSession : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString why;
        ASSERT_TRUE(host.waitUntilReady(&why)) << why.toStdString();
    }
    // Wraps a new DBusLink to the test host's service in an Application. The session bus is the
    // default; passing another connection lets a test act as a separate client that can leave the
    // bus on its own.
    host::Application attach(const QDBusConnection& bus = QDBusConnection::sessionBus())
    {
        return host::Application(std::make_shared<host::DBusLink>(bus, host.service()));
    }
    chz::testing::HostProcess host{QStringLiteral(CHZ_HOST_BINARY)};
};

// Counts the SelectionChanged signals delivered to its slot. As a Q_OBJECT class it needs the moc
// output included at the end of the file.
class SignalCounter : public QObject {
    Q_OBJECT
public:
    int count = 0;
public slots:
    void onSelectionChanged(int) { ++count; }
};

} // namespace

TEST_F(HostSession, ABatchOfCopiesSignalsItsSelectionOnce)
{
    const host::Application app = attach();
    const host::Shape source = app.ActivePage().DrawRectangle(0, 0, 1, 1);
    // Deselecting and flushing before the signal is connected keeps the selection changes of the
    // setup out of the count.
    app.ActiveWindow().DeselectAll();
    app.flush();
    SignalCounter counter;
    ASSERT_TRUE(QDBusConnection::sessionBus().connect(host.service(), QStringLiteral("/org/chertezh/Host"),
                                                      QStringLiteral("org.chertezh.Host1"),
                                                      QStringLiteral("SelectionChanged"), &counter,
                                                      SLOT(onSelectionChanged(int))));
    // Twenty duplicate-and-deselect pairs plus one last duplicate are queued with no flush between
    // them. They reach the host as one batch holding 41 selection changes, and the test expects a
    // single signal for all of it.
    for (int i = 0; i < 20; ++i) {
        source.Duplicate();
        app.ActiveWindow().DeselectAll();
    }
    source.Duplicate(); // ends with one copy selected
    app.flush();
    QElapsedTimer t;
    t.start();
    // Waits up to three seconds for the first signal, then 100 ms more, so a second signal sent
    // soon after would still be counted and fail the expectation of one.
    while (counter.count == 0 && t.elapsed() < 3000)
        QTest::qWait(10);
    QTest::qWait(100);
    EXPECT_EQ(counter.count, 1);
    EXPECT_EQ(app.ActiveWindow().Selection().Count(), 1);
}

TEST_F(HostSession, UndoScopeOfAVanishedClientIsClosed)
{
    const QString name = QStringLiteral("scope-client");
    {
        // A private connection with its own name, unlike the shared session bus. Disconnecting it
        // below takes this client off the bus while the test's own connection stays.
        QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, name);
        {
            const host::Application client = attach(bus);
            client.BeginUndoScope(QStringLiteral("half a construction"));
            client.ActivePage().DrawRectangle(0, 0, 1, 1);
            client.ActivePage().DrawRectangle(2, 2, 3, 3);
            client.flush();
        }
    }
    QDBusConnection::disconnectFromBus(name); // the client dies without ending its scope

    const host::Application app = attach();
    auto undo = [&] { return app.link().call(QStringLiteral("Undo"), {}); };
    QElapsedTimer t;
    t.start();
    host::CallHandle h;
    // Undo is retried every 20 ms for up to three seconds until a call reports Done. HostError
    // thrown by flush during the wait is swallowed, so an early failed Undo only leads to another
    // try.
    do { // the host learns of the departure asynchronously
        QTest::qWait(20);
        h = undo();
        try {
            app.flush();
        } catch (const host::HostError&) {
        }
    } while (h->status != host::CallState::Done && t.elapsed() < 3000);
    EXPECT_EQ(h->status, host::CallState::Done) << h->errorMessage.toStdString();
    // One Undo removing both rectangles shows that the two draws were closed as a single undo
    // step.
    EXPECT_EQ(app.ActivePage().Shapes().Count(), 0); // both shapes went in one step
}

TEST_F(HostSession, ASecondHostWithTheSameNameStaysOpenWithoutTakingIt)
{
    const host::Application first = attach();
    first.ActivePage().DrawRectangle(0, 0, 1, 1);
    // A second host on the same service name, started with the offscreen platform so it needs no
    // display.
    QProcess second;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    second.setProcessEnvironment(env);
    second.start(QStringLiteral(CHZ_HOST_BINARY), {QStringLiteral("--service"), host.service()});
    ASSERT_TRUE(second.waitForStarted(5000));
    EXPECT_FALSE(second.waitForFinished(1500)); // still running as a plain drawing program
    EXPECT_EQ(first.ActivePage().Shapes().Count(), 1); // the name still reaches the first host
    second.kill();
    second.waitForFinished(3000);
}

#include "hostsession_test.moc"
