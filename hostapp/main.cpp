#include "automation/server.h"
#include "model/document.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QMainWindow>
#include <cstdio>

// Minimal host start-up; the canvas window replaces the placeholder window.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("chertezh"));
    QCommandLineParser parser;
    parser.addHelpOption();
    QCommandLineOption serviceOption(QStringLiteral("service"),
        QStringLiteral("D-Bus name to register (default org.chertezh.Host)."), QStringLiteral("name"),
        QStringLiteral("org.chertezh.Host"));
    parser.addOption(serviceOption);
    parser.process(app);

    model::Document document;
    AutomationServer server(document);
    QString error;
    if (!server.registerOn(QDBusConnection::sessionBus(), parser.value(serviceOption), &error)) {
        std::fprintf(stderr, "chertezh: %s\n", qPrintable(error));
        return 2;
    }
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Chertezh"));
    window.resize(800, 600);
    window.show();
    return app.exec();
}
