/*
 * Turns the outcome of a run into one exit code and a phrase for it. The checks go in a fixed
 * order and the first match wins, so entries that stay outrank a pending restart.
 */
#include "app/ExitCodes.h"

#include "run/RunLock.h"
#include "run/SafetyGates.h"

unsigned long ExitCodeOf(const RunOutcome& outcome) {
    if (outcome.badCommandLine) return ExitBadCommandLine;
    // A refusal is recognised by its whole text; one that matches none of the three messages
    // counts as a failed run.
    if (!outcome.refusal.empty()) {
        if (outcome.refusal == RunningProductMessage) return ExitProductRunning;
        if (outcome.refusal == RightsMessage) return ExitNotAdministrator;
        if (outcome.refusal == AnotherRunMessage) return ExitAnotherRun;
        return ExitRunFailed;
    }
    const RunRecord* record = outcome.record;
    // A missing record, or one not marked completed, is a failure even when no error was reported.
    if (outcome.failed || !record || !record->completed) return ExitRunFailed;
    if (!record->left.empty() || !record->protectedSkips.empty()) return ExitLeftSome;
    if (!record->restartDeletions.empty() || record->restartNeeded) return ExitRestartNeeded;
    return ExitDone;
}

const wchar_t* ExitCodeMeaning(unsigned long code) {
    switch (code) {
        case ExitDone: return L"done, nothing stays";
        case ExitLeftSome: return L"done, but some entries stay (each is said in the log)";
        case ExitProductRunning: return L"refused, a product is running";
        case ExitNotAdministrator: return L"refused, not an elevated administrator";
        case ExitBadCommandLine: return L"bad command line";
        case ExitRunFailed: return L"the run ended with an error";
        case ExitAnotherRun: return L"another run is in progress";
        case ExitRestartNeeded: return L"done, a restart finishes it";
        default: return L"unknown";
    }
}
