#include "platform/UserHive.h"

#include "platform/OpenedItem.h"
#include "platform/RegKey.h"
#include "platform/Unique.h"

#include <vector>

HivePrivileges::HivePrivileges() {
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, token_.put())) return;
    decltype(previous_) wanted{2, {}};
    if (!LookupPrivilegeValueW(nullptr, SE_BACKUP_NAME, &wanted.privileges[0].Luid) ||
        !LookupPrivilegeValueW(nullptr, SE_RESTORE_NAME, &wanted.privileges[1].Luid))
        return;
    wanted.privileges[0].Attributes = wanted.privileges[1].Attributes = SE_PRIVILEGE_ENABLED;
    DWORD size = sizeof(previous_);
    adjusted_ = AdjustTokenPrivileges(token_.get(), FALSE, reinterpret_cast<TOKEN_PRIVILEGES*>(&wanted), sizeof(previous_),
                                      reinterpret_cast<TOKEN_PRIVILEGES*>(&previous_), &size) != FALSE;
}

HivePrivileges::~HivePrivileges() {
    if (adjusted_)
        AdjustTokenPrivileges(token_.get(), FALSE, reinterpret_cast<TOKEN_PRIVILEGES*>(&previous_), 0, nullptr, nullptr);
}

namespace {
bool KeyPresent(const std::wstring& name) {
    return static_cast<bool>(RegKey::Open(HKEY_USERS, name, KEY_READ, 0));
}
}  // namespace

UserHive::UserHive(const std::wstring& sid, const std::wstring& profileFolder) {
    if (sid.empty() || sid.find(L'\\') != std::wstring::npos) {
        error_ = ERROR_INVALID_NAME;
        return;
    }
    if (KeyPresent(sid)) {  // the user is logged on: the system's own copy is the one to change
        name_ = sid;
        return;
    }
    file_ = profileFolder + L"\\NTUSER.DAT";
    // The profile folder is that user's to change: a link on the way to the file (put there to
    // have an administrator's run load, and change, somebody else's hive) leaves the hive alone.
    OpenedItem hive;
    switch (OpenedItem::OpenPath(file_, OpenedItem::Kind::File, false, hive)) {
        case OpenedItem::Result::Opened: break;
        case OpenedItem::Result::Missing: error_ = ERROR_FILE_NOT_FOUND; return;
        case OpenedItem::Result::Link: error_ = ERROR_CANT_ACCESS_FILE; return;
        case OpenedItem::Result::Failed: error_ = GetLastError(); return;
    }
    hive.Close();  // the system opens it itself, alone
    const std::wstring mount = MountNameFor(sid);
    HivePrivileges privileges;
    // An earlier run that ended while it held the hive left it loaded under this name.
    if (KeyPresent(mount)) RegUnLoadKeyW(HKEY_USERS, mount.c_str());
    const LSTATUS status = RegLoadKeyW(HKEY_USERS, mount.c_str(), file_.c_str());
    if (status != ERROR_SUCCESS) {
        error_ = static_cast<DWORD>(status);
        return;
    }
    name_ = mount;
    loadedHere_ = true;
}

UserHive::~UserHive() {
    if (!loadedHere_) return;
    HivePrivileges privileges;
    RegUnLoadKeyW(HKEY_USERS, name_.c_str());
}
