#include "run/CleanupRun.h"
#include "run/OwnFiles.h"
#include "run/Phases.h"
#include "run/RecoveryRecord.h"
#include "run/RunError.h"
#include "run/RunLock.h"

#include "support/Fixtures.h"

#include <gtest/gtest.h>

#include <thread>

namespace {
void FirstPhase(RunContext& run) {
    run.Log(L"one");
    run.FileTargets.Add(L"C:\\x");
}
void SecondPhase(RunContext& run) {
    // Every phase of a run sees the same lists.
    run.Log(run.FileTargets.Count() == 1 ? L"two sees one" : L"two sees other lists");
}
void FailingPhase(RunContext& run) {
    run.Log(L"before the error");
    throw RunError(L"Invalid data type for 'X'");
}
void NeverRuns(RunContext& run) { run.Log(L"after the error"); }

// Another thread stands for another process: the mutex would let its owner thread in again.
bool LockFreeElsewhere() {
    bool held = false;
    std::thread([&held] { held = RunLock().Held(); }).join();
    return held;
}
void LockCheckingPhase(RunContext& run) { run.Log(LockFreeElsewhere() ? L"lock free" : L"lock held"); }
}  // namespace

TEST(CleanupRun, HoldsTheMachinesRunLockForItsLengthAndRefusesWhileAnotherHoldsIt) {
    RecordingHost host;
    const Phase phases[] = {LockCheckingPhase};
    ASSERT_TRUE(CleanupRun(host, false, phases));
    EXPECT_EQ((std::vector<std::wstring>{L"lock held", L"All operations completed."}), host.lines);
    EXPECT_TRUE(LockFreeElsewhere());

    RecordingHost second;
    std::thread([&second, &phases] {
        const RunLock other;  // held by this thread while a run on another tries it
        ASSERT_TRUE(other.Held());
        std::thread([&second, &phases] { EXPECT_FALSE(CleanupRun(second, false, phases)); }).join();
    }).join();
    EXPECT_EQ(std::vector<std::wstring>{AnotherRunMessage}, second.refusals);
    EXPECT_TRUE(second.lines.empty());
    EXPECT_FALSE(second.progressView);
}

TEST(CleanupRun, RunsThePhasesInOrderAndClosesTheLog) {
    RecordingHost host;
    const Phase phases[] = {FirstPhase, SecondPhase};
    ASSERT_TRUE(CleanupRun(host, false, phases));
    EXPECT_EQ((std::vector<std::wstring>{L"one", L"two sees one", L"All operations completed."}), host.lines);
    EXPECT_TRUE(host.progressView);
    EXPECT_TRUE(host.finished);
    EXPECT_GE(host.pumps, 1);  // the new view is drawn before work starts
}

TEST(CleanupRun, DebugModeOpensWithItsLine) {
    RecordingHost host;
    const Phase phases[] = {FirstPhase};
    ASSERT_TRUE(CleanupRun(host, true, phases));
    EXPECT_EQ((std::vector<std::wstring>{L"______ DEBUG MODE ______", L"one", L"All operations completed."}),
              host.lines);
}

TEST(CleanupRun, AnErrorEndsTheRunButExitComesBack) {
    RecordingHost host;
    const Phase phases[] = {FirstPhase, FailingPhase, NeverRuns};
    try {
        CleanupRun(host, false, phases);
        FAIL() << "the error should reach the caller";
    } catch (const RunError& error) {
        EXPECT_EQ(L"Invalid data type for 'X'", error.Message());
    }
    EXPECT_EQ((std::vector<std::wstring>{L"one", L"before the error"}), host.lines);
    EXPECT_TRUE(host.finished);
}

// On a machine without any trace of the products the log holds only the fixed lines.
TEST(CleanupRun, StandardPhasesOnACleanMachineLogTheFixedLines) {
    RecordingHost host;
    ASSERT_TRUE(CleanupRun(host, true));
    const std::vector<std::wstring> expected{
        L"______ DEBUG MODE ______",
        L"Scanning system registry...",      L"System registry scan completed.",
        L"Scanning for installed files...",  L"File scan completed.",
        L"Scanning windows temp folder...",  L"Temp scan completed.",
        L"Unregistreing modules...",         L"Modules unregistered.",
        L"Scanning for user files...",       L"User file scan complete.",
        L"File deletion complete.",          L"Deleting folders...",
        L"Folder deletion complete.",        L"All operations completed.",
    };
    EXPECT_EQ(expected, host.lines);
}

// A record left by a run that stopped halfway: a debug run reads it and leaves it, so does a
// run that an error ends; a normal run that completes removes it.
TEST(CleanupRun, TheRecoveryRecordIsResumedAndGoesOnlyWithACompleteNormalRun) {
    TempDirectory dir(L"zc-resume");
    MakeFolders(dir / L"Dict");
    const RecoveryRecord record(EnsureOwnFilesFolder() + L"\\" + RecoveryRecordName);
    struct Cleanup {
        const RecoveryRecord& record;
        ~Cleanup() { record.Remove(); }
    } cleanup{record};
    record.Save({{dir / L"Dict"}, {}});
    const Phase sweep[] = {SweepRegistry};
    const Phase sweepThenError[] = {SweepRegistry, FailingPhase};
    {
        RecordingHost host;
        ASSERT_TRUE(CleanupRun(host, true, sweep));
        EXPECT_EQ((std::vector<std::wstring>{L"______ DEBUG MODE ______", L"Resuming an earlier run.",
                                             L"Scanning system registry...", L"System registry scan completed.",
                                             L"All operations completed."}),
                  host.lines);
        EXPECT_TRUE(PathExists(record.Path()));
    }
    {
        RecordingHost host;
        EXPECT_THROW(CleanupRun(host, false, sweepThenError), RunError);
        EXPECT_TRUE(PathExists(record.Path()));
    }
    RecordingHost host;
    ASSERT_TRUE(CleanupRun(host, false, sweep));
    EXPECT_EQ(L"Resuming an earlier run.", host.lines.front());
    EXPECT_FALSE(PathExists(record.Path()));
}
