/*
 * Judges every folder by a joined text: the start's canonical form plus what the folder's spelling
 * has beyond the start, so CanonicalPath is asked just for a folder that is not below the start.
 * MayEnter takes the verdict and records it in one call; a walk that calls the halves apart must
 * pass on each verdict through Entered or Declined. Outside a run no folder is protected and
 * nothing is recorded.
 */
#include "run/WalkGuard.h"

#include "platform/CanonicalPath.h"
#include "run/PathText.h"

namespace {
std::wstring WithoutFinalSeparator(const std::wstring& folder) {
    return folder.size() > 1 && folder.back() == L'\\' ? FolderPartOf(folder + L"x") : folder;
}

bool IsBelow(const std::wstring& text, const std::wstring& start) {  // as text: longer, same start
    return text.size() > start.size() && text.compare(0, start.size(), start) == 0;
}
}  // namespace

WalkGuard::WalkGuard(const JudgedPath& start)
    : run_(RunContext::Current()), start_(WithoutFinalSeparator(start.Text())) {
    // The canonical text drops a final separator itself.
    if (run_) canonicalStart_ = start.Canonical();
}

bool WalkGuard::MayEnter(const std::wstring& folder) {
    if (Protects(folder)) {
        Declined(folder);
        return false;
    }
    Entered(folder);
    return true;
}

bool WalkGuard::Protects(const std::wstring& folder) const {
    if (!run_) return false;
    // Without a canonical start nothing below it can be judged, so during a run every folder
    // counts as protected.
    if (canonicalStart_.empty()) return true;
    const bool below = IsBelow(folder, start_);
    const std::wstring_view rest = std::wstring_view(folder).substr(below ? start_.size() : 0);
    std::wstring canonical = below ? canonicalStart_ : CanonicalPath(folder);
    // IsBelow asks for a longer text, so `rest` has a first character. A separator goes in when
    // neither side brings one: start `S:\` with canonical `C:\Z` and rest `a` gives `C:\Z\a`.
    if (below && !canonical.empty() && canonical.back() != L'\\' && rest.front() != L'\\') canonical += L'\\';
    if (below) canonical += rest;
    return run_->Protected.IsProtectedCanonical(canonical);
}

void WalkGuard::Entered(const std::wstring& folder) {
    if (run_) run_->RecordWalked(folder, false);
}

void WalkGuard::Declined(const std::wstring& folder) {
    if (!run_) return;
    run_->RecordWalked(folder, true);
    run_->ReportSkipped(folder);
    const bool below = IsBelow(folder, start_);
    // Climbs to the start, marks it too and stops there: declining `C:\Z\a\b` in a walk from
    // `C:\Z` marks `C:\Z\a` and `C:\Z`.
    for (std::wstring above = FolderPartOf(folder); below && above.size() >= start_.size(); above = FolderPartOf(above)) {
        run_->RecordWalked(above, true);
        if (above.size() == start_.size()) break;
    }
}

void WalkGuard::NoteLinkedFile(const std::wstring& path) {
    if (run_) run_->LinkedFiles.Add(path);
}
