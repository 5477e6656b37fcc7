/*
 * Builds run records that differ in a few facts and checks the exit code each outcome gives, and
 * so which fact wins when several hold. A bad command line comes before everything, a refusal
 * message before a missing record, an unfinished run before a pending restart, and something left
 * behind before a restart too.
 */
#include "app/ExitCodes.h"
#include "run/RunLock.h"
#include "run/SafetyGates.h"

#include <gtest/gtest.h>

TEST(ExitCodes, FromWhatTheRunRecorded) {
    RunRecord clean;
    clean.completed = true;
    RunRecord queued = clean;
    queued.restartDeletions = {L"C:\\Windows\\SysWOW64\\KTailor.dll"};
    RunRecord left = queued;  // something stays even after the restart
    left.left = {{L"C:\\Z\\held.dat", L"in use by another program"}};
    RunRecord skipped = clean;
    skipped.protectedSkips = {L"C:\\"};
    RunRecord installerRestart = clean;  // Windows Installer answered 3010 for an edition
    installerRestart.restartNeeded = true;
    RunRecord installerRestartLeft = installerRestart;
    installerRestartLeft.left = left.left;
    // The queued deletion alone would give 3010; here it shows that a run without its end gives
    // 1603 all the same.
    RunRecord unfinished;  // the closing line was never written
    unfinished.restartDeletions = queued.restartDeletions;

    struct Case {
        RunOutcome outcome;
        unsigned long code;
    };
    // Rows fill RunOutcome by position: swapping its two bool members would still compile, but
    // change what the rows say.
    const Case cases[] = {
        {{false, L"", false, &clean}, 0},
        {{false, L"", false, &queued}, 3010},
        {{false, L"", false, &left}, 1},
        {{false, L"", false, &installerRestart}, 3010},
        {{false, L"", false, &installerRestartLeft}, 1},
        {{false, L"", false, &skipped}, 1},
        {{false, L"", false, &unfinished}, 1603},
        {{false, L"", true, &clean}, 1603},
        {{false, L"", false, nullptr}, 1603},
        {{false, RunningProductMessage, false, &clean}, 2},
        {{false, RightsMessage, false, &clean}, 5},
        {{false, AnotherRunMessage, false, nullptr}, 1618},
        {{true, L"", false, nullptr}, 87},
        {{true, RightsMessage, true, &left}, 87},  // nothing ran: the command line decides
    };
    for (const Case& c : cases) {
        // The pointer difference is the row's index, printed on failure because rows have no
        // names.
        EXPECT_EQ(c.code, ExitCodeOf(c.outcome)) << &c - cases;
        EXPECT_STRNE(L"unknown", ExitCodeMeaning(c.code));
    }
}
