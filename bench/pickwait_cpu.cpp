// CPU used by the add-on while a pick waits its full 5 s for a single selected shape
// (two shapes stay selected in the host, so it times out). Run under a session bus.
#include "app/attach.h"
#include "app/controller.h"
#include "app/modaddon.h"
#include "dialog/messagebox.h"
#include "host/dbuslink.h"
#include "host/tests/dbus_hostprocess.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <cstdio>
#include <sys/resource.h>

namespace {
double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}
} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    chz::testing::HostProcess hostProcess{QStringLiteral(CHZ_HOST_BINARY)};
    QString why;
    if (!hostProcess.waitUntilReady(&why)) {
        std::fprintf(stderr, "%s\n", qPrintable(why));
        return 2;
    }
    const QString service = hostProcess.service();
    modAddon::setAttacher([service] {
        return host::Application(std::make_shared<host::DBusLink>(QDBusConnection::sessionBus(), service));
    });
    msg::setPresenter([](QWidget*, const QString& text, const QString&) { std::fprintf(stderr, "%s\n", qPrintable(text)); });
    auto dialog = modAddon::start();
    if (!dialog)
        return 2;

    const host::Application probe(std::make_shared<host::DBusLink>(QDBusConnection::sessionBus(), service));
    const host::Shape a = probe.ActivePage().DrawRectangle(0, 0, 1, 1);
    const host::Shape b = probe.ActivePage().DrawRectangle(2, 2, 3, 3);

    // Select both once the pick has cleared the selection and started waiting.
    QTimer::singleShot(50, [&] {
        probe.ActiveWindow().Select(a, host::selSelect);
        probe.ActiveWindow().Select(b, host::selSelect);
        probe.flush();
    });
    const double cpu0 = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    dialog->Selektor1_Click();
    const double cpu = cpuSeconds() - cpu0;
    const double seconds = wall.nsecsElapsed() / 1e9;
    std::printf("pick wait (timed out: %s): %.3f s wall, %.4f s CPU = %.2f%% of one core\n",
                dialog->PerObjName.isEmpty() ? "yes" : "no", seconds, cpu, 100.0 * cpu / seconds);
    return 0;
}
