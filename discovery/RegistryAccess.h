#pragma once
// Registry reading and deleting as the sweep relies on it. Keys are opened for full
// access in the process's default view and are never created.
#include "platform/Unique.h"
#include "run/TextList.h"

#include <string>

// Opens an existing key; an empty handle when it is missing or cannot be opened.
UniqueHkey OpenExistingKey(HKEY root, const std::wstring& subKey);
// Replace `names` with the key's sub-key names or value names, index 0 upward.
// A null key gives an empty list; the default value, when set, is listed as "".
void ListSubKeyNames(HKEY key, TextList& names);
void ListValueNames(HKEY key, TextList& names);
// The value's text up to its first NUL, unexpanded. Missing, empty, or under a null
// key: empty text. Data of another type throws "Invalid data type for '%s'"; data
// that cannot be fetched once its size is known throws "Failed to get data for '%s'".
std::wstring ReadTextValue(HKEY key, const std::wstring& name);
// Deletes `subKey` under `parent` with everything below it, depth first, last sub-key
// first. Whatever cannot be deleted stays, silently.
void DeleteKeyTree(HKEY parent, const std::wstring& subKey);
