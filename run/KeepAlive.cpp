#include "run/KeepAlive.h"

#include "platform/TickCount.h"
#include "platform/Unique.h"

#include <atomic>
#include <exception>

namespace {
// Set by the run's thread; read by any, since work done aside on another thread may tick too.
std::atomic<KeepAlive*> current{nullptr};
}  // namespace

KeepAlive* KeepAlive::OnThisThread() {
    KeepAlive* alive = current.load();
    return alive && alive->thread_ == GetCurrentThreadId() ? alive : nullptr;  // only the run's thread pumps
}

KeepAlive::KeepAlive(RunHost& host)
    : host_(host), previous_(current.load()), due_(TickCount() + IntervalMs), thread_(GetCurrentThreadId()) {
    current = this;
}

KeepAlive::~KeepAlive() { current = previous_; }

void KeepAlive::Tick() {
    KeepAlive* alive = OnThisThread();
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
    KeepAlive* alive = OnThisThread();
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

void KeepAlive::Aside(const std::function<void()>& work) {
    if (!OnThisThread()) return work();
    struct Job {
        const std::function<void()>& work;
        std::exception_ptr failure;
        UniqueHandle done;
        static DWORD CALLBACK Run(void* context) {
            auto* job = static_cast<Job*>(context);
            try {
                job->work();
            } catch (...) {
                job->failure = std::current_exception();
            }
            SetEvent(job->done.get());  // the last touch: the waiter may be gone at once
            return 0;
        }
    } job{work, {}, UniqueHandle(CreateEventW(nullptr, TRUE, FALSE, nullptr))};
    // Without a pool thread the work is done here, the window waiting as it did before.
    if (!job.done || !QueueUserWorkItem(Job::Run, &job, WT_EXECUTELONGFUNCTION)) return work();
    try {
        WaitFor(job.done.get());
    } catch (...) {
        // The pump failed: the work still uses what lives here until it is done.
        WaitForSingleObject(job.done.get(), INFINITE);
        throw;
    }
    if (job.failure) std::rethrow_exception(job.failure);
}
