#include "discovery/InstallerEditions.h"

#include "discovery/RegistryAccess.h"
#include "discovery/TrustedRecords.h"
#include "platform/ObjectSecurity.h"
#include "platform/ProgramRun.h"
#include "platform/WindowsInstaller.h"
#include "run/InstallerRules.h"
#include "run/KeepAlive.h"
#include "run/PathText.h"
#include "run/RegistryKeeping.h"
#include "run/RunError.h"

#include <algorithm>

namespace {
const std::wstring UninstallKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
const std::wstring ClassesInstaller = L"Software\\Classes\\Installer";
const std::wstring InstallerKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Installer";
const std::wstring UserInstaller = L"Software\\Microsoft\\Installer";  // per-user products, in HKCU

// Another maker's entry may hold data of any type: it is not ours to judge, so it reads as empty.
std::wstring LenientText(HKEY key, const wchar_t* name) { return ReadRecordText(key, name, false); }

// The Installer's products that it reports as the maker's, with where it says they lie.
struct Reported {
    InstalledProduct product;
    std::wstring name;
    std::wstring location;
};

std::vector<Reported> ReportedEditions() {
    std::vector<Reported> editions;
    const WindowsInstaller installer;
    for (const InstalledProduct& product : installer.Products()) {
        const std::wstring name = installer.ProductInfo(product, L"ProductName");
        if (!IsInstallerEdition(product.code, name, installer.ProductInfo(product, L"Publisher"))) continue;
        editions.push_back({product, name, installer.ProductInfo(product, L"InstallLocation")});
    }
    return editions;
}

InstallerEdition* Known(std::vector<InstallerEdition>& editions, const std::wstring& code) {
    for (InstallerEdition& edition : editions)
        if (edition.code == code) return &edition;
    return nullptr;
}

// Deletes the key in each view where it exists, backed up first; in a debug run it is listed.
// Each key is kept through the key itself (a link there goes as the link it is, nothing read through it).
bool KeepKey(RunContext& run, HKEY root, const std::wstring& key, REGSAM view) {
    const RegKey judged = OpenKeyItself(root, key, view);
    RegistryItem item{root, key, view, false, {}};
    item.held = &judged;
    return KeepBeforeDeleting(run, item);
}

void RemoveKey(RunContext& run, HKEY root, const std::wstring& key) {
    for (REGSAM view : ViewsToSweep(root, key)) {
        if (!OpenExistingKey(root, key, view)) continue;
        if (KeepKey(run, root, key, view) && !run.DebugMode) DeleteKeyTree(root, key, view);
    }
}

bool HoldsNothing(HKEY key) {
    DWORD subKeys = 1, values = 1;
    return RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, &values, nullptr, nullptr,
                            nullptr, nullptr) == ERROR_SUCCESS &&
           subKeys == 0 && values == 0;
}

// The Installer lists a product under keys named by others (an upgrade code, a component):
// there the trace is a value named by the packed code. The value goes, and the key with it
// once nothing else is left in it.
void RemoveValuesBelow(RunContext& run, HKEY root, const std::wstring& parent, const std::wstring& packed) {
    for (REGSAM view : ViewsToSweep(root, parent)) {
        TextList names;
        ListSubKeyNames(OpenExistingKey(root, parent, view).get(), names);
        for (int i = 0; i < names.Count(); ++i) {
            const std::wstring key = parent + L"\\" + names[i];
            RegKey holder = OpenExistingKey(root, key, view);
            if (!holder || RegQueryValueExW(holder.get(), packed.c_str(), nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
                continue;
            RegistryItem value{root, key, view, true, packed};
            value.held = &holder;  // kept from the key it is deleted from
            if (!KeepBeforeDeleting(run, value) || run.DebugMode) continue;
            RegDeleteValueW(holder.get(), packed.c_str());
            if (HoldsNothing(holder.get())) {
                holder.reset();
                if (KeepKey(run, root, key, view)) DeleteKeyTree(root, key, view);
            }
        }
    }
}

// Every key and value of the product's Installer registration: its uninstall entry, its
// product, feature and source-list keys, its per-user data, and the values naming it under its
// upgrade code and its components. Whatever is not there is passed over.
void RemoveRegistration(RunContext& run, const InstallerEdition& edition) {
    const std::wstring packed = PackedProductCode(edition.code);
    if (packed.empty()) return;
    RemoveKey(run, HKEY_LOCAL_MACHINE, UninstallKey + L"\\" + (edition.entryName.empty() ? edition.code : edition.entryName));
    RemoveKey(run, HKEY_LOCAL_MACHINE, ClassesInstaller + L"\\Products\\" + packed);
    RemoveKey(run, HKEY_LOCAL_MACHINE, ClassesInstaller + L"\\Features\\" + packed);
    RemoveValuesBelow(run, HKEY_LOCAL_MACHINE, ClassesInstaller + L"\\UpgradeCodes", packed);
    RemoveValuesBelow(run, HKEY_LOCAL_MACHINE, InstallerKey + L"\\UpgradeCodes", packed);
    for (const std::wstring& area : {InstallerKey + L"\\UserData", InstallerKey + L"\\Managed"}) {
        // The Installer keeps these in the 64-bit view: a 32-bit process's own view lacks them.
        TextList sids(TextList::Kind::Sorted), inView;
        for (REGSAM view : ViewsToSweep(HKEY_LOCAL_MACHINE, area)) {
            ListSubKeyNames(OpenExistingKey(HKEY_LOCAL_MACHINE, area, view).get(), inView);
            sids.AddAll(inView);
        }
        for (int i = 0; i < sids.Count(); ++i) {
            const std::wstring user = area + L"\\" + sids[i];
            if (area.ends_with(L"\\UserData")) {
                RemoveKey(run, HKEY_LOCAL_MACHINE, user + L"\\Products\\" + packed);
                RemoveValuesBelow(run, HKEY_LOCAL_MACHINE, user + L"\\Components", packed);
            } else {
                RemoveKey(run, HKEY_LOCAL_MACHINE, user + L"\\Installer\\Products\\" + packed);
                RemoveKey(run, HKEY_LOCAL_MACHINE, user + L"\\Installer\\Features\\" + packed);
            }
        }
    }
    RemoveKey(run, HKEY_CURRENT_USER, UserInstaller + L"\\Products\\" + packed);
    RemoveKey(run, HKEY_CURRENT_USER, UserInstaller + L"\\Features\\" + packed);
    RemoveValuesBelow(run, HKEY_CURRENT_USER, UserInstaller + L"\\UpgradeCodes", packed);
}

std::wstring ProductArguments(const std::wstring& code) { return L"/x " + code + L" /qn REBOOT=ReallySuppress"; }
}  // namespace

std::vector<InstallerEdition> FindInstallerEditions(RunContext& run) {
    std::vector<InstallerEdition> editions;
    // Loading msi.dll and its first questions take a good part of a second under Wine: asked
    // on another thread while the window answers.
    std::vector<Reported> reported;
    KeepAlive::Aside([&reported] { reported = ReportedEditions(); });
    const auto confirmed = [&](const std::wstring& code) {
        return std::any_of(reported.begin(), reported.end(), [&](const Reported& r) {
            return CanonicalProductCode(r.product.code) == code && r.product.context == InstallContextMachine;
        });
    };
    for (REGSAM view : ViewsToSweep(HKEY_LOCAL_MACHINE, UninstallKey)) {
        TextList names;
        ListSubKeyNames(OpenExistingKey(HKEY_LOCAL_MACHINE, UninstallKey, view).get(), names);
        for (int i = 0; i < names.Count(); ++i) {
            const std::wstring name = names[i];
            if (!IsProductCode(name)) continue;
            const std::wstring entryKey = UninstallKey + L"\\" + name;
            const RegKey entry = OpenExistingKey(HKEY_LOCAL_MACHINE, entryKey, view);
            const std::wstring displayName = LenientText(entry.get(), L"DisplayName");
            if (!IsInstallerEdition(name, displayName, LenientText(entry.get(), L"Publisher"))) continue;
            const std::wstring code = CanonicalProductCode(name);
            if (Known(editions, code)) continue;
            // A link is judged by its own owner, not by the key it leads to: it is never trusted.
            const bool trusted = KeyIsTrusted(entry.get()) && !IsRegistryLink(HKEY_LOCAL_MACHINE, entryKey, view);
            // A standard user could have written the entry to have another product uninstalled.
            if (!trusted && !confirmed(code)) {
                run.ReportUntrusted(RegistryItemText({HKEY_LOCAL_MACHINE, entryKey, view, false, {}}));
                continue;
            }
            const std::wstring location = LenientText(entry.get(), L"InstallLocation");
            editions.push_back({code, name, displayName, InstallLocationFolder(location), trusted,
                                RegistryItemText({HKEY_LOCAL_MACHINE, entryKey, view, true, L"InstallLocation"}), {}, true});
        }
    }
    const std::wstring self = SidText(ProcessUserSid());
    for (const Reported& r : reported) {
        const std::wstring code = CanonicalProductCode(r.product.code);
        if (InstallerEdition* known = Known(editions, code)) {
            // The Installer's own machine-wide registration is an administrator's record too.
            if (!known->trusted && r.product.context == InstallContextMachine) {
                known->trusted = true;
                known->folder = InstallLocationFolder(r.location);
            }
            continue;
        }
        editions.push_back({code, {}, r.name, InstallLocationFolder(r.location),
                            r.product.context == InstallContextMachine,
                            L"Windows Installer's registration of " + r.product.code +
                                (r.product.userSid.empty() ? L"" : L" for " + r.product.userSid),
                            r.product.context == InstallContextMachine ? std::wstring() : r.product.userSid,
                            RemovableFromThisAccount(r.product.context, r.product.userSid, self)});
    }
    return editions;
}

void RemoveInstallerEditions(RunContext& run, const std::vector<InstallerEdition>& editions, unsigned long limitMs) {
    for (const InstallerEdition& edition : editions) {
        const size_t index = run.FoundInstallerProduct(edition.displayName, edition.code);
        const auto say = [&](InstallerStep step, unsigned long code) {
            const std::wstring line = InstallerResultLine(edition.displayName, step, code);
            run.Log(line);
            run.Record.products[index].installerResult = line;
        };
        if (!edition.removableHere) {
            // Uninstalling it from here would fail, and removing its registration by hand would
            // leave that user an installation the Installer no longer knows.
            say(InstallerStep::OtherUser, 0);
            run.Record.left.push_back({edition.displayName, L"installed for " + edition.userSid +
                                                                L" alone: Windows Installer removes it only for that user"});
            continue;
        }
        if (run.DebugMode) {
            say(InstallerStep::WouldRemove, 0);
            RemoveRegistration(run, edition);  // listed in the registry preview
            continue;
        }
        // The uninstall entry the Installer deletes names the folder: the record keeps it.
        SaveFindings(run);
        const ProgramResult result =
            RunProgram(SystemProgramPath(L"msiexec.exe"), ProductArguments(edition.code), limitMs, [&run] {
                run.host.Pump();
                return !run.host.Terminating();
            });
        if (result.end == ProgramEnd::Abandoned) return;  // the window was closed: the run ends
        if (result.end == ProgramEnd::TimedOut) {
            // Its registration stays: the Installer may still be working on it.
            say(InstallerStep::TimedOut, 0);
            run.Record.left.push_back({edition.displayName, L"Windows Installer did not finish within 5 minutes"});
            continue;
        }
        InstallerStep step = InstallerStep::NotStarted;
        if (result.end == ProgramEnd::Exited) {
            switch (InstallerEndOf(result.code)) {
                case InstallerEnd::Removed: step = InstallerStep::Removed; break;
                case InstallerEnd::RestartNeeded: step = InstallerStep::RestartNeeded; break;
                case InstallerEnd::Failed: step = InstallerStep::Failed; break;
            }
        }
        if (step == InstallerStep::RestartNeeded) run.Record.restartNeeded = true;
        // After a failure all of it; after a success whatever the Installer left.
        RemoveRegistration(run, edition);
        say(step, result.code);
    }
}
