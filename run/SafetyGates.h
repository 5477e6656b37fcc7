#pragma once
// The two checks before a run: no product program running, and administrator rights
// (an elevated token on the systems that have elevation).
#include "run/RunHost.h"

#include <windows.h>

#include <span>
#include <string_view>

enum class SystemEdition { Other, WindowsVista, WindowsServer2008, Windows7, WindowsServer2008R2 };

// The edition table over what the system reports; extendedOk is false when the
// extended version query failed (the product type is then unknown).
SystemEdition EditionFromVersion(DWORD platformId, DWORD major, DWORD minor, bool extendedOk, BYTE productType);
// Determined once at process start, before the window exists.
void DetermineSystemEdition();
SystemEdition CurrentSystemEdition();

// Executable names are compared with ASCII letters upper-cased only.
bool SameNameAscii(std::wstring_view a, std::wstring_view b);
// A snapshot entry's name field matches by its last component or as a whole.
bool ProcessNameMatches(std::wstring_view exeField, std::wstring_view name);
bool IsProcessRunning(std::wstring_view name);
// The same for several names, from one look at the process list.
bool IsAnyProcessRunning(std::span<const wchar_t* const> names);

// The first group equal to Administrators decides: usable unless it is deny-only.
bool AdminGroupUsable(std::span<const SID_AND_ATTRIBUTES> groups, PSID administrators);
bool IsAdminGroupMember();  // may throw RunError ("System Error.  Code: ...")
bool IsTokenElevated();

extern const wchar_t* const RunningProductNames[4];
extern const wchar_t RunningProductMessage[];
extern const wchar_t RightsMessage[];

// True when the run may go ahead; after a refusal the host has shown the box and quit.
bool CheckSafetyGates(RunHost& host);
