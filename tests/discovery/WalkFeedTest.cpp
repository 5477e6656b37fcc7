#include "discovery/WalkFeed.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

namespace {
constexpr int Paths = 100 * 512;  // far more than the feed holds before the walk must wait

std::wstring PathNumber(int number) { return L"C:\\walk\\" + std::to_wstring(number); }
}  // namespace

// A taker that keeps up gets every path once, in the order put, however often the walk had to wait.
TEST(WalkFeed, EveryPathArrivesInOrder) {
    WalkFeed feed;
    std::thread walk([&feed] {
        for (int number = 0; number < Paths; ++number) feed.Put(WalkFeed::Kind::File, PathNumber(number));
        feed.Finish();
    });
    int next = 0;
    bool inOrder = true;
    WalkFeed::Batch batch;
    while (feed.Take(batch)) {
        size_t at = 0;
        for (const WalkFeed::Find& find : batch.finds) {
            inOrder = inOrder && batch.text.substr(at, find.length) == PathNumber(next);
            at += find.length;
            ++next;
        }
    }
    walk.join();
    EXPECT_TRUE(inOrder);
    EXPECT_EQ(Paths, next);
}

// A taker that falls behind holds the walk back instead of letting the found paths pile up,
// and giving up releases the walk from its wait.
TEST(WalkFeed, AWalkWaitsForItsTakerAndGivingUpReleasesIt) {
    WalkFeed feed;
    std::atomic<int> accepted = 0;
    std::atomic<bool> refused = false;
    std::thread walk([&] {
        for (int number = 0; number < Paths; ++number) {
            if (!feed.Put(WalkFeed::Kind::File, PathNumber(number))) {
                refused = true;
                break;
            }
            ++accepted;
        }
        feed.Finish();
    });
    Sleep(300);  // time enough to put every path, were the walk not held back
    EXPECT_LT(accepted.load(), Paths / 4);
    feed.GiveUp();
    walk.join();
    EXPECT_TRUE(refused.load());
}
