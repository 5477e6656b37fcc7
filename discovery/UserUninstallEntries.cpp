#include "discovery/UserUninstallEntries.h"

#include "discovery/InstallManifest.h"
#include "discovery/RegistryAccess.h"
#include "platform/CanonicalPath.h"
#include "platform/FileTests.h"
#include "run/KeepAlive.h"
#include "run/PathText.h"
#include "run/RegistryKeeping.h"
#include "run/RunError.h"

namespace {
const std::wstring UninstallKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

// What one user's entry names, judged against that user's profile folder. The folders above the
// paths are shared by most of them: each is resolved once.
class ProfileRule {
public:
    ProfileRule(RunContext& run, const std::wstring& profile) : run_(run), profile_(profile, shared_) {}

    // Inside the profile and, for a folder, not protected (the profile's own AppData, Desktop and
    // the like are; a product folder below them is not). Relative and network paths never are.
    bool Admits(const std::wstring& path, bool isFolder) {
        if (!IsLocalAbsolutePath(path)) return false;
        const JudgedPath judged(path, shared_);
        return judged.LiesInside(profile_) && !(isFolder && run_.IsProtectedFolder(judged));
    }

private:
    RunContext& run_;
    CanonicalPaths shared_;  // before profile_, which refers to it
    JudgedPath profile_;
};

// Takes the entry's folder and its manifest's paths where the rule admits them; true when
// something it names stays because of the rule.
bool TakeWhatItNames(RunContext& run, const std::wstring& profile, const std::wstring& folder) {
    if (IsBlank(folder)) return false;
    ProfileRule rule(run, profile);
    if (!rule.Admits(folder, true)) return !IsLocalAbsolutePath(folder) || FolderExists(folder);
    // The folder's name is not looked for in other profiles: this user chose it. So it is
    // kept for a resumed run as a listed folder, which adds no name either.
    run.FolderTargets.Add(folder);
    if (!run.DebugMode) run.Found.RememberListedPath(folder);
    const std::wstring manifest = folder + L"\\FList.txt";
    if (!FileExists(manifest)) return false;
    std::vector<std::wstring> listed;
    try {
        ReadInstallManifest(run, manifest, listed);
    } catch (const RunError&) {
        // Unreadable behind a record its user can change: what it would list is not known.
    }
    bool leaves = false;
    for (const std::wstring& path : listed) {
        KeepAlive::Tick();
        if (!IsLocalAbsolutePath(path)) continue;  // passed over, as in every manifest
        DWORD attributes;
        const PathKind kind = KindOfPath(path, attributes);
        if (kind == PathKind::None) continue;
        if (rule.Admits(path, kind == PathKind::Folder)) TakeListedPath(run, path);
        else leaves = true;
    }
    return leaves;
}

void SweepEntry(RunContext& run, const UserHiveAt& hive, const std::wstring& name, std::vector<std::wstring>* items) {
    const std::wstring entryKey = hive.base + UninstallKey + L"\\" + name;
    RegistryItem entryItem{hive.root, entryKey, 0, false, {}, hive.userSid, hive.hiveFile};
    LinkedKey linked = LinkedKey::Missing;
    const RegKey entry = OpenKeyWithoutLinks(hive.root, entryKey, linked);
    if (linked == LinkedKey::Missing) return;  // gone since it was listed
    run.FoundUserProduct(name, hive.profile);
    if (items) items->push_back(RegistryItemText(entryItem));
    // A link may lead anywhere in the registry, the machine's own keys included: the entry stays
    // whole, and nothing is read through it.
    if (linked == LinkedKey::Yes || HoldsLinkedKey(entry)) {
        run.ReportLinkedKey(RegistryItemText(entryItem));
        return;
    }
    // Data of another type is the user's doing, not an error that ends the run.
    const std::wstring command = ReadRecordText(entry.get(), L"UninstallString", false);
    if (TakeWhatItNames(run, hive.profile, FolderPartOf(UninstallProgramPath(command))))
        run.ReportUntrusted(RegistryItemText({hive.root, entryKey, 0, true, L"UninstallString", hive.userSid, hive.hiveFile}));
    entryItem.held = &entry;  // kept as judged, not looked up again by name
    if (KeepBeforeDeleting(run, entryItem) && !run.DebugMode) entry.DeleteTree();
}
}  // namespace

void SweepUserUninstallEntries(RunContext& run, const UserHiveAt& hive, std::vector<std::wstring>* items) {
    TextList names;
    {
        LinkedKey linked = LinkedKey::Missing;
        const RegKey uninstall = OpenKeyWithoutLinks(hive.root, hive.base + UninstallKey, linked);
        if (linked == LinkedKey::Yes)
            run.ReportLinkedKey(RegistryItemText({hive.root, hive.base + UninstallKey, 0, false, {}, hive.userSid, hive.hiveFile}));
        ListSubKeyNames(uninstall.get(), names);
    }
    for (int i = 0; i < names.Count(); ++i)
        if (MatchesBrand(names[i])) SweepEntry(run, hive, names[i], items);
}
