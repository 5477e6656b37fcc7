#include "discovery/ProfileSweep.h"

#include "discovery/Accounts.h"
#include "discovery/FolderWalkers.h"
#include "platform/CanonicalPath.h"
#include "platform/FileTests.h"
#include "platform/ProfileList.h"
#include "run/KeepAlive.h"
#include "run/PathText.h"
#include "run/Phases.h"

#include <shlobj.h>

namespace {
// The same folder is often reached by more than one pass (an account named like its profile
// folder; a product folder whose name holds the brand word). A second walk of it would add
// nothing to the work lists, so it is walked once.

// Passes 1 and 2: each name on ScratchC taken as a profile folder, looked into for every product
// folder name. The walk's two outputs share ScratchB, so its folder entries join the file targets.
void ScanProductFolders(RunContext& run, const std::wstring& root, TextList& walked) {
    const int profiles = run.ScratchC.Count();
    const int products = run.ProductFolderNames.Count();
    for (int p = 0; p < profiles; ++p) {
        for (int n = 0; n < products; ++n) {
            KeepAlive::Tick();
            const std::wstring folder = root + run.ScratchC[p] + L"\\" + run.ProductFolderNames[n];
            if (!FolderExists(folder) || run.DeclineProtected(folder)) continue;
            if (walked.IndexOf(folder) >= 0) continue;
            walked.Add(folder);
            run.ScratchB.Clear();
            CollectTree(folder + L"\\*.*", run.ScratchB, run.ScratchB);
            run.FileTargets.AddAll(run.ScratchB);
            run.FolderTargets.Add(folder);
        }
    }
}

// Pass 3: folders directly inside a profile folder whose names hold the brand word.
// Here the walk's folder entries go to ScratchA, which nothing reads.
void ScanBrandFolders(RunContext& run, const std::wstring& root, const TextList& walked) {
    const int profiles = run.ScratchC.Count();
    for (int p = 0; p < profiles; ++p) {
        const std::wstring profile = root + run.ScratchC[p] + L"\\";
        run.ScratchB.Clear();
        run.ScratchA.Clear();
        ListSubfolders(profile, run.ScratchB);
        const int subfolders = run.ScratchB.Count();
        for (int s = 0; s < subfolders; ++s) {
            KeepAlive::Tick();
            if (!MatchesBrand(run.ScratchB[s])) continue;
            const std::wstring folder = profile + run.ScratchB[s];
            if (run.DeclineProtected(folder) || walked.IndexOf(folder) >= 0) continue;
            CollectTree(folder + L"\\*.*", run.FileTargets, run.ScratchA);
            run.FolderTargets.Add(folder);
        }
    }
}
}  // namespace

std::wstring ProfileRootFor(const std::wstring& currentProfile, const std::wstring& profilesDirectory) {
    std::wstring machine = profilesDirectory;
    if (!machine.empty() && machine.back() != L'\\') machine += L'\\';
    const bool inside = machine.empty() || (currentProfile.size() > machine.size() &&
                                            CaseKey(currentProfile.substr(0, machine.size())) == CaseKey(machine));
    // Without a profile the root would be a lone "\", the current drive's root.
    if (!inside || currentProfile.empty()) return machine;
    return FolderPartOf(currentProfile) + L"\\";
}

std::wstring ProfileRoot(ShellFolders& shell) { return ProfileRootFor(shell.Path(CSIDL_PROFILE), ProfilesDirectory()); }

void ScanUserFiles(RunContext& run) {
    run.Log(L"Scanning for user files...");
    run.ScratchC.Clear();
    EnumerateAccounts(run.ScratchC, NetGroupName());
    EnumerateAccounts(run.ScratchC, NetComputerName());
    const std::wstring root = ProfileRoot(run.Shell);
    if (!root.empty()) {
        TextList walked(TextList::Kind::Sorted);
        ScanProductFolders(run, root, walked);  // by account name

        run.ScratchC.Clear();
        ListSubfolders(root, run.ScratchC);
        ScanProductFolders(run, root, walked);  // by profile folder name

        run.ScratchC.Clear();
        ListSubfolders(root, run.ScratchC);
        ScanBrandFolders(run, root, walked);
    }
    run.Log(L"User file scan complete.");
}
