#pragma once
// A sample installation of the products, in the shapes real installers leave, with
// unrelated software beside it. Planted into a sandbox Wine prefix for the demo and
// the end-to-end test; every trace carries what a normal run must do with it.
#include <windows.h>

#include <string>
#include <vector>

enum class Fate {
    Removed,   // gone after a normal run
    Survives,  // unrelated, or out of the run's reach: must stay
    Queued,    // still in place, registered for deletion at restart
};

struct Trace {
    enum class Kind { File, Folder, Key, Value } kind;
    HKEY root = nullptr;     // keys and values
    std::wstring path;       // file or folder path, or key path
    std::wstring valueName;  // values
    Fate fate;
    std::wstring why;  // one line for the report
    REGSAM view = 0;   // keys and values: 0, or the other registry view (KEY_WOW64_32KEY / _64KEY)
};

// Where the sample puts things on this machine, from the shell's own folder lookups.
struct SampleLocations {
    std::wstring profile, profileRoot, programs, commonPrograms, commonDesktop, system, programFiles,
        commonFiles, programData, temp;
    // Where the system folder's files really are: SysWOW64 for a 32-bit process on 64-bit Windows.
    std::wstring systemOnDisk;
    // The registry view this process does not see by default; 0 where there is only one.
    REGSAM otherView = 0;
    static SampleLocations OfThisMachine();
};

// The path a restart-time deletion of `path` must name: the file as it lies on disk.
std::wstring QueuedPathOf(const SampleLocations& at, const std::wstring& path);

std::vector<Trace> SampleTraces(const SampleLocations& at);
// Among them, what installers register in shared places (file types, classes, fonts, ...).
std::vector<Trace> RegistrationTraces(const SampleLocations& at);
// A shortcut to `target` as installers save one (IShellLinkW), its folder made where missing.
bool SaveShortcut(const std::wstring& file, const std::wstring& target, const std::wstring& arguments = {});
// Plants those registrations and shortcuts (PlantSample does it with the rest).
bool PlantRegistrations(const SampleLocations& at, std::wstring& error);
// Creates every trace; false with a reason when something could not be made. The edition
// installed with Windows Installer comes from the package, through the system folder's msiexec.
bool PlantSample(const SampleLocations& at, const std::wstring& comServerPath, const std::wstring& editionPackage,
                 std::wstring& error);
// Another user of the sample machine, Anna (zc-anna), logged on: her hive is loaded under this SID.
inline constexpr wchar_t SampleUserSid[] = L"S-1-5-21-1111-2222-3333-1101";
// Unloads her hive and removes her from the profile list.
void RemoveAnnasHive();
// The sample's edition installed with Windows Installer (tests/helpers/msi, of the sample's
// own width): its uninstall entry is named by the product code, not the brand word.
inline constexpr wchar_t SampleEditionCode[] = L"{C4D6E8F0-2A4B-4C6D-8E0F-1A3B5C7D9E42}";
// Uninstalls that edition (where a run left it); true when it is not installed afterwards.
bool RemoveSampleEdition(const SampleLocations& at);

bool TracePresent(const Trace& trace);
// Paths registered for deletion at restart (PendingFileRenameOperations sources).
std::vector<std::wstring> PendingDeletions();
// How many times the planted COM modules were unregistered, by module file name.
DWORD UnregisterCount(const std::wstring& moduleName);

// A machine set to catch a careless cleanup: registry data naming drive roots, profiles
// and Program Files, a manifest listing the Windows folder, links from a product folder and
// from a profile into other people's files. The links themselves are made from the Linux
// side (Windows programs under Wine cannot make them): see tests/trap/run.sh.
std::vector<Trace> TrapTraces(const SampleLocations& at);
bool PlantTraps(const SampleLocations& at, std::wstring& error);
// The lines a run on the trap machine must write exactly once, in either mode: every spelling
// of a protected folder it declines, and the component link it leaves. (The link to a file in
// the product folder is said by the normal run alone under Wine, which does not mark it.)
std::vector<std::wstring> TrapReportLines(const SampleLocations& at);

// The module a helper process keeps open so that it cannot be deleted now.
std::wstring HeldModulePath(const SampleLocations& at);
