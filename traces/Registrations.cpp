// Registrations whose data or value names are paths: App Paths, SharedDLLs, the Installer's
// folders, fonts, browser add-ons.
#include "traces/Look.h"

namespace {
// These paths start below a hive's base, which KeyPath puts in front, so one text serves the
// machine and each user.
const std::wstring AppPathsKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths";
const std::wstring SharedDllsKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs";
const std::wstring InstallerFoldersKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Installer\\Folders";
const std::wstring FontsKey = L"Software\\Microsoft\\Windows NT\\CurrentVersion\\Fonts";
const std::wstring FirefoxKey = L"Software\\Mozilla\\Firefox\\Extensions";
const std::wstring ChromeKey = L"Software\\Google\\Chrome\\Extensions";

// App Paths\<program>: its default value names the program, "Path" its folder.
void LookAtAppPaths(Look& look, const TraceHive& hive) {
    // Two passes: the scan reads just the two values that can point at a program, and a key is
    // settled only if one of them is ours. AddOnce keeps a key whose default value and "Path" are
    // both ours from being settled twice.
    std::vector<std::wstring> candidates;
    std::unordered_set<std::wstring> seen;
    look.Scan(hive, AppPathsKey, {{L"*", {L"", L"Path"}, {}}}, [&](const ScannedValue& value) {
        if (value.keyPath.size() == 1 && IsText(value.type) &&
            JudgePointer(look.facts, hive, value.text, PointerShape::Path) == ValueVerdict::Ours)
            AddOnce(candidates, seen, value.keyPath[0]);
    });
    for (const std::wstring& name : candidates)
        SettleKey(look.run, hive, AppPathsKey + L"\\" + name, [&](const TraceValue& value) {
            // Settling judges more than the scan asked for. These two values, in the key itself,
            // are read as paths; the rest, those of sub-keys included, go to JudgeOtherValue.
            if (value.key.empty() && (value.name.empty() || SameName(value.name, L"Path")))
                return look.Pointer(hive, value, PointerShape::Path);
            return JudgeOtherValue(look.facts, hive, value);
        });
}

// Keys whose value names are paths (SharedDLLs' counts, the Installer's folders): the value goes.
void LookAtPathNames(Look& look, const TraceHive& hive, const std::wstring& subKey) {
    // The name is judged, not the data, so no text type is required and a SharedDLLs count has no
    // say, whether it is 1 or 5.
    SettleValues(look.run, hive, subKey, [&](const TraceValue& value) {
        return JudgePointer(look.facts, hive, value.name, PointerShape::Path);
    });
}

// For keys where the value's name is a mere label and its data is the path. Data that is not text
// is judged Neutral.
void LookAtValues(Look& look, const TraceHive& hive, const std::wstring& subKey, PointerShape shape) {
    SettleValues(look.run, hive, subKey, [&](const TraceValue& value) { return look.Pointer(hive, value, shape); });
}

// Chrome's external extensions: Extensions\<id> with "path" naming the package.
void LookAtChrome(Look& look, const TraceHive& hive) {
    // The same two passes as for App Paths. An extension registered without "path", by an update
    // address alone, never becomes a candidate.
    std::vector<std::wstring> candidates;
    std::unordered_set<std::wstring> seen;
    look.Scan(hive, ChromeKey, {{L"*", {L"path"}, {}}}, [&](const ScannedValue& value) {
        if (value.keyPath.size() == 1 && IsText(value.type) &&
            JudgePointer(look.facts, hive, value.text, PointerShape::Path) == ValueVerdict::Ours)
            AddOnce(candidates, seen, value.keyPath[0]);
    });
    for (const std::wstring& id : candidates)
        SettleKey(look.run, hive, ChromeKey + L"\\" + id, [&](const TraceValue& value) {
            // Just the key's own "path" is the package; a value of that name in a sub-key is
            // judged like the others.
            if (value.key.empty() && SameName(value.name, L"path")) return look.Pointer(hive, value, PointerShape::Path);
            return JudgeOtherValue(look.facts, hive, value);
        });
}

}  // namespace

// Each key gets its own InViews, since the views to visit are worked out per key. The lambdas must
// pass on `h`, which carries the view; with `hive` every round would read the same one.
void LookAtRegistrations(Look& look, const TraceHive& hive, bool machine) {
    InViews(hive, AppPathsKey, [&](const TraceHive& h) { LookAtAppPaths(look, h); });
    InViews(hive, SharedDllsKey, [&](const TraceHive& h) { LookAtPathNames(look, h, SharedDllsKey); });
    if (machine) InViews(hive, InstallerFoldersKey, [&](const TraceHive& h) { LookAtPathNames(look, h, InstallerFoldersKey); });
    // Needs look.fontsFolder set beforehand, as fonts are often listed by bare file name; fonts
    // installed for one user are listed by full path, which the same shape reads.
    InViews(hive, FontsKey, [&](const TraceHive& h) { LookAtValues(look, h, FontsKey, PointerShape::Font); });
    InViews(hive, FirefoxKey, [&](const TraceHive& h) { LookAtValues(look, h, FirefoxKey, PointerShape::Path); });
    InViews(hive, ChromeKey, [&](const TraceHive& h) { LookAtChrome(look, h); });
}
