#pragma once
#include "run/RunContext.h"

#include <initializer_list>
#include <span>

extern const std::initializer_list<Phase> StandardPhases;

// The whole cleanup: the gates, the progress view, the phases in order, the closing
// line. Exit is enabled again however the run ends; a RunError escapes to the caller,
// which shows it. Returns false when a gate refused.
bool CleanupRun(RunHost& host, bool debugMode, std::span<const Phase> phases);
inline bool CleanupRun(RunHost& host, bool debugMode) {
    return CleanupRun(host, debugMode, std::span<const Phase>(StandardPhases.begin(), StandardPhases.size()));
}
