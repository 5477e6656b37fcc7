#pragma once
// Editions installed with Windows Installer. Their uninstall entries are named by the product
// code, not the brand word, so the registry sweep's first pass never takes them: they are
// found by their "DisplayName" and "Publisher" (or by what the Installer itself reports),
// removed by the Installer, and whatever registration it leaves is removed directly.
#include "run/RunContext.h"

#include <windows.h>

#include <string>
#include <vector>

struct InstallerEdition {
    std::wstring code;         // upper case, braces kept
    std::wstring entryName;    // the uninstall entry's key name as listed; empty when only the Installer reports it
    std::wstring displayName;  // the entry's "DisplayName", else the Installer's product name
    std::wstring folder;       // from "InstallLocation"; empty when it names none
    bool trusted = true;       // false: only a record a standard user can change names the folder
    std::wstring record;       // that record, as the log names it
    std::wstring userSid;      // installed for this user alone; empty for a machine-wide edition
    bool removableHere = true;  // false: another user's own, which the Installer removes only for that user
};

// The editions in either registry view, once each, in the order the entries are listed (then
// the ones only the Installer reports). An entry a standard user can change that the Installer
// does not confirm as the maker's is not one: it stays, and the log says so.
std::vector<InstallerEdition> FindInstallerEditions(RunContext& run);

inline constexpr unsigned long InstallerTimeLimitMs = 5 * 60 * 1000;

// Per edition: its line; for one installed for another user alone, why it stays (its folder, its
// entry and its registration stay too); else in a normal run the Installer's silent uninstall (msiexec.exe from the
// system folder) and its result, then the removal of any registration it left (all of it, when
// the Installer failed); in a debug run the line of what would be done, and the registration
// in the registry preview.
void RemoveInstallerEditions(RunContext& run, const std::vector<InstallerEdition>& editions,
                             unsigned long limitMs = InstallerTimeLimitMs);
