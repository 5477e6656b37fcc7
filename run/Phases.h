#pragma once
// The phases of a cleanup run, in the order the run calls them.
#include "run/RunContext.h"

// First: starts reading what the look needs and the system answers slowly.
void ReadAhead(RunContext& run);
void SweepRegistry(RunContext& run);
void ScanInstalledFiles(RunContext& run);
void ScanTempFolder(RunContext& run);
// Starts reading what the look needs and would slow the temporary folder's walk (a debug run's
// reads may also write a save in a folder made there).
void ReadAheadAfterWalk(RunContext& run);
void PurgeSystemComponents(RunContext& run);
void ScanUserFiles(RunContext& run);
// UAC's per-user copies of the product folders found (VirtualStore), for the deletion passes.
void CollectVirtualStore(RunContext& run);
void ExecuteDeletions(RunContext& run);
void RemoveLeftoverTraces(RunContext& run);
