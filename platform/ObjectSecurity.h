#pragma once
// Reading who may do what to an open file, folder or registry key, and who this process is.
#include <windows.h>

#include <string>
#include <vector>

// The object's owner and DACL as a self-relative descriptor; empty when they cannot be read.
// The handle needs READ_CONTROL (GENERIC_READ and KEY_READ include it).
std::vector<BYTE> ReadHandleSecurity(HANDLE object);
std::vector<BYTE> ReadKeySecurity(HKEY key);
// The same for a folder, opened by name without following a link at its end.
std::vector<BYTE> ReadFolderSecurity(const std::wstring& folder);
// The SID of the account this process runs as; empty when the token cannot be read.
std::vector<BYTE> ProcessUserSid();
// A SID in its "S-1-5-..." form; empty for an empty or invalid one.
std::wstring SidText(const std::vector<BYTE>& sid);
