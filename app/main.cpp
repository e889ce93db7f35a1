#include "attach.h"
#include "dialog/tavrin.h"
#include "host/dbuslink.h"
#include "modaddon.h"

#include <QApplication>

// Command-line arguments are not used.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("massiv"));
    modAddon::setAttacher([] { return host::attachToRunningHost(); });
    const std::unique_ptr<Tavrin> dialog = modAddon::start();
    if (!dialog)
        return 1;
    return app.exec(); // closing the dialog, the last window, ends the program
}
