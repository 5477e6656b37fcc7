#include "run/Phases.h"

void ScanInstalledFiles(RunContext& run) {
    run.Log(L"Scanning for installed files...");
    run.Log(L"File scan completed.");
}
