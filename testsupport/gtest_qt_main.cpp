#include <QApplication>
#include <gtest/gtest.h>

// Tests run headless: default to the offscreen platform so that test discovery
// at build time and CI (no display) both work.
int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
