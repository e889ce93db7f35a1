// Picking a shape by a click in a visible Draw window, as a person does: the add-on's
// pick waits, xdotool clicks the shape, the add-on gets that shape.
#include "addononoffice.h"
#include "testsupport/qtprint.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <gtest/gtest.h>
#include <thread>

namespace {

QString run(const QStringList& arguments)
{
    QProcess p;
    p.start(QStringLiteral("xdotool"), arguments);
    if (!p.waitForFinished(10000))
        return {};
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
};

// The Draw window on the screen, waited for (bounded); empty when none shows.
Rect drawWindow()
{
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 30000) {
        const QStringList ids = run({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                                     QStringLiteral("LibreOffice Draw$")})
                                    .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        if (!ids.isEmpty()) {
            Rect r;
            for (const QString& line : run({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), ids.last()})
                                           .split(QLatin1Char('\n'))) {
                const QStringList kv = line.split(QLatin1Char('='));
                if (kv.size() != 2)
                    continue;
                const int v = kv[1].toInt();
                if (kv[0] == QLatin1String("X"))
                    r.x = v;
                else if (kv[0] == QLatin1String("Y"))
                    r.y = v;
                else if (kv[0] == QLatin1String("WIDTH"))
                    r.width = v;
                else if (kv[0] == QLatin1String("HEIGHT"))
                    r.height = v;
            }
            if (r.width > 200 && r.height > 200)
                return r;
        }
        QThread::msleep(300);
    }
    return {};
}

class DrawPicking : public lotest::AddonOnOffice {
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            GTEST_SKIP() << "xdotool is not installed";
        lotest::showOffice();
        AddonOnOffice::SetUp();
    }
};

TEST_F(DrawPicking, ClickInTheDrawWindowPicksTheShapeUnderIt)
{
    const host::Application app(link);
    // A small shape out of the way first, then one over the middle of the page, which
    // the middle of the window shows at the zoom Draw opens a drawing with.
    app.ActivePage().DrawRectangle(0.2, 0.2, 0.6, 0.5);
    const QString big = app.ActivePage().DrawRectangle(1.2, 2, 7, 9.5).Name();
    app.flush();
    const Rect w = drawWindow();
    ASSERT_GT(w.width, 0) << "no Draw window on the screen";

    const QString x = QString::number(w.x + w.width / 2), y = QString::number(w.y + w.height / 2);
    std::thread clicker([x, y] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500)); // within the 5 s of the pick
        // The pointer comes onto the shape and then clicks, as a hand moves it: Draw
        // takes no click from a pointer that has not moved in its window (the dialog
        // stood there until the pick hid it).
        QProcess::execute(QStringLiteral("xdotool"),
                          {QStringLiteral("mousemove"), QStringLiteral("--sync"), QStringLiteral("5"), QStringLiteral("5"),
                           QStringLiteral("sleep"), QStringLiteral("0.3"), QStringLiteral("mousemove"), QStringLiteral("--sync"), x,
                           y, QStringLiteral("sleep"), QStringLiteral("0.3"), QStringLiteral("click"), QStringLiteral("1")});
    });
    QElapsedTimer clock;
    clock.start();
    dialog->Selektor3_Click();
    const qint64 took = clock.elapsed();
    clicker.join();
    EXPECT_EQ(dialog->RectObjName, big) << messages.join('\n').toStdString();
    EXPECT_LT(took, 4500) << "the pick ended by its time, not by the click";
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
}

} // namespace
