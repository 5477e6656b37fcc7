#pragma once
// A read a later phase needs, started on a thread of its own some phases earlier: what the system
// answers slowly (the Task Scheduler starts its service on first use, a second under Wine) is
// read while the walks go on, and the phase that needs it waits only for what is left, the window
// answering meanwhile.
#include "platform/Unique.h"

#include <exception>
#include <functional>
#include <memory>
#include <utility>

class Ahead {
public:
    // Started at once; done right here when no thread can be had.
    explicit Ahead(std::function<void()> read);
    ~Ahead();  // waits for the read: it writes into what its starter owns
    Ahead(const Ahead&) = delete;
    Ahead& operator=(const Ahead&) = delete;

    // Returns once the read is done (on the run's thread the window answers meanwhile), and
    // rethrows what it threw.
    void Wait();

private:
    static DWORD WINAPI Run(void* self);
    std::function<void()> read_;
    std::exception_ptr failure_;
    UniqueHandle thread_;
};

// The same, for a read that gives a value.
template <typename T>
class AheadRead {
public:
    explicit AheadRead(std::function<T()> read) : work_([this, read = std::move(read)] { value_ = read(); }) {}
    T Take() {
        work_.Wait();
        return std::move(value_);
    }

private:
    T value_{};
    Ahead work_;  // after the value: started once it exists, and ended before it goes
};

// What `ahead` read, and it let go; where nothing was started, or the read failed (what it asks
// may still have been starting with the run), read now (on another thread, the window answering).
// `T` says by its `read` whether it was read.
template <typename T>
T TakeAhead(std::unique_ptr<AheadRead<T>>& ahead, T (*read)()) {
    if (ahead) {
        T value = ahead->Take();
        ahead.reset();
        if (value.read) return value;
    }
    return AheadRead<T>(read).Take();
}
