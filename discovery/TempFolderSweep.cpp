#include "discovery/FolderWalkers.h"
#include "run/PathText.h"
#include "run/Phases.h"

void ScanTempFolder(RunContext& run) {
    run.Log(L"Scanning windows temp folder...");
    const std::wstring temp = TempFolderPath();
    if (!temp.empty()) {
        CollectTree(temp + L"*.*", run.FileTargets, run.FolderTargets);
        // The walk lists the temporary folder as the parent of its subfolders; the folder itself stays.
        const int self = run.FolderTargets.IndexOf(FolderPartOf(temp));
        if (self >= 0) run.FolderTargets.RemoveAt(self);
    }
    run.Log(L"Temp scan completed.");
}
