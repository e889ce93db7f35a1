#include "office.h"
#include "unooffice.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QUuid>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

namespace lotest {

namespace {

constexpr int kStartBoundMs = 90000; // a fresh profile on a loaded machine
constexpr int kRelinkBoundMs = 15000; // an office that is up

bool writeQuietProfile(const QString& dir)
{
    if (!QDir().mkpath(dir))
        return false;
    QFile f(dir + QStringLiteral("/registrymodifications.xcu"));
    if (!f.open(QIODevice::WriteOnly))
        return false;
    const auto item = [](const char* path, const char* name, const char* value) {
        return QStringLiteral("<item oor:path=\"%1\"><prop oor:name=\"%2\" oor:op=\"fuse\"><value>%3</value></prop></item>\n")
            .arg(QLatin1String(path), QLatin1String(name), QLatin1String(value));
    };
    QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<oor:items xmlns:oor=\"http://openoffice.org/2001/registry\" "
                                 "xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n");
    xml += item("/org.openoffice.Office.Common/Misc", "ShowTipOfTheDay", "false");
    xml += item("/org.openoffice.Office.Common/Misc", "FirstRun", "false");
    xml += item("/org.openoffice.Setup/Product", "ooSetupLastVersion", "99.0");
    xml += QStringLiteral("</oor:items>\n");
    return f.write(xml.toUtf8()) > 0;
}

class Office : public ::testing::Environment {
public:
    QString connection;
    QString why;
    bool started = false;
    bool visible = false;

    void start()
    {
        if (started || !why.isEmpty())
            return;
        const QString soffice = QStringLiteral(CHZ_SOFFICE);
        if (!QFileInfo::exists(soffice)) {
            why = QStringLiteral("LibreOffice is not installed (%1 is missing)").arg(soffice);
            return;
        }
        if (!dir_.isValid()) {
            why = QStringLiteral("no temporary folder for the office's profile");
            return;
        }
        const QString pipe = QStringLiteral("chz_lo_test_") + QUuid::createUuid().toString(QUuid::Id128);
        connection = QStringLiteral("pipe,name=%1;urp;StarOffice.ComponentContext").arg(pipe);
        process_.setProgram(soffice);
        QStringList arguments{QStringLiteral("--norestore"), QStringLiteral("--nologo"), QStringLiteral("--nolockcheck"),
                              QStringLiteral("-env:UserInstallation=file://") + dir_.path() + QStringLiteral("/profile"),
                              QStringLiteral("--accept=") + connection};
        if (visible) {
            // A window to click in, with no first-start dialog in front of it.
            if (!writeQuietProfile(dir_.path() + QStringLiteral("/profile/user"))) {
                why = QStringLiteral("cannot write the office's profile");
                return;
            }
        } else {
            arguments << QStringLiteral("--headless") << QStringLiteral("--invisible");
        }
        // The add-on's component, as its extension would bring it.
        arguments << QStringLiteral("-env:URE_MORE_SERVICES=<file://" CHZ_LO_PROGRAM_DIR "/services>* file://"
                                    CHZ_LO_COMPONENTS);
        process_.setArguments(arguments);
        // Its own process group, so that the office's children go with it.
        process_.setChildProcessModifier([] { ::setsid(); });
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start();
        if (!process_.waitForStarted(10000)) {
            why = QStringLiteral("soffice did not start: %1").arg(process_.errorString());
            return;
        }
        started = true;
    }

    void TearDown() override
    {
        if (!started)
            return;
        lotest::endLooks();
        const qint64 pid = process_.processId();
        if (pid > 0)
            ::kill(-pid_t(pid), SIGKILL);
        process_.waitForFinished(10000);
        started = false;
    }

    qint64 processId() const { return process_.processId(); }

private:
    QTemporaryDir dir_;
    QProcess process_;
};

Office* office()
{
    static Office* const o = static_cast<Office*>(::testing::AddGlobalTestEnvironment(new Office));
    return o;
}

// Registered before the tests run, so that gtest tears the office down at the end.
const bool registered = (office(), true);

} // namespace

void showOffice() { office()->visible = true; }

QString officeConnection(QString* why)
{
    Office* o = office();
    o->start();
    if (why)
        *why = o->why;
    return o->why.isEmpty() ? o->connection : QString();
}

qint64 officeProcessGroup()
{
    Office* o = office();
    return o->started ? o->processId() : 0;
}

std::shared_ptr<host::LoLink> connect()
{
    QString why;
    const QString connection = officeConnection(&why);
    if (connection.isEmpty())
        throw host::HostError(host::kNoHost, why);
    QElapsedTimer waited;
    waited.start();
    // The first time, once the office answers, it gets the Draw document the tests share.
    static bool drawing = false;
    while (!drawing) {
        std::string reason;
        drawing = lotest::newDrawing(connection.toStdString(), &reason);
        if (!drawing && waited.elapsed() > kStartBoundMs)
            throw host::HostError(host::kNoHost, QString::fromStdString(reason));
        if (!drawing)
            QThread::msleep(300);
    }
    // Once up, the office takes a link within seconds: one it refuses longer is broken,
    // and the tests after it fail at once instead of waiting out the start's bound each.
    static bool linked = false;
    static QString broken;
    if (!broken.isEmpty())
        throw host::HostError(host::kNoHost, QStringLiteral("the office broke in an earlier test: ") + broken);
    for (;;) {
        try {
            auto link = std::make_shared<host::LoLink>(QStringLiteral(CHZ_LO_PLUGIN), connection);
            linked = true;
            return link;
        } catch (const host::HostError& e) {
            // Not up yet (no pipe, or no document so far).
            if (waited.elapsed() > (linked ? kRelinkBoundMs : kStartBoundMs)) {
                if (linked)
                    broken = e.message();
                throw;
            }
            QThread::msleep(300);
        }
    }
}

} // namespace lotest

// The UNO runtime keeps its type descriptions and bootstrap data for the life of the
// process and frees none of them at exit.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libuno_sal.so\nleak:libuno_cppu.so\n";
}
