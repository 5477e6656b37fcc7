/*
 * Runs the read on its own thread, or inside the constructor when CreateThread fails, and holds an
 * exception it throws until Wait.
 */
#include "run/Ahead.h"

#include "run/KeepAlive.h"

#include <windows.h>

Ahead::Ahead(std::function<void()> read) : read_(std::move(read)) {
    thread_.reset(CreateThread(nullptr, 0, Run, this, 0, nullptr));
    if (!thread_) Run(this);
}

Ahead::~Ahead() {
    if (thread_) WaitForSingleObject(thread_.get(), INFINITE);
}

DWORD WINAPI Ahead::Run(void* self) {
    auto* ahead = static_cast<Ahead*>(self);
    try {
        ahead->read_();
    } catch (...) {
        ahead->failure_ = std::current_exception();
    }
    return 0;
}

void Ahead::Wait() {
    if (thread_) KeepAlive::WaitFor(thread_.get());
    // Emptied before the throw, so a second Wait returns normally.
    if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
}
