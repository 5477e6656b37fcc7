#pragma once
// Services and scheduled tasks start programs. Once the run has removed those programs, what
// starts them points at nothing: these pure rules say when one goes, from the verdicts on what it
// names (traces/PointedPaths.h). Whatever starts anything else stays, whatever it is named.
#include "traces/PointedPaths.h"

#include <string>
#include <vector>

// A service: its image path (a command), and the DLL a shared host loads for it (its
// Parameters' ServiceDll; Neutral when it has none). With a DLL, the image is a host: ours when the DLL is,
// and the host is either ours too or the system's own service host (svchost, judged by its path).
bool ServiceIsOurs(ValueVerdict image, bool imageIsSystemHost, ValueVerdict serviceDll);

// A task: ours when it starts at least one program, each of its program actions starts only what
// the run removed, and it has no other kind of action.
bool TaskIsOurs(const std::vector<ValueVerdict>& programs, bool otherActions);

// A file name for a task's saved definition ("\Maker\Update" -> "Maker_Update"): the task path's
// parts joined, any character a file name cannot hold made "_", cut to a length any folder takes.
std::wstring TaskFileStem(const std::wstring& taskPath);
