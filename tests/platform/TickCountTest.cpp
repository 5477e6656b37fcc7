#include "platform/TickCount.h"

#include <gtest/gtest.h>

#include <vector>

// On XP the 32-bit count is carried into 64 bits: readings that go down mean a wrap, and the
// distance between two readings stays right across it.
TEST(TickCount, WrapsOfTheNarrowCountAreCarried) {
    struct Case {
        const char* name;
        std::vector<unsigned long> readings;
        Ticks last;
    };
    const Case cases[] = {
        {"no wrap", {5, 105, 0x7FFFFFFF}, 0x7FFFFFFF},
        {"a wrap between two readings", {0xFFFFFF00, 0x100}, 0x100000100},
        {"the same reading again", {0xFFFFFF00, 0xFFFFFF00}, 0xFFFFFF00},
        {"two wraps", {0xFFFFFFF0, 0x10, 0x80000000, 0xFFFFFFFF, 0}, 0x200000000},
    };
    for (const Case& c : cases) {
        TickExtension extension;
        Ticks previous = 0;
        Ticks ticks = 0;
        for (unsigned long low : c.readings) {
            ticks = ExtendTickCount(extension, low);
            EXPECT_GE(ticks, previous) << c.name;  // never backwards
            previous = ticks;
        }
        EXPECT_EQ(c.last, ticks) << c.name;
    }
}
