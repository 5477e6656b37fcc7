#include "discovery/FolderWalkers.h"
#include "discovery/InstallManifest.h"
#include "discovery/InstallerEditions.h"
#include "discovery/RegistryAccess.h"
#include "discovery/TrustedRecords.h"
#include "discovery/UserUninstallEntries.h"
#include "platform/FileTests.h"
#include "platform/ObjectSecurity.h"
#include "platform/ProfileList.h"
#include "platform/UserHive.h"
#include "run/KeepAlive.h"
#include "run/PathText.h"
#include "run/Phases.h"
#include "run/RegistryKeeping.h"
#include "run/RunError.h"

#include <shlobj.h>

namespace {
const std::wstring UninstallKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
const std::wstring MakerKey = L"Software\\Omra Pelstanik";
const std::wstring RunKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// Registry data that names no local folder by itself (relative, "\\Dict", "C:Dict", a network
// path) would be resolved against whatever folder the tool started in, or reach another
// machine: it is passed over, and the log says so. The folder's own name goes to the profile
// sweep; ".", "..", a name with "/" in it, or the name of a protected folder ("Program Files",
// a user's name) would make it take folders that belong to everybody. A record a standard user
// can change (`heldBack` set) adds nothing yet: what it names waits for the sweep's end. True
// when the folder was taken and its manifest is to be read.
bool AddProductFolder(RunContext& run, const std::wstring& folder, RunContext::HeldBack* heldBack = nullptr) {
    if (!IsBlank(folder) && !IsLocalAbsolutePath(folder)) {
        run.ReportSkipped(folder);
        return false;
    }
    if (heldBack) {
        if (!IsBlank(folder)) heldBack->folders.push_back(folder);
        return false;
    }
    run.FolderTargets.Add(folder);
    if (!IsBlank(folder)) {
        if (!run.DebugMode) run.Found.RememberInstallFolder(folder);  // a debug run writes no record
        NoteTrustedFolder(run, folder);
    }
    const std::wstring name = NamePartOf(folder);
    if (!IsBlank(name) && name != L"." && name != L".." && name.find(L'/') == std::wstring::npos &&
        !run.IsProtectedFolder(folder))
        run.ProductFolderNames.Add(name);
    return !IsBlank(folder);
}

// Behind a record a standard user can change, a manifest that cannot be read is one more reason to
// leave what it would name, not an error that ends the run.
// Only for a folder a trusted record named: what an untrusted record names is held back before
// (AddProductFolder) and its manifest is not read here, so a manifest that cannot be opened ends
// the run with its error.
void ReadManifestIfPresent(RunContext& run, const std::wstring& manifest) {
    if (FileExists(manifest)) ReadInstallManifest(run, manifest);
}

void SweepUninstallEntries(RunContext& run, REGSAM view) {
    {
        const RegKey uninstall = OpenExistingKey(HKEY_LOCAL_MACHINE, UninstallKey, view);
        ListSubKeyNames(uninstall.get(), run.ScratchB);
    }
    for (int i = 0; i < run.ScratchB.Count(); ++i) {
        const std::wstring name = run.ScratchB[i];
        if (!MatchesBrand(name)) continue;
        const std::wstring entryKey = UninstallKey + L"\\" + name;
        // Opened once without following a link, judged, and kept through that handle.
        const RegKey judged = OpenKeyItself(HKEY_LOCAL_MACHINE, entryKey, view);
        std::wstring command;
        bool trusted = false;
        {
            const RegKey entry = OpenExistingKey(HKEY_LOCAL_MACHINE, entryKey, view);
            // A link's own security is not what it leads to, so a link is never trusted.
            trusted = KeyIsTrusted(entry.get()) && judged && !judged.IsLink();
            command = ReadRecordText(entry.get(), L"UninstallString", trusted);
        }
        // Quotes and arguments are not part of the folder: "...\unins.exe" /LOG=C:\Logs\u.txt
        // would otherwise name a folder "Logs" in every profile.
        const std::wstring folder = FolderPartOf(UninstallProgramPath(command));
        RunContext::HeldBack* heldBack =
            trusted ? nullptr : &HoldBack(run, RegistryItemText({HKEY_LOCAL_MACHINE, entryKey, view, true, L"UninstallString"}));
        if (AddProductFolder(run, folder, heldBack)) ReadManifestIfPresent(run, folder + L"\\FList.txt");
        run.FoundProduct(name, false);
        RegistryItem item{HKEY_LOCAL_MACHINE, entryKey, view, false, {}};
        item.held = &judged;
        if (KeepBeforeDeleting(run, item) && !run.DebugMode) DeleteKeyTree(HKEY_LOCAL_MACHINE, entryKey, view);
    }
}

void SweepMakerKey(RunContext& run, REGSAM view) {
    // Opened once without following a link, judged, and kept through that handle.
    const RegKey judged = OpenKeyItself(HKEY_LOCAL_MACHINE, MakerKey, view);
    {
        const RegKey maker = OpenExistingKey(HKEY_LOCAL_MACHINE, MakerKey, view);
        if (!maker) return;
        const bool trusted = KeyIsTrusted(maker.get()) && judged && !judged.IsLink();
        ListValueNames(maker.get(), run.ScratchB);
        for (int i = 0; i < run.ScratchB.Count(); ++i) {
            const std::wstring name = run.ScratchB[i];
            const std::wstring data = ReadRecordText(maker.get(), name, trusted);
            // The data names the installation folder, normally with a final backslash; without
            // one it still names that folder, never its parent.
            const bool withBackslash = IsBlank(data) || data.back() == L'\\';
            const std::wstring folderText = withBackslash ? data : data + L"\\";
            RunContext::HeldBack* heldBack =
                trusted ? nullptr : &HoldBack(run, RegistryItemText({HKEY_LOCAL_MACHINE, MakerKey, view, true, name}));
            if (AddProductFolder(run, FolderPartOf(folderText), heldBack))
                ReadManifestIfPresent(run, folderText + L"FList.txt");
            run.FoundProduct(name, true);
        }
    }
    RegistryItem item{HKEY_LOCAL_MACHINE, MakerKey, view, false, {}};
    item.held = &judged;
    if (KeepBeforeDeleting(run, item) && !run.DebugMode) DeleteKeyTree(HKEY_LOCAL_MACHINE, MakerKey, view);
}

void SweepAutoStartValues(RunContext& run, HKEY root, REGSAM view) {
    const RegKey runKey = OpenExistingKey(root, RunKey, view);
    ListValueNames(runKey.get(), run.ScratchA);
    RegistryItem value{root, RunKey, view, true, {}};
    value.held = &runKey;  // each value is kept from the key it was listed in and is deleted from
    for (int i = 0; i < run.ScratchA.Count(); ++i) {
        if (!MatchesBrand(run.ScratchA[i])) continue;
        value.valueName = run.ScratchA[i];
        if (KeepBeforeDeleting(run, value) && !run.DebugMode) RegDeleteValueW(runKey.get(), value.valueName.c_str());
    }
}

// A user's maker key ("Software\Omra Pelstanik" in the hive below `root`), with everything below it.
bool SweepUserMakerKey(RunContext& run, RegistryItem key, const std::wstring& profile) {
    if (!OpenExistingKey(key.root, key.subKey)) return false;
    run.Log(MakerKey + L" found. (" + profile + L")");
    // Kept through the key itself (a link there is deleted as the link it is, nothing read through it).
    const RegKey judged = OpenKeyItself(key.root, key.subKey, key.view);
    key.held = &judged;
    if (KeepBeforeDeleting(run, key) && !run.DebugMode) DeleteKeyTree(key.root, key.subKey);
    return true;
}

// Another user's maker key. That user can change the hive, so no link in it is followed: a key
// that is one, or holds one, stays and is said.
bool SweepOtherUsersMakerKey(RunContext& run, RegistryItem key, const std::wstring& profile) {
    LinkedKey linked = LinkedKey::Missing;
    const RegKey maker = OpenKeyWithoutLinks(key.root, key.subKey, linked);
    if (linked == LinkedKey::Missing) return false;
    run.Log(MakerKey + L" found. (" + profile + L")");
    if (linked == LinkedKey::Yes || HoldsLinkedKey(maker)) {
        run.ReportLinkedKey(RegistryItemText(key));
        return true;
    }
    key.held = &maker;
    if (KeepBeforeDeleting(run, key) && !run.DebugMode) maker.DeleteTree();
    return true;
}

// One other user's hive: the brand-named auto-start values, the maker's key and the editions
// installed for that user alone, each said with the profile folder, backed up and deleted as the
// machine's are.
void SweepUserHive(RunContext& run, const ListedProfile& profile, RunRecord::UserRegistry& found) {
    UserHive hive(profile.sid, profile.folder);
    if (!hive.Available()) {
        found.hive = L"not loaded: " + SystemErrorText(hive.Error());
        run.Log(L"User registry left (" + SystemErrorText(hive.Error()) + L"): " + profile.folder + L"\\NTUSER.DAT");
        return;
    }
    found.hive = hive.LoadedHere() ? L"loaded by the run" : L"logged on";
    const std::wstring base = hive.Name() + L"\\";
    const std::wstring sid = hive.LoadedHere() ? profile.sid : std::wstring();
    const std::wstring file = hive.LoadedHere() ? hive.File() : std::wstring();
    {
        RegistryItem value{HKEY_USERS, base + RunKey, 0, true, {}, sid, file};
        LinkedKey linked = LinkedKey::Missing;
        const RegKey runKey = OpenKeyWithoutLinks(HKEY_USERS, value.subKey, linked);
        value.held = &runKey;
        if (linked == LinkedKey::Yes) run.ReportLinkedKey(RegistryItemText({HKEY_USERS, value.subKey, 0, false, {}, sid, file}));
        ListValueNames(runKey.get(), run.ScratchA);
        for (int i = 0; i < run.ScratchA.Count(); ++i) {
            value.valueName = run.ScratchA[i];
            if (!MatchesBrand(value.valueName)) continue;
            run.Log(value.valueName + L" found. (" + profile.folder + L")");
            found.items.push_back(RegistryItemText(value));
            if (KeepBeforeDeleting(run, value) && !run.DebugMode) RegDeleteValueW(runKey.get(), value.valueName.c_str());
        }
    }
    const RegistryItem maker{HKEY_USERS, base + MakerKey, 0, false, {}, sid, file};
    if (SweepOtherUsersMakerKey(run, maker, profile.folder)) found.items.push_back(RegistryItemText(maker));
    SweepUserUninstallEntries(run, {HKEY_USERS, base, profile.folder, sid, file}, &found.items);
}

// Every user the machine lists besides the one this process runs as and the service accounts. A
// hive that is not loaded is loaded for the pass and unloaded after it, also when an error ends the run.
void SweepOtherUsers(RunContext& run) {
    for (const ListedProfile& profile : OtherUsersProfiles()) {
        KeepAlive::Tick();
        run.Record.userRegistries.push_back({profile.folder, profile.sid, {}, {}});
        SweepUserHive(run, profile, run.Record.userRegistries.back());
    }
}

// An earlier run that stopped halfway left what it had found: its entries go through the same
// rules as the registry's own data, so the record can add nothing the registry could not.
void ResumeEarlierRun(RunContext& run) {
    if (!run.Recovery) return;
    RecoveryFindings earlier;
    switch (run.Recovery->Load(earlier)) {
        case RecoveryRecord::State::Absent: return;
        case RecoveryRecord::State::Damaged:
            run.Log(L"Recovery record ignored (damaged, or not written by this program): " + run.Recovery->Path());
            return;
        case RecoveryRecord::State::Read: break;
    }
    run.Log(L"Resuming an earlier run.");
    for (int i = 0; i < earlier.installFolders.Count(); ++i) AddProductFolder(run, earlier.installFolders[i]);
    for (int i = 0; i < earlier.listedPaths.Count(); ++i) TakeListedPath(run, earlier.listedPaths[i]);
}

// The last registry line names the backup; also when an error ends the sweep after a deletion.
void ReportBackup(RunContext& run) {
    if (run.Keeper && !run.Keeper->SavedTo().empty()) run.Log(L"Registry backup saved to " + run.Keeper->SavedTo());
}
}  // namespace

void SweepRegistry(RunContext& run) {
    ResumeEarlierRun(run);
    run.Log(L"Scanning system registry...");
    try {
        // Editions installed with Windows Installer go first, through the Installer itself;
        // their folders are taken before their entries go.
        const std::vector<InstallerEdition> editions = FindInstallerEditions(run);
        for (const InstallerEdition& edition : editions)
            if (edition.removableHere && AddProductFolder(run, edition.folder, edition.trusted ? nullptr : &HoldBack(run, edition.record)))
                ReadManifestIfPresent(run, edition.folder + L"\\FList.txt");
        RemoveInstallerEditions(run, editions);
        // On 64-bit Windows a trace may sit in either registry view: each kind is swept in the
        // process's own view, then in the other.
        for (REGSAM view : ViewsToSweep(HKEY_LOCAL_MACHINE, UninstallKey)) SweepUninstallEntries(run, view);
        for (REGSAM view : ViewsToSweep(HKEY_LOCAL_MACHINE, MakerKey)) SweepMakerKey(run, view);
        for (REGSAM view : ViewsToSweep(HKEY_LOCAL_MACHINE, RunKey)) SweepAutoStartValues(run, HKEY_LOCAL_MACHINE, view);
        for (REGSAM view : ViewsToSweep(HKEY_CURRENT_USER, RunKey)) SweepAutoStartValues(run, HKEY_CURRENT_USER, view);
        SweepUserMakerKey(run, {HKEY_CURRENT_USER, MakerKey, 0, false, {}}, run.Shell.Path(CSIDL_PROFILE));
        SweepUserUninstallEntries(run, {HKEY_CURRENT_USER, {}, run.Shell.Path(CSIDL_PROFILE)}, nullptr);
        SweepOtherUsers(run);
        SettleHeldBack(run);
    } catch (const RunError&) {
        ReportBackup(run);
        throw;
    }
    ReportBackup(run);
    run.Log(L"System registry scan completed.");
}
