#include "run/RunContext.h"

#include "platform/CanonicalPath.h"

namespace {
RunContext* current = nullptr;  // the run and its phases live on the GUI thread only
}

RunContext::RunContext(RunHost& runHost, bool debug) : host(runHost), DebugMode(debug), previous_(current) {
    current = this;
}

RunContext::~RunContext() { current = previous_; }

RunContext* RunContext::Current() { return current; }

bool RunContext::IsProtectedFolder(const std::wstring& folder) {
    // A folder is judged once per run: the executor meets again what the sweeps judged.
    auto [verdict, added] = verdicts_.try_emplace(CaseKey(folder), false);
    if (added) verdict->second = Protected.IsProtected(folder) || HoldsOwnFile(folder);
    return verdict->second;
}

bool RunContext::DeclineProtected(const std::wstring& folder) {
    if (!IsProtectedFolder(folder)) return false;
    ReportSkipped(folder);
    return true;
}

void RunContext::ReportSkipped(const std::wstring& folder) {
    const int before = ReportedProtected.Count();
    ReportedProtected.Add(folder);
    if (ReportedProtected.Count() != before) Log(L"Protected folder skipped: " + folder);
}

void RunContext::RecordWalked(const std::wstring& folder, bool isProtected) {
    if (isProtected) verdicts_[CaseKey(folder)] = true;
    else verdicts_.try_emplace(CaseKey(folder), false);
}

void RunContext::KeepOwnFile(const std::wstring& path) {
    const std::wstring canonical = CanonicalPath(path);
    ownFiles_.push_back(CaseKey(canonical.empty() ? path : canonical));
}

bool RunContext::IsOwnFile(const std::wstring& path) const {
    if (ownFiles_.empty()) return false;
    const std::wstring key = CaseKey(CanonicalPath(path));
    for (const std::wstring& own : ownFiles_)
        if (own == key) return true;
    return false;
}

bool RunContext::HoldsOwnFile(const std::wstring& folder) const {
    if (ownFiles_.empty()) return false;
    const std::wstring canonical = CanonicalPath(folder);
    if (canonical.empty()) return false;
    std::wstring key = CaseKey(canonical);
    if (key.back() != L'\\') key += L'\\';
    for (const std::wstring& own : ownFiles_)
        if (own.compare(0, key.size(), key) == 0) return true;
    return false;
}
