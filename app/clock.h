#pragma once
class QEventLoop;

namespace modAddon {

// Seconds on a monotonic clock (never jumps, no midnight wrap).
double clockSeconds();

// Ends a wait early. Connect the signal that should end the wait to raise() before
// the condition it is about is first read, and reset() before each reading: a signal
// that arrives while pending events are processed is then never lost.
class WakeUp {
public:
    void raise();
    void reset() { raised_ = false; }
    bool raised() const { return raised_; }

private:
    friend void waitForEvents(double seconds, WakeUp* wake);
    bool raised_ = false;
    QEventLoop* loop_ = nullptr;
};

// Processes pending events, sleeping until one arrives or `seconds` have passed; a
// raised `wake` ends the wait at once. Callers re-check their condition after every call.
void waitForEvents(double seconds, WakeUp* wake = nullptr);

} // namespace modAddon
