#include "attach.h"
#include "controller.h"

namespace modAddon {

// Each show attaches to the host again; with nothing to undo the undo buttons go grey.
void Controller::UserForm_Activate()
{
    try {
        AppHost = attachHost();
        keepAboveHost();
    } catch (const host::HostError&) {
        // The host went away since the start: say so once here; the handlers that
        // need it try to attach again and say so too, rather than acting on nothing.
        AppHost.reset();
        showMessage(noHostDescription());
    }
    if (CreatedIds.isEmpty()) {
        dialog_->setUndoEnabled(Tavrin::Page::Cyrkle, false);
        dialog_->setUndoEnabled(Tavrin::Page::Rectangl, false);
        dialog_->setUndoEnabled(Tavrin::Page::TextPoKrugu, false);
    }
}

} // namespace modAddon
