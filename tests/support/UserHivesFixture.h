#pragma once
// Three other users beside the current one, for the tests of every user's registry: Bob is
// logged on (the fixture loads his hive under his SID), Carol is not (her NTUSER.DAT waits in
// her profile), Dave's profile has no hive at all. Each hive holds a brand-named auto-start
// value, another program's, and the maker's key with a sub-key; so does the current user's.
#include "platform/Unique.h"
#include "platform/UserHive.h"
#include "support/Fixtures.h"

#include <gtest/gtest.h>

#include <shlobj.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace user_hives {
inline const std::wstring RunKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
inline const std::wstring MakerKey = L"Software\\Omra Pelstanik";
inline const std::wstring UninstallKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
// What tests name their users' own uninstall entries by: the fixture removes these from the current user's hive.
inline const std::wstring TestEntryPrefix = L"Zentavor zc-test ";
inline const std::wstring ProfileList = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList\\";
inline const std::wstring Bob = L"S-1-5-21-1111-2222-3333-1002";    // logged on: the test loads his hive
inline const std::wstring Carol = L"S-1-5-21-1111-2222-3333-1003";  // not logged on
inline const std::wstring Dave = L"S-1-5-21-1111-2222-3333-1004";   // no NTUSER.DAT at all

inline void SetString(HKEY root, const std::wstring& key, const std::wstring& name, const std::wstring& data) {
    UniqueHkey handle;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, handle.put(), nullptr));
    RegSetValueExW(handle.get(), name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                   static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
}

inline bool HasValue(HKEY root, const std::wstring& key, const std::wstring& name) {
    UniqueHkey handle;
    return RegOpenKeyExW(root, key.c_str(), 0, KEY_READ, handle.put()) == ERROR_SUCCESS &&
           RegQueryValueExW(handle.get(), name.c_str(), nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

inline void DeleteTree(HKEY root, const std::wstring& key) {
    RegDeleteTreeW(root, key.c_str());
    RegDeleteKeyW(root, key.c_str());
}

inline bool Contains(const std::vector<std::wstring>& lines, const std::wstring& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

class UserHives : public testing::Test {
protected:
    void SetUp() override {
        Cleanup();
        for (const auto& [sid, folder] : {std::pair{Bob, bob}, {Carol, carol}, {Dave, dave}}) {
            MakeFolders(folder);
            SetString(HKEY_LOCAL_MACHINE, ProfileList + sid, L"ProfileImagePath", folder);
        }
        SaveHive(bob + L"\\NTUSER.DAT");
        SaveHive(carol + L"\\NTUSER.DAT");
        HivePrivileges privileges;
        ASSERT_EQ(ERROR_SUCCESS, RegLoadKeyW(HKEY_USERS, Bob.c_str(), (bob + L"\\NTUSER.DAT").c_str()));
        SetString(HKEY_CURRENT_USER, RunKey, L"ZentavorUpdater", L"C:\\z.exe");
        SetString(HKEY_CURRENT_USER, RunKey, L"zc-test Other", L"C:\\o.exe");
        SetString(HKEY_CURRENT_USER, MakerKey + L"\\Sub", L"Lang", L"en");
    }
    void TearDown() override { Cleanup(); }

    // A user's hive holding a brand-named auto-start value, another program's, and the maker's key;
    // `more` plants what else a test needs below the hive's root, which it is given.
    static void SaveHive(const std::wstring& file, const std::function<void(const std::wstring&)>& more = {}) {
        const std::wstring source = L"Software\\ZentavorCleanupTests\\HiveSource";
        DeleteTree(HKEY_CURRENT_USER, source);
        SetString(HKEY_CURRENT_USER, source + L"\\" + RunKey, L"Zentavor Helper", L"C:\\h.exe");
        SetString(HKEY_CURRENT_USER, source + L"\\" + RunKey, L"OtherApp", L"C:\\other.exe");
        SetString(HKEY_CURRENT_USER, source + L"\\" + MakerKey, L"Theme", L"dark");
        SetString(HKEY_CURRENT_USER, source + L"\\" + MakerKey + L"\\Sub", L"Lang", L"fa");
        if (more) more(source);
        UniqueHkey key;
        ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_CURRENT_USER, source.c_str(), 0, KEY_ALL_ACCESS, key.put()));
        DeleteFileW(file.c_str());
        HivePrivileges privileges;
        ASSERT_EQ(ERROR_SUCCESS, RegSaveKeyW(key.get(), file.c_str(), nullptr));
        key.reset();
        DeleteTree(HKEY_CURRENT_USER, source);
    }
    void Cleanup() {
        HivePrivileges privileges;
        RegUnLoadKeyW(HKEY_USERS, Bob.c_str());
        RegUnLoadKeyW(HKEY_USERS, UserHive::MountNameFor(Carol).c_str());
        for (const std::wstring& sid : {Bob, Carol, Dave}) DeleteTree(HKEY_LOCAL_MACHINE, ProfileList + sid);
        DeleteTree(HKEY_USERS, Carol);  // what a regedit import of the backup may have made
        UniqueHkey run;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, RunKey.c_str(), 0, KEY_ALL_ACCESS, run.put()) == ERROR_SUCCESS) {
            RegDeleteValueW(run.get(), L"ZentavorUpdater");
            RegDeleteValueW(run.get(), L"zc-test Other");
        }
        DeleteTree(HKEY_CURRENT_USER, MakerKey);
        UniqueHkey uninstall;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, UninstallKey.c_str(), 0, KEY_ALL_ACCESS, uninstall.put()) == ERROR_SUCCESS) {
            std::vector<std::wstring> names;
            for (DWORD i = 0;; ++i) {
                wchar_t name[256];
                DWORD length = 256;
                if (RegEnumKeyExW(uninstall.get(), i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
                names.push_back(name);
            }
            for (const std::wstring& name : names)
                if (name.rfind(TestEntryPrefix, 0) == 0) DeleteTree(uninstall.get(), name);
        }
        RemoveTree(root);
    }
    static bool Mounted(const std::wstring& name) {
        UniqueHkey key;
        return RegOpenKeyExW(HKEY_USERS, name.c_str(), 0, KEY_READ, key.put()) == ERROR_SUCCESS;
    }
    static std::wstring Profile() {
        wchar_t path[MAX_PATH] = {};
        SHGetFolderPathW(nullptr, CSIDL_PROFILE, nullptr, SHGFP_TYPE_CURRENT, path);
        return path;
    }

    // Not in the temporary folder: a folder holding profiles is protected, and the run would
    // then leave the temporary folder's content and say so.
    const std::wstring root = L"C:\\zc-users";
    const std::wstring bob = root + L"\\zc-bob", carol = root + L"\\zc-carol", dave = root + L"\\zc-dave";
    const std::wstring bobRun = Bob + L"\\" + RunKey, bobMaker = Bob + L"\\" + MakerKey;
};
}  // namespace user_hives
