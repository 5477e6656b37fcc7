#pragma once
// A user's registry hive below HKEY_USERS: the one the system keeps loaded while the user is
// logged on, or the profile's NTUSER.DAT, loaded by this process under a name of its own and
// unloaded again when the object goes (close every key opened in it first).
#include "platform/Unique.h"

#include <windows.h>

#include <string>

// Loading, saving and unloading a hive needs the backup and restore privileges enabled in the
// token; an elevated administrator holds them, disabled. Enabled for the object's life, then
// put back as they were.
class HivePrivileges {
public:
    HivePrivileges();
    ~HivePrivileges();
    HivePrivileges(const HivePrivileges&) = delete;
    HivePrivileges& operator=(const HivePrivileges&) = delete;

private:
    UniqueHandle token_;
    struct {
        DWORD count;
        LUID_AND_ATTRIBUTES privileges[2];
    } previous_{};
    bool adjusted_ = false;
};

class UserHive {
public:
    UserHive(const std::wstring& sid, const std::wstring& profileFolder);
    ~UserHive();
    UserHive(const UserHive&) = delete;
    UserHive& operator=(const UserHive&) = delete;

    bool Available() const { return !name_.empty(); }
    bool LoadedHere() const { return loadedHere_; }
    // The key below HKEY_USERS that holds the hive: the SID, or this process's own name for it.
    const std::wstring& Name() const { return name_; }
    const std::wstring& File() const { return file_; }
    // Why the hive could not be had (a system error code).
    DWORD Error() const { return error_; }

    static std::wstring MountNameFor(const std::wstring& sid) { return L"ZentavorCleanup-" + sid; }

private:
    std::wstring name_;
    std::wstring file_;
    bool loadedHere_ = false;
    DWORD error_ = ERROR_SUCCESS;
};
