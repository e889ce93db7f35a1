#include <QApplication>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// Tests run headless: default to the offscreen platform so that test discovery
// at build time and CI (no display) both work.
int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Settings the programs keep (recent files, limits, window layout) go to a folder of
    // this test process alone: never into the person's own, and never shared with a test
    // running beside it (one test hiding the cells panel must not hide another's).
    QStandardPaths::setTestModeEnabled(true);
    const QTemporaryDir settings;
    if (settings.isValid())
        for (const QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
            QSettings::setPath(format, QSettings::UserScope, settings.path());
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
