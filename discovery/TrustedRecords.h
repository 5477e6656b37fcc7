#pragma once
// Records a standard user can change (a manifest, its folder, a registry key) do not choose
// what the run deletes: what only they name is held back and, at the end of the registry
// sweep, stays unless a trusted record names it too or it lies in a trusted installation folder.
#include "run/RunContext.h"

#include <windows.h>

#include <string>

// One security query each; a record whose security cannot be read is not trusted.
bool KeyIsTrusted(HKEY key);
bool ManifestIsTrusted(HANDLE file, const std::wstring& fullPath);

// The run's held-back entry for the record, made on first use (a manifest read twice is one record).
RunContext::HeldBack& HoldBack(RunContext& run, const std::wstring& record);
// An installation folder a trusted record named: what lies inside it goes with it anyway.
void NoteTrustedFolder(RunContext& run, const std::wstring& folder);
// Takes what the held-back records named inside trusted folders, and says once per record
// what stays because of it ("Left (non-administrators can change it): ").
void SettleHeldBack(RunContext& run);
