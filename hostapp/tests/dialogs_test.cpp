// Modal dialogs of the host window keep serving the bus: when a client replaces the
// drawing while one is open, its answer goes nowhere and the status bar says why.
#include "bustest.h"
#include "hosttest.h"

#include "automation/server.h"

#include <QFile>
#include <QStatusBar>
#include <QTemporaryDir>
#include <functional>

using hosttest::Client;
using hosttest::Window;
using hosttest::uniqueName;

namespace {

// A window on the bus whose every dialog, while open, lets a client save the drawing
// and open another in its place, then answers as the person would.
struct Host {
    Window w;
    AutomationServer server{w.doc};
    QString service = uniqueName("dialogs");
    Client client;
    QTemporaryDir dir;
    QString other;        // the drawing the client opens: same page and shape IDs
    QString openedId;     // the drawing's identity once the client opened it
    QString line = QStringLiteral("Page-2");   // the answer to a one-line question

    Host()
    {
        server.openFile = [this](const QString& path) { w.window->loadFile(path); };
        server.saveFile = [this](const QString& path) { w.window->saveFile(path); };
        QString why;
        EXPECT_TRUE(server.registerOn(QDBusConnection::sessionBus(), service, &why)) << why.toStdString();
        w.doc.drawRectangle(w.page(), 1, 1, 3, 2);
        w.doc.setActivePage(w.doc.addPage());
        w.doc.setActivePage(w.doc.pages().front()->id());
        other = dir.filePath(QStringLiteral("other.chz"));
        w.window->saveFile(other);

        w.window->askLine = [this](const QString&, const QString&, const QString&) -> std::optional<QString> {
            replace();
            return line;
        };
        w.window->askPath = [this](const QString&, const QString&, bool) {
            replace();
            return dir.filePath(QStringLiteral("answer.chz"));
        };
        w.window->askSaveChanges = [this](const QString&) {
            replace();
            return QMessageBox::Discard;
        };
    }
    // What a client does while the dialog's event loop runs: Save first, as Open may
    // be refused over unsaved changes.
    void replace()
    {
        const QDBusMessage saved = client.call(service, "Save", {dir.filePath(QStringLiteral("mine.chz"))});
        EXPECT_EQ(saved.type(), QDBusMessage::ReplyMessage) << saved.errorMessage().toStdString();
        const QString before = w.doc.identity();
        const QDBusMessage opened = client.call(service, "Open", {other});
        EXPECT_EQ(opened.type(), QDBusMessage::ReplyMessage) << opened.errorMessage().toStdString();
        EXPECT_NE(w.doc.identity(), before);
        openedId = w.doc.identity();
    }
    QString status() const { return w.window->statusBar()->currentMessage(); }
};

} // namespace

TEST(Dialogs, AnAnswerForADrawingReplacedMeanwhileGoesNowhere)
{
    const struct {
        const char* what;
        const char* action;                       // named in the status bar
        std::function<void(Host&)> act;           // opens the dialog
        std::function<void(Host&)> unchanged;     // the opened drawing as it was read
    } cases[] = {
        {"rename page", "Rename page", 
         [](Host& h) {
             h.line = QStringLiteral("Plans");
             h.w.window->renamePage(h.w.page());
         },
         [](Host& h) { EXPECT_EQ(h.w.doc.activePage().name(), QStringLiteral("Page-1")); }},
        {"go to page", "Go to page", [](Host& h) { h.w.window->goToPage(); },
         [](Host& h) { EXPECT_EQ(h.w.doc.activePage().name(), QStringLiteral("Page-1")); }},
        {"save as", "Save drawing", [](Host& h) { EXPECT_FALSE(h.w.window->fileSaveAs()); },
         [](Host& h) {
             EXPECT_FALSE(QFile::exists(h.dir.filePath(QStringLiteral("answer.chz"))));
             EXPECT_EQ(h.w.window->filePath(), QFileInfo(h.other).absoluteFilePath());
         }},
        {"unsaved changes before New", "New drawing",
         [](Host& h) {
             h.w.doc.drawRectangle(h.w.page(), 4, 1, 5, 2);
             EXPECT_FALSE(h.w.window->fileNew());
         },
         [](Host& h) { EXPECT_EQ(h.w.doc.activePage().count(), 1); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Host h;
        c.act(h);
        h.w.canvas->flush();
        ASSERT_FALSE(h.openedId.isEmpty()) << "the dialog was not asked";
        EXPECT_EQ(h.w.doc.identity(), h.openedId);   // nothing replaced it again
        EXPECT_FALSE(h.w.doc.isModified());
        c.unchanged(h);
        EXPECT_EQ(h.status(), Canvas::replacedWhileAsking(QString::fromLatin1(c.action)));
        EXPECT_TRUE(h.w.errors.isEmpty()) << h.w.errors.join(QLatin1Char('\n')).toStdString();
    }
}
