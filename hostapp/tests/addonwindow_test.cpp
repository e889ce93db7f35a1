// The host window beside an add-on: the pick hint an add-on sets and clears over the
// bus, and the Add-ons menu bringing a running add-on forward.
#include "addonwindow.h"
#include "bustest.h"
#include "hosttest.h"

#include "automation/server.h"
#include "automation/wire.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QThread>
#include <optional>

using hosttest::Client;
using hosttest::Window;
using hosttest::eventually;
using hosttest::uniqueName;

namespace {

// A host window with its automation on the session bus under a name of its own.
struct HostOnBus {
    Window w;
    AutomationServer server{w.doc};
    QString service = uniqueName("host");

    HostOnBus()
    {
        serveWindow(server, *w.window, *w.window->pickHint());
        QString why;
        EXPECT_TRUE(server.registerOn(QDBusConnection::sessionBus(), service, &why)) << why.toStdString();
    }
    QString hint() const { return w.window->pickHint()->text(); }
    // The hint as the person sees it: a shown label of the status bar.
    bool hintInStatusBar() const
    {
        for (const QLabel* label : w.window->statusBar()->findChildren<QLabel*>())
            if (label->isVisible() && !hint().isEmpty() && label->text() == hint())
                return true;
        return false;
    }
    Qt::CursorShape cursor() const { return w.viewport()->cursor().shape(); }
};

// Stands in for a running add-on: answers Raise on the add-on's name for one host.
class FakeAddon : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.chertezh.Massiv1")
public:
    explicit FakeAddon(const QString& hostService)
        : name(chz::addonServiceName(hostService)), connectionName(uniqueName("addon"))
    {
        QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName);
        EXPECT_TRUE(bus.registerObject(QString::fromLatin1(chz::kAddonObjectPath), this,
                                       QDBusConnection::ExportScriptableSlots));
        EXPECT_TRUE(bus.registerService(name));
    }
    ~FakeAddon() override
    {
        QDBusConnection::disconnectFromBus(connectionName);
        // Gone for the bus too before the next start is tried.
        EXPECT_TRUE(eventually([&] { return !QDBusConnection::sessionBus().interface()->isServiceRegistered(name).value(); },
                               5000));
    }

    int raised = 0;

public slots:
    Q_SCRIPTABLE void Raise() { ++raised; }

private:
    QString name;
    QString connectionName;
};

void writeStandInAddon(const QString& path, const QString& mark)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QStringLiteral("#!/bin/sh\ntouch '%1'\n").arg(mark).toUtf8());
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

} // namespace

TEST(AddonWindow, PickHintShowsTheSecondsLeftAndGoesWhenThePickEnds)
{
    if (!QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "no session bus: run the tests under dbus-run-session";
    HostOnBus host;
    const Qt::CursorShape normal = host.cursor();
    ASSERT_NE(normal, Canvas::kPickCursor);
    Client addon, other;

    // Offscreen there is no window id another process could use.
    const QDBusMessage id = addon.call(host.service, "WindowId");
    ASSERT_EQ(id.type(), QDBusMessage::ReplyMessage) << id.errorMessage().toStdString();
    EXPECT_EQ(id.arguments().value(0).toULongLong(), 0u);

    ASSERT_EQ(addon.call(host.service, "ShowPickHint", {5}).type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(host.hint(), QStringLiteral("Click a shape for the add-on: 5 s left"));
    EXPECT_TRUE(host.hintInStatusBar());
    EXPECT_EQ(host.cursor(), Canvas::kPickCursor);
    // The pointer moving over the canvas keeps the pick cursor (the select tool's hover would not).
    const QPoint over = host.w.viewport()->rect().center();
    QMouseEvent move(QEvent::MouseMove, QPointF(over), QPointF(host.w.viewport()->mapToGlobal(over)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(host.w.viewport(), &move);
    EXPECT_EQ(host.cursor(), Canvas::kPickCursor);
    addon.call(host.service, "ShowPickHint", {4});
    EXPECT_EQ(host.hint(), QStringLiteral("Click a shape for the add-on: 4 s left"));

    for (const QVariant& bad : {QVariant(-1), QVariant(3601)}) {
        const QDBusMessage refused = addon.call(host.service, "ShowPickHint", {bad});
        EXPECT_EQ(refused.errorName(), QStringLiteral("org.chertezh.Host1.Error.BadArgument")) << bad.toInt();
    }
    // Another client's clear does not end this add-on's pick.
    other.call(host.service, "ClearPickHint");
    EXPECT_EQ(host.hint(), QStringLiteral("Click a shape for the add-on: 4 s left"));

    addon.call(host.service, "ClearPickHint");
    EXPECT_TRUE(host.hint().isEmpty());
    EXPECT_FALSE(host.hintInStatusBar());
    EXPECT_EQ(host.cursor(), normal);

    // The add-on leaves the bus mid-pick (it quit or died): its hint goes with it.
    addon.call(host.service, "ShowPickHint", {60});
    EXPECT_FALSE(host.hint().isEmpty());
    addon.leave();
    EXPECT_TRUE(eventually([&] { return host.hint().isEmpty(); }, 3000));
    EXPECT_EQ(host.cursor(), normal);

    // An add-on that hangs mid-pick: the hint goes a little after its time.
    other.call(host.service, "ShowPickHint", {0});
    EXPECT_FALSE(host.hint().isEmpty());
    EXPECT_FALSE(eventually([&] { return host.hint().isEmpty(); }, PickHint::kGraceMs - 500));
    EXPECT_TRUE(eventually([&] { return host.hint().isEmpty(); }, 2000));
    EXPECT_EQ(host.cursor(), normal);
}

TEST(AddonWindow, AddonsMenuBringsTheRunningAddonForwardInsteadOfStartingAnother)
{
    if (!QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "no session bus: run the tests under dbus-run-session";
    Window w;
    QTemporaryDir dir;
    w.window->addonDirectory = dir.path();
    w.window->serviceName = uniqueName("menu");
    const QString mark = dir.filePath(QStringLiteral("started"));
    writeStandInAddon(dir.filePath(QStringLiteral("massiv")), mark);

    // The add-on of another host does not count: this host starts its own.
    {
        FakeAddon otherHosts(uniqueName("otherhost"));
        EXPECT_TRUE(w.window->startAddon());
        EXPECT_TRUE(eventually([&] { return QFile::exists(mark); }, 10000));
        EXPECT_EQ(otherHosts.raised, 0);
    }
    ASSERT_TRUE(QFile::remove(mark));

    {
        FakeAddon running(w.window->serviceName);
        EXPECT_TRUE(w.window->startAddon());
        EXPECT_TRUE(eventually([&] { return running.raised == 1; }, 5000));
        // Time enough for a stand-in that was started to leave its mark.
        EXPECT_FALSE(eventually([&] { return QFile::exists(mark); }, 1000));
    }
    // Once it has quit, the menu starts it again.
    EXPECT_TRUE(w.window->startAddon());
    EXPECT_TRUE(eventually([&] { return QFile::exists(mark); }, 10000));
    EXPECT_TRUE(w.errors.isEmpty()) << w.errors.join(QLatin1Char('\n')).toStdString();
}

#include "addonwindow_test.moc"
