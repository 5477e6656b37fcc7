#include "platform/LinkAbove.h"

#include "platform/CanonicalPath.h"
#include "platform/FileTests.h"

bool LinkAboveTest::LiesBelowLink(std::wstring_view path) {
    const std::wstring full = FullDrivePath(path);
    if (full.empty()) return true;
    std::wstring folder = ParentFolder(full);
    if (folder == lastFolder_) return lastLinked_;
    bool linked = false;
    for (std::wstring above = folder; !linked && !above.empty() && !IsDriveRoot(above); above = ParentFolder(above))
        linked = IsLinkPath(above);
    lastFolder_ = std::move(folder);
    lastLinked_ = linked;
    return linked;
}
