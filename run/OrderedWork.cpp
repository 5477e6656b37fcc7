#include "run/OrderedWork.h"

#include "platform/Unique.h"
#include "run/KeepAlive.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <vector>

namespace {
constexpr int BatchLength = 64;  // entries one worker takes at a time
constexpr int BatchesOut = OrderedWindow / BatchLength;
static_assert(OrderedWindow % BatchLength == 0, "a batch's entries lie side by side in the slots");

// An entry's way through its slot. A worker takes it only from Waiting, and the run's thread
// withdraws it only from there, so an entry is either handled or withdrawn, never both.
enum EntryState : unsigned char { Waiting, Taken, Handled, Failed, Withdrawn };

int ProcessorCount() {
    SYSTEM_INFO system{};
    GetSystemInfo(&system);
    return static_cast<int>(system.dwNumberOfProcessors);
}

class Crew {
public:
    Crew(int count, int workers, const EntryWork& work)
        : count_(count),
          batches_((count + BatchLength - 1) / BatchLength),
          work_(work),
          entries_(OrderedWindow),
          states_(new std::atomic<unsigned char>[OrderedWindow]),
          batchDone_(CreateEventW(nullptr, FALSE, FALSE, nullptr)),
          allGone_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
        if (!batchDone_ || !allGone_) throw std::system_error(static_cast<int>(GetLastError()), std::system_category());
        running_ = workers;
        for (int started = 0; started < workers; ++started) {
            if (QueueUserWorkItem(Start, this, WT_EXECUTELONGFUNCTION)) continue;
            const DWORD error = GetLastError();
            // Fewer workers do the same work; none at all cannot.
            const std::lock_guard lock(mutex_);
            running_ = started;
            if (started == 0) throw std::system_error(static_cast<int>(error), std::system_category(), "QueueUserWorkItem");
            break;
        }
    }
    Crew(const Crew&) = delete;
    Crew& operator=(const Crew&) = delete;

    // However the run's thread leaves, the workers stop before what they use goes.
    ~Crew() {
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        WaitForSingleObject(allGone_.get(), INFINITE);
    }

    void Run(const EntryText& text, const EntryTakeBack& takeBack) {
        for (int takenBack = 0; takenBack < batches_; ++takenBack) {
            for (; out_ < batches_ && out_ - takenBack < BatchesOut; ++out_) HandOut(out_, text);
            WaitUntilDone(takenBack);
            for (int index = First(takenBack); index < End(takenBack); ++index) {
                const int slot = index % OrderedWindow;
                takeBack(index, slot, entries_[slot], states_[slot].load(std::memory_order_relaxed) == Handled);
            }
        }
    }

private:
    int First(int batch) const { return batch * BatchLength; }
    int End(int batch) const { return std::min(count_, First(batch) + BatchLength); }

    // The pump's tick for each entry: an error in it stops that entry, as it stopped the entry
    // it came before when one thread did the whole pass.
    void HandOut(int batch, const EntryText& text) {
        for (int index = First(batch); index < End(batch); ++index) {
            const int slot = index % OrderedWindow;
            unsigned char state = Waiting;
            entries_[slot].clear();  // not the slot's last entry's text, should this one's fail
            try {
                entries_[slot] = text(index);
                KeepAlive::Tick();
            } catch (...) {
                state = Withdrawn;
            }
            if (state == Waiting && withdrawNext_) {
                state = Withdrawn;
                withdrawNext_ = false;
            }
            states_[slot].store(state, std::memory_order_relaxed);  // published with the batch, below
        }
        {
            const std::lock_guard lock(mutex_);
            handedOut_ = batch + 1;
        }
        wake_.notify_one();
    }

    void WaitUntilDone(int batch) {
        for (;;) {
            {
                const std::lock_guard lock(mutex_);
                if (done_[batch % BatchesOut]) {
                    done_[batch % BatchesOut] = false;
                    return;
                }
            }
            try {
                KeepAlive::WaitFor(batchDone_.get());
            } catch (...) {
                Withdraw(batch);
            }
        }
    }

    // An error a pump raised while this thread waited: the first entry no worker has taken yet
    // stays, in the batches out or, when every one of those is taken, the next one handed out.
    void Withdraw(int firstOut) {
        for (int index = First(firstOut); index < End(out_ - 1); ++index) {
            unsigned char waiting = Waiting;
            if (states_[index % OrderedWindow].compare_exchange_strong(waiting, Withdrawn)) return;
        }
        withdrawNext_ = true;
    }

    static DWORD CALLBACK Start(void* context) {
        static_cast<Crew*>(context)->Serve();
        return 0;
    }

    void Serve() {
        int worker;
        {
            const std::lock_guard lock(mutex_);
            worker = nextWorker_++;
        }
        for (;;) {
            int batch;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [this] { return stopping_ || nextBatch_ < handedOut_ || nextBatch_ == batches_; });
                if (stopping_ || nextBatch_ == batches_) break;
                batch = nextBatch_++;
            }
            HandleBatch(worker, batch);
            {
                const std::lock_guard lock(mutex_);
                done_[batch % BatchesOut] = true;
            }
            SetEvent(batchDone_.get());
        }
        bool last;
        {
            const std::lock_guard lock(mutex_);
            last = --running_ == 0;
        }
        if (last) SetEvent(allGone_.get());  // the last touch: the crew may be gone at once
    }

    void HandleBatch(int worker, int batch) {
        for (int index = First(batch); index < End(batch); ++index) {
            if (stopping_) return;
            std::atomic<unsigned char>& state = states_[index % OrderedWindow];
            unsigned char waiting = Waiting;
            if (!state.compare_exchange_strong(waiting, Taken)) continue;
            try {
                work_(worker, index % OrderedWindow, entries_[index % OrderedWindow]);
                state.store(Handled, std::memory_order_relaxed);
            } catch (...) {
                state.store(Failed, std::memory_order_relaxed);
            }
        }
    }

    const int count_;
    const int batches_;
    const EntryWork& work_;
    // By slot. The run's thread writes an entry before its batch goes out and reads it after the
    // batch is done; a worker reads it between: the lock around both hand-overs orders them.
    std::vector<std::wstring> entries_;
    std::unique_ptr<std::atomic<unsigned char>[]> states_;
    // The run's thread's own: batches handed out, and an error waiting for the next entry.
    int out_ = 0;
    bool withdrawNext_ = false;

    std::mutex mutex_;
    std::condition_variable wake_;  // a batch went out, or the crew stops
    int handedOut_ = 0;
    int nextBatch_ = 0;
    int nextWorker_ = 0;
    int running_ = 0;
    bool done_[BatchesOut] = {};
    std::atomic<bool> stopping_{false};
    UniqueHandle batchDone_;  // a batch is done (auto-reset)
    UniqueHandle allGone_;
};
}  // namespace

void WorkInOrder(int count, int workers, const EntryText& text, const EntryWork& work, const EntryTakeBack& takeBack) {
    if (count <= 0) return;
    Crew crew(count, std::max(1, std::min(workers, ProcessorCount())), work);
    crew.Run(text, takeBack);
}
