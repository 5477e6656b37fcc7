#include "run/DeletionProgress.h"

#include "support/Fixtures.h"

#include <gtest/gtest.h>

// Whatever the length of the pass: the first report is 0, the last total of total, counts only
// grow, no gap is wider than a hundredth of the whole, and there are at most about a hundred.
TEST(DeletionProgress, ReportsAtEachHundredthAndAlwaysTheEnd) {
    for (unsigned long long total : {1ULL, 7ULL, 100ULL, 101ULL, 250ULL, 1000ULL, 100000ULL}) {
        RecordingHost host;
        DeletionProgress progress(host, total);
        for (unsigned long long entry = 0; entry < total; ++entry) progress.Advance();
        progress.Finish();
        ASSERT_FALSE(host.progress.empty()) << total;
        EXPECT_EQ((RunProgress{RunProgress::Stage::Deleting, 0, total}), host.progress.front()) << total;
        EXPECT_EQ((RunProgress{RunProgress::Stage::Deleting, total, total}), host.progress.back()) << total;
        EXPECT_LE(host.progress.size(), DeletionProgress::Steps + 1) << total;
        const unsigned long long widestGap = (total + DeletionProgress::Steps - 1) / DeletionProgress::Steps;
        for (size_t at = 1; at < host.progress.size(); ++at) {
            EXPECT_EQ(RunProgress::Stage::Deleting, host.progress[at].stage);
            EXPECT_EQ(total, host.progress[at].total);
            EXPECT_GT(host.progress[at].done, host.progress[at - 1].done) << total;
            EXPECT_LE(host.progress[at].done - host.progress[at - 1].done, widestGap) << total;
        }
        if (total <= DeletionProgress::Steps) {
            EXPECT_EQ(total + 1, host.progress.size()) << total;  // every entry shows
        }
    }
}

TEST(DeletionProgress, NothingListedReportsNothingAndTheEndIsReportedOnce) {
    RecordingHost none;
    DeletionProgress empty(none, 0);
    empty.Advance();
    empty.Finish();
    EXPECT_TRUE(none.progress.empty());

    // The passes may end without counting every entry: the bar still ends full, once.
    RecordingHost host;
    DeletionProgress progress(host, 1000);
    progress.Advance();
    progress.Finish();
    progress.Finish();
    const std::vector<RunProgress> expected{{RunProgress::Stage::Deleting, 0, 1000},
                                            {RunProgress::Stage::Deleting, 1000, 1000}};
    EXPECT_EQ(expected, host.progress);
}
