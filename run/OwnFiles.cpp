#include "run/OwnFiles.h"

#include <shlobj.h>

std::wstring OwnFilesFolder() {
    // CSIDL_COMMON_APPDATA is ProgramData from Vista on, "All Users\Application Data" on XP.
    wchar_t common[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, common)) || !*common)
        return {};
    std::wstring folder = common;
    if (folder.back() != L'\\') folder += L'\\';
    return folder + OwnFilesFolderName;
}

std::wstring EnsureOwnFilesFolder() {
    const std::wstring folder = OwnFilesFolder();
    if (folder.empty()) return {};
    const int result = SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
    if (result != ERROR_SUCCESS && result != ERROR_ALREADY_EXISTS && result != ERROR_FILE_EXISTS) return {};
    const DWORD attributes = GetFileAttributesW(folder.c_str());
    // A link planted under our name would carry our files elsewhere.
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY) ||
        (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return {};
    return folder;
}
