#include "run/KeepAlive.h"

#include "platform/TickCount.h"

namespace {
KeepAlive* current = nullptr;  // the run and its phases live on the GUI thread only
}

KeepAlive::KeepAlive(RunHost& host) : host_(host), previous_(current), due_(TickCount() + IntervalMs) {
    current = this;
}

KeepAlive::~KeepAlive() { current = previous_; }

void KeepAlive::Tick() {
    KeepAlive* alive = current;
    // A message handled by the pump could reach a loop that ticks; the pump is not entered twice.
    if (!alive || alive->pumping_ || TickCount() < alive->due_) return;
    struct Pumping {
        KeepAlive& alive;
        ~Pumping() {
            alive.pumping_ = false;
            alive.due_ = TickCount() + IntervalMs;
        }
    } pumping{*alive};
    alive->pumping_ = true;
    alive->host_.Pump();
}

void KeepAlive::WaitFor(HANDLE event) {
    KeepAlive* alive = current;
    // Messages already waiting are handled first; then this wakes for the event or for any
    // message, handled at once, so the window answers while this thread has nothing else to do.
    bool messages = alive && HIWORD(GetQueueStatus(QS_ALLINPUT)) != 0;
    while (alive && !alive->pumping_) {
        if (messages) {
            alive->due_ = 0;
            Tick();
        }
        const DWORD woken = MsgWaitForMultipleObjectsEx(1, &event, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        if (woken == WAIT_OBJECT_0) return;
        if (woken != WAIT_OBJECT_0 + 1) break;
        messages = true;
    }
    WaitForSingleObject(event, INFINITE);
}
