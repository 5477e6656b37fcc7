#include "platform/LinkAbove.h"

#include "platform/CanonicalPath.h"
#include "platform/FileTests.h"

namespace {
// A last name the full path keeps as a name below the same folder: not "." or "..", nor only dots
// and spaces (which it resolves or trims), no NUL (no path at all), and nothing that may be a
// device's name ("CON", "nul.txt", "COM1": every such name starts so), which is no file's.
bool PlainName(std::wstring_view name) {
    if (name.find_first_not_of(L". ") == std::wstring_view::npos || name.find(L'\0') != std::wstring_view::npos)
        return false;
    if (name.size() < 3) return true;
    const std::wstring start = CaseKey(name.substr(0, 3));
    for (const wchar_t* device : {L"CON", L"PRN", L"AUX", L"NUL", L"COM", L"LPT"})
        if (start == device) return false;
    return true;
}
}  // namespace

bool LinkAboveTest::LiesBelowLink(std::wstring_view path) {
    // The same text above a plain last name makes the same folder: the verdict on the last one
    // stands without making the full path again (under Wine a call that takes the process's
    // lock, as every path given to the system does).
    const size_t slash = path.find_last_of(L"\\/");
    const bool plainName = slash != std::wstring_view::npos && PlainName(path.substr(slash + 1));
    if (plainName && !lastText_.empty() && path.substr(0, slash + 1) == lastText_) return lastLinked_;
    lastText_.clear();
    const std::wstring full = FullDrivePath(path);
    if (full.empty()) return true;
    std::wstring folder = ParentFolder(full);
    if (folder != lastFolder_) {
        bool linked = false;
        for (std::wstring above = folder; !linked && !above.empty() && !IsDriveRoot(above); above = ParentFolder(above))
            linked = IsLinkPath(above);
        lastFolder_ = std::move(folder);
        lastLinked_ = linked;
    }
    if (plainName) lastText_.assign(path.substr(0, slash + 1));
    return lastLinked_;
}
