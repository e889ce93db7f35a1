#include "builders/common.h"
#include "clock.h"
#include "dialog/tavrin.h"
#include "session.h"

// Deletes the last construction: every shape listed in the journal, on the page the
// construction was made on. A listed shape that is gone already is skipped.
void Tavrin::DelArr()
{
    const std::vector<int> ids = builders::parseJournal(CreatedIds);
    if (!ids.empty() && modAddon::ensureHost(*this)) {
        try {
            const host::Page page = CreatedPageId != 0 ? AppVisio->PageByID(CreatedPageId) : AppVisio->ActivePage();
            AppVisio->BeginUndoScope(QStringLiteral("Отмена массива"));
            for (const int id : ids)
                page.Shapes().ItemFromID(id).Delete(host::OnError::Continue);
            AppVisio->EndUndoScope();
            AppVisio->flush();
        } catch (const host::HostError& e) {
            modAddon::reportHostError(*this, e);
        }
    }
    CreatedIds.clear();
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
