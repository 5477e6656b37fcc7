#include "run/CleanupRun.h"

#include "run/KeepAlive.h"
#include "run/Phases.h"
#include "run/RegistryKeeping.h"
#include "run/RunLock.h"
#include "run/SafetyGates.h"

const std::initializer_list<Phase> StandardPhases = {
    ReadAhead, SweepRegistry, ScanInstalledFiles, ScanTempFolder, ReadAheadAfterWalk, PurgeSystemComponents, ScanUserFiles,
    CollectVirtualStore, ExecuteDeletions, RemoveLeftoverTraces,
};

namespace {
// Enables Exit when the run leaves, by its end or by an error.
struct FinishGuard {
    RunHost& host;
    ~FinishGuard() { host.FinishRun(); }
};
}  // namespace

namespace {
bool RunWithLock(RunHost& host, bool debugMode, std::span<const Phase> phases, RunRecord* record) {
    if (!CheckSafetyGates(host)) return false;
    FinishGuard finish{host};  // declared first so the lists are released before Exit comes back
    // The progress view first: it takes Begin away, so the window may answer from here on, while
    // the run reads the system's folders and its record.
    host.EnterProgressView();
    host.Progress({RunProgress::Stage::Scanning});
    host.Pump();
    KeepAlive keepAlive(host);  // walks and deletion passes pump the window between log lines
    RunContext run(host, debugMode, record);
    if (run.DebugMode) run.Log(L"______ DEBUG MODE ______");
    RegistryKeeping keeping(run);  // the recovery record, and the registry backup (a debug run: its preview)
    KeepAlive::Tick();
    for (Phase phase : phases) phase(run);
    keeping.Completed();
    run.Log(L"All operations completed.");
    run.Record.completed = true;
    // What a debug run would leave is no fault of this run: it meant to delete nothing.
    const bool leftSome = !run.DebugMode && !run.Record.left.empty();
    host.Progress({leftSome ? RunProgress::Stage::Error : RunProgress::Stage::Done});
    return true;
}
}  // namespace

bool CleanupRun(RunHost& host, bool debugMode, std::span<const Phase> phases, RunRecord* record) {
    const RunLock lock;
    if (lock.Busy()) {
        host.Refuse(AnotherRunMessage);
        return false;
    }
    try {
        return RunWithLock(host, debugMode, phases, record);
    } catch (...) {
        host.Progress({RunProgress::Stage::Error});
        throw;
    }
}
