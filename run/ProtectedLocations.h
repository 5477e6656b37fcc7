#pragma once
// The folders a run never walks, tree-deletes or removes: drive roots, the Windows
// and system folders, Program Files and Common Files (both of each on 64-bit Windows),
// ProgramData, the profile root, every profile with its standard folders, the Start-menu
// and desktop folders, the temporary folder itself. A folder is protected when it is, or
// contains, one of them, when it or a folder above it is a link, or when it cannot be
// brought to a local drive-letter form.
//
// A folder has many spellings (an 8.3 name, "C:" for the current folder, "\\?\", "/", a
// second drive letter for the same disk), so it is judged on its canonical text first and
// then, where the text finds nothing, on its identity (volume and file index).
#include "platform/FileIdentity.h"
#include "platform/LinkAbove.h"
#include "platform/ShellFolders.h"
#include "run/JudgedPath.h"

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

class ProtectedLocations {
public:
    // Read from the live system, once per run.
    static ProtectedLocations OfThisSystem(ShellFolders& shell);
    // Locations in any spelling; their canonical forms are taken here.
    ProtectedLocations(std::vector<std::wstring> locations, std::wstring tempFolder);

    // Judged on both texts a deletion and a walk use: the folder itself and the folder
    // followed by "\" (a target "C:" is walked as "C:\*.*").
    bool IsProtected(const JudgedPath& folder) const;
    // Text rules alone, for a canonical path: a walk below a judged folder builds its
    // paths from long names a listing gave, and never enters links.
    bool IsProtectedCanonical(std::wstring_view canonical) const;
    // A folder held open, by where the system says it leads (a full drive path with long names)
    // and, where it was read, its identity.
    bool IsProtectedHeld(std::wstring_view finalPath, const FileIdentity* identity) const;
    // A folder above the path is a link: deleting it would reach somebody else's tree. On the
    // run's thread only; a worker keeps a LinkAboveTest of its own.
    bool LiesBelowLink(std::wstring_view path) const;
    // The temporary folder is itself protected by another rule (TEMP pointing at a
    // drive root, the Windows folder, a profile or a Documents folder).
    bool TempFolderProtectedOtherwise() const;

private:
    void AddLocation(const std::wstring& canonical);
    bool JudgeCanonical(const std::wstring& canonical, bool includeTemp) const;
    bool Judge(const JudgedPath& folder) const;
    bool HasProtectedIdentity(const JudgedPath& folder, bool includeTemp) const;
    void ReadIdentities() const;

    std::unordered_set<std::wstring> keys_;      // each location and every folder above it
    std::vector<std::wstring> identityPaths_;    // the same folders, spelled
    std::wstring temp_;                          // canonical
    std::unordered_set<std::wstring> tempKeys_;  // the temporary folder and every folder above it
    std::vector<std::wstring> tempPaths_;
    // Identities cost a handle each: read once, when the first folder needs them.
    mutable bool identitiesRead_ = false;
    mutable std::unordered_set<FileIdentity, FileIdentityHash> identities_;
    mutable std::unordered_set<FileIdentity, FileIdentityHash> tempIdentities_;
    mutable LinkAboveTest linkAbove_;
};
