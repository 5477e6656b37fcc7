#include "discovery/WalkFeed.h"

#include "run/TextList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <span>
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

// While the taker is behind, the walking thread makes each file's and subfolder's order key: the
// very key the list would make itself, so a list filled with them is the list filled without.
TEST(WalkFeed, KeysMadeWhileTheTakerIsBehindAreTheListsOwn) {
    WalkFeed feed;
    std::thread walk([&feed] {
        for (int number = 0; number < Paths; ++number) {
            const std::wstring path = L"C:\\walk\\Dossier \x00E9t\x00E9 " + std::to_wstring(Paths - number) + L"\\f-" +
                                      std::to_wstring(number % 7) + L"\x0641.dat";
            feed.Put(number % 3 == 0 ? WalkFeed::Kind::Subfolder : number % 3 == 1 ? WalkFeed::Kind::File : WalkFeed::Kind::Entered,
                     path);
        }
        feed.Finish();
    });
    Sleep(200);  // behind from the start
    TextList keyed(TextList::Kind::Sorted), plain(TextList::Kind::Sorted);
    int keyedBatches = 0, wrongKeys = 0;
    WalkFeed::Batch batch;
    std::vector<std::uint8_t> own;
    while (feed.Take(batch)) {
        ASSERT_TRUE(batch.keyEnds.empty() || batch.keyEnds.size() == batch.finds.size());
        keyedBatches += batch.keyEnds.empty() ? 0 : 1;
        size_t at = 0;
        for (size_t i = 0; i < batch.finds.size(); ++i) {
            const std::wstring_view path = std::wstring_view(batch.text).substr(at, batch.finds[i].length);
            at += batch.finds[i].length;
            if (batch.finds[i].kind == WalkFeed::Kind::Entered) continue;
            plain.Add(path);
            if (batch.keyEnds.empty()) {
                keyed.Add(path);
                continue;
            }
            const size_t start = i == 0 ? 0 : batch.keyEnds[i - 1];
            const std::span<const std::uint8_t> key(batch.keys.data() + start, batch.keyEnds[i] - start);
            own.clear();
            TextList::AppendOrderKey(path, own);
            wrongKeys += std::equal(key.begin(), key.end(), own.begin(), own.end()) ? 0 : 1;
            keyed.AddWithKey(path, key);
        }
    }
    walk.join();
    EXPECT_GT(keyedBatches, 0);
    EXPECT_EQ(0, wrongKeys);
    EXPECT_EQ(plain.Items(), keyed.Items());
}
