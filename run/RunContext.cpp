#include "run/RunContext.h"

bool RunContext::DeclineProtected(const std::wstring& folder) {
    if (!Protected.IsProtected(folder)) return false;
    const int before = ReportedProtected.Count();
    ReportedProtected.Add(folder);
    if (ReportedProtected.Count() != before) Log(L"Protected folder skipped: " + folder);
    return true;
}
