#include "addonservice.h"

#include "automation/wire.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QWidget>

namespace {
// The other add-on answers at once unless it hangs; then this one does not wait long.
constexpr int kRaiseBoundMs = 2000;
} // namespace

AddonService::AddonService(const QDBusConnection& bus, const QString& hostService)
    : bus_(bus), name_(chz::addonServiceName(hostService))
{
}

AddonService::~AddonService()
{
    if (registered_) {
        bus_.unregisterService(name_);
        bus_.unregisterObject(QString::fromLatin1(chz::kAddonObjectPath));
    }
}

AddonService::Claim AddonService::claim()
{
    if (!bus_.isConnected() || !bus_.interface())
        return Claim::NoBus;
    // The object first: a Raise that comes the moment the name is had finds it.
    if (!bus_.registerObject(QString::fromLatin1(chz::kAddonObjectPath), this, QDBusConnection::ExportScriptableSlots))
        return Claim::NoBus;
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply = bus_.interface()->registerService(
        name_, QDBusConnectionInterface::DontQueueService, QDBusConnectionInterface::DontAllowReplacement);
    if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered) {
        registered_ = true;
        return Claim::Ours;
    }
    bus_.unregisterObject(QString::fromLatin1(chz::kAddonObjectPath));
    return reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceNotRegistered ? Claim::Running
                                                                                              : Claim::NoBus;
}

bool AddonService::raiseOther() const
{
    const QDBusMessage raise = QDBusMessage::createMethodCall(name_, QString::fromLatin1(chz::kAddonObjectPath),
                                                              QString::fromLatin1(chz::kAddonInterface),
                                                              QStringLiteral("Raise"));
    return bus_.call(raise, QDBus::Block, kRaiseBoundMs).type() == QDBusMessage::ReplyMessage;
}

void AddonService::Raise()
{
    // Hidden only while a pick waits for the host: it comes back by itself then.
    if (!window_ || !window_->isVisible())
        return;
    window_->setWindowState(window_->windowState() & ~Qt::WindowMinimized);
    window_->raise();
    window_->activateWindow();
}
