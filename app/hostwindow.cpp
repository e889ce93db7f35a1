#include "controller.h"

#include <QGuiApplication>
#include <QWindow>

namespace modAddon {

// Another process's window can only be named on X11; elsewhere (Wayland, offscreen)
// the dialog stays a window of its own.
void Controller::keepAboveHost()
{
    if (!AppHost || QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    QWindow* own = dialog_->windowHandle();
    if (!own)
        return;
    quint64 id = 0;
    try {
        id = AppHost->WindowId();
    } catch (const host::HostError&) {
        // A host that cannot tell (an older one) or does not answer: the dialog stands
        // alone; the handlers that need the host say what is wrong with it.
    }
    if (id != hostWindowId_) {
        own->setTransientParent(nullptr);
        hostWindow_.reset(id ? QWindow::fromWinId(WId(id)) : nullptr);
        hostWindowId_ = id;
    }
    if (own->transientParent() != hostWindow_.get())
        own->setTransientParent(hostWindow_.get());
}

} // namespace modAddon
