// After the deletions: the registrations that installers leave in shared places, what Windows
// keeps of a program, and shortcuts, that point at what the run removed. Each goes (with its
// backup), or in a debug run is listed. The places are in their own files (Look.h lists them).
#include "traces/Look.h"

#include "discovery/RegistryAccess.h"
#include "platform/ObjectSecurity.h"
#include "platform/ProfileList.h"
#include "platform/UserHive.h"
#include "removal/DebugLists.h"
#include "run/KeepAlive.h"
#include "run/PathText.h"
#include "run/Phases.h"
#include "run/RegistryKeeping.h"
#include "traces/StarterTraces.h"
#include "traces/TraceRules.h"

#include <shlobj.h>

namespace {
const std::wstring ClassesKey = L"Software\\Classes";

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

// One registry's places, each in every view it has on its own. Classes first: what names a
// removed class is known once they are settled.
void LookThroughHive(Look& look, const TraceHive& hive, const std::wstring& sid, const std::wstring& profile,
                     bool machine) {
    LookAtRegistrations(look, hive, machine);
    const TraceHive classes = machine ? TraceHive{HKEY_LOCAL_MACHINE, ClassesKey + L"\\"} : ClassesOf(hive, sid);
    InViews(classes, L"CLSID", [&](const TraceHive& h) { LookAtClasses(look, h); });
    InViews(classes, {}, [&](const TraceHive& h) { LookAtFileTypes(look, h); });
    LookAtClassReferences(look, hive);
    LookAtWindowsMemory(look, hive, classes, profile, machine);
    if (!machine) LookAtVirtualStore(look, classes);
}
}  // namespace

Look::Look(RunContext& r) : run(r), facts(r), scanner(ScratchFolder(r, fresh)) {}

ValueVerdict Look::Pointer(const TraceHive& hive, const TraceValue& value, PointerShape shape) {
    return IsText(value.type) ? JudgePointer(facts, hive, value.text, shape, fontsFolder) : ValueVerdict::Neutral;
}

void Look::Scan(const TraceHive& hive, const std::wstring& subKey, const std::vector<KeyPattern>& patterns,
                const std::function<void(const ScannedValue&)>& visit) {
    KeepAlive::Tick();
    const RegKey key = OpenTraceKey(hive, KeyPath(hive, subKey));
    if (!key) return;
    // Read on another thread, the window answering (a machine's classes take a while); judged here.
    struct Value {
        std::vector<std::wstring> keyPath;
        std::wstring name;
        DWORD type;
        std::wstring text;
    };
    std::vector<Value> values;
    KeepAlive::Aside([&] {
        scanner.Scan(key.get(), patterns, hive.othersHive, [&values](const ScannedValue& value) {
            values.push_back({value.keyPath, value.name, value.type, value.text});
        });
    });
    for (const Value& value : values) {
        KeepAlive::Tick();
        visit({value.keyPath, value.name, value.type, value.text});
    }
}

ValueVerdict Look::ClassReference(const std::wstring& text) const {
    if (IsBlank(text)) return ValueVerdict::Neutral;
    return IsClassId(text) && removedClasses.count(CaseKey(text)) ? ValueVerdict::Ours : ValueVerdict::Other;
}

bool SameName(const std::wstring& a, const wchar_t* b) { return _wcsicmp(a.c_str(), b) == 0; }

bool IsText(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ; }

std::wstring KeyPath(const TraceHive& hive, const std::wstring& subKey) {
    std::wstring path = hive.base + subKey;
    while (!path.empty() && path.back() == L'\\') path.pop_back();
    return path;
}

void AddOnce(std::vector<std::wstring>& names, std::unordered_set<std::wstring>& seen, const std::wstring& name) {
    if (seen.insert(CaseKey(name)).second) names.push_back(name);
}

void InViews(const TraceHive& where, const std::wstring& subKey, const std::function<void(const TraceHive&)>& look1) {
    for (REGSAM view : ViewsToSweep(where.root, KeyPath(where, subKey))) {
        TraceHive viewed = where;
        viewed.view = view;
        look1(viewed);
    }
}

// The slow readers of what starts programs, started with the run: the look takes what they read.
void ReadAhead(RunContext& run) {
    run.ServicesAhead = std::make_unique<AheadRead<InstalledServices>>(ReadInstalledServices);
    run.TasksAhead = std::make_unique<AheadRead<ScheduledTasks>>(ReadScheduledTasks);
}

void RemoveLeftoverTraces(RunContext& run) {
    run.HeadingBeforeNext(L"Scanning registrations and shortcuts...");
    // The registry sweep names the backup when it made one; one this look starts is named here.
    const bool backupNamed = run.Keeper && !run.Keeper->SavedTo().empty();
    if (!run.Removed.Empty()) {
        // A debug run's lists are written again only where the look added to them.
        const int files = run.FileTargets.Count(), folders = run.FolderTargets.Count();
        const int preview = run.RegistryPreview.Count();
        Look look(run);
        look.fontsFolder = run.Shell.Path(CSIDL_FONTS);
        LookThroughHive(look, {HKEY_LOCAL_MACHINE}, {}, {}, true);
        LookThroughHive(look, {HKEY_CURRENT_USER}, SidText(ProcessUserSid()), run.Shell.Path(CSIDL_PROFILE), false);
        for (const ListedProfile& profile : OtherUsersProfiles()) {
            KeepAlive::Tick();
            const UserHive loaded(profile.sid, profile.folder);
            if (!loaded.Available()) continue;  // the registry sweep said why
            TraceHive hive{HKEY_USERS, loaded.Name() + L"\\", 0, true};
            if (loaded.LoadedHere()) {
                hive.userSid = profile.sid;
                hive.hiveFile = loaded.File();
            }
            LookThroughHive(look, hive, profile.sid, profile.folder, false);
        }
        LookAtServices(run, look.facts);
        LookAtTasks(run, look.facts);
        LookAtShortcuts(look);
        if (run.DebugMode && run.RegistryPreview.Count() != preview) SaveListFile(L"C:\\RegList.txt", run.RegistryPreview);
        if (run.DebugMode && (run.FileTargets.Count() != files || run.FolderTargets.Count() != folders))
            SaveDebugLists(run.FileTargets, run.FolderTargets);
    }
    if (!backupNamed && run.Keeper && !run.Keeper->SavedTo().empty())
        run.Log(L"Registry backup saved to " + run.Keeper->SavedTo());
    if (run.EndHeading()) run.Log(L"Registrations and shortcuts scan completed.");
}
