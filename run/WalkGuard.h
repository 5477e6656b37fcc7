#pragma once
// A walk's own check at every folder it is about to enter, against the run in progress,
// so that a mistake in judging where a walk starts cannot carry it into a protected folder
// below. The start's canonical text is taken once; below it a walk only adds names that a
// listing gave (long names) and never enters links, so the text rules suffice there.
// Outside a run (a walker tested alone) every folder may be entered.
#include "run/RunContext.h"

#include <string>

class WalkGuard {
public:
    // The walk's starting folder, as the walk spells it.
    explicit WalkGuard(const JudgedPath& start);

    // False for a protected folder: the line is logged once, the walk must not go in, and the
    // folders it went through to get there are marked protected (they contain this one).
    bool MayEnter(const std::wstring& folder);
    // The same, in two halves, for a walk on a thread of its own: the verdict, which only reads
    // what the run fixed at its start (any thread), and what the run learns from it (the run's
    // thread, in the walk's order).
    bool Protects(const std::wstring& folder) const;
    void Entered(const std::wstring& folder);
    void Declined(const std::wstring& folder);
    // A file entry that is a link: it stays, and the run reports it.
    void NoteLinkedFile(const std::wstring& path);

private:
    RunContext* run_;
    std::wstring start_;           // as spelled, without a final separator unless a root
    std::wstring canonicalStart_;  // empty when it has no local drive-letter form
};
