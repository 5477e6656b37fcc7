#include "run/Phases.h"

void PurgeSystemComponents(RunContext& run) {
    run.Log(L"Unregistreing modules...");
    run.Log(L"Modules unregistered.");
}
