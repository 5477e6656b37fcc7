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

#include <algorithm>

namespace {
const std::wstring ClassesKey = L"Software\\Classes";

// A folder made fresh in the temporary folder, the administrators' alone and held; it goes with `fresh`.
const OpenedItem* FreshScratch(std::optional<FreshFolder>& fresh) {
    wchar_t temp[MAX_PATH + 1] = {};
    const DWORD length = GetTempPathW(MAX_PATH + 1, temp);
    if (length == 0 || length > MAX_PATH) return nullptr;
    fresh.emplace(FullDrivePath(temp));
    return fresh->Folder();
}

// Where the scanner may write a save of a key for a moment: the program's own folder, held and
// the administrators' alone; where the run has none (a debug run makes none), a folder made fresh
// for it in its temporary folder, the same way, and removed with the look.
const OpenedItem* ScratchFolder(RunContext& run, std::optional<FreshFolder>& fresh) {
    return run.Own.Hold(!run.DebugMode) ? &run.Own.Folder() : FreshScratch(fresh);
}

// A scan's visitor that keeps each value.
std::function<void(const ScannedValue&)> Keeping(std::vector<KeptValue>& values) {
    return [&values](const ScannedValue& value) { values.push_back({value.keyPath, value.name, value.type, value.text}); };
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
    const std::wstring path = KeyPath(hive, subKey);
    std::vector<KeptValue> values;
    const auto ahead = std::find_if(readAhead.begin(), readAhead.end(), [&](const KeptScan& scan) {
        return !hive.othersHive && scan.root == hive.root && scan.view == hive.view && scan.path == path &&
               scan.patterns == patterns;
    });
    if (ahead != readAhead.end()) {
        values = std::move(ahead->values);
        readAhead.erase(ahead);
    } else {
        const RegKey key = OpenTraceKey(hive, path);
        if (!key) return;
        // Read on another thread, the window answering (a machine's classes take a while); judged here.
        KeepAlive::Aside([&] { scanner.Scan(key.get(), patterns, hive.othersHive, Keeping(values)); });
    }
    for (const KeptValue& value : values) {
        KeepAlive::Tick();
        visit(value.View());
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

// The scheduled tasks, started with the run: under Wine the first use starts the Task Scheduler's
// service, a second spent mostly waiting, which the walks do not feel. The look takes what it read.
void ReadAhead(RunContext& run) {
    run.TasksAhead = std::make_unique<AheadRead<ScheduledTasks>>(ReadScheduledTasks);
}

namespace {
// The machine's classes in each view, as the look scans them whatever it finds there. A save may
// be written in `scratch` or, without it, in a folder made for the read in the temporary folder.
std::vector<KeptScan> ReadMachineClasses(const OpenedItem* scratch) {
    std::optional<FreshFolder> fresh;
    RegistryScanner scanner(scratch ? scratch : FreshScratch(fresh));
    std::vector<KeptScan> kept;
    auto keep = [&](const TraceHive& hive, const std::wstring& subKey, std::vector<KeyPattern> patterns) {
        std::wstring path = KeyPath(hive, subKey);
        const RegKey key = OpenTraceKey(hive, path);
        if (!key) return;
        KeptScan& scan = kept.emplace_back(KeptScan{hive.root, std::move(path), hive.view, std::move(patterns), {}});
        scanner.Scan(key.get(), scan.patterns, hive.othersHive, Keeping(scan.values));
    };
    const TraceHive classes{HKEY_LOCAL_MACHINE, ClassesKey + L"\\"};
    InViews(classes, L"CLSID", [&](const TraceHive& h) {
        keep(h, L"CLSID", ClassServersPattern());
        keep(h, L"TypeLib", TypeLibrariesPattern());
    });
    InViews(classes, {}, [&](const TraceHive& h) { keep(h, {}, FileTypesPattern()); });
    return kept;
}
}  // namespace

// What the look reads and would slow the temporary folder's walk, read while the phases after it
// go on: the services (a burst of calls to the service manager, which under Wine holds the walk
// back), and in a debug run, which changes nothing the look reads, its largest read: the machine's
// classes.
void ReadAheadAfterWalk(RunContext& run) {
    run.ServicesAhead = std::make_unique<AheadRead<InstalledServices>>(ReadInstalledServices);
    if (!run.DebugMode) return;
    const OpenedItem* own = run.Own.Hold(false) ? &run.Own.Folder() : nullptr;
    run.ClassesAhead = std::make_unique<AheadRead<std::vector<KeptScan>>>([own] { return ReadMachineClasses(own); });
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
        if (run.ClassesAhead) look.readAhead = std::exchange(run.ClassesAhead, nullptr)->Take();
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
