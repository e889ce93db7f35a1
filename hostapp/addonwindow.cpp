/*
 * Ties the host window's parts to the automation server and to a running add-on. servePreview and
 * serveWindow install callbacks on the server that capture the canvas, window and hint by
 * reference, so those objects must outlive the server's use of them. PickHint shows a bold
 * permanent label in the status bar and a pick cursor on the canvas, and a single-shot timer
 * clears both if no clear arrives. raiseRunningAddon asks the bus daemon synchronously whether the
 * add-on's name has an owner, then sends Raise without waiting and reports a failed reply through
 * a callback.
 */
#include "addonwindow.h"

#include "automation/server.h"
#include "automation/wire.h"
#include "canvas.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QGuiApplication>
#include <QLabel>
#include <QStatusBar>
#include <QWidget>

namespace {
// The bus daemon answers at once; this bounds a daemon that does not.
constexpr int kBusBoundMs = 1000;
// An add-on that takes longer to come forward is taken to hang.
constexpr int kRaiseBoundMs = 3000;
} // namespace

PickHint::PickHint(QStatusBar* bar, Canvas* canvas, QObject* parent)
    : QObject(parent), label_(new QLabel(bar)), canvas_(canvas)
{
    label_->setStyleSheet(QStringLiteral("QLabel { font-weight: bold; }"));
    label_->hide();
    // Permanent: the status bar's passing messages do not hide it.
    bar->addPermanentWidget(label_);
    // Single shot and restarted by every show, so the deadline counts from the latest time given.
    expiry_.setSingleShot(true);
    connect(&expiry_, &QTimer::timeout, this, &PickHint::clear);
}

void PickHint::show(int secondsLeft)
{
    label_->setText(tr("Click a shape for the add-on: %1 s left").arg(secondsLeft));
    label_->show();
    if (canvas_)
        canvas_->setPickCursor(true);
    // For example, 10 seconds left arms the timer for 12000 ms: the time plus kGraceMs.
    expiry_.start(secondsLeft * 1000 + kGraceMs);
}

void PickHint::clear()
{
    expiry_.stop();
    label_->clear();
    label_->hide();
    if (canvas_)
        canvas_->setPickCursor(false);
}

QString PickHint::text() const
{
    // Visibility is judged against the status bar, so the note reads as shown even while the
    // window itself is hidden.
    return label_->isVisibleTo(label_->parentWidget()) ? label_->text() : QString();
}

quint64 nativeWindowId(QWidget& window)
{
    // Only under xcb does the id name a window that another process can use. The id asked for is
    // that of the widget's top-level window.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return 0;
    return quint64(window.window()->winId());
}

void servePreview(AutomationServer& server, Canvas& canvas)
{
    // The canvas is captured by reference, so it must outlive the server's calls to these
    // callbacks.
    server.showPreview = [&canvas](std::shared_ptr<const model::Preview> preview) { canvas.setPreview(std::move(preview)); };
    server.clearPreview = [&canvas] { canvas.clearPreview(); };
}

void serveWindow(AutomationServer& server, QWidget& window, PickHint& hint)
{
    server.windowId = [&window] { return nativeWindowId(window); };
    server.showPickHint = [&hint](int secondsLeft) { hint.show(secondsLeft); };
    server.clearPickHint = [&hint] { hint.clear(); };
}

bool raiseRunningAddon(const QString& hostService, QObject* context, std::function<void(const QString&)> failed)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    const QString name = chz::addonServiceName(hostService);
    QDBusMessage ask = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                      QStringLiteral("/org/freedesktop/DBus"),
                                                      QStringLiteral("org.freedesktop.DBus"),
                                                      QStringLiteral("NameHasOwner"));
    ask << name;
    // A blocking call bounded by kBusBoundMs. An error reply, a timeout or a false answer all mean
    // that no add-on is raised.
    const QDBusMessage owned = bus.call(ask, QDBus::Block, kBusBoundMs);
    if (owned.type() != QDBusMessage::ReplyMessage || !owned.arguments().value(0).toBool())
        return false;
    const QDBusMessage raise = QDBusMessage::createMethodCall(name, QString::fromLatin1(chz::kAddonObjectPath),
                                                              QString::fromLatin1(chz::kAddonInterface),
                                                              QStringLiteral("Raise"));
    // The watcher is parented to context and its slot runs in that context, so neither outlives
    // it. The slot deletes the watcher later, and calls failed only on an error reply and only
    // when a callback was given.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(raise, kRaiseBoundMs), context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context,
                     [watcher, failed = std::move(failed)] {
                         watcher->deleteLater();
                         if (watcher->isError() && failed)
                             failed(watcher->error().message());
                     });
    return true;
}
