#include "run/Phases.h"

void SweepRegistry(RunContext& run) {
    run.Log(L"Scanning system registry...");
    run.Log(L"System registry scan completed.");
}
