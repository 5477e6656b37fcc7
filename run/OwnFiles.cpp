#include "run/OwnFiles.h"

#include "platform/CanonicalPath.h"
#include "platform/ObjectSecurity.h"
#include "platform/Wow64.h"
#include "run/RecordTrust.h"
#include "run/RunError.h"

#include <sddl.h>
#include <shlobj.h>

namespace {
constexpr SECURITY_INFORMATION OwnerAndDacl =
    OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION;

constexpr wchar_t AdministratorsOnlySddl[] = L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";
}  // namespace

UniqueHlocal AdministratorsOnlyDescriptor() {
    UniqueHlocal descriptor;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(AdministratorsOnlySddl, SDDL_REVISION_1,
                                                              reinterpret_cast<PSECURITY_DESCRIPTOR*>(descriptor.put()),
                                                              nullptr))
        descriptor.release();
    return descriptor;
}

bool OpenHeldFolder(const std::wstring& folder, OpenedItem& held) {
    // "C:" alone is the drive's current folder to the system; meant here, as in "C:\x.txt", its root.
    const std::wstring full = folder.size() == 2 && folder[1] == L':' ? folder + L"\\" : FullDrivePath(folder);
    if (full.size() == 3) return OpenedItem::OpenRoot(full, held) == OpenedItem::Result::Opened;
    return OpenedItem::OpenPath(full, OpenedItem::Kind::Folder, false, held) == OpenedItem::Result::Opened;
}

namespace {

// The folder `name` in `above`, made (the administrators' alone) when missing and `make`; one
// somebody else made first is taken over through the handle that reached it, then must be ours.
bool HoldFolder(const OpenedItem& above, std::wstring_view name, bool make, bool forDeletion, OpenedItem& folder,
                bool& blocked, bool* made = nullptr) {
    blocked = true;
    const UniqueHlocal descriptor = AdministratorsOnlyDescriptor();
    if (!descriptor) return false;
    if (!make) {
        OpenedItem there;
        const OpenedItem::Result result = above.OpenChild(name, OpenedItem::Kind::Folder, false, there);
        blocked = result != OpenedItem::Result::Missing;
        if (result != OpenedItem::Result::Opened) return false;
        blocked = true;
    }
    bool created = false;
    constexpr DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;  // not renamed nor deleted while held
    if (above.MakeFolder(name, descriptor.get(), share, forDeletion, folder, &created) != OpenedItem::Result::Opened)
        return false;
    if (made) *made = created;
    if (!created && folder.SetSecurity(descriptor.get(), OwnerAndDacl) != ERROR_SUCCESS) {
        folder = OpenedItem();
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    if (!OnlyAdministratorsCanChange(ReadHandleSecurity(folder.get()), RecordKind::Folder)) {
        folder = OpenedItem();
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    blocked = false;
    return true;
}

// The full drive path's folder, opened part by part from its root; missing parts made the
// administrators' alone. A part that is a link, or not a folder, stops it.
bool OpenOrMakeFolders(const std::wstring& full, OpenedItem& folder, DWORD& error) {
    const UniqueHlocal descriptor = AdministratorsOnlyDescriptor();
    OpenedItem current;
    if (!descriptor || OpenedItem::OpenRoot(full, current) != OpenedItem::Result::Opened) {
        error = ERROR_PATH_NOT_FOUND;
        return false;
    }
    for (size_t start = 3, end; start < full.size(); start = end + 1) {
        end = full.find(L'\\', start);
        if (end == std::wstring::npos) end = full.size();
        const std::wstring_view name = std::wstring_view(full).substr(start, end - start);
        OpenedItem next;
        OpenedItem::Result result = current.OpenChild(name, OpenedItem::Kind::Folder, false, next);
        if (result == OpenedItem::Result::Missing)
            result = current.MakeFolder(name, descriptor.get(), FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        false, next);
        if (result != OpenedItem::Result::Opened) {
            error = result == OpenedItem::Result::Link ? ERROR_CANT_ACCESS_FILE : GetLastError();
            if (error == ERROR_SUCCESS) error = ERROR_PATH_NOT_FOUND;
            return false;
        }
        current = std::move(next);
    }
    folder = std::move(current);
    return true;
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

OwnFolder::OwnFolder() : path_(OwnFilesFolder()) {}

bool OwnFolder::Hold(bool make) {
    if (Held()) return true;
    if (path_.empty()) return false;
    const std::wstring parent = ParentFolder(path_);
    OpenedItem above;
    DWORD error = ERROR_SUCCESS;
    // ProgramData is the system's; where it is missing (a new XP profile) it is made like any part.
    blocked_ = false;
    if (make ? !OpenOrMakeFolders(FullDrivePath(parent), above, error)
             : OpenedItem::OpenPath(parent, OpenedItem::Kind::Folder, false, above) != OpenedItem::Result::Opened)
        return false;
    return HoldFolder(above, OwnFilesFolderName, make, false, folder_, blocked_);
}

FreshFolder::FreshFolder(const std::wstring& parent) {
    OpenedItem above;
    if (parent.empty() || !OpenHeldFolder(parent, above)) return;
    const std::wstring name = L"zc-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(GetTickCount());
    bool created = false;
    // Only one made now: a folder of that name somebody else made is not used.
    bool blocked = false;
    if (!HoldFolder(above, name, true, true, folder_, blocked, &created) || !created) folder_ = OpenedItem();
}

FreshFolder::~FreshFolder() {
    if (folder_) folder_.Delete();  // empty by then: each save is deleted when read
}

std::wstring NotOursText(OpenedItem::Result result, DWORD error) {
    if (result == OpenedItem::Result::Link || error == ERROR_CANT_ACCESS_FILE)
        return L"A link is in its place, and the program never writes through one.";
    if (error == OpenedItem::ErrorIsFolder) return L"A folder is in its place.";
    if (error == OpenedItem::ErrorManyNames) return L"The file there has more than one name (a hard link).";
    return SystemErrorText(error);
}

UniqueFile OpenOutputIn(const OpenedItem& folder, std::wstring_view name, bool append, DWORD share,
                        PSECURITY_DESCRIPTOR security, DWORD& error) {
    UniqueFile file;
    bool created = false;
    const ACCESS_MASK access = (append ? FILE_APPEND_DATA : GENERIC_WRITE) | READ_CONTROL;
    const OpenedItem::Result result =
        folder.OpenFile(name, access, share, OpenedItem::Disposition::Either, security, file, error, &created);
    if (result != OpenedItem::Result::Opened) {
        if (result == OpenedItem::Result::Link) error = ERROR_CANT_ACCESS_FILE;
        return {};
    }
    // One a standard user can change (or made, and reads) is not ours to write into.
    if (!created && !OnlyAdministratorsCanChange(ReadHandleSecurity(file.get()), RecordKind::File)) {
        error = ERROR_ACCESS_DENIED;
        return {};
    }
    if (!append && !SetEndOfFile(file.get())) {
        error = GetLastError();
        return {};
    }
    return file;
}

UniqueFile OpenOutputFile(const std::wstring& path, bool append, DWORD& error) {
    // A drive path only: a network path's links are the server's to resolve.
    const std::wstring full = PathOnDisk(FullDrivePath(path));
    const size_t slash = full.find_last_of(L'\\');
    if (full.size() < 4 || full[1] != L':' || full[2] != L'\\' || slash == std::wstring::npos || slash + 1 == full.size()) {
        error = ERROR_INVALID_NAME;
        return {};
    }
    OpenedItem folder;
    if (!OpenOrMakeFolders(full.substr(0, slash == 2 ? 3 : slash), folder, error)) return {};
    const UniqueHlocal descriptor = AdministratorsOnlyDescriptor();
    // Shared for writing: a second run that is refused still adds its lines to the same log.
    return OpenOutputIn(folder, std::wstring_view(full).substr(slash + 1), append, FILE_SHARE_READ | FILE_SHARE_WRITE,
                        descriptor.get(), error);
}
