#include "addonwindow.h"
#include "automation/server.h"
#include "canvas.h"
#include "language.h"
#include "mainwindow.h"
#include "recoverybar.h"
#include "model/document.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QIcon>
#include <QStatusBar>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {
// --help and --version print and end before any window exists, so that they work
// on a console without a display.
bool onlyPrints(int argc, char** argv)
{
    for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i)
        for (const char* option : {"-h", "-?", "--help", "-v", "--version"})
            if (std::strcmp(argv[i], option) == 0)
                return true;
    return false;
}
} // namespace

// Start-up of the host. Automation is published on the D-Bus session bus once the
// drawing given on the command line has loaded and the window shows it:
// - no session bus at all: the host runs as a plain drawing program and says so in
//   its status bar (add-ons cannot reach it);
// - the bus is there but the name cannot be had (another host holds it): the host
//   runs without automation and says so; the first host keeps the name.
int main(int argc, char** argv)
{
    const std::unique_ptr<QCoreApplication> application =
        onlyPrints(argc, argv) ? std::make_unique<QCoreApplication>(argc, argv)
                               : std::make_unique<QApplication>(argc, argv);
    QCoreApplication& app = *application;
    QApplication::setApplicationName(QStringLiteral("chertezh"));
    QApplication::setApplicationVersion(QStringLiteral(CHZ_VERSION));
    QApplication::setOrganizationName(QStringLiteral("chertezh"));
    const HostLanguage language; // the user's language, before any text is made

    QCommandLineParser parser;
    parser.setApplicationDescription(QCoreApplication::translate("main", "Chertezh, a small drawing program with D-Bus automation."));
    parser.addHelpOption();
    parser.addVersionOption();
    QCommandLineOption serviceOption(QStringLiteral("service"),
        QCoreApplication::translate("main", "D-Bus name to register (default org.chertezh.Host)."),
        QCoreApplication::translate("main", "name"),
        QStringLiteral("org.chertezh.Host"));
    QCommandLineOption addonOption(QStringLiteral("addon"),
        QCoreApplication::translate("main", "Start the add-on \"massiv\" once the window is shown."));
    QCommandLineOption maxShapesOption(QStringLiteral("max-shapes"),
        QCoreApplication::translate("main", "Most shapes one drawing may hold, for this run "
                                            "(default: Edit > Shape limit, else 1000000)."),
        QCoreApplication::translate("main", "count"));
    QCommandLineOption recoverOption(QStringLiteral("recover"),
        QCoreApplication::translate("main", "Open the newest recovery record of the drawing given (or of an untitled "
                                            "drawing) without asking: the drawing as it was when a host stopped "
                                            "without saving it."));
    QCommandLineOption noRecoveryOption(QStringLiteral("no-recovery"),
        QCoreApplication::translate("main", "Keep no recovery record of unsaved changes, and offer none."));
    parser.addOption(recoverOption);
    parser.addOption(noRecoveryOption);
    parser.addOption(serviceOption);
    parser.addOption(maxShapesOption);
    parser.addOption(addonOption);
    parser.addPositionalArgument(QStringLiteral("drawing"), QCoreApplication::translate("main", "Drawing (.chz) to open."),
                                 QCoreApplication::translate("main", "[drawing]"));
    parser.process(app);
    if (!qobject_cast<QApplication*>(&app)) {   // e.g. "--service --help": no window to open
        std::fprintf(stderr, "chertezh: --help and --version are options of their own\n");
        return 1;
    }
    if (parser.positionalArguments().size() > 1) {
        std::fprintf(stderr, "chertezh: give at most one drawing to open\n");
        return 1;
    }
    QApplication::setApplicationDisplayName(QStringLiteral("Chertezh"));
    QApplication::setDesktopFileName(QStringLiteral("org.chertezh.Chertezh"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/chertezh/chertezh.svg")));

    model::Document document;
    qint64 shapeLimit = MainWindow::storedShapeLimit();
    if (parser.isSet(maxShapesOption)) {
        bool ok = false;
        shapeLimit = parser.value(maxShapesOption).toLongLong(&ok);
        if (!ok || shapeLimit < 1) {
            std::fprintf(stderr, "chertezh: --max-shapes needs a whole number of at least 1\n");
            return 1;
        }
    }
    document.setShapeLimit(shapeLimit);
    AutomationServer server(document);
    MainWindow window(document);
    window.serviceName = parser.value(serviceOption);
    server.openFile = [&window](const QString& path) { window.loadFile(path); };
    server.saveFile = [&window](const QString& path) { window.saveFile(path); };
    serveWindow(server, window, *window.pickHint());

    std::unique_ptr<HostRecovery> recovery;
    if (!parser.isSet(noRecoveryOption)) {
        recovery = std::make_unique<HostRecovery>(document, window);
        recovery->serve(server);
    }
    const QString startFile = parser.positionalArguments().value(0);
    bool recovered = false;
    if (recovery && parser.isSet(recoverOption)) {
        try {
            recovery->recoverNow(startFile);
            recovered = true;
        } catch (const model::Error& e) {
            std::fprintf(stderr, "chertezh: %s\n", qPrintable(e.message()));
            window.statusBar()->showMessage(e.message(), 10000);
        }
    }
    if (!recovered && !startFile.isEmpty()) {
        try {
            window.loadFile(startFile);
        } catch (const model::Error& e) {
            std::fprintf(stderr, "chertezh: %s\n", qPrintable(e.message()));
            QTimer::singleShot(0, &window, [&window, message = e.message()] {
                window.showError(QCoreApplication::translate("main", "Open drawing"), message);
            });
        }
    }
    // A record a stopped host left is offered in a bar, never in a dialog.
    if (recovery && !recovered)
        recovery->offer(startFile);
    window.show();
    // Fit once the window has its final size.
    QTimer::singleShot(0, window.canvas(), &Canvas::fitPage);
    // The name is taken only once the drawing has loaded, reached the canvas and been
    // painted (which indexes its shapes): a client that finds the name gets answers at
    // once instead of waiting behind the start-up.
    QTimer::singleShot(0, &window, [&] {
        window.canvas()->flush();
        QCoreApplication::processEvents();
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected()) {
            const QString why = bus.lastError().message();
            std::fprintf(stderr, "chertezh: no D-Bus session bus (%s); automation is off\n", qPrintable(why));
            window.setAutomationStatus(QCoreApplication::translate("main", "Automation off: no D-Bus session bus"));
        } else {
            QString error;
            if (server.registerOn(bus, window.serviceName, &error)) {
                window.setAutomationStatus(QCoreApplication::translate("main", "Automation: %1").arg(window.serviceName));
            } else {
                // Another host holds the name: this one still opens and edits drawings, and
                // says that add-ons talk to the other one.
                std::fprintf(stderr, "chertezh: %s; automation is off\n", qPrintable(error));
                window.setAutomationStatus(QCoreApplication::translate("main", "Automation off: another drawing host answers add-ons"));
            }
        }
        if (parser.isSet(addonOption))
            window.startAddon();
    });
    return app.exec();
}
