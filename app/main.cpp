#include "addonservice.h"
#include "attach.h"
#include "controller.h"
#include "host/dbuslink.h"
#include "modaddon.h"

#include <QApplication>

// Command-line arguments are not used.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("massiv"));
    // A host started with its own bus name (--service) tells the add-on it starts.
    const QString hostService = qEnvironmentVariable("CHERTEZH_SERVICE", QString::fromLatin1(host::kServiceName));
    modAddon::setAttacher([hostService] {
        return host::Application(std::make_shared<host::DBusLink>(QDBusConnection::sessionBus(), hostService));
    });
    // One add-on per host: a second start brings the first one forward and ends.
    AddonService service(QDBusConnection::sessionBus(), hostService);
    if (service.claim() == AddonService::Claim::Running && service.raiseOther())
        return 0;
    const std::unique_ptr<modAddon::Controller> addon = modAddon::start();
    if (!addon)
        return 1;
    service.setWindow(&addon->dialog());
    return app.exec(); // closing the dialog, the last window, ends the program
}
