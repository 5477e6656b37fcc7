/*
 * Counts handled entries and reports to the host only when the whole hundredth changes.
 */
#include "run/DeletionProgress.h"

DeletionProgress::DeletionProgress(RunHost& host, unsigned long long total) : host_(host), total_(total) {
    if (total_ > 0) Report();
}

void DeletionProgress::Advance() {
    // A total of 0 also stops here, before the division.
    if (done_ == total_) return;
    ++done_;
    // Of 250 entries, the third reports first: 300 / 250 = 1.
    if (done_ == total_ || done_ * Steps / total_ != reportedStep_) Report();
}

void DeletionProgress::Finish() {
    if (total_ == 0 || reportedDone_ == total_) return;
    done_ = total_;
    Report();
}

void DeletionProgress::Report() {
    reportedStep_ = done_ * Steps / total_;
    reportedDone_ = done_;
    host_.Progress({RunProgress::Stage::Deleting, done_, total_});
}
