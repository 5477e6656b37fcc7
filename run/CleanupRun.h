#pragma once
#include "run/RunContext.h"

#include <initializer_list>
#include <span>

extern const std::initializer_list<Phase> StandardPhases;

// The whole cleanup: one run per machine at a time, the gates, the progress view, the phases
// in order, the closing line. Exit is enabled again however the run ends; a RunError escapes
// to the caller, which shows it. Returns false when another run or a gate refused. What the
// run learnt goes to `record` when given.
bool CleanupRun(RunHost& host, bool debugMode, std::span<const Phase> phases, RunRecord* record = nullptr);
inline bool CleanupRun(RunHost& host, bool debugMode, RunRecord* record = nullptr) {
    return CleanupRun(host, debugMode, std::span<const Phase>(StandardPhases.begin(), StandardPhases.size()), record);
}
