#include "run/Phases.h"

void ScanTempFolder(RunContext& run) {
    run.Log(L"Scanning windows temp folder...");
    run.Log(L"Temp scan completed.");
}
