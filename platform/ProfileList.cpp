/*
 * Reads the machine's ProfileList key afresh on each call and turns its sub-keys into pairs of SID
 * and folder. ListedProfiles does the enumeration; the plain folder list and the other users' list
 * are drawn from its result, so a profile it skips is missing from both. The directory that holds
 * the profiles comes from the shell first, and from the same key when that gives nothing.
 */
#include "platform/ProfileList.h"

#include "platform/ObjectSecurity.h"
#include "platform/SystemFunctions.h"
#include "platform/RegKey.h"

#include <objbase.h>
#include <shlobj.h>

namespace {
const wchar_t ProfileListKey[] = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList";

// A REG_SZ or REG_EXPAND_SZ path, expanded; empty when absent or of another type.
std::wstring ReadPathValue(HKEY key, const wchar_t* name) {
    wchar_t stored[MAX_PATH] = {};
    // One wchar_t is held back from the size, so a value stored without its terminator still ends
    // in the zero the array began with; a longer one fails the query and reads as empty.
    DWORD size = sizeof(stored) - sizeof(wchar_t), type = REG_NONE;
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(stored), &size) != ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ))
        return {};
    wchar_t expanded[MAX_PATH] = {};
    const DWORD length = ExpandEnvironmentStringsW(stored, expanded, MAX_PATH);
    // The length counts the terminator: 1 is an empty text, 0 a failure, and above MAX_PATH the
    // size that was needed.
    return length > 1 && length <= MAX_PATH ? std::wstring(expanded) : std::wstring();
}

RegKey OpenProfileList() { return RegKey::Open(HKEY_LOCAL_MACHINE, ProfileListKey, KEY_READ, 0); }
}  // namespace

std::vector<std::wstring> ListedProfileFolders() {
    std::vector<std::wstring> folders;
    for (ListedProfile& profile : ListedProfiles()) folders.push_back(std::move(profile.folder));
    return folders;
}

std::vector<ListedProfile> ListedProfiles() {
    std::vector<ListedProfile> profiles;
    const RegKey list = OpenProfileList();
    if (!list) return profiles;
    wchar_t name[256];
    for (DWORD index = 0;; ++index) {
        // Reset each round, as the call replaces it with the length of the name it read.
        DWORD length = 256;
        if (RegEnumKeyExW(list.get(), index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        const RegKey profile = list.OpenBelow(std::wstring(name, length), KEY_READ);
        if (!profile) continue;
        std::wstring path = ReadPathValue(profile.get(), L"ProfileImagePath");
        if (!path.empty()) profiles.push_back({std::wstring(name, length), std::move(path)});
    }
    return profiles;
}

std::wstring ProfilesDirectory() {
    // FOLDERID_UserProfiles, from Vista on; XP keeps the same in the registry.
    static const GUID UserProfiles = {0x0762D272, 0xC50A, 0x4BB0, {0xA3, 0x82, 0x69, 0x7D, 0xCD, 0x72, 0x9B, 0x80}};
    using KnownFolderPath = HRESULT(WINAPI*)(const GUID&, DWORD, HANDLE, PWSTR*);
    static const auto knownFolderPath = LoadedFunction<KnownFolderPath>(L"shell32.dll", "SHGetKnownFolderPath");
    if (knownFolderPath) {
        PWSTR path = nullptr;
        const HRESULT result = knownFolderPath(UserProfiles, 0, nullptr, &path);
        std::wstring folder = SUCCEEDED(result) && path ? path : L"";
        // The shell wants this freed whether or not the call succeeded; CoTaskMemFree ignores
        // null.
        CoTaskMemFree(path);
        if (!folder.empty()) return folder;
    }
    const RegKey list = OpenProfileList();
    return list ? ReadPathValue(list.get(), L"ProfilesDirectory") : std::wstring();
}

namespace {
// Accounts whose hives are the system's, not a person's.
bool IsServiceAccount(const std::wstring& sid) {
    return sid == L"S-1-5-18" || sid == L"S-1-5-19" || sid == L"S-1-5-20";
}
}  // namespace

std::vector<ListedProfile> OtherUsersProfiles() {
    // Kept from the first call on, as the process's own account stays the same while it runs.
    static const std::wstring self = SidText(ProcessUserSid());
    std::vector<ListedProfile> others;
    for (ListedProfile& profile : ListedProfiles())
        if (!IsServiceAccount(profile.sid) && _wcsicmp(profile.sid.c_str(), self.c_str()) != 0)
            others.push_back(std::move(profile));
    return others;
}
