#pragma once
// Names of registry keys as regedit writes and reads them ("HKEY_LOCAL_MACHINE\SOFTWARE\...").
#include <windows.h>

#include <string>

// The registry's own full name of an open key ("\REGISTRY\MACHINE\SOFTWARE\Wow6432Node\..."),
// whichever view opened it; empty when it cannot be had.
std::wstring KernelKeyName(HKEY key);

// The open key's name as a 64-bit regedit addresses it: the root's name and the path the key
// really has, so a key of the 32-bit view on 64-bit Windows is named below Wow6432Node. Where
// the registry will not name it, the root's name and `subKey` (the path it was opened by).
// `root` is HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER or HKEY_USERS.
std::wstring RegeditKeyName(HKEY root, HKEY key, const std::wstring& subKey);

// True when the open key is a registry link (opened with REG_OPTION_OPEN_LINK, so not followed).
bool IsRegistryLinkKey(HKEY key);

// Whether two key or value names are the same name to the registry (without case).
bool SameRegistryName(const std::wstring& a, const std::wstring& b);
