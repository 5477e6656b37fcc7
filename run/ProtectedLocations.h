#pragma once
// The folders a run never walks, tree-deletes or removes: drive roots, the Windows
// and system folders, Program Files and Common Files, ProgramData, the profile root,
// every profile with its standard folders, the Start-menu and desktop folders, the
// temporary folder itself. A folder is protected when it is, or contains, one of them,
// when it or a folder above it is a link, or when its path cannot be made absolute.
#include <string>
#include <string_view>
#include <vector>

class ProtectedLocations {
public:
    // Read from the live system, once per run.
    static ProtectedLocations OfThisSystem();
    ProtectedLocations(std::vector<std::wstring> locations, std::wstring tempFolder);

    bool IsProtected(std::wstring_view folder) const;
    // A folder above the path is a link: deleting it would reach somebody else's tree.
    bool LiesBelowLink(std::wstring_view path) const;
    // The temporary folder is itself protected by another rule (TEMP pointing at a
    // drive root, the Windows folder, a profile or a Documents folder).
    bool TempFolderProtectedOtherwise() const;

    // ".." and "." resolved, doubled and trailing separators dropped (a root keeps
    // its own); empty when the path cannot be normalised.
    static std::wstring Normalize(std::wstring_view path);

private:
    static bool Covers(const std::wstring& folder, const std::wstring& location);
    bool CoveredBy(const std::wstring& folder, bool includeTemp) const;

    std::vector<std::wstring> locations_;  // normalised
    std::wstring tempFolder_;              // normalised
    // Files come sorted, so neighbours share a folder: its verdict is kept.
    mutable std::wstring lastFolder_;
    mutable bool lastFolderLinked_ = false;
};
