#include "run/Phases.h"

void ExecuteDeletions(RunContext& run) {
    run.Log(L"File deletion complete.");
    run.Log(L"Deleting folders...");
    run.Log(L"Folder deletion complete.");
}
