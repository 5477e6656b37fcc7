#pragma once
// The look's part that goes through what starts programs: services and scheduled tasks that start
// only what the run removed go through their managers (a debug run: are listed in the registry
// preview), each with a way back (the service's key in the registry backup, the task's definition
// saved beside it); whatever starts anything else stays.
#include "traces/TraceRegistry.h"
#include "run/RunContext.h"

// How long a service of ours may take to stop before it is left running (and deleted at restart).
inline constexpr unsigned long ServiceStopLimitMs = 30000;

void LookAtServices(RunContext& run, TraceFacts& facts);
// Task Scheduler 2.0 (Vista on). On XP the .job files of Task Scheduler 1.0 are not looked at.
void LookAtTasks(RunContext& run, TraceFacts& facts);
