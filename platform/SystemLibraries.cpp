#include "platform/SystemLibraries.h"

#include "platform/SystemFunctions.h"

#include <string>

namespace {
constexpr DWORD SearchSystem32 = 0x800;  // LOAD_LIBRARY_SEARCH_SYSTEM32, which XP's headers do not name
}

bool RestrictDllSearch() {
    using SetDefaultDllDirectoriesCall = BOOL(WINAPI*)(DWORD);
    const auto setDefault = LoadedFunction<SetDefaultDllDirectoriesCall>(L"kernel32.dll", "SetDefaultDllDirectories");
    if (setDefault && setDefault(SearchSystem32)) return true;
    SetDllDirectoryW(L"");
    return false;
}

UniqueModule LoadSystemLibrary(const wchar_t* fileName) {
    wchar_t folder[MAX_PATH];
    const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return {};
    std::wstring path(folder, length);
    if (path.back() != L'\\') path += L'\\';
    path += fileName;
    // Given a full path, the altered search order looks for the DLL's own imports in its
    // folder first instead of the program's; unlike the LOAD_LIBRARY_SEARCH flags, XP has it.
    return UniqueModule(LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
}
