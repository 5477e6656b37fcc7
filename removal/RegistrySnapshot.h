#pragma once
// Registry keys and values read whole, for the backup taken before the sweep deletes them.
#include "platform/RegKey.h"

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

// The open key and every key below it, named from `name` (the key's own, as regedit names it),
// each parent before its sub-keys, sub-keys in the registry's order, each opened in the key's
// view. A sub-key that cannot be read is left out. A key that is itself a registry link gives
// nothing (it is deleted as the link it is), nor does a link below it.
std::vector<RegKeyRecord> ReadOpenKeyTree(const RegKey& key, const std::wstring& name);
// `name` (the open key's) with that one value; nothing when the value cannot be read.
std::optional<RegKeyRecord> ReadOpenKeyValue(const RegKey& key, const std::wstring& name, const std::wstring& valueName);
