#pragma once
// One run's state: the six work lists, the debug switch and the host's log.
// The run driver owns it; each phase borrows it.
#include "run/ProtectedLocations.h"
#include "run/RunHost.h"
#include "run/TextList.h"

struct RunContext {
    RunContext(RunHost& runHost, bool debug) : host(runHost), DebugMode(debug) {}

    void Log(const std::wstring& line) { host.Log(line); }
    // True when the folder must not be walked or deleted; the log says so once per folder.
    bool DeclineProtected(const std::wstring& folder);

    RunHost& host;
    const bool DebugMode;
    TextList FileTargets{TextList::Kind::Sorted};
    TextList FolderTargets{TextList::Kind::Sorted};
    TextList ScratchA;
    TextList ScratchB;
    TextList ScratchC;
    TextList ProductFolderNames{TextList::Kind::Sorted};

    const ProtectedLocations Protected = ProtectedLocations::OfThisSystem();
    TextList ReportedProtected{TextList::Kind::Sorted};
};

using Phase = void (*)(RunContext&);
