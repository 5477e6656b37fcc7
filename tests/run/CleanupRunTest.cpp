#include "run/CleanupRun.h"
#include "platform/Unique.h"
#include "run/OwnFiles.h"
#include "run/Phases.h"
#include "run/RecoveryRecord.h"
#include "run/RunError.h"
#include "run/RunLock.h"
#include "run/SafetyGates.h"

#include "support/Fixtures.h"

#include <gtest/gtest.h>

#include <thread>

namespace {
// The path is only listed: no phase list that uses this one includes ExecuteDeletions, so nothing
// on the drive is touched.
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
    // The temporary lock lives only for this statement, so the probe doesn't keep what it took.
    // The join comes before the read of held, which the other thread writes.
    std::thread([&held] { held = RunLock().Held(); }).join();
    return held;
}
void LockCheckingPhase(RunContext& run) { run.Log(LockFreeElsewhere() ? L"lock free" : L"lock held"); }

// Three files and two folders for the executor, in a folder the test owns.
std::wstring targetsRoot;
// Three files and two folders make the total of 5 that the expected progress counts to. The parent
// folder is listed before its child, so the deletion can't simply follow the list order: Sub is
// not empty while Inner exists.
void ListTargets(RunContext& run) {
    for (const wchar_t* file : {L"a.txt", L"b.txt", L"Sub\\c.txt"}) run.FileTargets.Add(targetsRoot + L"\\" + file);
    run.FolderTargets.Add(targetsRoot + L"\\Sub");
    run.FolderTargets.Add(targetsRoot + L"\\Sub\\Inner");
}
}  // namespace

TEST(CleanupRun, HoldsTheMachinesRunLockForItsLengthAndRefusesWhileAnotherHoldsIt) {
    RecordingHost host;
    const Phase phases[] = {LockCheckingPhase};
    ASSERT_TRUE(CleanupRun(host, false, phases));
    EXPECT_EQ((std::vector<std::wstring>{L"lock held", L"All operations completed."}), host.lines);
    // The lock has to be free once CleanupRun returns, although host and the phases are still in
    // scope.
    EXPECT_TRUE(LockFreeElsewhere());

    RecordingHost second;
    // Two nested threads are needed: the outer one owns the lock and waits in join, so the lock
    // stays held for the whole attempt made by the inner one.
    std::thread([&second, &phases] {
        const RunLock other;  // held by this thread while a run on another tries it
        ASSERT_TRUE(other.Held());
        std::thread([&second, &phases] { EXPECT_FALSE(CleanupRun(second, false, phases)); }).join();
    }).join();
    EXPECT_EQ(std::vector<std::wstring>{AnotherRunMessage}, second.refusals);
    // The refusal comes before any visible work: no log line, no progress view and no report.
    EXPECT_TRUE(second.lines.empty());
    EXPECT_FALSE(second.progressView);
    EXPECT_TRUE(second.progress.empty());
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

TEST(CleanupRun, ARefusalAtASafetyGateShowsNoProgress) {
    TempDirectory folder;
    // Declared after folder, so it is destroyed first, before the directory it was given goes.
    const NamedProcess product(folder, L"QVoka.exe");
    RecordingHost host;
    const Phase phases[] = {FirstPhase};
    EXPECT_FALSE(CleanupRun(host, false, phases));
    EXPECT_EQ(std::vector<std::wstring>{RunningProductMessage}, host.refusals);
    EXPECT_TRUE(host.progress.empty());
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
    // Neither the line of the phase after the error nor the closing line appears, yet the view is
    // still finished and the last report is Error.
    EXPECT_EQ((std::vector<std::wstring>{L"one", L"before the error"}), host.lines);
    EXPECT_TRUE(host.finished);
    EXPECT_EQ((std::vector<RunProgress>{{RunProgress::Stage::Scanning}, {RunProgress::Stage::Error}}), host.progress);
}

// The taskbar button's story: scanning, the executor's n of m (a normal run only), then done, or
// error when an error ends the run or a normal run leaves what it meant to delete.
TEST(CleanupRun, ReportsScanningTheDeletionsCountAndHowItEnded) {
    using Stage = RunProgress::Stage;
    // Builds the reports of a run with a deletion pass: Scanning, then 0 of 5 up to 5 of 5, then
    // the given end, eight in all. The total is small enough for every entry to be reported.
    auto withPass = [](Stage end) {
        std::vector<RunProgress> reports{{Stage::Scanning}};
        for (unsigned long long done = 0; done <= 5; ++done) reports.push_back({Stage::Deleting, done, 5});
        reports.push_back({end});
        return reports;
    };
    const std::vector<RunProgress> scanOnly{{Stage::Scanning}, {Stage::Done}};
    struct Case {
        const char* name;
        bool debug;
        std::vector<Phase> phases;
        bool holdFile;  // a.txt open without sharing: it stays
        std::vector<RunProgress> expected;
    };
    // A file that stays still counts as handled, so the held case also reaches 5 of 5 and differs
    // only in its end. In the last case everything is deleted, but the later exception makes the
    // end Error.
    const Case cases[] = {
        {"debug", true, {ListTargets, ExecuteDeletions}, false, scanOnly},
        {"debug, a file would stay", true, {ListTargets, ExecuteDeletions}, true, scanOnly},
        {"normal", false, {ListTargets, ExecuteDeletions}, false, withPass(Stage::Done)},
        {"normal, a file stays", false, {ListTargets, ExecuteDeletions}, true, withPass(Stage::Error)},
        {"an error after the deletions", false, {ListTargets, ExecuteDeletions, FailingPhase}, false,
         withPass(Stage::Error)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDirectory dir(L"zc-progress");
        // A phase receives only the RunContext, so the folder of this case reaches ListTargets
        // through the global, set before the run.
        targetsRoot = dir.Path();
        MakeFolders(dir / L"Sub\\Inner");
        for (const wchar_t* file : {L"a.txt", L"b.txt", L"Sub\\c.txt"}) WriteFileBytes(dir / file, "x");
        // Declared after dir, so the handle closes before the directory is destroyed; an open file
        // without sharing could not be deleted.
        UniqueFile held;
        if (c.holdFile)
            held.reset(CreateFileW((dir / L"a.txt").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_EQ(c.holdFile, static_cast<bool>(held));
        RecordingHost host;
        // Whether a throw is expected follows from the last phase, so a new case with FailingPhase
        // must put it there.
        const bool fails = c.phases.back() == FailingPhase;
        bool threw = false;
        try {
            CleanupRun(host, c.debug, c.phases);
        } catch (const RunError&) {
            threw = true;
        }
        EXPECT_EQ(fails, threw);
        EXPECT_EQ(c.expected, host.progress);
        // Checks b.txt because it is never held: it survives in debug mode alone, whereas a.txt
        // would also survive the held case.
        EXPECT_EQ(c.debug, PathExists(dir / L"b.txt"));
    }
}

// On a machine without any trace of the products the log holds only the fixed lines.
TEST(CleanupRun, StandardPhasesOnACleanMachineLogTheFixedLines) {
    RecordingHost host;
    // Without a phase list the standard phases run against the real machine, hence debug mode.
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
    OwnFolder own;
    ASSERT_TRUE(own.Hold());
    const RecoveryRecord record(own.Folder(), RecoveryRecordName);
    // Removes the record even when a failed assertion leaves the test early; otherwise the next
    // run on this machine would resume it.
    struct Cleanup {
        const RecoveryRecord& record;
        ~Cleanup() { record.Remove(); }
    } cleanup{record};
    record.Save({{dir / L"Dict"}, {}});
    const Phase sweep[] = {SweepRegistry};
    const Phase sweepThenError[] = {SweepRegistry, FailingPhase};
    {
        RecordingHost host;
        // The three runs share one record, so their order matters: the two that must leave it come
        // first, and the completing run that removes it comes last.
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
    // Without the debug line, the resuming line is the first in the log.
    EXPECT_EQ(L"Resuming an earlier run.", host.lines.front());
    EXPECT_FALSE(PathExists(record.Path()));
}
