#include "run/Ahead.h"

#include "run/RunError.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {
struct Reading {
    bool read = false;
    int turn = 0;  // which call of the reader gave it
};

std::atomic<int> calls{0};
std::atomic<bool> failFirst{false};

Reading Reader() {
    const int turn = ++calls;
    return {!(failFirst && turn == 1), turn};
}

Reading Thrower() { throw RunError(L"Stream write error"); }
}  // namespace

// What was read ahead is taken once; a read that failed (the system still starting with the run)
// and one never started are read when needed.
TEST(Ahead, TakesWhatWasReadAndReadsAgainWhereThatFailed) {
    struct Case {
        const char* what;
        bool started, failsFirst;
        int turnTaken, calls;
    };
    for (const Case& c : {Case{"read ahead", true, false, 1, 1}, Case{"read ahead, failed", true, true, 2, 2},
                          Case{"not started", false, false, 1, 1}}) {
        SCOPED_TRACE(c.what);
        calls = 0;
        failFirst = c.failsFirst;
        std::unique_ptr<AheadRead<Reading>> ahead;
        if (c.started) ahead = std::make_unique<AheadRead<Reading>>(Reader);
        const Reading taken = TakeAhead(ahead, Reader);
        EXPECT_TRUE(taken.read);
        EXPECT_EQ(c.turnTaken, taken.turn);
        EXPECT_EQ(c.calls, calls.load());
        EXPECT_FALSE(ahead);  // let go
    }
}

TEST(Ahead, WhatTheReadThrewComesBackToTheTaker) {
    std::unique_ptr<AheadRead<Reading>> ahead = std::make_unique<AheadRead<Reading>>(Thrower);
    EXPECT_THROW(TakeAhead(ahead, Reader), RunError);
}
