#include "app/clock.h"
#include "app/session.h"
#include "tavrin.h"

namespace {
const QString kNotPicked = QStringLiteral("Не выбран");
constexpr double kPickSeconds = 5.0;
constexpr double kHighlightSeconds = 0.2;
} // namespace

// Hides the dialog and waits up to 5 s for exactly one shape selected in the host.
void Tavrin::pick(QString& name, FormLabel* label)
{
    if (!modAddon::ensureHost(*this))
        return;
    const host::Application app = *AppVisio;
    const host::Window window = app.ActiveWindow();
    // Listening before anything is read: no change of the selection is missed.
    modAddon::WakeUp wake;
    const QMetaObject::Connection listening =
        connect(&app.link(), &host::Link::selectionChanged, this, [&wake] { wake.raise(); });
    const struct StopListening {
        const QMetaObject::Connection& c;
        ~StopListening() { QObject::disconnect(c); }
    } stopListening{listening};
    try {
        window.DeselectAll();
        app.flush();
        hide();
        StartTime = modAddon::clockSeconds();
        for (;;) {
            wake.reset();
            // A shape selected at the last moment still counts: test it first.
            if (window.Selection().Count() == 1) {
                name = window.Selection().PrimaryItem().Name();
                label->setBackColor(QColor(0xFF, 0xFF, 0xFF));
                label->setToolTip(name);
                window.DeselectAll();
                app.flush();
                break;
            }
            const double elapsed = modAddon::clockSeconds() - StartTime;
            if (elapsed > kPickSeconds) {
                forget(name, label);
                break;
            }
            // Sleep until the host reports a selection change or the time is up.
            modAddon::waitForEvents(kPickSeconds - elapsed + 0.001, &wake);
        }
    } catch (const host::HostError& e) {
        show();
        modAddon::reportHostError(*this, e, modAddon::Action::Pick);
        return;
    }
    show();
}

// Selects the picked shape in the host for 0.2 s after the latest mouse movement.
// A movement during the wait selects that label's shape and restarts the wait in
// place rather than nesting another wait (moves arrive many times a second).
void Tavrin::highlight(QString& name, FormLabel* label)
{
    if (name.isEmpty() || !AppVisio)
        return;
    const host::Application app = *AppVisio;
    const host::Window window = app.ActiveWindow();
    modAddon::WakeUp wake;
    const QMetaObject::Connection listening =
        connect(&app.link(), &host::Link::selectionChanged, this, [&wake] { wake.raise(); });
    const struct StopListening {
        const QMetaObject::Connection& c;
        ~StopListening() { QObject::disconnect(c); }
    } stopListening{listening};
    try {
        window.DeselectAll();
        window.Select(app.ActivePage().Shapes().Item(name), host::visSelect);
        app.flush();
        StartTime = modAddon::clockSeconds();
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
            const double elapsed = modAddon::clockSeconds() - StartTime;
            if (elapsed > kHighlightSeconds) {
                window.DeselectAll();
                app.flush();
                continue;
            }
            modAddon::waitForEvents(kHighlightSeconds - elapsed + 0.001, &wake);
        }
    } catch (const host::HostError& e) {
        if (e.name() == QLatin1String("NoSuchShape")) {
            // The picked shape is gone from the active page: the pick means nothing now.
            forget(name, label);
            return;
        }
        modAddon::reportHostError(*this, e, modAddon::Action::Highlight);
    }
}

void Tavrin::forget(QString& name, FormLabel* label)
{
    name.clear();
    label->setBackColor(palette().color(QPalette::Button));
    label->setToolTip(kNotPicked);
}

void Tavrin::Selektor1_Click() { pick(PerObjName, PerObjText); }
void Tavrin::Selektor2_Click() { pick(CentrName, CentrArrText); }
void Tavrin::Selektor3_Click() { pick(RectObjName, Label5); }
void Tavrin::SelectCentr_Click() { pick(CentrTextName, Label_Blink); }

void Tavrin::PerObjText_MouseMove(int, int, double, double) { highlight(PerObjName, PerObjText); }
void Tavrin::CentrArrText_MouseMove(int, int, double, double) { highlight(CentrName, CentrArrText); }
void Tavrin::Label5_MouseMove(int, int, double, double) { highlight(RectObjName, Label5); }
void Tavrin::Label_Blink_MouseMove(int, int, double, double) { highlight(CentrTextName, Label_Blink); }

void Tavrin::PerObjText_Click() { forget(PerObjName, PerObjText); }
void Tavrin::CentrArrText_Click() { forget(CentrName, CentrArrText); }
void Tavrin::Label5_Click() { forget(RectObjName, Label5); }
void Tavrin::Label_Blink_Click() { forget(CentrTextName, Label_Blink); }
