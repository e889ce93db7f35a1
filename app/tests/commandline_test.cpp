// --help and --version of both programs, run as a person would run them from a
// console without a display.
#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

namespace {

// exitCode stays -1 when the program did not finish or crashed, so any check for 0 fails then.
struct Outcome {
    int exitCode = -1;
    QString out, err;
};

// Without a display unless offscreen: any other run opens a window first.
Outcome run(const QString& program, const QStringList& arguments, bool offscreen = false)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // With these three removed, Qt has no platform to open, so a program that set up its windows
    // before reading its options would fail instead of answering.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QString::fromLatin1(name));
    if (offscreen)
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    Outcome result;
    // After 20 s the process is killed and reaped, the failure is recorded, and an Outcome with -1
    // and empty output is returned.
    if (!process.waitForFinished(20000)) {
        process.kill();
        process.waitForFinished(5000);
        ADD_FAILURE() << program.toStdString() << " did not finish";
        return result;
    }
    // A crash is mapped to -1, because exitCode() is not meaningful after an abnormal exit.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

} // namespace

TEST(CommandLine, BothProgramsAnswerHelpAndVersionWithoutADisplay)
{
    // Each entry gives a program's binary, the name --version prints, and a text its --help must
    // contain.
    const struct {
        QString binary, name, description;
    } programs[] = {
        {QStringLiteral(CHZ_HOST_BINARY), QStringLiteral("chertezh"), QStringLiteral("a small drawing program")},
        {QStringLiteral(CHZ_ADDON_BINARY), QStringLiteral("massiv"), QStringLiteral("Надстройка «2-D массив»")},
    };
    for (const auto& p : programs) {
        // Both programs run the same checks, so the trace labels each failure with the program it
        // came from.
        SCOPED_TRACE(p.name.toStdString());
        for (const char* option : {"--version", "-v"}) {
            const Outcome version = run(p.binary, {QString::fromLatin1(option)});
            EXPECT_EQ(version.exitCode, 0) << version.err.toStdString();
            // Standard output must be exactly the name, a space, the version and a newline, for
            // the long and the short option alike.
            EXPECT_EQ(version.out, p.name + QLatin1Char(' ') + QStringLiteral(CHZ_VERSION) + QLatin1Char('\n'));
        }
        const Outcome help = run(p.binary, {QStringLiteral("--help")});
        EXPECT_EQ(help.exitCode, 0) << help.err.toStdString();
        EXPECT_TRUE(help.out.contains(p.description)) << help.out.toStdString();
        EXPECT_TRUE(help.out.contains(QStringLiteral("--version"))) << help.out.toStdString();

        // The unknown option must give a nonzero exit, with the option named on standard error.
        const Outcome wrong = run(p.binary, {QStringLiteral("--no-such-option")}, true);
        EXPECT_NE(wrong.exitCode, 0);
        EXPECT_TRUE(wrong.err.contains(QStringLiteral("no-such-option"))) << wrong.err.toStdString();
    }
}
