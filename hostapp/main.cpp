#include "addonwindow.h"
#include "automation/server.h"
#include "canvas.h"
#include "language.h"
#include "mainwindow.h"
#include "recoverybar.h"
#include "shapeitem.h"
#include "model/document.h"
#include "model/fileformat.h"
#include "model/svgimport.h"
#include "pageexport.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFileInfo>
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

// --export writes a file and ends without a window: it must not need a display.
bool exportsOnly(int argc, char** argv)
{
    for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i)
        if (std::strcmp(argv[i], "--export") == 0 || std::strncmp(argv[i], "--export=", 9) == 0)
            return true;
    return false;
}

int fail(const QString& message)
{
    std::fprintf(stderr, "chertezh: %s\n", qPrintable(message));
    return 1;
}

// The page --page names: a page of that name, else the Nth page (from 1).
const model::Page* pageNamed(const model::Document& document, const QString& which)
{
    if (const model::Page* page = document.pageByName(which))
        return page;
    bool ok = false;
    const int n = which.toInt(&ok);
    if (!ok || n < 1 || size_t(n) > document.pages().size())
        return nullptr;
    return document.pages()[size_t(n) - 1].get();
}

// chertezh --export OUT IN: opens IN as the window would, writes one of its pages to
// OUT as File > Export does. No window, no bus name, no recovery record.
int exportFromCommandLine(const QString& out, const QStringList& drawings, const QString& pageWanted, qint64 shapeLimit)
{
    if (drawings.size() != 1)
        return fail(QStringLiteral("--export needs exactly one drawing to export"));
    if (PageExport::formatOf(out) == PageExport::Format::None)
        return fail(QStringLiteral("cannot export to \"%1\": the file name must end in .svg, .png or .pdf").arg(out));
    model::Document document;
    document.setShapeLimit(shapeLimit);
    try {
        // An SVG image is imported onto the first page, as Open would show it; a PNG of it
        // shows the SVG's own box, not the sheet.
        QRectF pngArea;
        if (QFileInfo(drawings[0]).suffix().compare(QLatin1String("svg"), Qt::CaseInsensitive) == 0) {
            const model::SvgReadResult svg =
                model::readSvg(model::readSvgFile(QFileInfo(drawings[0]).absoluteFilePath()));
            model::importSvg(document, document.activePageId(), svg);
            pngArea = QRectF(units::pageToScene({0, svg.size.height()}), units::pageToScene({svg.size.width(), 0}));
        } else {
            model::FileFormat::load(document, drawings[0]);
        }
        const model::Page* page = pageWanted.isNull() ? &document.activePage() : pageNamed(document, pageWanted);
        if (!page)
            return fail(QStringLiteral("\"%1\" has no page \"%2\"").arg(drawings[0], pageWanted));
        PageExport::writePage(*page, out, pngArea);
    } catch (const model::Error& e) {
        return fail(e.message());
    }
    return 0;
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
    const bool printing = onlyPrints(argc, argv);
    const bool exporting = !printing && exportsOnly(argc, argv);
    if (exporting && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    std::unique_ptr<QCoreApplication> application;
    if (printing)
        application = std::make_unique<QCoreApplication>(argc, argv);
    else if (exporting)
        application = std::make_unique<QGuiApplication>(argc, argv);
    else
        application = std::make_unique<QApplication>(argc, argv);
    QCoreApplication& app = *application;
    QApplication::setApplicationName(QStringLiteral("chertezh"));
    QApplication::setApplicationVersion(QStringLiteral(CHZ_VERSION));
    QApplication::setOrganizationName(QStringLiteral("chertezh"));
    const HostLanguage language; // the user's language, before any text is made
    // Imported texts sit on their baselines as this program lays text out.
    model::setTextDescent(&ShapeItem::textDescent);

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
    QCommandLineOption exportOption(QStringLiteral("export"),
        QCoreApplication::translate("main", "Write the drawing's active page (or the page --page names) to this file "
                                            "as SVG, PNG or PDF by its suffix, as File > Export does, and end: no "
                                            "window, no display or D-Bus needed."),
        QCoreApplication::translate("main", "file"));
    QCommandLineOption pageOption(QStringLiteral("page"),
        QCoreApplication::translate("main", "With --export: the page of this name, else the page at this place "
                                            "(1 is the first)."),
        QCoreApplication::translate("main", "page"));
    parser.addOption(exportOption);
    parser.addOption(pageOption);
    parser.addOption(recoverOption);
    parser.addOption(noRecoveryOption);
    parser.addOption(serviceOption);
    parser.addOption(maxShapesOption);
    parser.addOption(addonOption);
    parser.addPositionalArgument(QStringLiteral("drawing"), QCoreApplication::translate("main", "Drawing (.chz) to open."),
                                 QCoreApplication::translate("main", "[drawing]"));
    parser.process(app);
    if (printing) {   // e.g. "--service --help": no window to open
        std::fprintf(stderr, "chertezh: --help and --version are options of their own\n");
        return 1;
    }
    if (exporting != parser.isSet(exportOption))   // e.g. "--service --export": a name, not the option
        return fail(QStringLiteral("--export must be given as an option of its own"));
    if (parser.isSet(pageOption) && !exporting)
        return fail(QStringLiteral("--page goes with --export"));
    qint64 shapeLimit = MainWindow::storedShapeLimit();
    if (parser.isSet(maxShapesOption)) {
        bool ok = false;
        shapeLimit = parser.value(maxShapesOption).toLongLong(&ok);
        if (!ok || shapeLimit < 1)
            return fail(QStringLiteral("--max-shapes needs a whole number of at least 1"));
    }
    if (exporting) {
        if (parser.isSet(recoverOption) || parser.isSet(addonOption))
            return fail(QStringLiteral("--export takes neither --recover nor --addon"));
        return exportFromCommandLine(parser.value(exportOption), parser.positionalArguments(),
                                     parser.isSet(pageOption) ? parser.value(pageOption) : QString(), shapeLimit);
    }
    if (parser.positionalArguments().size() > 1) {
        std::fprintf(stderr, "chertezh: give at most one drawing to open\n");
        return 1;
    }
    QApplication::setApplicationDisplayName(QStringLiteral("Chertezh"));
    QApplication::setDesktopFileName(QStringLiteral("org.chertezh.Chertezh"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/chertezh/chertezh.svg")));

    model::Document document;
    document.setShapeLimit(shapeLimit);
    AutomationServer server(document);
    MainWindow window(document);
    window.serviceName = parser.value(serviceOption);
    server.openFile = [&window](const QString& path) { window.loadFile(path); };
    server.saveFile = [&window](const QString& path) { window.saveFile(path); };
    PageExport::serve(server, document);
    serveWindow(server, window, *window.pickHint());
    servePreview(server, *window.canvas());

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
