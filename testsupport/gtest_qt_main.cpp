#include <QApplication>
#include <QStandardPaths>
#include <gtest/gtest.h>

// Tests run headless: default to the offscreen platform so that test discovery
// at build time and CI (no display) both work.
int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Settings the programs keep (recent files, limits) go to a test location, never
    // into the person's own.
    QStandardPaths::setTestModeEnabled(true);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
