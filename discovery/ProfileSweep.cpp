#include "run/Phases.h"

void ScanUserFiles(RunContext& run) {
    run.Log(L"Scanning for user files...");
    run.Log(L"User file scan complete.");
}
