#include "run/RunLock.h"

RunLock::RunLock() {
    mutex_.reset(CreateMutexW(nullptr, FALSE, RunLockName));
    // No handle: the name is taken by an object we may not open (another account's run).
    if (!mutex_) return;
    // An abandoned mutex is ours now: the run that held it ended without letting go.
    const DWORD wait = WaitForSingleObject(mutex_.get(), 0);
    held_ = wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED;
}

RunLock::~RunLock() {
    if (held_) ReleaseMutex(mutex_.get());
}
