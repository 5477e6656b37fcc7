#pragma once
// Keeps the window answering through long stretches of work. While a KeepAlive lives (the
// run installs one for its whole length), Tick() hands the window's waiting messages to the
// run's host once at least IntervalMs have passed since the last time; otherwise it only reads
// the tick count, so loops call it once per entry. Without one installed, Tick does nothing.
// WaitFor waits on another thread's signal and hands the messages on as they arrive.
#include "run/RunHost.h"

#include <functional>

class KeepAlive {
public:
    explicit KeepAlive(RunHost& host);
    ~KeepAlive();
    KeepAlive(const KeepAlive&) = delete;
    KeepAlive& operator=(const KeepAlive&) = delete;

    // A quarter of the 100 ms a window may stay silent: under Wine a message from another
    // process waited two intervals for its answer (100 ms at 50 ms, measured).
    static constexpr unsigned long long IntervalMs = 25;
    static void Tick();
    // Returns once the event is signalled; the window answers meanwhile (on this thread only).
    static void WaitFor(HANDLE event);
    // Does one long piece of work (a large file written and flushed) on a thread of the system's
    // pool and returns when it is done, with what it threw; the window answers meanwhile. Done
    // right here where no KeepAlive is installed, or when the pool cannot take it.
    static void Aside(const std::function<void()>& work);

private:
    static KeepAlive* OnThisThread();  // the one installed, when this is its thread

    RunHost& host_;
    KeepAlive* previous_;
    unsigned long long due_;
    bool pumping_ = false;
    unsigned long thread_;  // the thread whose window it keeps answering
};
