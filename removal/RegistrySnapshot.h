#pragma once
// Registry keys and values read whole, for the backup taken before the sweep deletes them.
#include <windows.h>

#include <optional>
#include <string>
#include <vector>

struct RegValueRecord {
    std::wstring name;  // "" for the key's default value
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
    bool operator==(const RegValueRecord&) const = default;
};

struct RegKeyRecord {
    std::wstring name;  // full, as regedit names it (platform/RegistryNames.h)
    std::vector<RegValueRecord> values;
    bool operator==(const RegKeyRecord&) const = default;
};

// The key and every key below it, each parent before its sub-keys, sub-keys in the registry's
// order. Empty when the key cannot be opened. A sub-key that cannot be read is left out.
// The same through a key already open (KEY_READ), named `name` as regedit names it. A key that is
// itself a registry link gives nothing: it is deleted as the link it is.
std::vector<RegKeyRecord> ReadOpenKeyTree(HKEY key, const std::wstring& name);
std::vector<RegKeyRecord> ReadKeyTree(HKEY root, const std::wstring& subKey, REGSAM view);
// The key's name with that one value; nothing when the value cannot be read.
std::optional<RegKeyRecord> ReadKeyValue(HKEY root, const std::wstring& subKey, REGSAM view,
                                         const std::wstring& valueName);
