#include "run/ProtectedLocations.h"

#include "platform/CanonicalPath.h"
#include "platform/FileTests.h"
#include "platform/ProfileList.h"
#include "platform/ShellFolders.h"
#include "run/KeepAlive.h"
#include "run/OwnFiles.h"
#include "platform/Unique.h"

#include <shlobj.h>

namespace {
// The standard folders directly inside every profile (with the names older systems use).
constexpr const wchar_t* ProfileFolders[] = {
    L"Desktop", L"Documents", L"Downloads", L"Music", L"Pictures", L"Videos", L"Favorites", L"Links", L"Contacts",
    L"Saved Games", L"Searches", L"AppData", L"AppData\\Local", L"AppData\\LocalLow", L"AppData\\Roaming",
    L"My Documents", L"Start Menu", L"Application Data", L"Local Settings", L"Local Settings\\Application Data",
};

// Shell folders by CSIDL: these answer on every Windows from XP on.
constexpr int ShellFolderIds[] = {
    CSIDL_WINDOWS, CSIDL_SYSTEM, CSIDL_SYSTEMX86, CSIDL_PROGRAM_FILES, CSIDL_PROGRAM_FILESX86,
    CSIDL_PROGRAM_FILES_COMMON, CSIDL_PROGRAM_FILES_COMMONX86, CSIDL_COMMON_APPDATA, CSIDL_PROFILE,
    CSIDL_COMMON_DOCUMENTS, CSIDL_COMMON_DESKTOPDIRECTORY, CSIDL_DESKTOPDIRECTORY, CSIDL_PERSONAL, CSIDL_MYMUSIC,
    CSIDL_MYPICTURES, CSIDL_MYVIDEO, CSIDL_FAVORITES, CSIDL_APPDATA, CSIDL_LOCAL_APPDATA, CSIDL_STARTMENU,
    CSIDL_PROGRAMS, CSIDL_STARTUP, CSIDL_COMMON_STARTMENU, CSIDL_COMMON_PROGRAMS, CSIDL_COMMON_STARTUP,
};

// A 32-bit program on 64-bit Windows is told the 32-bit folders; these name the others.
constexpr const wchar_t* NativeFolderVariables[] = {L"ProgramW6432", L"CommonProgramW6432"};

std::wstring EnvironmentText(const wchar_t* name) {
    wchar_t value[MAX_PATH] = {};
    const DWORD length = GetEnvironmentVariableW(name, value, MAX_PATH);
    return length > 0 && length < MAX_PATH ? std::wstring(value, length) : std::wstring();
}

std::wstring FolderText(UINT (WINAPI* query)(LPWSTR, UINT)) {
    wchar_t path[MAX_PATH] = {};
    const UINT length = query(path, MAX_PATH);
    return length > 0 && length < MAX_PATH ? std::wstring(path, length) : std::wstring();
}

// Each folder from the path up to its drive root, once, in `keys` and `paths`.
void AddWithAncestors(const std::wstring& canonical, std::unordered_set<std::wstring>& keys,
                      std::vector<std::wstring>& paths) {
    for (std::wstring folder = canonical; !folder.empty(); folder = ParentFolder(folder)) {
        if (!keys.insert(CaseKey(folder)).second) break;  // its ancestors are in already
        paths.push_back(folder);
    }
}
}  // namespace

ProtectedLocations::ProtectedLocations(std::vector<std::wstring> locations, std::wstring tempFolder) {
    CanonicalPaths canonicalPaths;
    for (const auto& location : locations) {
        KeepAlive::Tick();
        const std::wstring canonical = canonicalPaths.Of(location);
        if (!canonical.empty()) AddLocation(canonical);
    }
    temp_ = canonicalPaths.Of(tempFolder);
    if (!temp_.empty()) AddWithAncestors(temp_, tempKeys_, tempPaths_);
}

void ProtectedLocations::AddLocation(const std::wstring& canonical) {
    AddWithAncestors(canonical, keys_, identityPaths_);
}

ProtectedLocations ProtectedLocations::OfThisSystem(ShellFolders& shell) {
    std::vector<std::wstring> locations;
    for (int csidl : ShellFolderIds) {
        KeepAlive::Tick();  // each costs a few registry reads under Wine
        locations.push_back(shell.Path(csidl));
    }
    for (const wchar_t* name : NativeFolderVariables) locations.push_back(EnvironmentText(name));
    const std::wstring windows = FolderText(GetSystemWindowsDirectoryW);
    locations.push_back(windows);
    if (!windows.empty()) locations.push_back(windows + L"\\Sysnative");  // the 64-bit system folder, seen from 32 bits
    locations.push_back(FolderText(GetSystemDirectoryW));
    // The program's own folder: its log, earlier runs' registry backups, the recovery record.
    locations.push_back(OwnFilesFolder());
    // Profiles the system keeps elsewhere than beside the current one.
    std::vector<std::wstring> profiles = ListedProfileFolders();
    // The profile roots (above the current profile, and the machine's, which differ when run as
    // SYSTEM) and every folder in them: each is somebody's profile.
    const std::wstring currentRoot = ParentFolder(CanonicalPath(shell.Path(CSIDL_PROFILE)));
    const std::wstring machineRoot = CanonicalPath(ProfilesDirectory());
    std::vector<std::wstring> roots{currentRoot};
    if (CaseKey(machineRoot) != CaseKey(currentRoot)) roots.push_back(machineRoot);
    for (const std::wstring& root : roots) {
        if (root.empty() || IsDriveRoot(root)) continue;
        locations.push_back(root);
        WIN32_FIND_DATAW entry;
        UniqueFindHandle find(FindFirstFileW((root + L"\\*").c_str(), &entry));
        if (!find) continue;
        do {
            KeepAlive::Tick();
            if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && entry.cFileName[0] != L'.')
                profiles.push_back(root + L"\\" + entry.cFileName);
        } while (FindNextFileW(find.get(), &entry));
    }
    wchar_t temp[MAX_PATH + 1] = {};
    const DWORD length = GetTempPathW(MAX_PATH + 1, temp);
    ProtectedLocations result(std::move(locations), length ? std::wstring(temp, length) : std::wstring());
    // Names from the listing are long names already: no directory search per name.
    for (const std::wstring& profile : profiles) {
        KeepAlive::Tick();
        const std::wstring full = FullDrivePath(profile);
        if (full.empty()) continue;
        result.AddLocation(full);
        for (const wchar_t* folder : ProfileFolders) result.AddLocation(full + L"\\" + folder);
    }
    return result;
}

bool ProtectedLocations::JudgeCanonical(const std::wstring& canonical, bool includeTemp) const {
    if (canonical.empty() || IsDriveRoot(canonical)) return true;
    const std::wstring key = CaseKey(canonical);
    return keys_.count(key) || (includeTemp && tempKeys_.count(key));
}

bool ProtectedLocations::IsProtectedCanonical(std::wstring_view canonical) const {
    return JudgeCanonical(std::wstring(canonical), true);
}

void ProtectedLocations::ReadIdentities() const {
    if (identitiesRead_) return;
    identitiesRead_ = true;
    FileIdentity identity;
    for (const auto& path : identityPaths_) {
        KeepAlive::Tick();  // a handle each
        if (ReadFileIdentity(path, identity)) identities_.insert(identity);
    }
    for (const auto& path : tempPaths_)
        if (ReadFileIdentity(path, identity)) tempIdentities_.insert(identity);
}

bool ProtectedLocations::HasProtectedIdentity(const JudgedPath& folder, bool includeTemp) const {
    FileIdentity identity;
    if (!folder.Identity(identity)) return false;  // nothing there to protect or to delete
    ReadIdentities();
    return identities_.count(identity) || (includeTemp && tempIdentities_.count(identity));
}

bool ProtectedLocations::IsProtectedHeld(std::wstring_view finalPath, const FileIdentity* identity) const {
    if (JudgeCanonical(std::wstring(finalPath), true)) return true;
    if (!identity) return false;
    ReadIdentities();
    return identities_.count(*identity) || tempIdentities_.count(*identity);
}

bool ProtectedLocations::Judge(const JudgedPath& folder) const {
    const std::wstring& canonical = folder.Canonical();
    return JudgeCanonical(canonical, true) || IsLinkPath(canonical) || LiesBelowLink(canonical) ||
           HasProtectedIdentity(folder, true);
}

bool ProtectedLocations::IsProtected(const JudgedPath& folder) const {
    if (Judge(folder)) return true;
    // The second text resolves to another folder only where its full path differs ("C:" is the
    // current folder on C:, "C:\" the root); the full path is cheap, the long names are not.
    std::wstring withSeparator = folder.Text() + L"\\";
    const std::wstring full = FullDrivePath(folder.Text());
    return !full.empty() && FullDrivePath(withSeparator) != full && Judge(JudgedPath(std::move(withSeparator)));
}

bool ProtectedLocations::LiesBelowLink(std::wstring_view path) const { return linkAbove_.LiesBelowLink(path); }

bool ProtectedLocations::TempFolderProtectedOtherwise() const {
    return JudgeCanonical(temp_, false) || IsLinkPath(temp_) || HasProtectedIdentity(JudgedPath(temp_), false);
}
