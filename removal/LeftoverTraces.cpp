// After the deletions: the registrations that installers leave in shared places, and shortcuts,
// that point at what the run removed. Each goes (with its backup), or in a debug run is listed.
#include "discovery/FolderWalkers.h"
#include "discovery/ProfileSweep.h"
#include "discovery/RegistryAccess.h"
#include "platform/FileTests.h"
#include "platform/ObjectSecurity.h"
#include "platform/OpenedItem.h"
#include "platform/ProfileList.h"
#include "platform/RegistryScan.h"
#include "platform/ShellLink.h"
#include "platform/UserHive.h"
#include "removal/DebugLists.h"
#include "removal/FileTarget.h"
#include "removal/StarterTraces.h"
#include "removal/TraceRegistry.h"
#include "run/KeepAlive.h"
#include "run/OwnFiles.h"
#include "run/PathText.h"
#include "run/RegistryKeeping.h"
#include "run/Phases.h"

#include <shlobj.h>

#include <optional>
#include <unordered_set>

namespace {
const std::wstring AppPathsKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths";
const std::wstring SharedDllsKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs";
const std::wstring InstallerFoldersKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Installer\\Folders";
const std::wstring FontsKey = L"Software\\Microsoft\\Windows NT\\CurrentVersion\\Fonts";
const std::wstring FirefoxKey = L"Software\\Mozilla\\Firefox\\Extensions";
const std::wstring ChromeKey = L"Software\\Google\\Chrome\\Extensions";
const std::wstring ClassesKey = L"Software\\Classes";

bool SameName(const std::wstring& a, const wchar_t* b) { return _wcsicmp(a.c_str(), b) == 0; }

// The key's full path below its root; `subKey` empty names the base itself.
std::wstring KeyPath(const TraceHive& hive, const std::wstring& subKey) {
    std::wstring path = hive.base + subKey;
    while (!path.empty() && path.back() == L'\\') path.pop_back();
    return path;
}
bool IsText(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ; }

void AddOnce(std::vector<std::wstring>& names, std::unordered_set<std::wstring>& seen, const std::wstring& name) {
    if (seen.insert(CaseKey(name)).second) names.push_back(name);
}

// Where the scanner may write a save of a key for a moment: the program's own folder, held and
// the administrators' alone; where the run has none (a debug run makes none), a folder made fresh
// for it in its temporary folder, the same way, and removed with the look.
const OpenedItem* ScratchFolder(RunContext& run, std::optional<FreshFolder>& fresh) {
    if (run.Own.Hold(!run.DebugMode)) return &run.Own.Folder();
    wchar_t temp[MAX_PATH + 1] = {};
    const DWORD length = GetTempPathW(MAX_PATH + 1, temp);
    if (length == 0 || length > MAX_PATH) return nullptr;
    fresh.emplace(FullDrivePath(temp));
    return fresh->Folder();
}

struct Look {
    explicit Look(RunContext& r) : run(r), facts(r), scanner(ScratchFolder(r, fresh)) {}
    RunContext& run;
    std::optional<FreshFolder> fresh;
    TraceFacts facts;
    RegistryScanner scanner;
    std::wstring fontsFolder;
    std::unordered_set<std::wstring> removedProgIds;  // case keys

    ValueVerdict Pointer(const TraceHive& hive, const TraceValue& value, PointerShape shape) {
        return IsText(value.type) ? JudgePointer(facts, hive, value.text, shape, fontsFolder) : ValueVerdict::Neutral;
    }
    // The keys below `subKey` that `patterns` name, their values given to `visit`. In another
    // user's hive never through a link: that user can make one.
    void Scan(const TraceHive& hive, const std::wstring& subKey, const std::vector<KeyPattern>& patterns,
              const std::function<void(const ScannedValue&)>& visit) {
        KeepAlive::Tick();
        UniqueHkey key = OpenTraceKey(hive, KeyPath(hive, subKey));
        if (key) scanner.Scan(key.get(), patterns, hive.othersHive, visit);
    }
};

// App Paths\<program>: its default value names the program, "Path" its folder.
void LookAtAppPaths(Look& look, const TraceHive& hive) {
    std::vector<std::wstring> candidates;
    std::unordered_set<std::wstring> seen;
    look.Scan(hive, AppPathsKey, {{L"*", {L"", L"Path"}, {}}}, [&](const ScannedValue& value) {
        if (value.keyPath.size() == 1 && IsText(value.type) &&
            JudgePointer(look.facts, hive, value.text, PointerShape::Path) == ValueVerdict::Ours)
            AddOnce(candidates, seen, value.keyPath[0]);
    });
    for (const std::wstring& name : candidates)
        SettleKey(look.run, hive, AppPathsKey + L"\\" + name, [&](const TraceValue& value) {
            if (value.key.empty() && (value.name.empty() || SameName(value.name, L"Path")))
                return look.Pointer(hive, value, PointerShape::Path);
            return JudgeOtherValue(look.facts, hive, value);
        });
}

// Keys whose value names are paths (SharedDLLs' counts, the Installer's folders): the value goes.
void LookAtPathNames(Look& look, const TraceHive& hive, const std::wstring& subKey) {
    SettleValues(look.run, hive, subKey, [&](const TraceValue& value) {
        return JudgePointer(look.facts, hive, value.name, PointerShape::Path);
    });
}

void LookAtValues(Look& look, const TraceHive& hive, const std::wstring& subKey, PointerShape shape) {
    SettleValues(look.run, hive, subKey, [&](const TraceValue& value) { return look.Pointer(hive, value, shape); });
}

// Chrome's external extensions: Extensions\<id> with "path" naming the package.
void LookAtChrome(Look& look, const TraceHive& hive) {
    std::vector<std::wstring> candidates;
    std::unordered_set<std::wstring> seen;
    look.Scan(hive, ChromeKey, {{L"*", {L"path"}, {}}}, [&](const ScannedValue& value) {
        if (value.keyPath.size() == 1 && IsText(value.type) &&
            JudgePointer(look.facts, hive, value.text, PointerShape::Path) == ValueVerdict::Ours)
            AddOnce(candidates, seen, value.keyPath[0]);
    });
    for (const std::wstring& id : candidates)
        SettleKey(look.run, hive, ChromeKey + L"\\" + id, [&](const TraceValue& value) {
            if (value.key.empty() && SameName(value.name, L"path")) return look.Pointer(hive, value, PointerShape::Path);
            return JudgeOtherValue(look.facts, hive, value);
        });
}

// The sub-keys of a class that name its server or its picture, and how.
bool ClassPointer(const std::wstring& subKey, PointerShape& shape) {
    if (SameName(subKey, L"InprocServer32") || SameName(subKey, L"InprocHandler32")) shape = PointerShape::Path;
    else if (SameName(subKey, L"LocalServer32")) shape = PointerShape::Command;
    else if (SameName(subKey, L"DefaultIcon") || SameName(subKey, L"ToolboxBitmap32")) shape = PointerShape::Icon;
    else return false;
    return true;
}

// CLSID\{...}: a class whose servers and icon are files the run removed.
void LookAtClasses(Look& look, const TraceHive& classes) {
    std::vector<std::wstring> candidates;
    std::unordered_set<std::wstring> seen;
    const std::vector<KeyPattern> servers = {{L"InprocServer32", {L""}, {}}, {L"InprocHandler32", {L""}, {}},
                                             {L"LocalServer32", {L""}, {}}, {L"DefaultIcon", {L""}, {}}};
    look.Scan(classes, L"CLSID", {{L"*", {}, servers}}, [&](const ScannedValue& value) {
        PointerShape shape;
        if (value.keyPath.size() == 2 && value.name.empty() && IsText(value.type) &&
            ClassPointer(value.keyPath[1], shape) && JudgePointer(look.facts, classes, value.text, shape) == ValueVerdict::Ours)
            AddOnce(candidates, seen, value.keyPath[0]);
    });
    for (const std::wstring& id : candidates)
        SettleKey(look.run, classes, L"CLSID\\" + id, [&](const TraceValue& value) {
            PointerShape shape;
            if (value.name.empty() && value.key.find(L'\\') == std::wstring::npos && ClassPointer(value.key, shape))
                return look.Pointer(classes, value, shape);
            return JudgeOtherValue(look.facts, classes, value);
        });
}

// "shell\<verb>\command"
bool IsVerbCommand(const std::wstring& subKey) {
    const size_t first = subKey.find(L'\\'), last = subKey.rfind(L'\\');
    return first != std::wstring::npos && last != first && SameName(subKey.substr(0, first), L"shell") &&
           subKey.find(L'\\', first + 1) == last && SameName(subKey.substr(last + 1), L"command");
}

ValueVerdict ProgIdValue(Look& look, const TraceHive& classes, const TraceValue& value) {
    if (value.name.empty() && SameName(value.key, L"DefaultIcon")) return look.Pointer(classes, value, PointerShape::Icon);
    if (value.name.empty() && IsVerbCommand(value.key)) return look.Pointer(classes, value, PointerShape::Command);
    return JudgeOtherValue(look.facts, classes, value);
}

// File types: a ProgID whose icon and verbs start what the run removed goes; then the extensions
// that name such a ProgID as their type or among their "Open with" choices.
void LookAtFileTypes(Look& look, const TraceHive& classes) {
    std::vector<std::wstring> progIds;
    std::unordered_set<std::wstring> seen;
    std::vector<std::pair<std::wstring, std::wstring>> extensionTypes, openWith;  // extension, ProgID
    const std::vector<KeyPattern> pattern = {
        {L"*", {L""},
         {{L"DefaultIcon", {L""}, {}},
          {L"shell", {}, {{L"*", {}, {{L"command", {L""}, {}}}}}},
          {L"OpenWithProgids", {L"*"}, {}}}}};
    look.Scan(classes, {}, pattern, [&](const ScannedValue& value) {
        const std::wstring& top = value.keyPath.empty() ? std::wstring() : value.keyPath[0];
        const bool extension = !top.empty() && top[0] == L'.';
        if (value.keyPath.size() == 1) {
            if (extension && value.name.empty() && IsText(value.type) && !value.text.empty())
                extensionTypes.emplace_back(top, value.text);
        } else if (value.keyPath.size() == 2 && SameName(value.keyPath[1], L"OpenWithProgids")) {
            if (extension && !value.name.empty()) openWith.emplace_back(top, value.name);
        } else if (IsText(value.type) && value.name.empty()) {
            const PointerShape shape = value.keyPath.size() == 2 ? PointerShape::Icon : PointerShape::Command;
            if (JudgePointer(look.facts, classes, value.text, shape) == ValueVerdict::Ours) AddOnce(progIds, seen, top);
        }
    });
    for (const std::wstring& progId : progIds) {
        const bool gone = SettleKey(look.run, classes, progId,
                                    [&](const TraceValue& value) { return ProgIdValue(look, classes, value); });
        if (gone) look.removedProgIds.insert(CaseKey(progId));
    }
    if (look.removedProgIds.empty()) return;
    auto removedProgId = [&](const std::wstring& name) { return look.removedProgIds.count(CaseKey(name)) != 0; };
    std::vector<std::wstring> extensions;
    seen.clear();
    for (const auto& [extension, progId] : extensionTypes)
        if (removedProgId(progId)) AddOnce(extensions, seen, extension);
    for (const auto& [extension, progId] : openWith)
        if (removedProgId(progId)) AddOnce(extensions, seen, extension);
    for (const std::wstring& extension : extensions)
        SettleKey(look.run, classes, extension, [&](const TraceValue& value) {
            const bool type = value.key.empty() && value.name.empty();
            if (type || SameName(value.key, L"OpenWithProgids")) {
                const std::wstring& progId = type ? value.text : value.name;
                if (type && (!IsText(value.type) || IsBlank(progId))) return ValueVerdict::Neutral;
                return removedProgId(progId) ? ValueVerdict::Ours : ValueVerdict::Other;
            }
            return JudgeOtherValue(look.facts, classes, value);
        });
}

bool KeyExists(HKEY root, const std::wstring& subKey, REGSAM view = 0) {
    LinkedKey linked = LinkedKey::Missing;
    return static_cast<bool>(OpenKeyWithoutLinks(root, subKey, linked, view));
}

// A user's classes: on Windows HKEY_USERS\<sid>_Classes, which the system links into the user's
// Software\Classes (a link this look never follows); under Wine a key of the hive itself.
TraceHive ClassesOf(const TraceHive& hive, const std::wstring& sid) {
    TraceHive classes = hive;
    if (!sid.empty() && KeyExists(HKEY_USERS, sid + L"_Classes")) {
        classes.root = HKEY_USERS;
        classes.base = sid + L"_Classes\\";
        classes.userSid.clear();  // the system's own mount, named as it stands
        classes.hiveFile.clear();
    } else {
        classes.base = hive.base + ClassesKey + L"\\";
    }
    return classes;
}

// One registry's shared places, each in every view it has on its own.
void LookThroughHive(Look& look, const TraceHive& hive, const std::wstring& sid, bool machine) {
    auto inViews = [&](const TraceHive& where, const std::wstring& subKey, const std::function<void(const TraceHive&)>& look1) {
        for (REGSAM view : ViewsToSweep(where.root, KeyPath(where, subKey))) {
            TraceHive viewed = where;
            viewed.view = view;
            look1(viewed);
        }
    };
    inViews(hive, AppPathsKey, [&](const TraceHive& h) { LookAtAppPaths(look, h); });
    inViews(hive, SharedDllsKey, [&](const TraceHive& h) { LookAtPathNames(look, h, SharedDllsKey); });
    if (machine) inViews(hive, InstallerFoldersKey, [&](const TraceHive& h) { LookAtPathNames(look, h, InstallerFoldersKey); });
    inViews(hive, FontsKey, [&](const TraceHive& h) { LookAtValues(look, h, FontsKey, PointerShape::Font); });
    inViews(hive, FirefoxKey, [&](const TraceHive& h) { LookAtValues(look, h, FirefoxKey, PointerShape::Path); });
    inViews(hive, ChromeKey, [&](const TraceHive& h) { LookAtChrome(look, h); });
    const TraceHive classes = machine ? TraceHive{HKEY_LOCAL_MACHINE, ClassesKey + L"\\"} : ClassesOf(hive, sid);
    inViews(classes, L"CLSID", [&](const TraceHive& h) { LookAtClasses(look, h); });
    inViews(classes, {}, [&](const TraceHive& h) { LookAtFileTypes(look, h); });
}

// Shortcuts in a folder tree, listed through handles: no link is followed, none is entered.
void CollectShortcuts(const OpenedItem& folder, int depth, std::vector<std::wstring>& shortcuts) {
    std::vector<OpenedItem::Entry> entries;
    if (!folder.List(entries)) return;
    for (const OpenedItem::Entry& entry : entries) {
        if (entry.attributes & FILE_ATTRIBUTE_REPARSE_POINT) continue;
        if (entry.attributes & FILE_ATTRIBUTE_DIRECTORY) {
            OpenedItem child;
            if (depth < 16 && folder.OpenChild(entry.name, OpenedItem::Kind::Folder, false, child, entry.attributes) ==
                                  OpenedItem::Result::Opened)
                CollectShortcuts(child, depth + 1, shortcuts);
        } else if (entry.name.size() > 4 && _wcsicmp(entry.name.c_str() + entry.name.size() - 4, L".lnk") == 0) {
            shortcuts.push_back(folder.Path() + (folder.Path().back() == L'\\' ? L"" : L"\\") + entry.name);
        }
    }
}

struct ShortcutFolder {
    std::wstring path;
    TraceHive hive;  // whose environment the shortcut's text is read in
};

std::vector<ShortcutFolder> ShortcutFolders(RunContext& run) {
    std::vector<ShortcutFolder> folders;
    for (int csidl : {CSIDL_STARTMENU, CSIDL_COMMON_STARTMENU, CSIDL_DESKTOPDIRECTORY, CSIDL_COMMON_DESKTOPDIRECTORY})
        if (const std::wstring& path = run.Shell.Path(csidl); !path.empty()) folders.push_back({path, {}});
    // Every profile: the ones the system lists, and the folders in the folder that holds them
    // (the profile sweep's). Their Start menus as Vista and later keep them, and as XP did.
    TraceHive others;
    others.othersHive = true;
    std::vector<std::wstring> profiles = ListedProfileFolders();
    if (const std::wstring root = ProfileRoot(run.Shell); !root.empty()) {
        ListSubfolders(root, run.ScratchA);
        for (int i = 0; i < run.ScratchA.Count(); ++i) profiles.push_back(root + run.ScratchA[i]);
    }
    for (const std::wstring& profile : profiles)
        for (const wchar_t* below : {L"\\Desktop", L"\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu", L"\\Start Menu"})
            folders.push_back({profile + below, others});
    return folders;
}

// Start menus (their Startup folders with them) and desktops, of this user, of all users and of
// every profile: a shortcut that starts what the run removed goes, through a handle.
void LookAtShortcuts(Look& look) {
    RunContext& run = look.run;
    const ComApartment com;
    std::unordered_set<std::wstring> seen;
    FileTargetDeleter deleter(run);
    for (const ShortcutFolder& folder : ShortcutFolders(run)) {
        KeepAlive::Tick();
        OpenedItem opened;
        if (OpenedItem::OpenPath(folder.path, OpenedItem::Kind::Folder, false, opened) != OpenedItem::Result::Opened ||
            !seen.insert(CaseKey(opened.Path())).second)
            continue;
        std::vector<std::wstring> shortcuts;
        CollectShortcuts(opened, 0, shortcuts);
        opened.Close();
        for (const std::wstring& path : shortcuts) {
            ShortcutTarget target;
            if (!ReadShortcut(path, target) || IsBlank(target.path)) continue;
            const std::wstring command = L"\"" + target.path + L"\" " + target.arguments;
            if (JudgePointer(look.facts, folder.hive, command, PointerShape::Command) != ValueVerdict::Ours) continue;
            run.Log(L"Points at removed files: " + path);
            run.Record.traces.push_back(path);
            if (run.DebugMode) {
                run.FileTargets.Add(path);
                continue;
            }
            const FileTargetOutcome outcome = deleter.Delete(path);
            if (outcome.kind == FileTargetOutcome::Kind::Deleted) ++run.Record.filesDeleted;
            else if (outcome.kind != FileTargetOutcome::Kind::None)
                run.ReportLeft(RunContext::Target::File, path,
                               outcome.kind == FileTargetOutcome::Kind::Link ? L"a link, or below one"
                                                                             : L"the system refused (error " + std::to_wstring(outcome.error) + L")");
        }
    }
}
}  // namespace

void RemoveLeftoverTraces(RunContext& run) {
    run.Log(L"Scanning registrations and shortcuts...");
    // The registry sweep names the backup when it made one; one this look starts is named here.
    const bool backupNamed = run.Keeper && !run.Keeper->SavedTo().empty();
    if (!run.Removed.Empty()) {
        Look look(run);
        look.fontsFolder = run.Shell.Path(CSIDL_FONTS);
        LookThroughHive(look, {HKEY_LOCAL_MACHINE}, {}, true);
        LookThroughHive(look, {HKEY_CURRENT_USER}, SidText(ProcessUserSid()), false);
        for (const ListedProfile& profile : OtherUsersProfiles()) {
            KeepAlive::Tick();
            const UserHive loaded(profile.sid, profile.folder);
            if (!loaded.Available()) continue;  // the registry sweep said why
            TraceHive hive{HKEY_USERS, loaded.Name() + L"\\", 0, true};
            if (loaded.LoadedHere()) {
                hive.userSid = profile.sid;
                hive.hiveFile = loaded.File();
            }
            LookThroughHive(look, hive, profile.sid, false);
        }
        LookAtServices(run, look.facts);
        LookAtTasks(run, look.facts);
        LookAtShortcuts(look);
        if (run.DebugMode) {
            SaveListFile(L"C:\\RegList.txt", run.RegistryPreview);
            SaveDebugLists(run.FileTargets, run.FolderTargets);
        }
    }
    if (!backupNamed && run.Keeper && !run.Keeper->SavedTo().empty())
        run.Log(L"Registry backup saved to " + run.Keeper->SavedTo());
    run.Log(L"Registrations and shortcuts scan completed.");
}
