#include "clock.h"
#include "controller.h"

#include <algorithm>
#include <cmath>

namespace modAddon {

namespace {
constexpr double kPickSeconds = 5.0;
constexpr double kHighlightSeconds = 0.2;

// Wakes a wait on every selection change of the host while it lives.
class SelectionListener {
public:
    SelectionListener(host::Link& link, WakeUp& wake)
        : connection_(QObject::connect(&link, &host::Link::selectionChanged, &link, [&wake] { wake.raise(); }))
    {
    }
    ~SelectionListener() { QObject::disconnect(connection_); }
    SelectionListener(const SelectionListener&) = delete;
    SelectionListener& operator=(const SelectionListener&) = delete;

private:
    QMetaObject::Connection connection_;
};
} // namespace

// Hides the dialog and waits up to 5 s for exactly one shape selected in the host.
// Meanwhile the host shows a hint with the whole seconds left: each change of it goes
// with the next reading of the selection, so it costs the pick no call of its own,
// and a host that refuses it still picks.
void Controller::pick(QString& name, Tavrin::Picker picker)
{
    // No preview while the person picks; the new pick's comes after.
    const PreviewHold hold(*this, true);
    if (!ensureHost())
        return;
    const host::Application app = *AppHost;
    const host::Window window = app.ActiveWindow();
    // Listening before anything is read: no change of the selection is missed.
    WakeUp wake;
    const SelectionListener listening(app.link(), wake);
    try {
        window.DeselectAll();
        int hinted = int(kPickSeconds);
        app.ShowPickHint(hinted);
        app.flush();
        dialog_->hide();
        StartTime = clockSeconds();
        for (;;) {
            wake.reset();
            const int secondsLeft = int(std::ceil(kPickSeconds - (clockSeconds() - StartTime)));
            if (secondsLeft >= 1 && secondsLeft < hinted) {
                hinted = secondsLeft;
                app.ShowPickHint(hinted);
            }
            // A shape selected at the last moment still counts: test it first.
            if (window.Selection().Count() == 1) {
                name = window.Selection().PrimaryItem().Name();
                dialog_->showPicked(picker, name);
                app.ClearPickHint();
                window.DeselectAll();
                app.flush();
                break;
            }
            const double elapsed = clockSeconds() - StartTime;
            if (elapsed > kPickSeconds) {
                forget(name, picker);
                app.ClearPickHint();
                app.link().send();
                break;
            }
            // Sleep until the host reports a selection change, the next whole second
            // of the hint, or the end of the time.
            const double left = kPickSeconds - elapsed;
            const double toNextSecond = left - std::floor(left);
            waitForEvents(std::min(left, toNextSecond > 0 ? toNextSecond : 1.0) + 0.001, &wake);
        }
    } catch (const host::HostError& e) {
        try {
            app.ClearPickHint();
            app.link().send();
        } catch (const host::HostError&) {
            // Nothing more to tell: the host drops the hint itself when its time is up.
        }
        dialog_->show();
        reportHostError(e, Action::Pick);
        return;
    }
    dialog_->show();
}

// Selects the picked shape in the host for 0.2 s after the latest mouse movement.
// A movement during the wait selects that label's shape and restarts the wait in
// place rather than nesting another wait (moves arrive many times a second).
void Controller::highlight(QString& name, Tavrin::Picker picker)
{
    if (name.isEmpty() || !AppHost)
        return;
    const host::Application app = *AppHost;
    const host::Window window = app.ActiveWindow();
    WakeUp wake;
    const SelectionListener listening(app.link(), wake);
    try {
        window.DeselectAll();
        window.Select(app.ActivePage().Shapes().Item(name), host::selSelect);
        app.flush();
        StartTime = clockSeconds();
        if (highlighting_)
            return;
        highlighting_ = true;
        const struct Done {
            bool& flag;
            ~Done() { flag = false; }
        } done{highlighting_};
        for (;;) {
            wake.reset();
            if (window.Selection().Count() < 1)
                break;
            const double elapsed = clockSeconds() - StartTime;
            if (elapsed > kHighlightSeconds) {
                window.DeselectAll();
                app.flush();
                continue;
            }
            waitForEvents(kHighlightSeconds - elapsed + 0.001, &wake);
        }
    } catch (const host::HostError& e) {
        if (e.name() == QLatin1String("NoSuchShape")) {
            // The picked shape is gone from the active page: the pick means nothing now.
            forget(name, picker);
            return;
        }
        reportHostError(e, Action::Highlight);
    }
}

void Controller::forget(QString& name, Tavrin::Picker picker)
{
    name.clear();
    dialog_->showNotPicked(picker);
}

void Controller::Selektor1_Click() { pick(PerObjName, Tavrin::Picker::PerObj); }
void Controller::Selektor2_Click() { pick(CentrName, Tavrin::Picker::Centr); }
void Controller::Selektor3_Click() { pick(RectObjName, Tavrin::Picker::RectObj); }
void Controller::SelectCentr_Click() { pick(CentrTextName, Tavrin::Picker::CentrText); }

void Controller::PerObjText_MouseMove(int, int, double, double) { highlight(PerObjName, Tavrin::Picker::PerObj); }
void Controller::CentrArrText_MouseMove(int, int, double, double) { highlight(CentrName, Tavrin::Picker::Centr); }
void Controller::Label5_MouseMove(int, int, double, double) { highlight(RectObjName, Tavrin::Picker::RectObj); }
void Controller::Label_Blink_MouseMove(int, int, double, double) { highlight(CentrTextName, Tavrin::Picker::CentrText); }

void Controller::PerObjText_Click() { forget(PerObjName, Tavrin::Picker::PerObj); }
void Controller::CentrArrText_Click() { forget(CentrName, Tavrin::Picker::Centr); }
void Controller::Label5_Click() { forget(RectObjName, Tavrin::Picker::RectObj); }
void Controller::Label_Blink_Click() { forget(CentrTextName, Tavrin::Picker::CentrText); }

} // namespace modAddon
