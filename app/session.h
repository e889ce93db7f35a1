#pragma once
#include "builders/common.h"

#include <QString>

class Tavrin;

// Glue shared by the dialog's handlers: reaching the host, and what a build needs
// from the dialog (journal, live check boxes, pause, progress, questions).
namespace modAddon {

// Makes sure the dialog holds a host reference; tells the user when there is none.
bool ensureHost(Tavrin& dialog);

// What the user was doing when a host call failed; the message names it.
enum class Action { Pick, Highlight, Undo };

// Shows a host failure in the dialog's words. A host that is gone or does not answer
// is let go, so that the next action attaches again.
void reportHostError(Tavrin& dialog, const host::HostError& error, Action action);

// The decimal separator of the user's locale.
QChar decimalSeparator();

} // namespace modAddon
