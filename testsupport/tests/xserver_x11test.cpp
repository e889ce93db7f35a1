#include <QGuiApplication>
#include <QWidget>
#include <QtTest/QTest>
#include <gtest/gtest.h>

// The x11 tests are only worth anything on a real X server: fail loudly when they
// would quietly run on another platform.
TEST(XServer, TestsOfThisLabelRunOnXcbWithAMappedWindow)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    QWidget w;
    w.resize(120, 80);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w, 5000));
    EXPECT_NE(w.winId(), WId(0));
}
