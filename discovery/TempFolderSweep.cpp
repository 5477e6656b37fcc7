#include "discovery/FolderWalkers.h"
#include "run/PathText.h"
#include "run/Phases.h"

void ScanTempFolder(RunContext& run) {
    run.Log(L"Scanning windows temp folder...");
    const std::wstring temp = TempFolderPath();
    // TEMP set to a drive root, the Windows folder or somebody's Documents: its content is theirs.
    if (!temp.empty() && run.Protected.TempFolderProtectedOtherwise()) {
        run.DeclineProtected(FolderPartOf(temp));
    } else if (!temp.empty()) {
        CollectTree(temp + L"*.*", run.FileTargets, run.FolderTargets);
        // The walk lists the temporary folder as the parent of its subfolders; the folder itself stays.
        const int self = run.FolderTargets.IndexOf(FolderPartOf(temp));
        if (self >= 0) run.FolderTargets.RemoveAt(self);
    }
    run.Log(L"Temp scan completed.");
}
