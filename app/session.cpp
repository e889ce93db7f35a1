/*
 * Helpers that keep the dialog's host reference usable and turn host failures into messages.
 * ensureHost attaches only when AppVisio is empty. reportHostError drops that reference for a gone
 * or silent host, so the next ensureHost attaches again. decimalSeparator reads the system locale.
 */
#include "session.h"

#include "attach.h"
#include "dialog/messagebox.h"
#include "dialog/tavrin.h"

#include <QLocale>

namespace modAddon {

bool ensureHost(Tavrin& dialog)
{
    if (dialog.AppVisio)
        return true;
    try {
        dialog.AppVisio = attachHost();
        return true;
    } catch (const host::HostError&) {
        msg::show(&dialog, noHostDescription(), dialog.windowTitle());
        return false;
    }
}

void reportHostError(Tavrin& dialog, const host::HostError& error, Action action)
{
    if (builders::hostIsGone(error.name()) || builders::hostNotAnswering(error.name())) {
        dialog.AppVisio.reset(); // attach again next time
        QString text = noHostDescription();
        // A host that does not answer gets its own wording; an undo names the deferred deletion.
        if (builders::hostNotAnswering(error.name())) {
            // The deletions were sent: the host runs them once it works again.
            text = action == Action::Undo
                ? QStringLiteral("Программа рисования «Чертёж» не отвечает. Массив будет удалён, когда она снова заработает.")
                : builders::notAnsweringText();
        }
        msg::show(&dialog, text, dialog.windowTitle());
        return;
    }
    QString lead;
    switch (action) {
    case Action::Pick:
        lead = QStringLiteral("Фигура не выбрана: %1");
        break;
    case Action::Highlight:
        lead = QStringLiteral("Выбранная фигура не показана: %1");
        break;
    case Action::Undo:
        lead = QStringLiteral("Массив не удалён: %1");
        break;
    }
    QString text = lead.arg(builders::failureReason(error));
    // A reason spanning several lines gets no closing period; a one-line reason ends with one.
    if (!text.contains(QLatin1Char('\n')))
        text += QLatin1Char('.');
    msg::show(&dialog, text, dialog.windowTitle());
}

QChar decimalSeparator()
{
    const QString point = QLocale::system().decimalPoint();
    // An empty locale decimal point falls back to '.'.
    return point.isEmpty() ? QLatin1Char('.') : point.at(0);
}

} // namespace modAddon
