#include "platform/Wow64.h"

#include "platform/SystemFunctions.h"

#include <cwchar>

namespace {
bool StartsWithFolder(const std::wstring& path, const std::wstring& folder) {
    return !folder.empty() && path.size() >= folder.size() &&
           _wcsnicmp(path.c_str(), folder.c_str(), folder.size()) == 0 &&
           (path.size() == folder.size() || path[folder.size()] == L'\\');
}

std::wstring FolderOf(UINT (WINAPI* query)(LPWSTR, UINT)) {
    wchar_t buffer[MAX_PATH] = {};
    const UINT length = query(buffer, MAX_PATH);
    return length == 0 || length >= MAX_PATH ? std::wstring() : std::wstring(buffer, length);
}
}  // namespace

bool RunsUnderWow64() {
    static const bool wow64 = [] {
        using IsWow64ProcessCall = BOOL(WINAPI*)(HANDLE, PBOOL);
        const auto isWow64 = LoadedFunction<IsWow64ProcessCall>(L"kernel32.dll", "IsWow64Process");
        BOOL result = FALSE;
        return isWow64 && isWow64(GetCurrentProcess(), &result) && result;
    }();
    return wow64;
}

bool HasTwoRegistryViews() { return sizeof(void*) == 8 || RunsUnderWow64(); }

REGSAM OwnRegistryView() {
    if (!HasTwoRegistryViews()) return 0;
    return sizeof(void*) == 8 ? KEY_WOW64_64KEY : KEY_WOW64_32KEY;
}

REGSAM OtherRegistryView() {
    if (!HasTwoRegistryViews()) return 0;
    return sizeof(void*) == 8 ? KEY_WOW64_32KEY : KEY_WOW64_64KEY;
}

std::wstring Wow64RedirectedPath(const std::wstring& path, const std::wstring& systemFolder,
                                 const std::wstring& wow64Folder) {
    if (wow64Folder.empty() || !StartsWithFolder(path, systemFolder)) return path;
    // These stay shared between the two system folders.
    for (const wchar_t* shared : {L"\\catroot", L"\\catroot2", L"\\drivers\\etc", L"\\logfiles", L"\\spool"})
        if (StartsWithFolder(path, systemFolder + shared)) return path;
    return wow64Folder + path.substr(systemFolder.size());
}

std::wstring PathOnDisk(const std::wstring& path) {
    if (!RunsUnderWow64()) return path;
    static const std::wstring system = FolderOf(GetSystemDirectoryW);
    static const std::wstring wow64 = FolderOf(GetSystemWow64DirectoryW);
    return Wow64RedirectedPath(path, system, wow64);
}
