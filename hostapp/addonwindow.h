#pragma once
// What the host's window does for an add-on's window beside it: tells its native id,
// shows the add-on's pick hint, and brings a running add-on forward.
#include <QCursor>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <functional>

class AutomationServer;
class Canvas;
class QLabel;
class QStatusBar;
class QWidget;

// During an add-on's pick: a note in the status bar with the seconds left and a pick
// cursor over the canvas. It goes when cleared, or on its own a little after the time
// it was last given, so that an add-on that hangs cannot leave it behind.
class PickHint : public QObject {
    Q_OBJECT
public:
    PickHint(QStatusBar* bar, Canvas* canvas, QObject* parent = nullptr);

    void show(int secondsLeft);
    void clear();
    // The note as shown; empty when no pick is on.
    QString text() const;

    static constexpr int kGraceMs = 2000;

private:
    QLabel* label_;
    QPointer<Canvas> canvas_;
    QTimer expiry_;
};

// The X11 id of a top-level window; 0 on any other window system, where another
// process could not use it.
quint64 nativeWindowId(QWidget& window);

// Gives the automation server the window's part: its native id and the pick hint.
void serveWindow(AutomationServer& server, QWidget& window, PickHint& hint);
// Gives the automation server the canvas's construction preview.
void servePreview(AutomationServer& server, Canvas& canvas);

// When the add-on started for the host with this bus name runs, asks it to come
// forward and returns true: the request is sent, not waited for, so an add-on that
// hangs does not hang the host; `failed` hears of it if the add-on does not answer.
// False when no such add-on runs or the bus cannot tell.
bool raiseRunningAddon(const QString& hostService, QObject* context, std::function<void(const QString&)> failed);
