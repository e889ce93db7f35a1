#include "attach.h"
#include "dialog/messagebox.h"
#include "dialog/tavrin.h"

// Each show attaches to the host again; with nothing to undo the undo buttons go grey.
void Tavrin::UserForm_Activate()
{
    try {
        AppVisio = modAddon::attachHost();
    } catch (const host::HostError&) {
        // The host went away since the start: say so once here; the handlers that
        // need it try to attach again and say so too, rather than acting on nothing.
        AppVisio.reset();
        msg::show(this, modAddon::noHostDescription(), windowTitle());
    }
    if (CreatedIds.isEmpty()) {
        UndoC->setEnabled(false);
        Undo->setEnabled(false);
        UndoCT->setEnabled(false);
    }
}
