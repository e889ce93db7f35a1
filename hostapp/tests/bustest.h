#pragma once
// Test pieces for the host on the session bus: names of their own, waiting with the
// event loop running, and a client connection like another process's.
#include "automation/wire.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QElapsedTimer>
#include <QThread>
#include <optional>

namespace hosttest {

inline QString uniqueName(const char* what)
{
    static int counter = 0;
    return QStringLiteral("org.chertezh.Test.%1_p%2_%3")
        .arg(QLatin1String(what))
        .arg(QCoreApplication::applicationPid())
        .arg(counter++);
}

// Processes events until `done` holds or `ms` have passed; whether it holds. (The
// QTRY macros of QTest only return from the test when they fail, unseen by GoogleTest.)
template <class F>
bool eventually(F done, int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

// A bus connection of its own, like another process's: its calls reach the host's
// server in this thread, so they are sent without blocking and their answers waited
// for with events processed.
struct Client {
    QString connectionName = uniqueName("client");
    std::optional<QDBusConnection> bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName);

    ~Client() { leave(); }
    // The connection closes once no handle to it is left.
    void leave()
    {
        bus.reset();
        QDBusConnection::disconnectFromBus(connectionName);
    }

    QDBusMessage call(const QString& service, const char* method, const QVariantList& args = {})
    {
        QDBusMessage m = QDBusMessage::createMethodCall(service, QString::fromLatin1(chz::kObjectPath),
                                                        QString::fromLatin1(chz::kInterface), QLatin1String(method));
        m.setArguments(args);
        QDBusPendingCall pending = bus->asyncCall(m, 5000);
        eventually([&] { return pending.isFinished(); }, 6000);
        return pending.reply();
    }
};

} // namespace hosttest
