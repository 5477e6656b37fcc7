// What Windows remembers of a program by its path, in each user's hive: the names the shell
// showed for it (MuiCache), the compatibility settings and the Program Compatibility Assistant's
// notes (AppCompatFlags), and how often it was started (UserAssist, its names ROT13-encoded and
// written with a known folder's GUID in front). A value named by a removed program goes.
#include "traces/Look.h"

#include "platform/SystemFunctions.h"
#include "platform/Unique.h"
#include "traces/TraceRules.h"

#include <shlobj.h>

#include <map>

namespace {
const std::wstring AppCompatKey = L"Software\\Microsoft\\Windows NT\\CurrentVersion\\AppCompatFlags";
const std::wstring UserAssistKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\UserAssist";

// Known folders (their GUIDs as UserAssist writes them) below a profile, as Vista and later lay
// it out: another user's are worked out from that user's own profile folder, never from ours.
const std::map<std::wstring, std::wstring> ProfileFolders = {
    {L"{5E6C858F-0E22-4760-9AFE-EA3317B67173}", L""},                                          // Profile
    {L"{B4BFCC3A-DB2C-424C-B029-7FE99A87C641}", L"\\Desktop"},                                 // Desktop
    {L"{F1B32785-6FBA-4FCF-9D55-7B8E7F157091}", L"\\AppData\\Local"},                          // LocalAppData
    {L"{3EB685DB-65F9-4CF6-A03A-E3EF65729F3D}", L"\\AppData\\Roaming"},                        // RoamingAppData
    {L"{5CD7AEE2-2219-4A67-B85D-6C9CE15660CB}", L"\\AppData\\Local\\Programs"},                // UserProgramFiles
    {L"{A77F5D77-2E2B-44C3-A6A2-ABA601054A51}", L"\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs"},
    {L"{625B53C3-AB48-4EC1-BA1F-A1EF4146FC19}", L"\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu"},
};

using KnownFolderFunction = HRESULT(WINAPI*)(REFGUID, DWORD, HANDLE, PWSTR*);

// A machine-wide known folder (Program Files, the system folder...): the same for every user.
std::wstring MachineFolder(std::wstring_view id) {
    static const auto known = LoadedFunction<KnownFolderFunction>(L"shell32.dll", "SHGetKnownFolderPath");
    GUID guid{};
    const std::wstring text(id);
    if (!known || FAILED(CLSIDFromString(text.c_str(), &guid))) return {};
    PWSTR path = nullptr;
    // KF_FLAG_DONT_VERIFY: the folder need not be there. The default token: ours, and a
    // profile-dependent folder would be ours, so those are answered from the table above first.
    const HRESULT result = known(guid, 0x4000, nullptr, &path);
    std::wstring folder = SUCCEEDED(result) && path ? path : L"";
    CoTaskMemFree(path);
    return folder;
}

std::wstring UpperGuid(std::wstring_view id) {
    std::wstring upper(id);
    for (wchar_t& c : upper)
        if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - (L'a' - L'A'));
    return upper;
}

// Values named by a program's path, in one key: those of a removed program go.
void SettleNamedByProgram(Look& look, const TraceHive& hive, const std::wstring& subKey,
                          const std::function<std::wstring(const std::wstring& name)>& programOf) {
    SettleValues(look.run, hive, subKey, [&](const TraceValue& value) {
        const std::wstring program = programOf(value.name);
        if (program.empty()) return ValueVerdict::Neutral;
        return JudgePointer(look.facts, hive, program, PointerShape::Path) == ValueVerdict::Ours ? ValueVerdict::Ours
                                                                                                : ValueVerdict::Neutral;
    });
}

void LookAtUserAssist(Look& look, const TraceHive& hive, const std::wstring& profile) {
    auto knownFolder = [&](std::wstring_view id) -> std::wstring {
        if (const auto below = ProfileFolders.find(UpperGuid(id)); below != ProfileFolders.end())
            return profile.empty() ? std::wstring() : profile + below->second;
        return MachineFolder(id);
    };
    for (const std::wstring& guid : SubKeyNames(hive, UserAssistKey))
        SettleNamedByProgram(look, hive, UserAssistKey + L"\\" + guid + L"\\Count", [&](const std::wstring& name) {
            return UserAssistProgram(Rot13(name), knownFolder);
        });
}
}  // namespace

void LookAtWindowsMemory(Look& look, const TraceHive& hive, const TraceHive& classes, const std::wstring& profile,
                         bool machine) {
    auto plain = [](const std::wstring& name) { return name; };
    InViews(hive, AppCompatKey + L"\\Layers",
            [&](const TraceHive& h) { SettleNamedByProgram(look, h, AppCompatKey + L"\\Layers", plain); });
    if (machine) return;
    for (const wchar_t* below : {L"\\Compatibility Assistant\\Store", L"\\Compatibility Assistant\\Persisted"})
        SettleNamedByProgram(look, hive, AppCompatKey + below, plain);
    // Vista on: in the user's classes; XP: ShellNoRoam in the hive.
    SettleNamedByProgram(look, classes, L"Local Settings\\Software\\Microsoft\\Windows\\Shell\\MuiCache",
                         [](const std::wstring& name) { return MuiCacheProgram(name); });
    SettleNamedByProgram(look, hive, L"Software\\Microsoft\\Windows\\ShellNoRoam\\MUICache",
                         [](const std::wstring& name) { return MuiCacheProgram(name); });
    LookAtUserAssist(look, hive, profile);
}
