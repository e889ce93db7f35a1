/*
 * Provides the shared helpers the array benchmarks use for timing, reading process figures and
 * setting up a host. HostProcess starts the host binary under a service name and state folder of
 * its own. It polls the session bus until that name is registered, then wraps it in an Application
 * over a DBusLink and settles once; its destructor drops that link before stopping the process.
 * InProcessHost shows a MainWindow over a fresh document and wraps the document in a LocalLink. A
 * Journal lends its fields to a BuildEnv, and freshPage and the settle calls give every timed
 * build the same start and the same point where the clock stops.
 */
#include "benchsupport.h"

#include "host/dbuslink.h"
#include "canvas.h"
#include "mainwindow.h"
#include "testsupport/locallink.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QFile>
#include <QThread>
#include <atomic>
#include <cstdio>
#include <unistd.h>

namespace bench {

double seconds(const QElapsedTimer& t) { return t.nsecsElapsed() / 1e9; }

void put(const char* key, double value)
{
    std::printf("%s %.6g\n", key, value);
    // Flushed after every line, so a reader on the other end of a pipe gets each figure at once,
    // not when the buffer fills.
    std::fflush(stdout);
}

double cpuSeconds(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (pid <= 0 || !file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray stat = file.readAll();
    // Fields after the command name: state is the first, utime the 12th, stime the 13th.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    // The two fields are clock ticks. For example, 250 user plus 50 system ticks at 100 ticks per
    // second gives 3.0 seconds.
    return (fields[11].toDouble() + fields[12].toDouble()) / double(sysconf(_SC_CLK_TCK));
}

double rssBytes(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (pid <= 0 || !f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() * 1024;
    return 0;
}

builders::BuildEnv Journal::env(const host::Application& app)
{
    builders::BuildEnv e(app);
    e.journal = &ids;
    e.journalPage = &page;
    e.journalDocument = &document;
    return e;
}

QString freshPage(const host::Application& app, double x1, double y1, double x2, double y2)
{
    const int page = app.link().wait(app.link().call(QStringLiteral("AddPage"), {QString()})).toInt();
    app.link().call(QStringLiteral("SetActivePage"), {page});
    return app.ActivePage().DrawRectangle(x1, y1, x2, y2).Name();
}

HostProcess::HostProcess(const QString& tag, const QStringList& extraArgs)
{
    static std::atomic<int> counter{0};
    // The counter keeps names apart when one run starts several hosts, and the pid keeps them
    // apart across runs. For example, the second host tagged "Grid" in process 4321 becomes
    // …BenchGrid.p4321_1.
    service_ = QStringLiteral("org.chertezh.Bench%1.p%2_%3").arg(tag).arg(QCoreApplication::applicationPid()).arg(counter++);
    QDBusConnection bus = QDBusConnection::sessionBus();
    // On every early return, app_ stays empty, so callers must check error() before app().
    if (!bus.isConnected()) {
        error_ = QStringLiteral("no session bus: run under dbus-run-session");
        return;
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!env.contains(QStringLiteral("QT_QPA_PLATFORM")))
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_STATE_HOME"), state_.path());
    process_.setProcessEnvironment(env);
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Split on single spaces with empty pieces dropped, so no one option can contain a space.
    // These options come after extraArgs.
    const QStringList fromEnvironment = qEnvironmentVariable("CHZ_HOST_ARGS").split(QLatin1Char(' '), Qt::SkipEmptyParts);
    process_.start(QStringLiteral(CHZ_HOST_BINARY),
                   QStringList{QStringLiteral("--service"), service_} + extraArgs + fromEnvironment);
    if (!process_.waitForStarted(10000)) {
        error_ = QStringLiteral("cannot start the host: ") + process_.errorString();
        return;
    }
    QElapsedTimer t;
    t.start();
    // Polls every 10 ms. It gives up after 30 s, or as soon as the process has exited.
    while (!bus.interface()->isServiceRegistered(service_).value()) {
        if (process_.state() == QProcess::NotRunning || t.elapsed() > 30000) {
            error_ = QStringLiteral("the host did not come up on the bus as %1").arg(service_);
            return;
        }
        QThread::msleep(10);
    }
    app_.emplace(std::make_shared<host::DBusLink>(bus, service_));
    settle();
}

HostProcess::~HostProcess()
{
    // The link goes first, so nothing talks to the host while it is being stopped.
    app_.reset();
    if (process_.state() != QProcess::NotRunning) {
        process_.terminate();
        if (!process_.waitForFinished(10000))
            process_.kill();
        process_.waitForFinished(3000);
    }
}

double HostProcess::timedCall(const QString& method, const QVariantList& args, int boundMs) const
{
    QDBusMessage m = QDBusMessage::createMethodCall(service_, QString::fromLatin1(host::kObjectPath),
                                                    QStringLiteral("org.chertezh.Host1"), method);
    m.setArguments(args);
    QElapsedTimer t;
    t.start();
    const QDBusMessage reply = QDBusConnection::sessionBus().call(m, QDBus::Block, boundMs);
    const double s = seconds(t);
    // Errors and timeouts both land here. The elapsed time comes back negated, so a call that
    // timed out at 600 s returns about -600.
    if (reply.type() != QDBusMessage::ReplyMessage) {
        std::fprintf(stderr, "%s: %s %s\n", qPrintable(method), qPrintable(reply.errorName()),
                     qPrintable(reply.errorMessage()));
        return -s;
    }
    return s;
}

double HostProcess::settle(int boundMs) const { return timedCall(QStringLiteral("ShapeCount"), {0}, boundMs); }


InProcessHost::InProcessHost()
    : doc_(std::make_unique<model::Document>()), window_(std::make_unique<MainWindow>(*doc_))
{
    doc_->setShapeLimit(4'000'000);
    window_->show();
    window_->canvas()->fitPage();
    QCoreApplication::processEvents();
    app_.emplace(std::make_shared<host::LocalLink>(*doc_));
}

InProcessHost::~InProcessHost()
{
    // Explicit order: the link, then the window, then (as a member) the document they both refer
    // to.
    app_.reset();
    window_.reset();
}

builders::BuildEnv InProcessHost::env(Journal& journal) const
{
    builders::BuildEnv e = journal.env(app());
    // The builder asks for progress now and then; here that is when the host's loop runs.
    e.progressIntervalMs = 16;
    e.progress = [](qint64, qint64) {
        QCoreApplication::processEvents();
        return true;
    };
    return e;
}

void InProcessHost::settle() { QCoreApplication::processEvents(); }

} // namespace bench
