#pragma once
// A real host process ("chertezh --service <name>") on the session bus, for tests and
// benchmarks of the D-Bus link. Each instance takes a name of its own, so runs in
// parallel on one bus do not meet.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>

namespace chz::testing {

class HostProcess {
public:
    // An empty `service` takes a name of its own; a given one starts a host under the
    // name of one that has quit. Its recovery records go to `stateHome`, by default a
    // folder of this test process. `platform`: "xcb" gives the host a real X window.
    explicit HostProcess(const QString& binary, const QString& service = {}, const QStringList& arguments = {},
                         const QString& stateHome = {}, const QString& platform = QStringLiteral("offscreen"))
    {
        static std::atomic<int> counter{0};
        service_ = !service.isEmpty() ? service
                                      : QStringLiteral("org.chertezh.Test.p%1_%2")
                                            .arg(QCoreApplication::applicationPid()).arg(counter++);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
        static const QTemporaryDir ownState;
        env.insert(QStringLiteral("XDG_STATE_HOME"), stateHome.isEmpty() ? ownState.path() : stateHome);
        process_.setProcessEnvironment(env);
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(binary, QStringList{QStringLiteral("--service"), service_} + arguments);
    }

    ~HostProcess()
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.terminate();
            if (!process_.waitForFinished(3000))
                process_.kill();
            process_.waitForFinished(3000);
        }
    }

    HostProcess(const HostProcess&) = delete;
    HostProcess& operator=(const HostProcess&) = delete;

    // Waits until the host owns its name; false (with the reason) when it does not come up.
    bool waitUntilReady(QString* why, int timeoutMs = 15000)
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected()) {
            *why = QStringLiteral("no session bus: run the tests under dbus-run-session");
            return false;
        }
        if (!process_.waitForStarted(5000)) {
            *why = QStringLiteral("cannot start the host: ") + process_.errorString();
            return false;
        }
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < timeoutMs) {
            if (bus.interface()->isServiceRegistered(service_).value())
                return true;
            if (process_.state() == QProcess::NotRunning) {
                *why = QStringLiteral("the host exited with code %1").arg(process_.exitCode());
                return false;
            }
            QThread::msleep(10);
        }
        *why = QStringLiteral("the host did not register %1 in time").arg(service_);
        return false;
    }

    const QString& service() const { return service_; }
    QProcess& process() { return process_; }

private:
    QString service_;
    QProcess process_;
};

} // namespace chz::testing
