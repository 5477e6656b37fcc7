#include "run/OwnFiles.h"

#include "platform/CanonicalPath.h"
#include "platform/FileTests.h"
#include "platform/ObjectSecurity.h"
#include "platform/OpenedItem.h"
#include "platform/Unique.h"
#include "run/RecordTrust.h"

#include <sddl.h>
#include <shlobj.h>


namespace {
// Owner Administrators; SYSTEM and Administrators full control, nobody else: the backups hold
// other users' registry data, and in a folder users may add to (ProgramData lets them) they could
// plant a link for an elevated run to write through.
constexpr wchar_t OwnFolderSecurity[] = L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";
constexpr SECURITY_INFORMATION OwnerAndDacl =
    OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION;

// Made with that descriptor, or, where somebody made it before us, taken over: owner and DACL set
// through a handle that reached it without following a link. Then it must be ours indeed.
bool MakeOwnFolder(const std::wstring& folder) {
    UniqueHlocal descriptor;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(OwnFolderSecurity, SDDL_REVISION_1,
                                                              reinterpret_cast<PSECURITY_DESCRIPTOR*>(descriptor.put()),
                                                              nullptr))
        return false;
    const std::wstring parent = ParentFolder(folder);
    if (!FolderExists(parent)) SHCreateDirectoryExW(nullptr, parent.c_str(), nullptr);
    SECURITY_ATTRIBUTES attributes{sizeof(attributes), descriptor.get(), FALSE};
    if (!CreateDirectoryW(folder.c_str(), &attributes) && GetLastError() != ERROR_ALREADY_EXISTS) return false;
    OpenedItem above, own;
    if (OpenedItem::OpenPath(parent, OpenedItem::Kind::Folder, false, above) != OpenedItem::Result::Opened ||
        above.OpenChildToSecure(OwnFilesFolderName, OpenedItem::Kind::Folder, own) != OpenedItem::Result::Opened ||
        own.SetSecurity(descriptor.get(), OwnerAndDacl) != ERROR_SUCCESS)
        return false;
    return OnlyAdministratorsCanChange(ReadHandleSecurity(own.get()), RecordKind::Folder);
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
    if (!MakeOwnFolder(folder)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return {};
    }
    return folder;
}
