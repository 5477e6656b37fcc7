#pragma once
// The exit codes of a run without a window, as fleet tools read them (the MSI conventions for
// 3010, 1603 and 1618, the Win32 ones for 5 and 87).
#include "run/RunRecord.h"

#include <string>

enum ExitCode : unsigned long {
    ExitDone = 0,             // done, nothing stays
    ExitLeftSome = 1,         // done, but some entries stay (each said in the log)
    ExitProductRunning = 2,   // refused: a product is running
    ExitNotAdministrator = 5, // refused: not an elevated administrator
    ExitBadCommandLine = 87,
    ExitRunFailed = 1603,     // the run ended with an error
    ExitAnotherRun = 1618,    // another run is in progress
    ExitRestartNeeded = 3010, // done; a restart finishes it
};

// How the program's attempt ended, as its host saw it.
struct RunOutcome {
    bool badCommandLine = false;
    std::wstring refusal;  // the refusal's message, when the run was refused
    bool failed = false;   // an error ended the run
    const RunRecord* record = nullptr;
};

unsigned long ExitCodeOf(const RunOutcome& outcome);
// One line for the log and the report ("done, a restart finishes it").
const wchar_t* ExitCodeMeaning(unsigned long code);
