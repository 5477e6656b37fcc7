#pragma once
// The deletion passes' n of m for the run's host. A pass over 100,000 entries must not cost the
// host 100,000 reports (the window's goes to the taskbar in another process), so a report goes
// out when the share done reaches the next hundredth, and always at the start and at the end.
#include "run/RunHost.h"

class DeletionProgress {
public:
    static constexpr unsigned long long Steps = 100;

    // Reports 0 of `total`; with nothing listed, reports nothing at all.
    DeletionProgress(RunHost& host, unsigned long long total);
    void Advance();  // one more entry handled, deleted or not
    void Finish();   // the passes are over: the last report is total of total

private:
    void Report();

    RunHost& host_;
    unsigned long long total_;
    unsigned long long done_ = 0;
    unsigned long long reportedStep_ = 0;
    unsigned long long reportedDone_ = 0;
};
