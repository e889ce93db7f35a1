// The add-on's ways out on a real X server, closed as a window manager closes a
// window: a WM_DELETE_WINDOW message from outside the program.
#include "app/attach.h"
#include "app/controller.h"
#include "app/modaddon.h"
#include "builders/common.h"
#include "dialog/messagebox.h"
#include "dialog/tests/controls.h"
#include "host/dbuslink.h"
#include "host/tests/dbus_hostprocess.h"

#include <QElapsedTimer>
#include <QProgressDialog>
#include <QTimer>
#include <QtTest/QTest>
#include <gtest/gtest.h>
#include <cstdlib>
#include <vector>
#include <xcb/xcb.h>

namespace {

const QString kTitle = QStringLiteral("2-D массив");

// A connection of the test's own to the X server, doing what a window manager does.
class WindowManager {
public:
    WindowManager() : c_(xcb_connect(nullptr, nullptr)) {}
    ~WindowManager() { xcb_disconnect(c_); }
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;

    bool connected() const { return !xcb_connection_has_error(c_); }

    // Mapped top-level windows of process `pid` titled `title`.
    std::vector<xcb_window_t> windows(qint64 pid, const QString& title)
    {
        std::vector<xcb_window_t> found;
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c_, xcb_query_tree(c_, root), nullptr);
        if (!tree)
            return found;
        const xcb_window_t* children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
            const xcb_window_t w = children[i];
            xcb_get_window_attributes_reply_t* a =
                xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, w), nullptr);
            const bool viewable = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
            std::free(a);
            if (!viewable)
                continue;
            const QByteArray owner = property(w, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL);
            if (owner.size() != 4 || *reinterpret_cast<const quint32*>(owner.constData()) != quint32(pid))
                continue;
            if (QString::fromUtf8(property(w, atom("_NET_WM_NAME"), atom("UTF8_STRING"))) == title)
                found.push_back(w);
        }
        std::free(tree);
        return found;
    }

    // The window `w` stands above (WM_TRANSIENT_FOR), 0 for none.
    quint32 transientFor(xcb_window_t w)
    {
        const QByteArray v = property(w, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW);
        return v.size() == 4 ? *reinterpret_cast<const quint32*>(v.constData()) : 0;
    }

    // The title bar's close button: a WM_DELETE_WINDOW client message to the window.
    void close(xcb_window_t w)
    {
        xcb_client_message_event_t e{};
        e.response_type = XCB_CLIENT_MESSAGE;
        e.format = 32;
        e.window = w;
        e.type = atom("WM_PROTOCOLS");
        e.data.data32[0] = atom("WM_DELETE_WINDOW");
        e.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(c_, false, w, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&e));
        xcb_flush(c_);
    }

private:
    xcb_atom_t atom(const char* name)
    {
        xcb_intern_atom_reply_t* r =
            xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, uint16_t(qstrlen(name)), name), nullptr);
        const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(r);
        return a;
    }
    QByteArray property(xcb_window_t w, xcb_atom_t prop, xcb_atom_t type)
    {
        xcb_get_property_reply_t* r = xcb_get_property_reply(c_, xcb_get_property(c_, 0, w, prop, type, 0, 1024), nullptr);
        QByteArray v;
        if (r && r->type == type)
            v = QByteArray(static_cast<const char*>(xcb_get_property_value(r)), xcb_get_property_value_length(r));
        std::free(r);
        return v;
    }

    xcb_connection_t* c_;
};

// The add-on program on the xcb platform, as the host starts it.
struct Addon {
    QProcess process;
    explicit Addon(const QString& hostService)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("CHERTEZH_SERVICE"), hostService);
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QStringLiteral(CHZ_ADDON_BINARY), {});
        process.waitForStarted(5000);
    }
    ~Addon()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(3000);
        }
    }
    // Its one window titled "2-D массив" (0 when none is mapped within 15 s).
    xcb_window_t window(WindowManager& wm)
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 15000 && process.state() == QProcess::Running) {
            const std::vector<xcb_window_t> found = wm.windows(process.processId(), kTitle);
            if (found.size() == 1)
                return found.front();
            QThread::msleep(50);
        }
        return 0;
    }
};

quint64 hostWindowId(const QString& service)
{
    host::DBusLink link(QDBusConnection::sessionBus(), service);
    return link.wait(link.call(QStringLiteral("WindowId"), {})).toULongLong();
}

// How long the program took to end after `since` started; -1: still running after 5 s.
qint64 endsWithin(QProcess& p, const QElapsedTimer& since)
{
    return p.waitForFinished(5000) ? since.elapsed() : -1;
}

} // namespace

// The dialog stands above the host's window, which makes it a secondary window to
// Qt: closing it must still end the program, at once and with success.
TEST(AddonWindowX11, ClosingTheDialogEndsTheProgram)
{
    WindowManager wm;
    ASSERT_TRUE(wm.connected());
    chz::testing::HostProcess host(QStringLiteral(CHZ_HOST_BINARY), {}, {}, {}, QStringLiteral("xcb"));
    QString why;
    ASSERT_TRUE(host.waitUntilReady(&why)) << why.toStdString();
    const quint64 hostWindow = hostWindowId(host.service());
    ASSERT_NE(hostWindow, 0u);

    Addon addon(host.service());
    const xcb_window_t dialog = addon.window(wm);
    ASSERT_NE(dialog, 0u) << "no dialog window mapped";
    EXPECT_EQ(wm.transientFor(dialog), hostWindow);

    // A second start brings this one forward and ends; this one stays.
    Addon second(host.service());
    ASSERT_TRUE(second.process.waitForFinished(10000));
    EXPECT_EQ(second.process.exitCode(), 0);
    ASSERT_EQ(addon.process.state(), QProcess::Running);
    ASSERT_EQ(wm.windows(addon.process.processId(), kTitle), std::vector<xcb_window_t>{dialog});

    QElapsedTimer clock;
    clock.start();
    wm.close(dialog);
    const qint64 ms = endsWithin(addon.process, clock);
    ASSERT_GE(ms, 0) << "the add-on runs on with its dialog closed";
    EXPECT_LT(ms, 2000);
    EXPECT_EQ(addon.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(addon.process.exitCode(), 0);
    EXPECT_EQ(host.process().state(), QProcess::Running);
}

// Without a host the add-on says so in a message box titled like its dialog; closing
// the message ends it with failure.
TEST(AddonWindowX11, WithoutAHostClosingTheMessageEndsTheProgram)
{
    WindowManager wm;
    ASSERT_TRUE(wm.connected());
    Addon addon(QStringLiteral("org.chertezh.Test.nobody%1").arg(QCoreApplication::applicationPid()));
    const xcb_window_t message = addon.window(wm);
    ASSERT_NE(message, 0u) << "no message window mapped";
    QElapsedTimer clock;
    clock.start();
    wm.close(message);
    const qint64 ms = endsWithin(addon.process, clock);
    ASSERT_GE(ms, 0) << "the add-on runs on with its message closed";
    EXPECT_LT(ms, 2000);
    EXPECT_EQ(addon.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(addon.process.exitCode(), 1);
}

// Closed in the middle of a long build, the dialog stops the build at once: what was
// made stays, as one closed step of the host's undo.
TEST(AddonWindowX11, ClosingTheDialogStopsABuild)
{
    WindowManager wm;
    ASSERT_TRUE(wm.connected());
    chz::testing::HostProcess host(QStringLiteral(CHZ_HOST_BINARY), {}, {}, {}, QStringLiteral("xcb"));
    QString why;
    ASSERT_TRUE(host.waitUntilReady(&why)) << why.toStdString();
    const QString service = host.service();
    modAddon::setAttacher([service] {
        return host::Application(std::make_shared<host::DBusLink>(QDBusConnection::sessionBus(), service));
    });
    QStringList messages;
    msg::setPresenter([&](QWidget*, const QString& text, const QString&) { messages << text; });
    msg::setAsker([](QWidget*, const QString&, const QString&) { return true; });
    const struct Restore {
        ~Restore()
        {
            modAddon::setAttacher({});
            msg::setPresenter({});
            msg::setAsker({});
        }
    } restore;
    host::Application probe(std::make_shared<host::DBusLink>(QDBusConnection::sessionBus(), service));
    auto count = [&] { return probe.link().wait(probe.link().call(QStringLiteral("ShapeCount"), {0})).toInt(); };

    const std::unique_ptr<modAddon::Controller> addon = modAddon::start();
    ASSERT_NE(addon, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&addon->dialog(), 5000));
    addon->RectObjName = probe.ActivePage().DrawRectangle(0.9, 0.9, 1.1, 1.1).Name();
    ui(addon->dialog()).NambeRey->setText(QStringLiteral("400"));
    ui(addon->dialog()).NambeCol->setText(QStringLiteral("400"));
    addon->progressDelayMs = 0;

    QElapsedTimer sinceClose;
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        if (!sinceClose.isValid() && !addon->CreatedIds.isEmpty()) {
            sinceClose.start();
            wm.close(xcb_window_t(addon->dialog().winId()));
        }
    });
    watcher.start(20);
    addon->Sozdat_Click();
    ASSERT_TRUE(sinceClose.isValid()) << "the build ended before it was closed";
    EXPECT_LT(sinceClose.elapsed(), 2000);
    EXPECT_FALSE(addon->dialog().isVisible());
    const size_t made = builders::parseJournal(addon->CreatedIds).size();
    EXPECT_GT(made, 0u);
    EXPECT_LT(made, 159999u);
    EXPECT_EQ(count(), int(made) + 1);
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
    probe.link().wait(probe.link().call(QStringLiteral("Undo"), {})); // refused if the step were still open
    EXPECT_EQ(count(), 1);
}
