#include "discovery/WalkFeed.h"

#include "run/KeepAlive.h"
#include "run/TextList.h"

#include <new>

WalkFeed::WalkFeed() : readyEvent_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
    if (!readyEvent_) throw std::bad_alloc();
    filling_.finds.reserve(BatchSize);
    filling_.text.reserve(BatchSize * 64);
}

bool WalkFeed::Put(Kind kind, std::wstring_view folder, std::wstring_view name) {
    filling_.text.append(folder).append(name);
    filling_.finds.push_back({kind, static_cast<std::uint32_t>(folder.size() + name.size())});
    if (filling_.finds.size() < BatchSize) return true;
    std::unique_lock lock(mutex_);
    // A batch still waits for the taker: the keys are made here, while this thread would wait
    // anyway, not on the taker's (a folder of a hundred thousand files, listed at once by
    // Wine's first search, is otherwise put in order at the taker's pace alone).
    if (!ready_.empty() && !givenUp_) {
        lock.unlock();
        MakeKeys(filling_);
        lock.lock();
    }
    taken_.wait(lock, [this] { return givenUp_ || ready_.size() < MostReady; });
    if (givenUp_) return false;
    ready_.push_back(std::move(filling_));
    filling_ = {};
    filling_.finds.reserve(BatchSize);
    filling_.text.reserve(BatchSize * 64);
    SetEvent(readyEvent_.get());
    return true;
}

void WalkFeed::MakeKeys(Batch& batch) {
    try {
        batch.keys.reserve(batch.text.size() * 2);
        batch.keyEnds.reserve(batch.finds.size());
        size_t at = 0;
        for (const Find& find : batch.finds) {
            if (find.kind == Kind::File || find.kind == Kind::LinkedFile || find.kind == Kind::Subfolder)
                TextList::AppendOrderKey(std::wstring_view(batch.text).substr(at, find.length), batch.keys);
            at += find.length;
            batch.keyEnds.push_back(static_cast<std::uint32_t>(batch.keys.size()));
        }
    } catch (...) {
        // The taker makes them itself, and meets the trouble there, as it would have.
        batch.keys.clear();
        batch.keyEnds.clear();
    }
}

void WalkFeed::Finish(std::exception_ptr error) {
    std::lock_guard lock(mutex_);
    try {
        if (!filling_.finds.empty()) ready_.push_back(std::move(filling_));
    } catch (...) {
        if (!error) error = std::current_exception();
    }
    error_ = error;
    finished_ = true;
    SetEvent(readyEvent_.get());
}

bool WalkFeed::Take(Batch& batch) {
    batch = {};
    for (;;) {
        KeepAlive::WaitFor(readyEvent_.get());
        std::unique_lock lock(mutex_);
        if (!ready_.empty()) {
            batch = std::move(ready_.front());
            ready_.pop_front();
            if (ready_.empty() && !finished_) ResetEvent(readyEvent_.get());
            lock.unlock();
            taken_.notify_one();
            return true;
        }
        if (finished_) {
            if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
            return false;
        }
        ResetEvent(readyEvent_.get());
    }
}

void WalkFeed::GiveUp() {
    {
        std::lock_guard lock(mutex_);
        givenUp_ = true;
        ready_.clear();
    }
    taken_.notify_all();
}
