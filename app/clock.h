#pragma once
class QObject;

namespace modAddon {

// Seconds on a monotonic clock (never jumps, no midnight wrap).
double clockSeconds();

// Processes pending events, sleeping until one arrives or `seconds` have passed.
// `wakeSignal` of `wakeSender` (SIGNAL() syntax) ends the wait early. Callers
// re-check their condition after every call.
void waitForEvents(double seconds, QObject* wakeSender = nullptr, const char* wakeSignal = nullptr);

} // namespace modAddon
