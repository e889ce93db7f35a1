#include "addonservice.h"
#include "attach.h"
#include "controller.h"
#include "builders/common.h"
#include "dialog/qtlanguage.h"
#include "host/dbuslink.h"
#include "host/lolink.h"
#include "modaddon.h"

#include <QApplication>
#include <QCommandLineParser>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {
// --help and --version print and end before the dialog exists, so that they work on
// a console without a display.
bool onlyPrints(int argc, char** argv)
{
    for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i)
        for (const char* option : {"-h", "-?", "--help", "-v", "--version"})
            if (std::strcmp(argv[i], option) == 0)
                return true;
    return false;
}
} // namespace

// Takes no arguments but --help, --version and --libreoffice; the host's D-Bus name comes in
// CHERTEZH_SERVICE from the host that starts the add-on.
int main(int argc, char** argv)
{
    const std::unique_ptr<QCoreApplication> application =
        onlyPrints(argc, argv) ? std::make_unique<QCoreApplication>(argc, argv)
                               : std::make_unique<QApplication>(argc, argv);
    QApplication::setApplicationName(QStringLiteral("massiv"));
    QApplication::setApplicationVersion(QStringLiteral(CHZ_VERSION));
    // Qt's own texts (standard buttons, --help) in Russian whatever the locale.
    const std::unique_ptr<QTranslator> qtTexts = dialog::installRussianQtTexts();
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Надстройка «2-D массив» для Chertezh: массивы фигур и текст по дуге."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption office(QStringLiteral("libreoffice"),
                                    QStringLiteral("Работать с рисунком LibreOffice Draw, открытым в офисе с этим "
                                                   "соединением UNO (например, \"pipe,name=draw;urp;StarOffice.ComponentContext\")."),
                                    QStringLiteral("соединение"));
    parser.addOption(office);
    parser.process(*application);
    if (!qobject_cast<QApplication*>(application.get())) {
        std::fprintf(stderr, "massiv: --help and --version are options of their own\n");
        return 1;
    }
    if (!qtTexts)
        std::fprintf(stderr, "massiv: Qt's Russian translation (qtbase_ru.qm) is missing; standard buttons stay English\n");

    if (parser.isSet(office)) {
        // The office is reached through a plugin loaded only now; no bus name is taken
        // (the office has no add-on menu that would start a second one).
        const QString connection = parser.value(office);
        builders::setHostProgramName(QStringLiteral("«LibreOffice Draw»"));
        // One link while it works: the office's shape IDs are the link's own, so the
        // journal of the last construction means something only on the same one.
        modAddon::setAttacher([connection, link = std::shared_ptr<host::LoLink>()]() mutable {
            if (!link || !link->usable())
                link = std::make_shared<host::LoLink>(host::LoLink::defaultPluginPath(), connection);
            return host::Application(link);
        });
        const std::unique_ptr<modAddon::Controller> addon = modAddon::start();
        if (!addon)
            return 1;
        QObject::connect(&addon->dialog(), &QDialog::finished, application.get(), [] { QCoreApplication::quit(); });
        const int status = application->exec();
        // The office's bridge is let go while the UNO runtime is still whole: held
        // until static destruction, a link to an office that has gone crashed at exit.
        modAddon::AppHost.reset();
        modAddon::setAttacher({});
        return status;
    }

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
    // Closing the dialog ends the program. Qt's own last-window rule does not see it:
    // on X11 the dialog stands above the host's window, which makes it a secondary
    // window that takes no part in that rule.
    QObject::connect(&addon->dialog(), &QDialog::finished, application.get(), [] { QCoreApplication::quit(); });
    return application->exec();
}
