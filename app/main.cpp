#include "attach.h"
#include "controller.h"
#include "dialog/qtlanguage.h"
#include "host/dbuslink.h"
#include "modaddon.h"

#include <QApplication>
#include <cstdio>

// Command-line arguments are not used.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("massiv"));
    const std::unique_ptr<QTranslator> qtTexts = installRussianQtTexts();
    if (!qtTexts)
        std::fprintf(stderr, "massiv: Qt's Russian translation (qtbase_ru.qm) is missing; standard buttons stay English\n");
    // A host started with its own bus name (--service) tells the add-on it starts.
    const QString service = qEnvironmentVariable("CHERTEZH_SERVICE", QString::fromLatin1(host::kServiceName));
    modAddon::setAttacher([service] {
        return host::Application(std::make_shared<host::DBusLink>(QDBusConnection::sessionBus(), service));
    });
    const std::unique_ptr<modAddon::Controller> addon = modAddon::start();
    if (!addon)
        return 1;
    return app.exec(); // closing the dialog, the last window, ends the program
}
