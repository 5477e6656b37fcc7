#pragma once
// The look after the deletions: what every place it reads shares (the run, its answers about
// paths and classes, the registry scanner), and the places themselves, one file per kind:
//   Registrations.cpp  App Paths, SharedDLLs, the Installer's folders, fonts, browser add-ons
//   ClassPlaces.cpp    COM classes, and what names a removed class: AppID, interfaces, type
//                      libraries, shell extension lists, overlays, browser helpers
//   ShellPlaces.cpp    file types, extensions and the shell's shared keys (verbs and handlers)
//   WindowsMemory.cpp  what Windows remembers of a program by its path (MuiCache, AppCompat, UserAssist)
//   VirtualStore.cpp   UAC's per-user copies of what a 32-bit program wrote under Program Files or HKLM
//   Shortcuts.cpp      .lnk and .url files in Start menus, desktops and pins
//   ServiceTraces.cpp, TaskTraces.cpp (StarterTraces.h)  services and scheduled tasks
// Each is a table of where to look and what shape its data has; the pure rules it applies are in
// PointedPaths.h, TraceRules.h and StarterRules.h.
#include "platform/RegistryScan.h"
#include "run/OwnFiles.h"
#include "traces/TraceRegistry.h"

#include <functional>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

struct Look {
    explicit Look(RunContext& r);
    RunContext& run;
    std::optional<FreshFolder> fresh;  // where saves go when the run has no folder of its own
    TraceFacts facts;
    RegistryScanner scanner;
    std::wstring fontsFolder;
    std::unordered_set<std::wstring> removedProgIds;  // case keys
    std::unordered_set<std::wstring> removedClasses;  // CLSIDs whose key went, case keys of "{...}"
    std::vector<KeptScan> readAhead;  // scans made before the look (a debug run's), each taken once

    ValueVerdict Pointer(const TraceHive& hive, const TraceValue& value, PointerShape shape);
    // The keys below `subKey` that `patterns` name, their values given to `visit`. In another
    // user's hive never through a link: that user can make one.
    void Scan(const TraceHive& hive, const std::wstring& subKey, const std::vector<KeyPattern>& patterns,
              const std::function<void(const ScannedValue&)>& visit);
    // A text that names another registration by CLSID: ours when it is a class the run removed.
    ValueVerdict ClassReference(const std::wstring& text) const;
};

bool SameName(const std::wstring& a, const wchar_t* b);
bool IsText(DWORD type);
// The key's full path below its root; `subKey` empty names the base itself.
std::wstring KeyPath(const TraceHive& hive, const std::wstring& subKey);
void AddOnce(std::vector<std::wstring>& names, std::unordered_set<std::wstring>& seen, const std::wstring& name);
// `look1` once for each registry view the key has on its own.
void InViews(const TraceHive& where, const std::wstring& subKey, const std::function<void(const TraceHive&)>& look1);

// What the look scans in every classes key whatever it finds there: the classes' servers and
// icons (below CLSID), type libraries (below TypeLib), file types (the classes key itself).
std::vector<KeyPattern> ClassServersPattern();
std::vector<KeyPattern> TypeLibrariesPattern();
std::vector<KeyPattern> FileTypesPattern();

// The places. `hive` is the machine's (HKEY_LOCAL_MACHINE) or a user's; `classes` its classes.
void LookAtRegistrations(Look& look, const TraceHive& hive, bool machine);
void LookAtClasses(Look& look, const TraceHive& classes);
void LookAtClassReferences(Look& look, const TraceHive& hive);
void LookAtFileTypes(Look& look, const TraceHive& classes);
void LookAtWindowsMemory(Look& look, const TraceHive& hive, const TraceHive& classes, const std::wstring& profile,
                         bool machine);
void LookAtVirtualStore(Look& look, const TraceHive& classes);
void LookAtShortcuts(Look& look);
