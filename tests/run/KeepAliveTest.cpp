#include "run/KeepAlive.h"

#include "discovery/FolderWalkers.h"
#include "platform/TickCount.h"
#include "platform/Unique.h"
#include "run/CleanupRun.h"
#include "run/RunError.h"
#include "support/Fixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

// Only lower bounds on time appear here: each test waits out the interval, then looks
// whether the work it starts hands the messages on.
namespace {
// Past the interval by the program's own clock: under Wine the tick count comes from the
// wineserver, which falls behind the wall clock when the machine is busy.
void WaitPastTheInterval() {
    const Ticks start = TickCount();
    Sleep(static_cast<DWORD>(KeepAlive::IntervalMs) + 30);
    while (TickCount() < start + KeepAlive::IntervalMs + 30) Sleep(5);
}

// A host whose pump comes back into the keep-alive, as a message handler that ticks would.
class ReenteringHost : public RecordingHost {
public:
    void Pump() override {
        RecordingHost::Pump();
        WaitPastTheInterval();
        KeepAlive::Tick();
    }
};

// A host that takes the thread's waiting messages, as the window's pump does, and counts them.
class DrainingHost : public RecordingHost {
public:
    void Pump() override {
        RecordingHost::Pump();
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) ++handled;
    }
    int handled = 0;
};

void WaitingPhase(RunContext& run) {
    WaitPastTheInterval();
    KeepAlive::Tick();
    run.Log(L"waited");
}
}  // namespace

TEST(KeepAlive, PumpsOnlyOnceTheIntervalHasPassed) {
    RecordingHost host;
    KeepAlive::Tick();  // none installed: nothing to pump
    {
        KeepAlive alive(host);
        KeepAlive::Tick();
        EXPECT_EQ(0, host.pumps);  // just installed: not yet due
        WaitPastTheInterval();
        KeepAlive::Tick();
        KeepAlive::Tick();
        EXPECT_EQ(1, host.pumps);  // due once, then not again for another interval
    }
    WaitPastTheInterval();
    KeepAlive::Tick();
    EXPECT_EQ(1, host.pumps);  // gone with its scope
}

// Work done on another thread may tick: only the window's own thread hands its messages on.
TEST(KeepAlive, OnlyTheRunsThreadPumps) {
    RecordingHost host;
    KeepAlive alive(host);
    WaitPastTheInterval();
    std::thread([] { KeepAlive::Tick(); }).join();
    EXPECT_EQ(0, host.pumps);
    KeepAlive::Tick();
    EXPECT_EQ(1, host.pumps);
}

TEST(KeepAlive, InnerOneServesItsScopeThenTheOuterOneAgain) {
    RecordingHost outer;
    RecordingHost inner;
    KeepAlive outerAlive(outer);
    {
        KeepAlive innerAlive(inner);
        WaitPastTheInterval();
        KeepAlive::Tick();
    }
    KeepAlive::Tick();
    EXPECT_EQ(1, inner.pumps);
    EXPECT_EQ(1, outer.pumps);
}

TEST(KeepAlive, APumpIsNeverEnteredTwice) {
    ReenteringHost host;
    KeepAlive alive(host);
    WaitPastTheInterval();
    KeepAlive::Tick();
    EXPECT_EQ(1, host.pumps);
}

TEST(KeepAlive, TheRunInstallsOneForItsPhases) {
    RecordingHost host;
    const Phase phases[] = {WaitingPhase};
    ASSERT_TRUE(CleanupRun(host, false, phases));
    const int afterRun = host.pumps;
    EXPECT_GE(afterRun, 2);  // the view switch, then the phase's tick
    WaitPastTheInterval();
    KeepAlive::Tick();
    EXPECT_EQ(afterRun, host.pumps);  // and removes it when the run ends
}

// The walkers tick as they go, also on entries they pass over or only list.
TEST(KeepAlive, WalkersPumpWhileTheyWalk) {
    TempDirectory dir(L"zc-keepalive");
    MakeFolders(dir / L"sub");
    WriteFileBytes(dir / L"sub\\file.txt", "x");
    RecordingHost host;
    KeepAlive alive(host);
    TextList files;
    TextList folders;
    WaitPastTheInterval();
    CollectTree(dir.Path() + L"\\*.*", files, folders);
    EXPECT_EQ(1, host.pumps);
    ASSERT_EQ(1, files.Count());
    WaitPastTheInterval();
    TextList names;
    ListSubfolders(dir.Path(), names);
    EXPECT_EQ(2, host.pumps);
    EXPECT_EQ(1, names.Count());
}

TEST(KeepAlive, ListMergesPump) {
    TextList plain;
    for (const wchar_t* text : {L"b", L"a", L"c"}) plain.Add(text);
    RecordingHost host;
    KeepAlive alive(host);
    TextList sorted(TextList::Kind::Sorted);
    WaitPastTheInterval();
    sorted.AddAll(plain);
    EXPECT_EQ(1, host.pumps);
    TextList sortedCopy(TextList::Kind::Sorted);
    WaitPastTheInterval();
    sortedCopy.AddAll(sorted);
    EXPECT_EQ(2, host.pumps);
    EXPECT_EQ(sorted.Items(), sortedCopy.Items());
}

// A wait on another thread's work hands the window's messages on as they come.
TEST(KeepAlive, WaitingAnswersMessagesUntilTheEventComes) {
    UniqueHandle done(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    ASSERT_TRUE(done);
    {  // none installed: a plain wait
        std::thread setter([&done] { SetEvent(done.get()); });
        KeepAlive::WaitFor(done.get());
        setter.join();
    }
    ResetEvent(done.get());
    DrainingHost host;
    KeepAlive alive(host);
    const DWORD self = GetCurrentThreadId();
    std::thread worker([&done, self] {
        for (int i = 0; i < 3; ++i) {
            PostThreadMessageW(self, WM_NULL, 0, 0);
            Sleep(30);
        }
        SetEvent(done.get());
    });
    KeepAlive::WaitFor(done.get());
    worker.join();
    EXPECT_EQ(3, host.handled);  // each one as it came, not after the wait
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(done.get(), 0));
}

// One long piece of work goes to another thread while the window's messages are handed on;
// what it throws comes back to the caller. Without a keep-alive it is done right here.
TEST(KeepAlive, WorkAsideRunsElsewhereWhileTheWindowAnswers) {
    const DWORD self = GetCurrentThreadId();
    DWORD workedOn = 0;
    KeepAlive::Aside([&workedOn] { workedOn = GetCurrentThreadId(); });
    EXPECT_EQ(self, workedOn);

    DrainingHost host;
    KeepAlive alive(host);
    KeepAlive::Aside([&workedOn, self] {
        workedOn = GetCurrentThreadId();
        for (int i = 0; i < 3; ++i) {
            PostThreadMessageW(self, WM_NULL, 0, 0);
            Sleep(30);
        }
    });
    EXPECT_NE(self, workedOn);
    EXPECT_EQ(3, host.handled);
    EXPECT_THROW(KeepAlive::Aside([] { throw RunError(L"Stream write error"); }), RunError);
}

// A pump that fails while work is aside: the error comes back, but only once the work is done
// with what the caller gave it.
TEST(KeepAlive, WorkAsideEndsBeforeAFailingPumpsErrorComesBack) {
    class FailingHost : public RecordingHost {
    public:
        void Pump() override { throw RunError(L"pump"); }
    } host;
    KeepAlive alive(host);
    const DWORD self = GetCurrentThreadId();
    std::atomic<bool> done{false};
    EXPECT_THROW(KeepAlive::Aside([&done, self] {
                     PostThreadMessageW(self, WM_NULL, 0, 0);
                     Sleep(200);
                     done = true;
                 }),
                 RunError);
    EXPECT_TRUE(done);
}
