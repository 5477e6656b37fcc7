#pragma once
// Reads the values a small pattern names in the keys below an open registry key (the classes,
// App Paths, SharedDLLs...). Under Wine every registry call is a round trip to the wineserver,
// and a big key costs seconds key by key, while one save of it costs a fraction of that: where
// the system writes its saves as Wine's text, the key is saved and the file read; elsewhere
// (Windows writes binary hives, and its registry calls are cheap) the keys are read one by one.
// Both ways report the same values.
#include "platform/OpenedItem.h"

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

struct KeyPattern {
    std::wstring name;                   // a sub-key's name (compared without case); L"*" for every sub-key
    std::vector<std::wstring> values{};  // names ("" = the default value) of values to report; {L"*"}: all
    std::vector<KeyPattern> children{};  // patterns for this key's own sub-keys
    bool operator==(const KeyPattern&) const = default;
};

struct ScannedValue {
    const std::vector<std::wstring>& keyPath;  // sub-key names from the scanned key down to the value's key, as stored
    const std::wstring& name;                  // as the pattern names it ("" for the default value); as stored for "*"
    DWORD type;                                // as stored
    const std::wstring& text;                  // REG_SZ / REG_EXPAND_SZ: the text up to its first NUL, unexpanded; else empty
};

// A reported value kept past the report (a ScannedValue lasts only as long as its call).
struct KeptValue {
    std::vector<std::wstring> keyPath;
    std::wstring name;
    DWORD type;
    std::wstring text;
    ScannedValue View() const { return {keyPath, name, type, text}; }
};

// A scan made before it was needed: the key (its root, path and view), the patterns, what it read.
struct KeptScan {
    HKEY root;
    std::wstring path;
    REGSAM view;
    std::vector<KeyPattern> patterns;
    std::vector<KeptValue> values;
};

class RegistryScanner {
public:
    enum class Way { None, KeyByKey, SavedText };

    // `scratchFolder`: a folder held open that only administrators can add to (the program's own
    // folder), where a save is written and deleted at once; null: never save, read key by key.
    explicit RegistryScanner(const OpenedItem* scratchFolder);

    // Calls `visit` for every value that the patterns name in the keys below `key` that match
    // `children`: the first level of patterns matches `key`'s own sub-keys, and `key`'s own
    // values are never reported. A key that two patterns match is reported once for each; the
    // order of the reports is not fixed. `noLinks`: a key that is a registry link is not entered,
    // nor reported; without it a link is followed. Sub-keys are read in the key's own view (no
    // registry redirection below `key`), which is what a save of it holds. A volatile key is
    // seen key by key but left out of a save (Wine writes none): the one difference between the ways.
    // `key` is opened with KEY_READ (or more). False when the key could not be read at all (or,
    // after part was reported, a save that read well once failed to read again).
    bool Scan(HKEY key, const std::vector<KeyPattern>& children, bool noLinks,
              const std::function<void(const ScannedValue&)>& visit);

    // The way the last Scan took (for tests and benchmarks).
    Way LastWay() const { return lastWay_; }

private:
    const OpenedItem* scratchFolder_;
    bool savesAreText_ = true;  // until a save shows otherwise
    Way lastWay_ = Way::None;
};
