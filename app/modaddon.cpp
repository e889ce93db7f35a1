#include "modaddon.h"

#include "attach.h"
#include "dialog/messagebox.h"
#include "dialog/tavrin.h"

namespace modAddon {

std::optional<host::Application> AppVisio;

std::unique_ptr<Tavrin> start()
{
    try {
        AppVisio = attachHost();
    } catch (const host::HostError&) {
        msg::show(nullptr, noHostDescription() + QStringLiteral("Err1"), QStringLiteral("2-D массив"));
        return nullptr;
    }
    auto dialog = std::make_unique<Tavrin>();
    dialog->show();
    return dialog;
}

} // namespace modAddon
