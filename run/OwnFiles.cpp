#include "run/OwnFiles.h"

#include <aclapi.h>
#include <sddl.h>
#include <shlobj.h>

namespace {
// SYSTEM and Administrators may change the folder, everybody else may read it. ProgramData lets
// users create things in new folders: in ours they could plant a link for an elevated run to
// write through.
constexpr wchar_t OwnFolderAccess[] = L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;GR;;;BU)";

bool ProtectFolder(const std::wstring& folder) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(OwnFolderAccess, SDDL_REVISION_1, &descriptor, nullptr))
        return false;
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    bool protectedNow = GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted) && present &&
                        SetNamedSecurityInfoW(const_cast<wchar_t*>(folder.c_str()), SE_FILE_OBJECT,
                                              DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                              nullptr, nullptr, dacl, nullptr) == ERROR_SUCCESS;
    LocalFree(descriptor);
    return protectedNow;
}
}  // namespace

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
    // A link planted under our name would carry our files elsewhere; a folder we may not make
    // ours (somebody else's, made before us) is not used.
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY) ||
        (attributes & FILE_ATTRIBUTE_REPARSE_POINT) || !ProtectFolder(folder))
        return {};
    return folder;
}
