/*
 * Starts the add-on by attaching to the host into AppHost; if that fails it reports the missing
 * host and returns null, otherwise it creates and shows the dialog.
 */
#include "modaddon.h"

#include "attach.h"
#include "controller.h"
#include "dialog/messagebox.h"

namespace modAddon {

std::optional<host::Application> AppHost;

std::unique_ptr<Controller> start()
{
    try {
        AppHost = attachHost();
    } catch (const host::HostError&) {
        // The message is the no-host description with Err1 appended directly, with no space
        // between them.
        msg::show(nullptr, noHostDescription() + QStringLiteral("Err1"), QStringLiteral("2-D массив"));
        return nullptr;
    }
    auto controller = std::make_unique<Controller>();
    controller->dialog().show();
    return controller;
}

} // namespace modAddon
