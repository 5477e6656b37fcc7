#include "discovery/FolderWalkers.h"
#include "platform/FileTests.h"
#include "run/KeepAlive.h"
#include "run/PathText.h"
#include "run/Phases.h"

#include <shlobj.h>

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

void ScanStartMenuGroup(RunContext& run, int csidl) {
    const std::wstring programs = ShellFolderPath(csidl);
    // An empty lookup would leave "\Omra Pelstanik", a folder on the current drive's root.
    if (programs.empty()) return;
    const std::wstring group = programs + L"\\Omra Pelstanik";
    if (!FolderExists(group) || run.DeclineProtected(group)) return;
    run.FolderTargets.Add(group);
    CollectTree(programs + L"\\Omra Pelstanik\\*.*", run.FileTargets, run.FolderTargets);
}

// Only the shortcuts lying directly on the all-users desktop; the brand is matched with its case.
void ScanDesktopShortcuts(RunContext& run) {
    run.ScratchC.Clear();
    const std::wstring desktop = ShellFolderPath(CSIDL_COMMON_DESKTOPDIRECTORY);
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
    ScanStartMenuGroup(run, CSIDL_PROGRAMS);
    ScanStartMenuGroup(run, CSIDL_COMMON_PROGRAMS);
    ScanDesktopShortcuts(run);
    run.Log(L"File scan completed.");
}
