#pragma once
// Editions installed for one user only: brand-named uninstall entries in a user's own hive
// (HKEY_CURRENT_USER for the run's account, another user's below HKEY_USERS). That user can
// write them, so they choose nothing outside the user's own profile folder: the folder and the
// manifest's paths they name count only inside it (by canonical path) and outside every
// protected folder; the rest stays, and the log says so once per entry. No registry link in
// the hive is followed.
#include "run/RunContext.h"

#include <windows.h>

#include <string>
#include <vector>

struct UserHiveAt {
    HKEY root = nullptr;   // HKEY_CURRENT_USER, or HKEY_USERS
    std::wstring base;     // the hive's key below HKEY_USERS with a final "\"; empty for HKEY_CURRENT_USER
    std::wstring profile;  // the user's profile folder
    // A hive the run loaded itself: the user's SID and NTUSER.DAT (see RegistryItem).
    std::wstring userSid = {};
    std::wstring hiveFile = {};
};

// Per entry: "<name> found. (<profile folder>)", what it names taken as far as the profile
// allows, then the entry backed up and deleted (in a debug run, listed in the registry preview).
// Each entry's key, as the log names it, is added to `items` when given.
void SweepUserUninstallEntries(RunContext& run, const UserHiveAt& hive, std::vector<std::wstring>* items);
