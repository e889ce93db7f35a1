#include "controller.h"

#include "builders/common.h"
#include "clock.h"

namespace modAddon {

// Deletes the last construction: every shape listed in the journal, on the page and
// in the drawing the construction was made in. A listed shape that is gone already is
// skipped. When the host holds another drawing now (New, Open, a restarted host),
// nothing is deleted: the IDs would name the user's own shapes there. When the host
// refused the deletion and still holds the drawing, the journal stays for another try.
void Controller::DelArr()
{
    const std::vector<int> ids = builders::parseJournal(CreatedIds);
    if (!ids.empty() && !CreatedDocumentId.isEmpty() && ensureHost()) {
        try {
            builders::deleteShapes(*AppHost, CreatedDocumentId, CreatedPageId, ids, QStringLiteral("Отмена массива"));
        } catch (const host::HostError& e) {
            if (e.name() != host::kDocumentChanged)
                reportHostError(e, Action::Undo);
            // Gone with the host or the drawing, or sent and run once the host answers.
            if (!builders::drawingIsGone(e.name()) && !builders::hostNotAnswering(e.name()))
                return;
        }
    }
    CreatedIds.clear();
    CreatedDocumentId.clear();
    CreatedPageId = 0;
    dialog_->setUndoEnabled(Tavrin::Page::Cyrkle, false);
    dialog_->setUndoEnabled(Tavrin::Page::Rectangl, false);
}

void Controller::UndoC_Click() { DelArr(); }

void Controller::Undo_Click() { DelArr(); }

void Controller::UndoCT_Click()
{
    DelArr();
    if (CreatedIds.isEmpty())
        dialog_->setUndoEnabled(Tavrin::Page::TextPoKrugu, false);
}

// Waits PauzTime seconds, handling events meanwhile. StartTime is shared with the
// pick and highlight waits: one of them running nested restarts this pause too.
void Controller::Pauza(const float& PauzTime)
{
    StartTime = clockSeconds();
    for (;;) {
        const double now = clockSeconds();
        const double end = StartTime + PauzTime;
        if (!(end > now))
            return;
        waitForEvents(end - now);
    }
}

} // namespace modAddon
