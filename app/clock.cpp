#include "clock.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <cmath>
#include <utility>

namespace modAddon {

double clockSeconds()
{
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return static_cast<double>(timer.nsecsElapsed()) / 1e9;
}

void WakeUp::raise()
{
    raised_ = true;
    if (loop_)
        loop_->quit();
}

void waitForEvents(double seconds, WakeUp* wake)
{
    // Pending events first, as a plain event-processing step would.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    if (seconds <= 0 || (wake && wake->raised()))
        return;
    // Then sleep in an event loop until the timer fires or something (an event the
    // loop handles, such as a selection signal) raises the wake-up.
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    QEventLoop* outer = nullptr;
    if (wake) {
        outer = std::exchange(wake->loop_, &loop);
    }
    timer.start(std::max(1, static_cast<int>(std::ceil(seconds * 1000))));
    loop.exec();
    if (wake)
        wake->loop_ = outer;
}

} // namespace modAddon
