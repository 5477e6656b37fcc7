#pragma once
// The text of a registry file that regedit imports (REGEDIT5): the heading, then one block
// per key ("[name]" and its values, a blank line after). Pure: the caller writes it out as
// UTF-16LE with its mark.
#include "removal/RegistrySnapshot.h"

#include <string>

inline constexpr wchar_t RegFileHeading[] = L"Windows Registry Editor Version 5.00\r\n\r\n";

// False when a name in it (the key's, a value's) holds a line break: regedit has no way to
// write one, and the text after it would be read as entries of its own.
bool FitsRegFile(const RegKeyRecord& key);
// One value's entry, CR LF ended: "name"="text", dword:0000002a, or hex(N): bytes for anything
// a quoted string would not give back byte for byte; long hex lines continue with "\".
std::wstring FormatRegValue(const RegValueRecord& value);
// The key's block: "[name]", its values, a blank line.
std::wstring FormatRegKey(const RegKeyRecord& key);
// A comment block above the keys of a user's hive that was not loaded when they were saved:
// how to load it under HKEY_USERS\<sid> first, so that the import puts them back in it.
std::wstring HiveNote(const std::wstring& sid, const std::wstring& hiveFile);
