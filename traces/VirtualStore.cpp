// UAC's virtualization: a 32-bit program without a manifest that writes under Program Files, the
// Windows folder or HKEY_LOCAL_MACHINE\Software (Vista on, as a standard user) writes instead
// into that user's AppData\Local\VirtualStore\<the same path> and
// Software\Classes\VirtualStore\MACHINE\SOFTWARE\<the same key>: the product's data, per profile.
#include "traces/Look.h"

#include "discovery/FolderWalkers.h"
#include "discovery/ProfileSweep.h"
#include "platform/CanonicalPath.h"
#include "platform/FileTests.h"
#include "platform/ProfileList.h"
#include "platform/Wow64.h"
#include "run/KeepAlive.h"
#include "run/Phases.h"
#include "traces/TraceRules.h"

#include <shlobj.h>

#include <algorithm>

namespace {
// Whether the folder can lie below one of the virtualized folders: its first parts, as many as
// one of those has, are that folder in long names, and it goes deeper. Only such a folder's
// other parts need looking up: each costs a directory search, and the temporary folder's
// subfolders alone may lie forty deep.
bool MayLieBelow(CanonicalPaths& canonical, const std::wstring& folder, const std::vector<std::wstring>& virtualized) {
    const std::wstring full = FullDrivePath(folder);
    if (full.size() < 4) return false;
    return std::any_of(virtualized.begin(), virtualized.end(), [&](std::wstring root) {
        while (root.size() > 3 && root.back() == L'\\') root.pop_back();
        if (root.size() < 4) return false;
        const auto names = static_cast<size_t>(std::count(root.begin() + 3, root.end(), L'\\')) + 1;
        size_t end = 2;  // the drive's separator, then the one after each name
        for (size_t i = 0; i < names && end != std::wstring::npos; ++i) end = full.find(L'\\', end + 1);
        return end != std::wstring::npos && CaseKey(canonical.Of(full.substr(0, end))) == CaseKey(root);
    });
}
}  // namespace

// Before the deletion passes: the profiles' copies of the product folders, walked and deleted
// as any folder found in a profile is.
void CollectVirtualStore(RunContext& run) {
    std::vector<std::wstring> virtualized;
    for (int csidl : {CSIDL_PROGRAM_FILES, CSIDL_PROGRAM_FILESX86, CSIDL_WINDOWS})
        if (const std::wstring& path = run.Shell.Path(csidl); !path.empty()) virtualized.push_back(path);
    // Long names through one cache: nested targets share the folders above them (a thousand
    // targets forty levels deep took a quarter of a minute, each looked up from the root).
    std::vector<std::wstring> folders;
    CanonicalPaths canonical;
    for (int i = 0; i < run.FolderTargets.Count(); ++i) {
        KeepAlive::Tick();
        const std::wstring folder = run.FolderTargets[i];
        if (MayLieBelow(canonical, folder, virtualized)) folders.push_back(canonical.Of(folder));
    }
    std::vector<std::wstring> profiles = ListedProfileFolders();
    if (const std::wstring root = ProfileRoot(run.Shell); !root.empty()) {
        ListSubfolders(root, run.ScratchA);
        for (int i = 0; i < run.ScratchA.Count(); ++i) profiles.push_back(root + run.ScratchA[i]);
    }
    std::unordered_set<std::wstring> seen;
    for (const std::wstring& profile : profiles) {
        for (const std::wstring& folder : folders) {
            KeepAlive::Tick();
            const std::wstring twin = VirtualStoreFolder(folder, virtualized, profile);
            if (twin.empty() || !seen.insert(CaseKey(twin)).second || !FolderExists(twin) || run.DeclineProtected(twin))
                continue;
            run.ScratchA.Clear();
            CollectTree(twin + L"\\*.*", run.FileTargets, run.ScratchA);
            run.FolderTargets.Add(twin);
        }
    }
}

// After them: a user's copies of the machine keys the run deleted. The VirtualStore is one
// key for both views (its own Wow6432Node spells the 32-bit one): read with no redirection.
void LookAtVirtualStore(Look& look, const TraceHive& classes) {
    TraceHive unredirected = classes;
    if (HasTwoRegistryViews()) unredirected.view = KEY_WOW64_64KEY;
    std::unordered_set<std::wstring> seen;
    for (const std::wstring& machineKey : look.run.RemovedMachineKeys)
        for (const std::wstring& copy : VirtualStoreKeys(machineKey))
            if (seen.insert(CaseKey(copy)).second)
                SettleKey(look.run, unredirected, copy, [](const TraceValue&) { return ValueVerdict::Neutral; },
                          KeyRole::NamedOurs);
}
