// A whole run on a machine with both products installed beside unrelated software:
// a "/DEBUG" run first (lists written, nothing changed), then the real run.
#include "SampleMachineFixture.h"

using namespace sample_machine;

TEST_F(SampleMachine, DebugRunListsEverythingAndChangesNothingThenTheRealRunRemovesIt) {
    // Debug run: the lists as expected, every planted item still in place.
    auto debugLog = RunProgram(L"/DEBUG");
    auto expectedDebugLog = ExpectedLines(L"normal.log", at);
    expectedDebugLog.insert(expectedDebugLog.begin(), L"______ DEBUG MODE ______");
    EXPECT_EQ(expectedDebugLog, debugLog);
    EXPECT_EQ(ExpectedLines(L"FileList.txt", at), DebugListLines(L"C:\\FileList.txt"));
    EXPECT_EQ(ExpectedLines(L"DirList.txt", at), DebugListLines(L"C:\\DirList.txt"));
    for (const Trace& trace : SampleTraces(at)) EXPECT_TRUE(TracePresent(trace)) << "debug run removed an item";
    EXPECT_EQ(0UL, UnregisterCount(L"KWatchX.dll"));
    EXPECT_TRUE(PendingDeletions().empty());

    // The real run: exactly its log, every trace gone or queued, everything else kept.
    const std::string debugFiles = ReadFileBytes(L"C:\\FileList.txt");
    EXPECT_EQ(ExpectedLines(L"normal.log", at), RunProgram(L""));
    ExpectEveryTraceMetItsFate(at);
    EXPECT_GE(UnregisterCount(L"KWatchX.dll"), 1UL);
    EXPECT_GE(UnregisterCount(L"KGrabX.dll"), 1UL);
    EXPECT_EQ(debugFiles, ReadFileBytes(L"C:\\FileList.txt"));  // a normal run leaves the debug lists alone
}
