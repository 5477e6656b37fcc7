/*
 * Decides what becomes of paths named by records that non-administrators can change. Such names
 * wait in the run's held-back entries, while folders noted as trusted are collected as case keys.
 * Settling compares the two, so it must come after the target lists and trusted keys are complete;
 * a folder noted later no longer counts.
 */
#include "discovery/TrustedRecords.h"

#include "discovery/InstallManifest.h"
#include "platform/CanonicalPath.h"
#include "platform/FileTests.h"
#include "platform/ObjectSecurity.h"
#include "run/PathText.h"
#include "run/RecordTrust.h"

namespace {
// `canonical` remembers the folders it has resolved: the paths a manifest lists share theirs.
bool InsideTrustedFolder(const RunContext& run, const std::wstring& path, CanonicalPaths& canonical) {
    if (run.TrustedFolderKeys.empty()) return false;
    // A path without a drive-letter form gives an empty key, which is never longer than a folder's
    // and so matches none.
    const std::wstring key = CaseKey(canonical.Of(path));
    for (const std::wstring& folder : run.TrustedFolderKeys)
        if (key.size() > folder.size() && key.compare(0, folder.size(), folder) == 0) return true;
    return false;
}

bool Exists(const std::wstring& path) { return FileExists(path) || FolderExists(path); }
}  // namespace

bool KeyIsTrusted(HKEY key) { return key && OnlyAdministratorsCanChange(ReadKeySecurity(key), RecordKind::Key); }

bool ManifestIsTrusted(HANDLE file, const std::wstring& fullPath) { return RecordFileIsTrusted(file, fullPath); }

RunContext::HeldBack& HoldBack(RunContext& run, const std::wstring& record) {
    // Compared as exact text: spellings differing only in case get separate entries.
    for (RunContext::HeldBack& held : run.Untrusted)
        if (held.record == record) return held;
    return run.Untrusted.emplace_back(RunContext::HeldBack{record, {}, {}});
}

void NoteTrustedFolder(RunContext& run, const std::wstring& folder) {
    // A protected folder is never walked, so nothing inside it goes with it.
    const JudgedPath judged(folder);
    if (run.IsProtectedFolder(judged)) return;
    // An empty key would be a prefix of every path and make them all count as trusted.
    if (const std::wstring& key = judged.InsideKey(); key.size() > 1) run.TrustedFolderKeys.push_back(key);
}

void SettleHeldBack(RunContext& run) {
    CanonicalPaths canonical;
    for (const RunContext::HeldBack& held : run.Untrusted) {
        bool leaves = false;
        for (const std::wstring& folder : held.folders) {
            if (run.FolderTargets.IndexOf(folder) >= 0 || InsideTrustedFolder(run, folder, canonical)) continue;
            // Once something is known to stay, the disk is not asked again for this record.
            leaves = leaves || FolderExists(folder);
        }
        for (const std::wstring& path : held.listed) {
            if (InsideTrustedFolder(run, path, canonical)) TakeListedPath(run, path);
            else if (run.FileTargets.IndexOf(path) < 0 && run.FolderTargets.IndexOf(path) < 0)
                leaves = leaves || (IsLocalAbsolutePath(path) && Exists(path));
        }
        if (leaves) run.ReportUntrusted(held.record);
    }
    // Emptied so that a second call reports nothing twice.
    run.Untrusted.clear();
}
