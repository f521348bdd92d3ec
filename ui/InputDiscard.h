#pragma once

#include <QObject>

// While a handler of the window waits (Stop, for the watcher's end): the
// window goes on painting itself and answering assistive tools, and what
// the user does meanwhile (mouse, keys, wheel, touch, shortcuts, drops) is
// discarded, never held back to act once the wait is over, when the
// controls it was aimed at may be enabled again.
//
// Socket notifiers are not served meanwhile (the system's requests to end
// wait for the handler's end, as the window's close does: see TMainForm).
// Main thread only; one at a time.
class TInputDiscard : public QObject {
public:
    TInputDiscard();
    // Discards what is queued still, then lets input through again.
    ~TInputDiscard() override;
    TInputDiscard(const TInputDiscard &) = delete;
    TInputDiscard &operator=(const TInputDiscard &) = delete;

    // Runs what the event loop has pending (paints, timers, posted calls),
    // the user's input discarded. Returns at once when nothing is pending.
    void Serve();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};
