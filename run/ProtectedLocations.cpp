#include "run/ProtectedLocations.h"

#include "platform/FullPath.h"
#include "platform/Unique.h"

#include <knownfolders.h>
#include <shlobj.h>

namespace {
// The standard folders directly inside every profile.
constexpr const wchar_t* ProfileFolders[] = {
    L"Desktop", L"Documents", L"Downloads", L"Music", L"Pictures", L"Videos", L"Favorites", L"Links", L"Contacts",
    L"Saved Games", L"Searches", L"AppData", L"AppData\\Local", L"AppData\\LocalLow", L"AppData\\Roaming",
    L"My Documents", L"Start Menu",
};

const KNOWNFOLDERID* const KnownFolders[] = {
    &FOLDERID_Windows, &FOLDERID_System, &FOLDERID_SystemX86, &FOLDERID_ProgramFiles, &FOLDERID_ProgramFilesX86,
    &FOLDERID_ProgramFilesX64, &FOLDERID_ProgramFilesCommon, &FOLDERID_ProgramFilesCommonX86,
    &FOLDERID_ProgramFilesCommonX64, &FOLDERID_ProgramData, &FOLDERID_Profile, &FOLDERID_UserProfiles,
    &FOLDERID_Public, &FOLDERID_PublicDesktop, &FOLDERID_PublicDocuments, &FOLDERID_Desktop, &FOLDERID_Documents,
    &FOLDERID_Downloads, &FOLDERID_Music, &FOLDERID_Pictures, &FOLDERID_Videos, &FOLDERID_Favorites,
    &FOLDERID_Links, &FOLDERID_Contacts, &FOLDERID_SavedGames, &FOLDERID_RoamingAppData, &FOLDERID_LocalAppData,
    &FOLDERID_LocalAppDataLow, &FOLDERID_StartMenu, &FOLDERID_Programs, &FOLDERID_Startup, &FOLDERID_CommonStartMenu,
    &FOLDERID_CommonPrograms, &FOLDERID_CommonStartup,
};

std::wstring KnownFolderPath(const KNOWNFOLDERID& id) {
    PWSTR path = nullptr;
    std::wstring result;
    if (SUCCEEDED(SHGetKnownFolderPath(id, KF_FLAG_DONT_VERIFY, nullptr, &path)) && path) result = path;
    CoTaskMemFree(path);
    return result;
}

bool IsRoot(std::wstring_view path) {
    if (path.size() == 3 && path[1] == L':' && path[2] == L'\\') return true;
    if (path.size() > 2 && path.substr(0, 2) == L"\\\\") {  // \\server\share
        const size_t share = path.find(L'\\', 2);
        return share != std::wstring_view::npos && path.find(L'\\', share + 1) == std::wstring_view::npos;
    }
    return false;
}

bool IsLinkPath(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

bool SameText(std::wstring_view a, std::wstring_view b) {
    return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
           CSTR_EQUAL;
}
}  // namespace

std::wstring ProtectedLocations::Normalize(std::wstring_view path) {
    if (path.empty() || path.find(L'\0') != std::wstring_view::npos) return {};
    std::wstring full = FullPathName(std::wstring(path));
    if (full.empty()) return {};
    // Doubled separators count as one.
    for (size_t pos = 2; (pos = full.find(L"\\\\", pos)) != std::wstring::npos;) full.erase(pos, 1);
    while (full.size() > 1 && full.back() == L'\\' && !IsRoot(full)) full.pop_back();
    return full;
}

ProtectedLocations::ProtectedLocations(std::vector<std::wstring> locations, std::wstring tempFolder)
    : tempFolder_(Normalize(tempFolder)) {
    for (const auto& location : locations) {
        std::wstring normal = Normalize(location);
        if (!normal.empty()) locations_.push_back(std::move(normal));
    }
}

ProtectedLocations ProtectedLocations::OfThisSystem() {
    std::vector<std::wstring> locations;
    for (const KNOWNFOLDERID* id : KnownFolders) locations.push_back(KnownFolderPath(*id));
    // The profile root and every profile under it, with their standard folders.
    std::wstring root = KnownFolderPath(FOLDERID_Profile);
    root.resize(root.find_last_of(L'\\') == std::wstring::npos ? 0 : root.find_last_of(L'\\'));
    if (!root.empty()) {
        locations.push_back(root);
        WIN32_FIND_DATAW entry;
        UniqueFindHandle find(FindFirstFileW((root + L"\\*").c_str(), &entry));
        if (find) {
            do {
                if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || entry.cFileName[0] == L'.') continue;
                const std::wstring profile = root + L"\\" + entry.cFileName;
                locations.push_back(profile);
                for (const wchar_t* folder : ProfileFolders) locations.push_back(profile + L"\\" + folder);
            } while (FindNextFileW(find.get(), &entry));
        }
    }
    wchar_t temp[MAX_PATH + 1] = {};
    const DWORD length = GetTempPathW(MAX_PATH + 1, temp);
    return ProtectedLocations(std::move(locations), length ? std::wstring(temp, length) : std::wstring());
}

bool ProtectedLocations::Covers(const std::wstring& folder, const std::wstring& location) {
    if (location.size() < folder.size()) return false;
    if (!SameText(std::wstring_view(location).substr(0, folder.size()), folder)) return false;
    return location.size() == folder.size() || folder.back() == L'\\' || location[folder.size()] == L'\\';
}

bool ProtectedLocations::CoveredBy(const std::wstring& folder, bool includeTemp) const {
    if (folder.empty() || IsRoot(folder)) return true;
    for (const auto& location : locations_)
        if (Covers(folder, location)) return true;
    return includeTemp && !tempFolder_.empty() && Covers(folder, tempFolder_);
}

bool ProtectedLocations::IsProtected(std::wstring_view folder) const {
    const std::wstring normal = Normalize(folder);
    return CoveredBy(normal, true) || IsLinkPath(normal) || LiesBelowLink(normal);
}

bool ProtectedLocations::LiesBelowLink(std::wstring_view path) const {
    const std::wstring normal = Normalize(path);
    if (normal.empty()) return true;
    const size_t cut = normal.find_last_of(L'\\');
    if (cut == std::wstring::npos) return false;
    std::wstring folder = normal.substr(0, IsRoot(normal.substr(0, cut + 1)) ? cut + 1 : cut);
    if (folder == lastFolder_) return lastFolderLinked_;
    bool linked = false;
    for (std::wstring above = folder; !linked && !IsRoot(above);) {
        linked = IsLinkPath(above);
        const size_t up = above.find_last_of(L'\\');
        if (up == std::wstring::npos || up < 2) break;
        above.resize(IsRoot(above.substr(0, up + 1)) ? up + 1 : up);
    }
    lastFolder_ = std::move(folder);
    lastFolderLinked_ = linked;
    return linked;
}

bool ProtectedLocations::TempFolderProtectedOtherwise() const { return CoveredBy(tempFolder_, false); }
