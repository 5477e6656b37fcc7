// COM classes whose servers and icon are files the run removed, and one step further what names
// such a class by its CLSID: its AppID, the interfaces it marshals, the type libraries of removed
// files, and the shell's and Internet Explorer's lists of extensions.
#include "traces/Look.h"

#include "traces/TraceRules.h"

#include <map>

namespace {
const std::wstring WindowsKey = L"Software\\Microsoft\\Windows\\CurrentVersion";
const std::wstring ExplorerKey = WindowsKey + L"\\Explorer";

// The sub-keys of a class that name its server or its picture, and how.
bool ClassPointer(const std::wstring& subKey, PointerShape& shape) {
    if (SameName(subKey, L"InprocServer32") || SameName(subKey, L"InprocHandler32")) shape = PointerShape::Path;
    else if (SameName(subKey, L"LocalServer32")) shape = PointerShape::Command;
    else if (SameName(subKey, L"DefaultIcon") || SameName(subKey, L"ToolboxBitmap32")) shape = PointerShape::Icon;
    else return false;
    return true;
}

// Whatever in a key named for a removed registration is not a path of somebody else's names nothing.
ValueVerdict OwnedKeyValue(Look& look, const TraceHive& hive, const TraceValue& value) {
    return JudgeOtherValue(look.facts, hive, value) == ValueVerdict::Other ? ValueVerdict::Other : ValueVerdict::Neutral;
}

// AppID\{id} of removed classes that no class left names, and AppID\<program> keys that point there.
void LookAtAppIds(Look& look, const TraceHive& classes, const std::map<std::wstring, std::wstring>& appIds) {
    if (appIds.empty()) return;
    std::unordered_set<std::wstring> stillNamed;
    look.Scan(classes, L"CLSID", {{L"*", {L"AppID"}, {}}}, [&](const ScannedValue& value) {
        if (value.keyPath.size() == 1 && IsText(value.type) && !look.removedClasses.count(CaseKey(value.keyPath[0])))
            stillNamed.insert(CaseKey(value.text));
    });
    std::unordered_set<std::wstring> gone;
    for (const auto& [key, appId] : appIds) {
        if (stillNamed.count(key)) continue;
        gone.insert(key);
        SettleKey(look.run, classes, L"AppID\\" + appId,
                  [&](const TraceValue& value) { return OwnedKeyValue(look, classes, value); }, KeyRole::NamedOurs);
    }
    std::vector<std::wstring> programs;
    std::unordered_set<std::wstring> seen;
    look.Scan(classes, L"AppID", {{L"*", {L"AppID"}, {}}}, [&](const ScannedValue& value) {
        if (value.keyPath.size() == 1 && !IsClassId(value.keyPath[0]) && IsText(value.type) && gone.count(CaseKey(value.text)))
            AddOnce(programs, seen, value.keyPath[0]);
    });
    for (const std::wstring& program : programs)
        SettleKey(look.run, classes, L"AppID\\" + program, [&](const TraceValue& value) {
            if (value.key.empty() && SameName(value.name, L"AppID"))
                return gone.count(CaseKey(value.text)) ? ValueVerdict::Ours : ValueVerdict::Other;
            return OwnedKeyValue(look, classes, value);
        });
}

// Interface\{iid} whose proxy and stub class is a removed class.
void LookAtInterfaces(Look& look, const TraceHive& classes) {
    std::vector<std::wstring> candidates;
    std::unordered_set<std::wstring> seen;
    look.Scan(classes, L"Interface", {{L"*", {}, {{L"ProxyStubClsid32", {L""}}, {L"ProxyStubClsid", {L""}}}}},
              [&](const ScannedValue& value) {
                  if (value.keyPath.size() == 2 && IsText(value.type) && look.ClassReference(value.text) == ValueVerdict::Ours)
                      AddOnce(candidates, seen, value.keyPath[0]);
              });
    for (const std::wstring& id : candidates)
        SettleKey(look.run, classes, L"Interface\\" + id, [&](const TraceValue& value) {
            if (value.name.empty() && (SameName(value.key, L"ProxyStubClsid32") || SameName(value.key, L"ProxyStubClsid")))
                return look.ClassReference(value.text);
            return OwnedKeyValue(look, classes, value);
        });
}

// TypeLib\{id}\<version>\<locale>\win32|win64: a type library that is a removed file.
void LookAtTypeLibraries(Look& look, const TraceHive& classes) {
    std::vector<std::wstring> candidates;
    std::unordered_set<std::wstring> seen;
    look.Scan(classes, L"TypeLib", TypeLibrariesPattern(), [&](const ScannedValue& value) {
        if (value.keyPath.size() == 4 && IsText(value.type) &&
            JudgePointer(look.facts, classes, value.text, PointerShape::Path) == ValueVerdict::Ours)
            AddOnce(candidates, seen, value.keyPath[0]);
    });
    for (const std::wstring& id : candidates)
        SettleKey(look.run, classes, L"TypeLib\\" + id, [&](const TraceValue& value) {
            const size_t slash = value.key.rfind(L'\\');
            const std::wstring last = slash == std::wstring::npos ? value.key : value.key.substr(slash + 1);
            if (value.name.empty() && (SameName(last, L"win32") || SameName(last, L"win64") || SameName(last, L"HELPDIR")))
                return look.Pointer(classes, value, PointerShape::Path);
            return OwnedKeyValue(look, classes, value);
        });
}

// A list whose value names are CLSIDs (Approved, ShellExecuteHooks): the removed classes' go.
void LookAtNamedByClass(Look& look, const TraceHive& hive, const std::wstring& subKey) {
    SettleValues(look.run, hive, subKey, [&](const TraceValue& value) {
        return IsClassId(value.name) && look.ClassReference(value.name) == ValueVerdict::Ours ? ValueVerdict::Ours
                                                                                               : ValueVerdict::Neutral;
    });
}

// A list whose values' data are CLSIDs (ShellServiceObjectDelayLoad).
void LookAtNamingClass(Look& look, const TraceHive& hive, const std::wstring& subKey) {
    SettleValues(look.run, hive, subKey, [&](const TraceValue& value) {
        return IsText(value.type) && look.ClassReference(value.text) == ValueVerdict::Ours ? ValueVerdict::Ours
                                                                                         : ValueVerdict::Neutral;
    });
}

// Keys named by CLSID (Browser Helper Objects, ShellServiceObjects, namespace extensions).
void LookAtKeysNamedByClass(Look& look, const TraceHive& hive, const std::wstring& subKey) {
    for (const std::wstring& name : SubKeyNames(hive, subKey))
        if (IsClassId(name) && look.ClassReference(name) == ValueVerdict::Ours)
            SettleKey(look.run, hive, subKey + L"\\" + name,
                      [&](const TraceValue& value) { return OwnedKeyValue(look, hive, value); }, KeyRole::NamedOurs);
}

// Keys whose default value is a CLSID (ShellIconOverlayIdentifiers\<name>).
void LookAtKeysNamingClass(Look& look, const TraceHive& hive, const std::wstring& subKey) {
    std::vector<std::wstring> candidates;
    std::unordered_set<std::wstring> seen;
    look.Scan(hive, subKey, {{L"*", {L""}}}, [&](const ScannedValue& value) {
        if (value.keyPath.size() == 1 && IsText(value.type) && look.ClassReference(value.text) == ValueVerdict::Ours)
            AddOnce(candidates, seen, value.keyPath[0]);
    });
    for (const std::wstring& name : candidates)
        SettleKey(look.run, hive, subKey + L"\\" + name, [&](const TraceValue& value) {
            if (value.key.empty() && value.name.empty()) return look.ClassReference(value.text);
            return OwnedKeyValue(look, hive, value);
        });
}
}  // namespace

std::vector<KeyPattern> ClassServersPattern() {
    const std::vector<KeyPattern> servers = {{L"InprocServer32", {L""}, {}}, {L"InprocHandler32", {L""}, {}},
                                             {L"LocalServer32", {L""}, {}}, {L"DefaultIcon", {L""}, {}}};
    return {{L"*", {L"AppID"}, servers}};
}

std::vector<KeyPattern> TypeLibrariesPattern() {
    const std::vector<KeyPattern> files = {{L"win32", {L""}}, {L"win64", {L""}}};
    return {{L"*", {}, {{L"*", {}, {{L"*", {}, files}}}}}};
}

// CLSID\{...}: a class whose servers and icon are files the run removed; then what it leaves.
void LookAtClasses(Look& look, const TraceHive& classes) {
    std::vector<std::wstring> candidates;
    std::unordered_set<std::wstring> seen;
    std::map<std::wstring, std::wstring> appIdOf;  // class's case key -> its AppID
    look.Scan(classes, L"CLSID", ClassServersPattern(), [&](const ScannedValue& value) {
        PointerShape shape;
        if (value.keyPath.size() == 1 && IsText(value.type) && IsClassId(value.text))
            appIdOf[CaseKey(value.keyPath[0])] = value.text;
        else if (value.keyPath.size() == 2 && value.name.empty() && IsText(value.type) &&
                 ClassPointer(value.keyPath[1], shape) && JudgePointer(look.facts, classes, value.text, shape) == ValueVerdict::Ours)
            AddOnce(candidates, seen, value.keyPath[0]);
    });
    std::map<std::wstring, std::wstring> appIds;  // case key -> as written
    for (const std::wstring& id : candidates) {
        const bool gone = SettleKey(look.run, classes, L"CLSID\\" + id, [&](const TraceValue& value) {
            PointerShape shape;
            if (value.name.empty() && value.key.find(L'\\') == std::wstring::npos && ClassPointer(value.key, shape))
                return look.Pointer(classes, value, shape);
            return JudgeOtherValue(look.facts, classes, value);
        });
        if (!gone) continue;
        look.removedClasses.insert(CaseKey(id));
        if (const auto appId = appIdOf.find(CaseKey(id)); appId != appIdOf.end())
            appIds.emplace(CaseKey(appId->second), appId->second);
    }
    LookAtAppIds(look, classes, appIds);
    if (!look.removedClasses.empty()) LookAtInterfaces(look, classes);
    LookAtTypeLibraries(look, classes);
}

// The shell's and Internet Explorer's lists that name removed classes, in the machine's hive or a
// user's, both views.
void LookAtClassReferences(Look& look, const TraceHive& hive) {
    if (look.removedClasses.empty()) return;
    for (const std::wstring& list : {WindowsKey + L"\\Shell Extensions\\Approved", ExplorerKey + L"\\ShellExecuteHooks"})
        InViews(hive, list, [&](const TraceHive& h) { LookAtNamedByClass(look, h, list); });
    const std::wstring delayLoad = WindowsKey + L"\\ShellServiceObjectDelayLoad";
    InViews(hive, delayLoad, [&](const TraceHive& h) { LookAtNamingClass(look, h, delayLoad); });
    for (const std::wstring& list : {ExplorerKey + L"\\Browser Helper Objects", WindowsKey + L"\\ShellServiceObjects",
                                     ExplorerKey + L"\\Desktop\\NameSpace", ExplorerKey + L"\\MyComputer\\NameSpace"})
        InViews(hive, list, [&](const TraceHive& h) { LookAtKeysNamedByClass(look, h, list); });
    const std::wstring overlays = ExplorerKey + L"\\ShellIconOverlayIdentifiers";
    InViews(hive, overlays, [&](const TraceHive& h) { LookAtKeysNamingClass(look, h, overlays); });
}
