#include "builders/common.h"
#include "clock.h"
#include "dialog/tavrin.h"
#include "session.h"

// Deletes the last construction: every shape listed in the journal, on the page and
// in the drawing the construction was made in. A listed shape that is gone already is
// skipped. When the host holds another drawing now (New, Open, a restarted host),
// nothing is deleted: the IDs would name the user's own shapes there.
void Tavrin::DelArr()
{
    const std::vector<int> ids = builders::parseJournal(CreatedIds);
    if (!ids.empty() && !CreatedDocumentId.isEmpty() && modAddon::ensureHost(*this)) {
        const host::Application app = *AppVisio;
        try {
            const host::DocumentGuard guard(app.link(), CreatedDocumentId);
            const host::Page page = CreatedPageId != 0 ? app.PageByID(CreatedPageId) : app.ActivePage();
            app.BeginUndoScope(QStringLiteral("Отмена массива"));
            for (const int id : ids)
                page.Shapes().ItemFromID(id).Delete(host::OnError::Continue);
            app.EndUndoScope();
            app.flush();
        } catch (const host::HostError& e) {
            if (e.name() != host::kDocumentChanged)
                modAddon::reportHostError(*this, e, modAddon::Action::Undo);
        }
    }
    CreatedIds.clear();
    CreatedDocumentId.clear();
    CreatedPageId = 0;
    UndoC->setEnabled(false);
    Undo->setEnabled(false);
}

void Tavrin::UndoC_Click() { DelArr(); }

void Tavrin::Undo_Click() { DelArr(); }

void Tavrin::UndoCT_Click()
{
    DelArr();
    UndoCT->setEnabled(false);
}

// Waits PauzTime seconds, handling events meanwhile. StartTime is shared with the
// pick and highlight waits: one of them running nested restarts this pause too.
void Tavrin::Pauza(const float& PauzTime)
{
    StartTime = modAddon::clockSeconds();
    for (;;) {
        const double now = modAddon::clockSeconds();
        const double end = StartTime + PauzTime;
        if (!(end > now))
            return;
        modAddon::waitForEvents(end - now);
    }
}
