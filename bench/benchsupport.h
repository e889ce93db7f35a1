#pragma once
// Set-up shared by the benchmarks that build arrays: a host process on the session bus,
// the same host in this process, the journal a build keeps for «Отмена», and the one
// way every clock stops: once the host has finished the work sent before it.
#include "builders/common.h"
#include "host/objectmodel.h"
#include "model/document.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <memory>
#include <optional>

class MainWindow;

namespace bench {

double seconds(const QElapsedTimer& t);
// One "key value" line on stdout, read by bench/table.sh.
void put(const char* key, double value);
// CPU seconds a process has used so far (all its threads), or -1.
double cpuSeconds(qint64 pid);
// Resident memory of a process, bytes (0 when unreadable).
double rssBytes(qint64 pid);

// What a build records for «Отмена»: the IDs it made, their page and drawing.
struct Journal {
    QString ids;
    int page = 0;
    QString document;
    // A build environment over `app` that writes here.
    builders::BuildEnv env(const host::Application& app);
};

// A new page of the host, made the active one, with a rectangle on it (inches); the
// rectangle's name. Each build on a page of its own starts from the same drawing.
QString freshPage(const host::Application& app, double x1, double y1, double x2, double y2);

// A host process ("chertezh --service <own name>") on the session bus, its window
// offscreen unless QT_QPA_PLATFORM says otherwise. Its recovery records go to a folder
// of its own, removed with it. CHZ_HOST_ARGS adds options to every host a benchmark
// starts (e.g. "--no-recovery", to compare).
class HostProcess {
public:
    explicit HostProcess(const QString& tag, const QStringList& extraArgs = {});
    ~HostProcess();
    HostProcess(const HostProcess&) = delete;
    HostProcess& operator=(const HostProcess&) = delete;

    // Empty when the host came up on the bus; otherwise why not.
    const QString& error() const { return error_; }
    const host::Application& app() const { return *app_; }
    const QString& service() const { return service_; }
    qint64 pid() const { return process_.processId(); }
    double rss() const { return rssBytes(pid()); }

    // A raw blocking call with its own bound, for calls that may take long (files,
    // Undo). Returns the seconds taken, negative when it failed or no answer came.
    double timedCall(const QString& method, const QVariantList& args, int boundMs = 600000) const;
    // Blocks until the host answers a cheap call (ShapeCount) sent now: it reads it
    // only after every call sent before and the events they left due (its canvas
    // refresh once its frame is up). Where every clock of work over the link stops.
    double settle(int boundMs = 600000) const;

private:
    QString service_;
    QString error_;
    QTemporaryDir state_;
    QProcess process_;
    std::optional<host::Application> app_;
};

// The same host in this process: the model with the host's window (canvas, pages,
// cells panel) following it, and the object model over the model itself (no bus).
// A build here turns the event loop every frame, as the host's own loop runs between
// calls, so the canvas follows at the host's frame rate.
class InProcessHost {
public:
    InProcessHost();
    ~InProcessHost();
    model::Document& doc() { return *doc_; }
    const host::Application& app() const { return *app_; }
    MainWindow& window() { return *window_; }
    // A build environment writing to `journal` that lets the window follow.
    builders::BuildEnv env(Journal& journal) const;
    // The in-process settle(): the events due now run, as the host runs them before it
    // reads the next call.
    void settle();

private:
    std::unique_ptr<model::Document> doc_;
    std::unique_ptr<MainWindow> window_;
    std::optional<host::Application> app_;
};

} // namespace bench
