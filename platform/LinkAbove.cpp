#include "platform/LinkAbove.h"

#include "platform/CanonicalPath.h"
#include "platform/FileTests.h"

bool LinkAboveTest::LiesBelowLink(std::wstring_view path) {
    // The same text above a plain last name (not "." or "..", not only dots and spaces, which
    // the full path would resolve or trim) makes the same folder: the verdict on the last one
    // stands without making the full path again (under Wine a call that takes the process's
    // lock, as every path given to the system does).
    const size_t slash = path.find_last_of(L"\\/");
    const std::wstring_view name = slash == std::wstring_view::npos ? std::wstring_view() : path.substr(slash + 1);
    const bool plainName = name.find_first_not_of(L". ") != std::wstring_view::npos;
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
