#pragma once
// Registry reading and deleting as the sweep relies on it. Keys are opened for full
// access and are never created. `view` is 0 (the process's default view) or one of
// KEY_WOW64_32KEY and KEY_WOW64_64KEY.
#include "platform/RegKey.h"
#include "run/TextList.h"

#include <string>
#include <vector>

// Opens an existing key; an empty handle when it is missing or cannot be opened.
RegKey OpenExistingKey(HKEY root, const std::wstring& subKey, REGSAM view = 0);
// The views in which to sweep the key: {0} where the registry has one view (or the flags
// are refused); else the process's own view, then the other one unless the key there is
// one and the same (a shared key such as HKCU\Software\...\Run).
std::vector<REGSAM> ViewsToSweep(HKEY root, const std::wstring& subKey);
// True when both handles name the same key (by the registry's own name for it).
bool SameKey(HKEY a, HKEY b);
// Replace `names` with the key's sub-key names or value names, index 0 upward.
// A null key gives an empty list; the default value, when set, is listed as "".
void ListSubKeyNames(HKEY key, TextList& names);
void ListValueNames(HKEY key, TextList& names);
// The value's text up to its first NUL, unexpanded. Missing, empty, or under a null
// key: empty text. Data of another type throws "Invalid data type for '%s'"; data
// that cannot be fetched once its size is known throws "Failed to get data for '%s'".
std::wstring ReadTextValue(HKEY key, const std::wstring& name);
// The key itself, a registry link included (not followed), to read (KEY_READ); null when missing.
RegKey OpenKeyItself(HKEY root, const std::wstring& subKey, REGSAM view);
// The same for a record only administrators can change; one a standard user can change (or
// another maker's) is not read beyond that: data it cannot give as text reads as empty.
std::wstring ReadRecordText(HKEY key, const std::wstring& name, bool trusted);
// Deletes `subKey` under `parent` with everything below it, depth first, last sub-key
// first, in the given view, without following a registry link (one met is deleted as the link
// it is). Whatever cannot be deleted stays, silently.
void DeleteKeyTree(HKEY parent, const std::wstring& subKey, REGSAM view = 0);
// True when the key itself (its last part) is a registry link.
bool IsRegistryLink(HKEY root, const std::wstring& subKey, REGSAM view = 0);

// Keys in a hive a standard user can change (another user's): a registry link there would lead
// an administrator's deletion into the machine's own keys, so links are never followed.
enum class LinkedKey { No, Yes, Missing };
// Opens `subKey` one part at a time, none of them followed if it is a link. Empty when a part is
// missing or cannot be opened (`found` Missing) or is a link (`found` Yes). `view` as above.
RegKey OpenKeyWithoutLinks(HKEY root, const std::wstring& subKey, LinkedKey& found, REGSAM view = 0);
// The same below an open key, in its view.
RegKey OpenKeyWithoutLinks(const RegKey& parent, const std::wstring& subKey, LinkedKey& found);
// True when a key below the open key is a link.
bool HoldsLinkedKey(const RegKey& key);
