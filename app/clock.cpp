#include "clock.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <cmath>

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

void waitForEvents(double seconds, QObject* wakeSender, const char* wakeSignal)
{
    // Pending events first, as a plain event-processing step would.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    if (seconds <= 0)
        return;
    // Then sleep in an event loop until the timer fires or something (an event the
    // loop handles, such as a selection signal) asks it to quit.
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    if (wakeSender && wakeSignal)
        QObject::connect(wakeSender, wakeSignal, &loop, SLOT(quit()));
    timer.start(std::max(1, static_cast<int>(std::ceil(seconds * 1000))));
    loop.exec();
}

} // namespace modAddon
