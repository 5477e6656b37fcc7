#include "run/WalkGuard.h"

#include "platform/CanonicalPath.h"
#include "run/PathText.h"

namespace {
std::wstring WithoutFinalSeparator(const std::wstring& folder) {
    return folder.size() > 1 && folder.back() == L'\\' ? FolderPartOf(folder + L"x") : folder;
}
}  // namespace

WalkGuard::WalkGuard(const std::wstring& start) : run_(RunContext::Current()), start_(WithoutFinalSeparator(start)) {
    if (run_) canonicalStart_ = CanonicalPath(start_);
}

bool WalkGuard::MayEnter(const std::wstring& folder) {
    if (!run_) return true;
    bool isProtected = canonicalStart_.empty();
    const bool below = folder.size() > start_.size() && folder.compare(0, start_.size(), start_) == 0;
    if (!isProtected) {
        const std::wstring_view rest = std::wstring_view(folder).substr(below ? start_.size() : 0);
        std::wstring canonical = below ? canonicalStart_ : CanonicalPath(folder);
        if (below && !canonical.empty() && canonical.back() != L'\\' && rest.front() != L'\\') canonical += L'\\';
        if (below) canonical += rest;
        isProtected = run_->Protected.IsProtectedCanonical(canonical);
    }
    if (!isProtected) {
        run_->RecordWalked(folder, false);
        return true;
    }
    run_->RecordWalked(folder, true);
    run_->ReportSkipped(folder);
    for (std::wstring above = FolderPartOf(folder); below && above.size() >= start_.size(); above = FolderPartOf(above)) {
        run_->RecordWalked(above, true);
        if (above.size() == start_.size()) break;
    }
    return false;
}

void WalkGuard::NoteLinkedFile(const std::wstring& path) {
    if (run_) run_->LinkedFiles.Add(path);
}
