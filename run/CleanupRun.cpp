#include "run/CleanupRun.h"

#include "run/KeepAlive.h"
#include "run/Phases.h"
#include "run/RegistryKeeping.h"
#include "run/RunLock.h"
#include "run/SafetyGates.h"

const std::initializer_list<Phase> StandardPhases = {
    SweepRegistry, ScanInstalledFiles, ScanTempFolder, PurgeSystemComponents, ScanUserFiles, ExecuteDeletions,
};

namespace {
// Enables Exit when the run leaves, by its end or by an error.
struct FinishGuard {
    RunHost& host;
    ~FinishGuard() { host.FinishRun(); }
};
}  // namespace

bool CleanupRun(RunHost& host, bool debugMode, std::span<const Phase> phases, RunRecord* record) {
    const RunLock lock;
    if (!lock.Held()) {
        host.Refuse(AnotherRunMessage);
        return false;
    }
    if (!CheckSafetyGates(host)) return false;
    FinishGuard finish{host};  // declared first so the lists are released before Exit comes back
    RunContext run(host, debugMode, record);
    RegistryKeeping keeping(run);  // the recovery record, and the registry backup (a debug run: its preview)
    KeepAlive keepAlive(host);  // walks and deletion passes pump the window between log lines
    host.EnterProgressView();
    host.Pump();
    if (run.DebugMode) run.Log(L"______ DEBUG MODE ______");
    for (Phase phase : phases) phase(run);
    keeping.Completed();
    run.Log(L"All operations completed.");
    run.Record.completed = true;
    return true;
}
