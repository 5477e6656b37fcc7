#include "run/OrderedWork.h"

#include "platform/Unique.h"
#include "run/KeepAlive.h"
#include "support/Fixtures.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <stdexcept>
#include <vector>

namespace {
std::wstring EntryFor(int index) { return L"entry " + std::to_wstring(index); }

int Processors() {
    SYSTEM_INFO system{};
    GetSystemInfo(&system);
    return static_cast<int>(system.dwNumberOfProcessors);
}

// What one entry's handling saw, kept in its slot.
struct Seen {
    int index = -1;
    std::wstring entry;
    DWORD thread = 0;
    int worker = -1;
};
}  // namespace

// Every entry is handled once, off the calling thread, by no more workers than asked or than the
// machine has processors, and comes back in order with what its own handling left in its slot:
// across batches, windows and a last batch cut short.
TEST(OrderedWork, EveryEntryComesBackOnceInOrderFromTheWorkers) {
    const int counts[] = {0, 1, 65, OrderedWindow + 1, 5 * OrderedWindow + 7};
    for (const int workers : {1, 2, 8}) {
        for (const int count : counts) {
            SCOPED_TRACE(testing::Message() << count << " entries, " << workers << " workers asked");
            std::vector<Seen> slots(OrderedWindow);
            std::vector<int> handled(static_cast<size_t>(count));  // each index written by one worker only
            std::map<int, std::set<DWORD>> threadsOfWorker;
            int next = 0;
            WorkInOrder(
                count, workers, EntryFor,
                [&](int worker, int slot, const std::wstring& entry) {
                    const int index = std::stoi(entry.substr(6));
                    ++handled[static_cast<size_t>(index)];
                    slots[static_cast<size_t>(slot)] = {index, entry, GetCurrentThreadId(), worker};
                },
                [&](int index, int slot, const std::wstring& entry, bool wasHandled) {
                    const Seen& seen = slots[static_cast<size_t>(slot)];
                    EXPECT_EQ(next++, index);
                    EXPECT_TRUE(wasHandled);
                    EXPECT_EQ(EntryFor(index), entry);
                    EXPECT_EQ(index, seen.index);
                    EXPECT_EQ(entry, seen.entry);
                    EXPECT_NE(GetCurrentThreadId(), seen.thread);
                    threadsOfWorker[seen.worker].insert(seen.thread);
                });
            EXPECT_EQ(count, next);
            EXPECT_EQ(std::vector<int>(static_cast<size_t>(count), 1), handled);
            EXPECT_LE(static_cast<int>(threadsOfWorker.size()), std::min(workers, Processors()));
            for (const auto& [worker, threads] : threadsOfWorker) {
                EXPECT_LE(0, worker);
                EXPECT_GT(std::min(workers, Processors()), worker);
                EXPECT_EQ(1u, threads.size()) << "worker " << worker << " is one thread";
            }
        }
    }
}

// An entry whose handling throws comes back as not handled, in its place; the others go on.
TEST(OrderedWork, AnEntryWhoseHandlingThrowsComesBackNotHandled) {
    const int count = 3 * OrderedWindow;
    const std::set<int> throwing{0, 700, OrderedWindow, count - 1};
    std::vector<int> notHandled;
    int next = 0;
    WorkInOrder(
        count, 2, EntryFor,
        [&](int, int, const std::wstring& entry) {
            if (throwing.count(std::stoi(entry.substr(6)))) throw std::runtime_error("this entry fails");
        },
        [&](int index, int, const std::wstring&, bool handled) {
            EXPECT_EQ(next++, index);
            if (!handled) notHandled.push_back(index);
        });
    EXPECT_EQ(count, next);
    EXPECT_EQ(std::vector<int>(throwing.begin(), throwing.end()), notHandled);
}

namespace {
// A window whose messages the pump handles. Once the worker is busy with the first entry, the
// pump fails, as a handler that throws would, and leaves a message for the next pump, which lets
// the worker go on: the error comes while the worker still holds its entry.
class BusyWorkerHost : public RecordingHost {
public:
    void Pump() override {
        RecordingHost::Pump();
        if (WaitForSingleObject(busy.get(), 0) != WAIT_OBJECT_0) return;
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        }
        if (!failed) {
            failed = true;
            PostThreadMessageW(GetCurrentThreadId(), WM_NULL, 0, 0);
            throw std::runtime_error("a handler failed");
        }
        SetEvent(answered.get());
    }
    UniqueHandle busy{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    UniqueHandle answered{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    bool failed = false;
};
}  // namespace

// While the caller waits for a worker its window answers; an error a pump raises then stops the
// first entry no worker has taken yet (the worker's own goes on), and the rest go on.
TEST(OrderedWork, WhileItWaitsTheWindowAnswersAndAPumpsErrorStopsTheNextEntry) {
    BusyWorkerHost host;
    KeepAlive alive(host);
    const DWORD caller = GetCurrentThreadId();
    MSG message;
    PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);  // the queue the worker posts to, made now
    const int count = 64;  // one batch: handed out whole before the worker may start
    std::vector<int> worked, notHandled;
    bool answeredInTime = false;
    WorkInOrder(
        count, 1, EntryFor,
        [&](int, int, const std::wstring& entry) {
            const int index = std::stoi(entry.substr(6));
            worked.push_back(index);
            if (index != 0) return;
            SetEvent(host.busy.get());
            PostThreadMessageW(caller, WM_NULL, 0, 0);
            answeredInTime = WaitForSingleObject(host.answered.get(), 10000) == WAIT_OBJECT_0;
        },
        [&](int index, int, const std::wstring&, bool handled) {
            if (!handled) notHandled.push_back(index);
        });
    EXPECT_TRUE(answeredInTime) << "the caller did not pump while the worker was busy";
    EXPECT_EQ(std::vector<int>{1}, notHandled);
    std::vector<int> expected;
    for (int index = 0; index < count; ++index)
        if (index != 1) expected.push_back(index);
    EXPECT_EQ(expected, worked);
}
