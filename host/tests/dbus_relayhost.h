#pragma once
// A stand-in host on the session bus for tests: it passes every call on to a real
// host and the answer back, except the calls a test chooses to refuse with a D-Bus
// error of its choosing, as an older host, the bus or a host with errors of its own
// would. It serves from a thread of its own, so that the test may block on a call.
#include "automation/wire.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QMutex>
#include <QThread>
#include <atomic>
#include <functional>
#include <optional>

namespace chz::testing {

class RelayHost {
public:
    // A call is refused when the rule gives an error name for it; the rule runs in
    // the relay's thread, one call at a time.
    using Rule = std::function<QString(const QDBusMessage& call)>;

    explicit RelayHost(const QString& hostService)
    {
        static std::atomic<int> counter{0};
        const int n = counter++;
        service_ = QStringLiteral("org.chertezh.Test.relay%1_%2").arg(QCoreApplication::applicationPid()).arg(n);
        connectionName_ = QStringLiteral("relay%1").arg(n);
        object_ = new Object(hostService, mutex_, rule_);
        thread_.start();
        object_->moveToThread(&thread_);
        QDBusConnection c = QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName_);
        c.registerVirtualObject(QLatin1String(chz::kObjectPath), object_);
        c.registerService(service_);
    }
    ~RelayHost()
    {
        QDBusConnection c(connectionName_);
        c.unregisterService(service_);
        c.unregisterObject(QLatin1String(chz::kObjectPath));
        QDBusConnection::disconnectFromBus(connectionName_);
        thread_.quit();
        thread_.wait();
        delete object_;
    }
    RelayHost(const RelayHost&) = delete;
    RelayHost& operator=(const RelayHost&) = delete;

    const QString& service() const { return service_; }
    void setRule(Rule rule)
    {
        QMutexLocker lock(&mutex_);
        rule_ = std::move(rule);
    }

private:
    class Object : public QDBusVirtualObject {
    public:
        Object(QString host, QMutex& mutex, Rule& rule) : host_(std::move(host)), mutex_(mutex), rule_(rule) {}
        QString introspect(const QString&) const override { return {}; }
        bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
        {
            if (message.type() != QDBusMessage::MethodCallMessage)
                return false;
            QString refusal;
            {
                QMutexLocker lock(&mutex_);
                if (rule_)
                    refusal = rule_(message);
            }
            if (!refusal.isEmpty()) {
                connection.send(message.createErrorReply(refusal, QStringLiteral("refused by the test relay")));
                return true;
            }
            QDBusMessage call = QDBusMessage::createMethodCall(host_, message.path(), message.interface(), message.member());
            call.setArguments(message.arguments());
            const QDBusMessage reply = connection.call(call, QDBus::Block, 60000);
            connection.send(reply.type() == QDBusMessage::ReplyMessage
                                ? message.createReply(reply.arguments())
                                : message.createErrorReply(reply.errorName(), reply.errorMessage()));
            return true;
        }

    private:
        QString host_;
        QMutex& mutex_;
        Rule& rule_;
    };

    QString service_, connectionName_;
    QMutex mutex_;
    Rule rule_;
    QThread thread_;
    Object* object_ = nullptr;
};

} // namespace chz::testing
