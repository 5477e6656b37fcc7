#pragma once
// Reads a registry save in Wine's own text format ("WINE REGISTRY Version 2"), the file
// RegSaveKeyExW writes under Wine, line by line from an open file, and keeps only the values
// a pattern names. The file can be tens of MB: it is read in chunks, never held whole.
#include "platform/RegistryScan.h"

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

// A registry link the patterns enter: the save holds the link, not what it leads to, so whoever
// follows links reads below it key by key.
struct SavedLink {
    std::vector<std::wstring> keyPath;
    std::vector<const KeyPattern*> patterns;  // those that match the link's own key
};

enum class SavedTextResult {
    Read,
    NotText,    // the first line is not Wine's header (Windows writes a binary hive)
    Malformed,  // a line this reader does not understand, or the file could not be read
};

// Calls `visit` (when given) for each value the patterns name below the saved key, in the order
// of the file. With `noLinks`, a link and everything below it are left out; otherwise `links`
// gets each link the patterns enter, and nothing the save holds below it is reported. Reads from
// where the file stands.
SavedTextResult ReadWineRegistryText(HANDLE file, const std::vector<KeyPattern>& children, bool noLinks,
                                     const std::function<void(const ScannedValue&)>& visit,
                                     std::vector<SavedLink>& links);
