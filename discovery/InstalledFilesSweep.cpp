#include "discovery/FolderWalkers.h"
#include "discovery/ProfileSweep.h"
#include "platform/CanonicalPath.h"
#include "platform/ProfileList.h"
#include "platform/FileTests.h"
#include "run/KeepAlive.h"
#include "run/PathText.h"
#include "run/Phases.h"

#include <shlobj.h>

#include <unordered_set>
#include <vector>

namespace {
// The folder targets present at the start; what the walks find below them joins the list afterwards.
void ScanFolderTargets(RunContext& run) {
    run.ScratchB.Clear();
    const int count = run.FolderTargets.Count();
    for (int i = 0; i < count; ++i) {
        const std::wstring folder = run.FolderTargets[i];
        if (IsBlank(folder) || run.DeclineProtected(folder)) continue;
        run.Log(L"Scaning files for " + folder + L"...");
        CollectTree(folder + L"\\*.*", run.FileTargets, run.ScratchB);
    }
    run.FolderTargets.AddAll(run.ScratchB);
}

// The maker's group in one Programs folder: the group itself and what it holds.
void ScanStartMenuGroup(RunContext& run, const std::wstring& programs) {
    // An empty lookup would leave "\Omra Pelstanik", a folder on the current drive's root.
    if (programs.empty()) return;
    const std::wstring group = programs + L"\\Omra Pelstanik";
    if (!FolderExists(group) || run.DeclineProtected(group)) return;
    run.FolderTargets.Add(group);
    CollectTree(programs + L"\\Omra Pelstanik\\*.*", run.FileTargets, run.FolderTargets);
}

// Every profile's own Start menu: where the current user's Programs folder lies in its profile
// (which also holds for SYSTEM's), and where Vista and XP put it.
void ScanProfilesStartMenuGroups(RunContext& run) {
    std::vector<std::wstring> inside = {L"AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs",
                                        L"Start Menu\\Programs"};
    const std::wstring profile = run.Shell.Path(CSIDL_PROFILE);
    const std::wstring programs = run.Shell.Path(CSIDL_PROGRAMS);
    if (!profile.empty() && programs.size() > profile.size() + 1 && programs[profile.size()] == L'\\' &&
        CaseKey(programs.substr(0, profile.size())) == CaseKey(profile))
        inside.insert(inside.begin(), programs.substr(profile.size() + 1));

    std::vector<std::wstring> profiles = ListedProfileFolders();
    const std::wstring root = ProfileRoot(run.Shell);
    if (!root.empty()) {
        run.ScratchC.Clear();
        ListSubfolders(root, run.ScratchC);
        for (const std::wstring& name : run.ScratchC.Items()) profiles.push_back(root + name);
    }
    std::unordered_set<std::wstring> seen{CaseKey(programs)};  // walked already
    for (const std::wstring& folder : profiles) {
        for (const std::wstring& programsInside : inside) {
            KeepAlive::Tick();
            const std::wstring candidate = folder + L"\\" + programsInside;
            if (seen.insert(CaseKey(candidate)).second) ScanStartMenuGroup(run, candidate);
        }
    }
}

// Only the shortcuts lying directly on the all-users desktop; the brand is matched with its case.
void ScanDesktopShortcuts(RunContext& run) {
    run.ScratchC.Clear();
    const std::wstring desktop = run.Shell.Path(CSIDL_COMMON_DESKTOPDIRECTORY);
    if (desktop.empty()) return;
    CollectTree(desktop + L"\\*.lnk", run.ScratchC, run.ScratchC);
    for (const std::wstring& entry : run.ScratchC.Items()) {
        KeepAlive::Tick();
        if (entry.find(L"Zentavor") != std::wstring::npos) run.FileTargets.Add(entry);
    }
}
}  // namespace

void ScanInstalledFiles(RunContext& run) {
    run.Log(L"Scanning for installed files...");
    ScanFolderTargets(run);
    ScanStartMenuGroup(run, run.Shell.Path(CSIDL_PROGRAMS));
    ScanStartMenuGroup(run, run.Shell.Path(CSIDL_COMMON_PROGRAMS));
    ScanProfilesStartMenuGroups(run);
    ScanDesktopShortcuts(run);
    run.Log(L"File scan completed.");
}
