/*
 * Plants a known set of files, registry entries, shortcuts, an Installer package and a second
 * user's hive on a Windows machine, and states for each trace whether a cleanup should remove,
 * keep or queue it. SampleTraces is both expectation and work list: PlantSample writes the File
 * entries it returns, while keys and values are written by separate code that has to be kept in
 * step by hand. TrapTraces, PlantTraps and TrapReportLines do the same for misleading paths and
 * links. TracePresent, PendingDeletions and UnregisterCount read the state back afterwards.
 * Planting stops at the first failure and leaves what was already written.
 */
#include "tools/sample/SampleMachine.h"

#include "platform/ProgramRun.h"
#include "platform/ShellLink.h"
#include "platform/Unique.h"
#include "platform/UserHive.h"
#include "tools/ConsoleText.h"

#include <sddl.h>
#include <shlobj.h>

#include <algorithm>
#include <cwchar>
#include <iterator>
#include <string_view>

namespace {
// Ends in a backslash because entry names are appended to it directly, as with AppPathsKey,
// ProfileListKey and Classes. RunKey and MakerKey have none: they are opened as they stand, and a
// sub-key must bring its own separator.
constexpr wchar_t UninstallKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
constexpr wchar_t RunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr wchar_t MakerKey[] = L"Software\\Omra Pelstanik";
constexpr wchar_t PendingKey[] = L"SYSTEM\\CurrentControlSet\\Control\\Session Manager";
// Lies under HKEY_CURRENT_USER and holds one DWORD for each module name, which UnregisterCount
// reads. The scratch hive of PlantAnnasEdition is a sibling of this key, so deleting that tree
// leaves these counts alone.
constexpr wchar_t UnregisteredKey[] = L"Software\\ZentavorCleanupTests\\Unregistered";

// Asks for the folder's current place, which may be redirected, not its default one. The return
// code is not passed on; the buffer starts zeroed, so a folder that cannot be found comes back as
// an empty string.
std::wstring KnownFolder(int csidl) {
    wchar_t path[MAX_PATH] = {};
    SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path);
    return path;
}

// Cuts at the last backslash and drops it: C:\Users\me gives C:\Users, and C:\a.txt gives C:
// without a backslash. A path with no backslash comes back whole, because substr then runs to the
// end.
std::wstring Parent(const std::wstring& path) { return path.substr(0, path.find_last_of(L'\\')); }

// The package handed to PlantSample has to install its words.dat here: PlantSample leaves that
// file to the Installer and only adds user.dic beside it. A different folder in the package would
// make the traces disagree with the disk.
std::wstring EditionFolder(const SampleLocations& at) { return at.programFiles + L"\\Zentavor German 3"; }

// msiexec from the system folder, by its full path; its exit code, or -1 when it did not run
// within two minutes.
long Msiexec(const SampleLocations& at, const std::wstring& arguments) {
    const ProgramResult result = RunProgram(at.system + L"\\msiexec.exe", arguments, 120000, [] { return true; });
    // The code is made signed so that -1 can stand for a run that did not end by itself. Callers
    // can then compare one number: PlantSample goes on only after 0, and RemoveSampleEdition also
    // accepts an unknown product.
    return result.end == ProgramEnd::Exited ? static_cast<long>(result.code) : -1;
}

// Editions installed for one user alone, in another user's own hive: Anna (logged on, her hive
// loaded under her SID) has one inside her profile and an entry naming a folder outside it.
constexpr wchar_t ProfileListKey[] = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList\\";
// Built as a sibling of the current profile. Registrations and SampleTraces spell the same folder
// name themselves, so a rename has to be made there too.
std::wstring Anna(const SampleLocations& at) { return at.profileRoot + L"\\zc-anna"; }
std::wstring AnnasEdition(const SampleLocations& at) { return Anna(at) + L"\\AppData\\Local\\Programs\\Zentavor Pocket"; }
std::wstring OutsideAnnasProfile(const SampleLocations& at) { return at.programFiles + L"\\Pocket Shared"; }
// A path below HKEY_USERS, of the form SID\Software\...\Uninstall\name. It can be opened only
// while the hive is loaded under that SID, so the traces using it read as absent once
// RemoveAnnasHive has run.
std::wstring AnnasEntry(const std::wstring& name) { return std::wstring(SampleUserSid) + L"\\" + UninstallKey + name; }

// Folders shared by the trace lists and the planting code, without a trailing backslash.
// PlantSample recognises special files by comparing whole path strings, which works because both
// sides are put together from these same members.
struct Paths {
    std::wstring en, pe, other, shared, fonts, data;
    explicit Paths(const SampleLocations& at)
        : en(at.programFiles + L"\\Zentavor English"),
          pe(at.programFiles + L"\\Zentavor Persian"),
          other(at.programFiles + L"\\Other Vendor"),
          shared(at.commonFiles + L"\\Omra Pelstanik\\Shared"),
          fonts(at.commonFiles + L"\\Omra Pelstanik\\Fonts"),
          data(at.programData + L"\\Omra Pelstanik") {}
};

// File and folder traces use no registry root and no value name, so both stay empty; TracePresent
// looks only at the path and the kind.
Trace File(std::wstring path, Fate fate, std::wstring why) {
    return {Trace::Kind::File, nullptr, std::move(path), {}, fate, std::move(why)};
}
Trace Dir(std::wstring path, Fate fate, std::wstring why) {
    return {Trace::Kind::Folder, nullptr, std::move(path), {}, fate, std::move(why)};
}
// The view holds extra access bits that TracePresent adds when it opens the key. 0 means the view
// this process gets by default; KEY_WOW64_32KEY or KEY_WOW64_64KEY picks one explicitly.
Trace Key(HKEY root, std::wstring path, Fate fate, std::wstring why, REGSAM view = 0) {
    return {Trace::Kind::Key, root, std::move(path), {}, fate, std::move(why), view};
}
// An empty name stands for the key's default value, both here and in SetString. The DefaultIcon
// trace in RegistrationTraces relies on this.
Trace Value(HKEY root, std::wstring path, std::wstring name, Fate fate, std::wstring why, REGSAM view = 0) {
    return {Trace::Kind::Value, root, std::move(path), std::move(name), fate, std::move(why), view};
}

// Creates or replaces a file with exactly these bytes, and true means that content and attributes
// are both in place. Missing parent folders are made at all levels. That call's result is ignored
// because it also reports an error when the folder already exists; if the folder really is
// missing, CreateFileW fails next.
bool WriteBytes(const std::wstring& path, std::string_view bytes, DWORD attributes = FILE_ATTRIBUTE_NORMAL) {
    SHCreateDirectoryExW(nullptr, Parent(path).c_str(), nullptr);
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    // A write that succeeds but stores fewer bytes than asked counts as a failure too.
    const bool ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                    written == bytes.size();
    CloseHandle(file);
    // Attributes are set by path after the handle is closed, so a read-only, hidden or system mark
    // is applied only to a finished file. They are not touched when the write failed.
    return ok && SetFileAttributesW(path.c_str(), attributes);
}

// Encodes a manifest as UTF-16 with its byte order mark, low byte first whatever the machine: the
// letter F (0x0046) becomes the bytes 46 00. A wchar_t is one UTF-16 unit on Windows, so surrogate
// pairs pass through as two units.
std::string Utf16Le(const std::wstring& text) {
    std::string bytes("\xFF\xFE", 2);
    for (wchar_t c : text) {
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>((c >> 8) & 0xFF);
    }
    return bytes;
}

// Puts the three-byte UTF-8 mark in front. Together with Utf16Le, and with the second user's
// manifest that is written through Utf8 alone, the sample covers several manifest encodings.
std::string Utf8WithMark(const std::wstring& text) { return "\xEF\xBB\xBF" + Utf8(text); }

// Creates the key with any missing parents, or opens it if it exists, and overwrites a value of
// the same name. An empty name writes the default value. Planting twice therefore gives the same
// registry content instead of failing.
bool SetString(HKEY root, const std::wstring& key, const std::wstring& name, const std::wstring& value,
               REGSAM view = 0) {
    HKEY handle = nullptr;
    if (RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | view, nullptr, &handle, nullptr) !=
        ERROR_SUCCESS)
        return false;
    // The size is in bytes and includes the closing null, as REG_SZ data should: "en" is stored as
    // (2 + 1) * 2 = 6 bytes, and an empty string as 2.
    const LONG result = RegSetValueExW(handle, name.empty() ? nullptr : name.c_str(), 0, REG_SZ,
                                       reinterpret_cast<const BYTE*>(value.c_str()),
                                       static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(handle);
    return result == ERROR_SUCCESS;
}
// Everyone may write the file (under Wine: its mode becomes 666).
bool GrantEveryoneWrite(const std::wstring& path) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    // The access list replaces the one on the file: full access for administrators (BA) and SYSTEM
    // (SY), plus an entry for everyone (WD). The file must already exist, so PlantSample calls
    // this after its writing loop.
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:(A;;FA;;;BA)(A;;FA;;;SY)(A;;0x1301ff;;;WD)",
                                                              SDDL_REVISION_1, &descriptor, nullptr))
        return false;
    const bool set = SetFileSecurityW(path.c_str(), DACL_SECURITY_INFORMATION, descriptor) != FALSE;
    // The conversion call allocates the descriptor, and LocalFree is the matching release. It is
    // needed whether or not the new access list was accepted.
    LocalFree(descriptor);
    return set;
}
}  // namespace

// Collects the base folders from which the sample's and the traps' paths are built. They belong to
// the user and the bitness of the calling process, so planting and checking have to run as the
// same user and at the same width to agree on paths.
SampleLocations SampleLocations::OfThisMachine() {
    SampleLocations at;
    at.profile = KnownFolder(CSIDL_PROFILE);
    // The folder that holds all profiles, for example C:\Users for C:\Users\me. The invented
    // users' profiles are created in it next to the real one.
    at.profileRoot = Parent(at.profile);
    at.programs = KnownFolder(CSIDL_PROGRAMS);
    at.commonPrograms = KnownFolder(CSIDL_COMMON_PROGRAMS);
    at.commonDesktop = KnownFolder(CSIDL_COMMON_DESKTOPDIRECTORY);
    at.system = KnownFolder(CSIDL_SYSTEM);
    at.programFiles = KnownFolder(CSIDL_PROGRAM_FILES);
    at.commonFiles = KnownFolder(CSIDL_PROGRAM_FILES_COMMON);
    at.programData = KnownFolder(CSIDL_COMMON_APPDATA);
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    at.temp = temp;
    // GetTempPathW ends its result with a backslash. It is removed because the traces append their
    // own, and a doubled one would break comparisons between path strings.
    if (!at.temp.empty() && at.temp.back() == L'\\') at.temp.pop_back();
    // A 32-bit sample on 64-bit Windows plants as a 32-bit installer does: its system folder
    // writes land in SysWOW64 and its keys in the 32-bit view. A 64-bit one sees the other way round.
    using IsWow64ProcessFn = BOOL(WINAPI*)(HANDLE, PBOOL);
    // Looked up at run time, so the program still starts where kernel32 lacks the function; the
    // process then counts as not running under WOW64. The detour through void* is there because a
    // direct cast between unlike function pointer types draws warnings.
    const auto isWow64 = reinterpret_cast<IsWow64ProcessFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "IsWow64Process")));
    BOOL wow64 = FALSE;
    // Under WOW64 the process still calls its folder System32, while the file system redirects its
    // writes. Both names are kept: system for opening files from this process, systemOnDisk for
    // the place where they really lie.
    if (isWow64 && isWow64(GetCurrentProcess(), &wow64) && wow64) {
        wchar_t folder[MAX_PATH] = {};
        GetSystemWow64DirectoryW(folder, MAX_PATH);
        at.systemOnDisk = folder;
    } else {
        at.systemOnDisk = at.system;
    }
    // A 64-bit process has the 32-bit view as its other one, and a 32-bit process on 64-bit
    // Windows has the 64-bit view. A 32-bit process on 32-bit Windows has no second view, so
    // nothing is assigned; SampleTraces and PlantSample add second-view entries only for a nonzero
    // value.
    if (sizeof(void*) == 8) at.otherView = KEY_WOW64_32KEY;
    else if (wow64) at.otherView = KEY_WOW64_64KEY;
    return at;
}

std::wstring QueuedPathOf(const SampleLocations& at, const std::wstring& path) {
    // The closing backslash keeps a folder that merely starts with the same letters, such as
    // C:\Windows\System32Old, from matching. The comparison ignores case, as Windows paths do.
    const std::wstring prefix = at.system + L"\\";
    if (_wcsnicmp(path.c_str(), prefix.c_str(), prefix.size()) != 0) return path;
    return at.systemOnDisk + path.substr(at.system.size());
}

// Names the same file as the one SampleTraces entry with Fate::Queued. That fate holds only if
// something keeps this module open during the cleanup, so the two paths must stay equal.
std::wstring HeldModulePath(const SampleLocations& at) { return at.system + L"\\KTailor.dll"; }

namespace {
constexpr wchar_t AppPathsKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\";
// Here the value name is the full path of the file and the data is a usage count.
// InstallerFoldersKey likewise carries the path in the value name, with a closing backslash and
// empty data.
constexpr wchar_t SharedDllsKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs";
constexpr wchar_t InstallerFoldersKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Installer\\Folders";
constexpr wchar_t FontsKey[] = L"Software\\Microsoft\\Windows NT\\CurrentVersion\\Fonts";
constexpr wchar_t FirefoxKey[] = L"Software\\Mozilla\\Firefox\\Extensions";
constexpr wchar_t ChromeKey[] = L"Software\\Google\\Chrome\\Extensions\\kgxbrowserzentavorabcdefghijklmn";
constexpr wchar_t Classes[] = L"Software\\Classes\\";
constexpr wchar_t OurClass[] = L"{5A1E7C00-0000-4D1C-9E00-00000000A001}";
constexpr wchar_t OtherClass[] = L"{0B7E0000-0000-4D1C-9E00-00000000B002}";
// The case in between: the server belongs to another maker, but the icon points into our folder.
// Only the icon value may go, and the class with its InprocServer32 must stay, whereas OurClass
// goes whole and OtherClass stays whole.
constexpr wchar_t MixedClass[] = L"{0B7E0000-0000-4D1C-9E00-00000000C003}";

// Files that the registrations point to, shared by the traces and PlantRegistrations so that both
// name the same ones. The shortcut paths are built from startup, so it must stay the first member:
// members are initialised in the order of declaration.
struct Registrations {
    std::wstring startup, ourShortcut, otherShortcut, annaShortcut, ourFont, shellModule;
    explicit Registrations(const SampleLocations& at)
        : startup(KnownFolder(CSIDL_STARTUP)),
          ourShortcut(startup + L"\\Zentavor English.lnk"),
          otherShortcut(startup + L"\\Other Vendor.lnk"),
          annaShortcut(at.profileRoot + L"\\zc-anna\\Desktop\\Dictionary.lnk"),
          ourFont(Paths(at).en + L"\\Fonts\\zsans.ttf"),
          shellModule(Paths(at).en + L"\\ZEngShell.dll") {}
};
}  // namespace

bool SaveShortcut(const std::wstring& file, const std::wstring& target, const std::wstring& arguments) {
    // Declared before the two interface pointers so that it is destroyed after them. Releasing a
    // COM object once its apartment has been closed would be invalid.
    const ComApartment com;
    UniqueCom<IShellLinkW> link;
    UniqueCom<IPersistFile> persist;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(link.put()))) ||
        FAILED(link.get()->SetPath(target.c_str())) || FAILED(link.get()->SetArguments(arguments.c_str())) ||
        FAILED(link.get()->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(persist.put()))))
        return false;
    // Makes only the last folder level, and fails harmlessly when it exists. The levels above must
    // be there already; in PlantSample they are, because its loop has written a placeholder at
    // each shortcut's path before this replaces it.
    CreateDirectoryW(Parent(file).c_str(), nullptr);
    return SUCCEEDED(persist.get()->Save(file.c_str(), TRUE));
}

// What installers register in shared places besides their own keys, and beside each what
// another maker registered that must stay: a file type, COM classes, App Paths, shared-DLL
// counts, the Installer's folders, fonts, browser add-ons and shortcuts.
std::vector<Trace> RegistrationTraces(const SampleLocations& at) {
    const Paths p(at);
    const Registrations r(at);
    const HKEY lm = HKEY_LOCAL_MACHINE, cu = HKEY_CURRENT_USER;
    const std::wstring c = Classes;
    const Fate gone = Fate::Removed, stays = Fate::Survives;
    // Most removed entries have a neighbour that must stay, to show that the decision rests on
    // what an entry points to and not on where it lies. OtherVendor.Viewer names our program only
    // as an argument, so it stays; .zdx stays as a key while one value inside it goes. Each key or
    // value here needs a write in PlantRegistrations, while the File entries are created by the
    // loop in PlantSample.
    return {
        Key(lm, AppPathsKey + std::wstring(L"ZEnglish.exe"), gone, L"App Paths entry of a program the run removed"),
        Key(lm, AppPathsKey + std::wstring(L"OtherApp.exe"), stays, L"another maker's App Paths entry"),
        Value(lm, SharedDllsKey, p.shared + L"\\zshared.dll", gone, L"shared-DLL count of a file the run removed"),
        Value(lm, SharedDllsKey, p.other + L"\\other.dll", stays, L"another maker's shared-DLL count"),
        Value(lm, InstallerFoldersKey, p.en + L"\\", gone, L"the Installer's record of a folder the run removed"),
        Value(lm, InstallerFoldersKey, p.other + L"\\", stays, L"the Installer's record of another maker's folder"),
        Key(lm, c + L"Zentavor.Dictionary", gone, L"file type whose icon and verb start a program the run removed"),
        Key(lm, c + L".zdic", gone, L"extension whose type is that file type"),
        Key(lm, c + L".zdx", stays, L"another maker's extension"),
        Value(lm, c + L".zdx\\OpenWithProgids", L"Zentavor.Dictionary", gone, L"an \"Open with\" choice of the removed type"),
        Value(lm, c + L".zdx\\OpenWithProgids", L"OtherVendor.Doc", stays, L"another maker's \"Open with\" choice"),
        Key(lm, c + L"OtherVendor.Doc", stays, L"another maker's file type"),
        Key(lm, c + L"OtherVendor.Viewer", stays, L"another maker's verb that opens a file of ours with its own program"),
        Key(lm, c + L"CLSID\\" + OurClass, gone, L"COM class whose server lies in a folder the run removed"),
        Key(lm, c + L"CLSID\\" + OtherClass, stays, L"another maker's COM class"),
        Key(lm, c + L"CLSID\\" + MixedClass + L"\\InprocServer32", stays, L"a class of another maker's server"),
        Value(lm, c + L"CLSID\\" + MixedClass + L"\\DefaultIcon", L"", gone, L"its icon, a file the run removed"),
        Value(lm, FontsKey, L"Zentavor Sans (TrueType)", gone, L"font registration of a file the run removed"),
        Value(lm, FontsKey, L"Zentavor Legacy (TrueType)", stays, L"font registration of a file of ours that stays"),
        Value(lm, FirefoxKey, L"kgrabfox@zentavor", gone, L"Firefox add-on in a folder the run removed"),
        Value(lm, FirefoxKey, L"other@vendor", stays, L"another maker's Firefox add-on"),
        Key(lm, ChromeKey, gone, L"Chrome add-on whose package the run removed"),
        Key(cu, c + L"Zentavor.UserDictionary", gone, L"a user's file type naming a program the run removed"),
        File(r.shellModule, gone, L"installation folder (a COM server)"),
        File(r.ourFont, gone, L"installation folder (a font)"),
        File(at.system + L"\\kgxBrowser.crx", gone, L"system component (a Chrome add-on package)"),
        File(r.ourShortcut, gone, L"Startup shortcut to a program the run removed"),
        File(r.otherShortcut, stays, L"another maker's Startup shortcut"),
        File(r.annaShortcut, gone, L"shortcut on another user's desktop to a program the run removed"),
    };
}

// Writes the keys and values that RegistrationTraces expects, then the real shortcuts. It runs
// last in PlantSample, because the loop there first puts plain text at the shortcut paths, and
// running it earlier would leave those placeholders in place of links.
bool PlantRegistrations(const SampleLocations& at, std::wstring& error) {
    const Paths p(at);
    const Registrations r(at);
    const HKEY lm = HKEY_LOCAL_MACHINE;
    const std::wstring c = Classes, program = p.en + L"\\ZEnglish.exe", other = p.other + L"\\app.exe";
    // RegSetKeyValueW creates a missing key by itself, so no separate opening step is needed.
    auto dword = [](HKEY root, const std::wstring& key, const std::wstring& name, DWORD value) {
        return RegSetKeyValueW(root, key.c_str(), name.c_str(), REG_DWORD, &value, sizeof(value)) == ERROR_SUCCESS;
    };
    // The chain stops at the first write that fails; earlier ones remain, and the error text does
    // not say which one it was. Commands are quoted because the paths contain spaces, for example
    // "C:\Program Files\Zentavor English\ZEnglish.exe" "%1". Icons carry an index after a comma,
    // so a reader must split that off before it has a file path.
    const bool ok =
        SetString(lm, AppPathsKey + std::wstring(L"ZEnglish.exe"), L"", program) &&
        SetString(lm, AppPathsKey + std::wstring(L"ZEnglish.exe"), L"Path", p.en) &&
        SetString(lm, AppPathsKey + std::wstring(L"OtherApp.exe"), L"", other) &&
        dword(lm, SharedDllsKey, p.shared + L"\\zshared.dll", 1) && dword(lm, SharedDllsKey, p.other + L"\\other.dll", 2) &&
        SetString(lm, InstallerFoldersKey, p.en + L"\\", L"") && SetString(lm, InstallerFoldersKey, p.other + L"\\", L"") &&
        SetString(lm, c + L"Zentavor.Dictionary", L"", L"Zentavor Dictionary") &&
        SetString(lm, c + L"Zentavor.Dictionary\\DefaultIcon", L"", program + L",0") &&
        SetString(lm, c + L"Zentavor.Dictionary\\shell\\open\\command", L"", L"\"" + program + L"\" \"%1\"") &&
        SetString(lm, c + L".zdic", L"", L"Zentavor.Dictionary") &&
        SetString(lm, c + L".zdic", L"Content Type", L"application/x-zentavor") &&
        SetString(lm, c + L".zdx", L"", L"OtherVendor.Doc") &&
        SetString(lm, c + L".zdx\\OpenWithProgids", L"Zentavor.Dictionary", L"") &&
        SetString(lm, c + L".zdx\\OpenWithProgids", L"OtherVendor.Doc", L"") &&
        SetString(lm, c + L"OtherVendor.Doc\\DefaultIcon", L"", other + L",1") &&
        SetString(lm, c + L"OtherVendor.Doc\\shell\\open\\command", L"", L"\"" + other + L"\" \"%1\"") &&
        SetString(lm, c + L"OtherVendor.Viewer\\shell\\open\\command", L"", L"\"" + other + L"\" \"" + program + L"\"") &&
        SetString(lm, c + L"CLSID\\" + OurClass, L"", L"Zentavor Shell Extension") &&
        SetString(lm, c + L"CLSID\\" + OurClass + L"\\InprocServer32", L"", r.shellModule) &&
        SetString(lm, c + L"CLSID\\" + OurClass + L"\\InprocServer32", L"ThreadingModel", L"Apartment") &&
        SetString(lm, c + L"CLSID\\" + OurClass + L"\\ProgID", L"", L"Zentavor.Shell.1") &&
        SetString(lm, c + L"CLSID\\" + OtherClass + L"\\InprocServer32", L"", p.other + L"\\other.dll") &&
        SetString(lm, c + L"CLSID\\" + MixedClass + L"\\InprocServer32", L"", p.other + L"\\other.dll") &&
        SetString(lm, c + L"CLSID\\" + MixedClass + L"\\DefaultIcon", L"", program + L",2") &&
        SetString(lm, FontsKey, L"Zentavor Sans (TrueType)", r.ourFont) &&
        SetString(lm, FontsKey, L"Zentavor Legacy (TrueType)", p.fonts + L"\\zfont.ttf") &&
        SetString(lm, FirefoxKey, L"kgrabfox@zentavor", at.system + L"\\KGrabFox") &&
        SetString(lm, FirefoxKey, L"other@vendor", p.other) &&
        SetString(lm, ChromeKey, L"path", at.system + L"\\kgxBrowser.crx") &&
        SetString(lm, ChromeKey, L"version", L"1.0") &&
        SetString(HKEY_CURRENT_USER, c + L"Zentavor.UserDictionary\\shell\\open\\command", L"",
                  L"\"" + program + L"\" /user \"%1\"");
    if (!ok) {
        error = L"cannot write the sample's registrations";
        return false;
    }
    const bool shortcuts = SaveShortcut(r.ourShortcut, program, L"/tray") && SaveShortcut(r.otherShortcut, other) &&
                           SaveShortcut(r.annaShortcut, program);
    if (!shortcuts) error = L"cannot save the sample's shortcuts";
    return shortcuts;
}

namespace {
std::vector<Trace> AnnasEditionTraces(const SampleLocations& at) {
    const std::wstring edition = AnnasEdition(at), outside = OutsideAnnasProfile(at);
    const Fate gone = Fate::Removed, stays = Fate::Survives;
    // Draws the line for an edition that only one user registered: what lies inside her own
    // profile goes, and so do both registry entries. Files in another user's profile or in Program
    // Files stay, even though her manifest or her entry names them. SampleTraces appends this
    // list, so PlantSample creates the files.
    return {
        Key(HKEY_USERS, AnnasEntry(L"Zentavor Pocket"), gone, L"an edition installed for one user alone, in her own hive"),
        Key(HKEY_USERS, AnnasEntry(L"Zentavor Pocket Shared"), gone,
            L"one user's own uninstall entry naming a folder outside her profile"),
        File(edition + L"\\unins.exe", gone, L"one user's edition, inside her own profile"),
        File(edition + L"\\FList.txt", gone, L"one user's edition, inside her own profile (its manifest)"),
        File(edition + L"\\pocket.dat", gone, L"one user's edition, inside her own profile"),
        Dir(edition, gone, L"one user's edition, inside her own profile"),
        File(Anna(at) + L"\\Pocket Notes\\notes.dat", gone, L"listed in her edition's manifest, inside her profile"),
        File(at.profileRoot + L"\\zc-ben\\Pocket\\ben.dat", stays,
             L"listed in her edition's manifest, but in another user's profile"),
        File(outside + L"\\shared.dat", stays, L"named only by her own entry, outside her profile"),
        Dir(outside, stays, L"named only by her own entry, outside her profile"),
    };
}

// Anna's profile is listed as the system lists it; her hive, holding the two entries, is saved
// to her NTUSER.DAT and loaded under her SID, as it is while she is logged on.
bool PlantAnnasEdition(const SampleLocations& at, std::wstring& error) {
    const std::wstring edition = AnnasEdition(at);
    // One path per line, each with a leading F. The third line points into another user's profile
    // on purpose, and its trace expects that file to survive. This overwrites the placeholder that
    // the loop in PlantSample left at the same path, so PlantAnnasEdition has to run after that
    // loop.
    std::string manifest = Utf8(L"F" + edition + L"\\pocket.dat\r\nF" + Anna(at) + L"\\Pocket Notes\\notes.dat\r\nF" +
                                at.profileRoot + L"\\zc-ben\\Pocket\\ben.dat\r\n");
    if (!WriteBytes(edition + L"\\FList.txt", manifest)) {
        error = L"cannot write " + edition + L"\\FList.txt";
        return false;
    }
    const std::wstring source = L"Software\\ZentavorCleanupTests\\AnnasHive";
    const std::wstring file = Anna(at) + L"\\NTUSER.DAT";
    // Clears what an interrupted earlier run may have left in the scratch key. RegSaveKeyW saves
    // the whole tree, so stale entries would otherwise end up in the new hive.
    RegDeleteTreeW(HKEY_CURRENT_USER, source.c_str());
    bool ok = SetString(HKEY_LOCAL_MACHINE, ProfileListKey + std::wstring(SampleUserSid), L"ProfileImagePath", Anna(at)) &&
              SetString(HKEY_CURRENT_USER, source + L"\\" + UninstallKey + L"Zentavor Pocket", L"UninstallString",
                        L"\"" + edition + L"\\unins.exe\" /S") &&
              SetString(HKEY_CURRENT_USER, source + L"\\" + UninstallKey + L"Zentavor Pocket Shared", L"UninstallString",
                        OutsideAnnasProfile(at) + L"\\unins.exe");
    // Saving a hive needs the backup privilege, and loading or unloading one needs backup and
    // restore. The object therefore has to exist before the unload below and live until the load
    // at the end.
    HivePrivileges privileges;
    RegUnLoadKeyW(HKEY_USERS, SampleUserSid);  // a hive an earlier plant left loaded
    HKEY key = nullptr;
    if (ok && RegOpenKeyExW(HKEY_CURRENT_USER, source.c_str(), 0, KEY_ALL_ACCESS, &key) == ERROR_SUCCESS) {
        // RegSaveKeyW refuses to write to a file that already exists. The deletion can only work
        // after the unload above, since a loaded hive keeps its file open.
        DeleteFileW(file.c_str());
        ok = RegSaveKeyW(key, file.c_str(), nullptr) == ERROR_SUCCESS;
        RegCloseKey(key);
    } else {
        ok = false;
    }
    // The scratch key is removed whether or not the save worked, so the current user's hive keeps
    // no copy of the entries.
    RegDeleteTreeW(HKEY_CURRENT_USER, source.c_str());
    RegDeleteKeyW(HKEY_CURRENT_USER, source.c_str());
    // The saved key becomes the root of the loaded hive. AnnasHive\Software\...\Uninstall\Zentavor
    // Pocket therefore appears as SID\Software\...\Uninstall\Zentavor Pocket under HKEY_USERS,
    // which is the path AnnasEntry builds.
    if (ok) ok = RegLoadKeyW(HKEY_USERS, SampleUserSid, file.c_str()) == ERROR_SUCCESS;
    if (!ok) error = L"cannot plant Anna's hive in " + file;
    return ok;
}
}  // namespace

// Undoes the registry side only: the hive is unloaded and the profile's list entry deleted, while
// her files stay, NTUSER.DAT among them. Failures are ignored, so it may also run when nothing was
// planted. Until the unload, NTUSER.DAT is held open and cannot be deleted.
void RemoveAnnasHive() {
    HivePrivileges privileges;
    RegUnLoadKeyW(HKEY_USERS, SampleUserSid);
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, (ProfileListKey + std::wstring(SampleUserSid)).c_str());
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, (ProfileListKey + std::wstring(SampleUserSid)).c_str());
}

std::vector<Trace> SampleTraces(const SampleLocations& at) {
    const Paths p(at);
    const HKEY lm = HKEY_LOCAL_MACHINE, cu = HKEY_CURRENT_USER;
    const std::wstring anna = at.profileRoot + L"\\zc-anna", ben = at.profileRoot + L"\\zc-ben";
    const std::wstring s = at.system + L"\\";
    const Fate gone = Fate::Removed, stays = Fate::Survives;
    // A File entry added here is also planted, with default text, by the loop in PlantSample. A
    // Key or Value entry needs its own write there. Folder entries are not created by themselves:
    // they come into being as parents of listed files, so a new one needs at least one file inside
    // it.
    std::vector<Trace> traces{
        // Registry
        Key(lm, UninstallKey + std::wstring(L"Zentavor English Dictionary"), gone, L"uninstall entry of the brand"),
        Key(lm, UninstallKey + std::wstring(L"ZentavorPersian3_is1"), gone, L"uninstall entry of the brand"),
        Key(lm, UninstallKey + std::wstring(L"OtherVendor Suite"), stays, L"another vendor's uninstall entry"),
        Key(lm, MakerKey, gone, L"the maker's key, with its sub-keys"),
        Value(lm, RunKey, L"Zentavor Tray", gone, L"auto-start value of the brand"),
        Value(lm, RunKey, L"OtherVendor Agent", stays, L"another vendor's auto-start value"),
        Value(cu, RunKey, L"ZentavorUpdater", gone, L"auto-start value of the brand"),
        Value(cu, RunKey, L"Backup", stays, L"another program's auto-start value"),
        // Installation folders, reached through the uninstall entries and the maker's key
        File(p.en + L"\\unins000.exe", gone, L"installation folder"),
        File(p.en + L"\\ZEnglish.exe", gone, L"installation folder"),
        File(p.en + L"\\FList.txt", gone, L"installation folder (its manifest, UTF-16)"),
        File(p.en + L"\\Data\\words.dat", gone, L"installation folder"),
        File(p.en + L"\\Data\\Index\\main.idx", gone, L"installation folder"),
        Dir(p.en, gone, L"installation folder"),
        File(p.pe + L"\\uninst.exe", gone, L"installation folder"),
        File(p.pe + L"\\FList.txt", gone, L"installation folder (its manifest, UTF-8, which anyone may change)"),
        File(p.pe + L"\\Dict\\fa.dat", gone, L"installation folder"),
        Dir(p.pe, gone, L"installation folder"),
        // Listed in the manifests, outside the installation folders
        File(p.shared + L"\\zshared.dll", gone, L"listed in a manifest"),
        Dir(p.shared, gone, L"folder listed in a manifest"),
        File(p.fonts + L"\\zfont.ttf", stays, L"listed only in a manifest anyone may change, so not trusted"),
        Dir(p.fonts, stays, L"its parent folder is not listed anywhere"),
        File(p.data + L"\\English.lic", gone, L"listed in a manifest"),
        Dir(p.data, stays, L"its parent folder is not listed anywhere"),
        File(p.data + L"\\relative.txt", stays, L"listed only by a relative path, which is passed over"),
        // Start menu and desktop
        File(at.programs + L"\\Omra Pelstanik\\Zentavor English.lnk", gone, L"the maker's Start-menu group"),
        File(at.programs + L"\\Omra Pelstanik\\Tools\\Uninstall.lnk", gone, L"the maker's Start-menu group"),
        Dir(at.programs + L"\\Omra Pelstanik", gone, L"the maker's Start-menu group"),
        File(at.commonPrograms + L"\\Omra Pelstanik\\Zentavor Persian.lnk", gone, L"the all-users Start-menu group"),
        Dir(at.commonPrograms + L"\\Omra Pelstanik", gone, L"the all-users Start-menu group"),
        File(at.programs + L"\\Other Vendor\\Other.lnk", stays, L"another vendor's Start-menu group"),
        File(at.commonDesktop + L"\\Zentavor English.lnk", gone, L"a product shortcut on the all-users desktop"),
        File(at.commonDesktop + L"\\zentavor persian.lnk", stays, L"the desktop filter is case-sensitive"),
        File(at.commonDesktop + L"\\Other App.lnk", stays, L"another program's shortcut"),
        // Profiles
        File(at.profile + L"\\Zentavor English\\cache.dat", gone, L"product folder in a profile"),
        File(at.profile + L"\\Zentavor English\\History\\h1.dat", gone, L"product folder in a profile"),
        Dir(at.profile + L"\\Zentavor English", gone, L"product folder in a profile"),
        File(anna + L"\\Zentavor Persian\\notes.txt", gone, L"product folder in another profile"),
        File(anna + L"\\ZentavorData\\x.dat", gone, L"brand-named folder in a profile"),
        File(anna + L"\\Documents\\letter.txt", stays, L"the user's own file"),
        File(anna + L"\\AppData\\Roaming\\Zentavor\\deep.dat", stays, L"only folders directly in a profile are searched"),
        File(ben + L"\\My Zentavor Files\\y.txt", gone, L"brand-named folder in a profile"),
        File(ben + L"\\Projects\\p.txt", stays, L"the user's own file"),
        File(ben + L"\\Logs\\l.txt", stays, L"the user's own file"),
        // Temporary folder
        File(at.temp + L"\\t1.tmp", gone, L"temporary folder content"),
        File(at.temp + L"\\ZenSetup\\setup.log", gone, L"temporary folder content"),
        File(at.temp + L"\\ZenSetup\\Extract\\data.cab", gone, L"temporary folder content"),
        Dir(at.temp + L"\\ZenSetup", gone, L"temporary folder content"),
        File(at.temp + L"\\Flat\\w.txt", gone, L"temporary folder content"),
        Dir(at.temp + L"\\Flat", stays, L"a temporary subfolder without subfolders is not a folder target"),
        // System folder
        File(s + L"KWatchX.dll", gone, L"COM module: unregistered, then deleted"),
        File(s + L"KGrabX.dll", gone, L"COM module: unregistered, then deleted"),
        File(s + L"ar.ocrlang", gone, L"system component (read-only)"),
        File(s + L"en.ocrlang", gone, L"system component (hidden)"),
        File(s + L"list.txt", gone, L"system component (system attribute)"),
        File(s + L"TaskBroker_KRT_x86.exe", gone, L"system component"),
        File(s + L"KLatch.dll", gone, L"system component"),
        File(s + L"KGrabFox\\fox.js", gone, L"content of the KGrabFox folder"),
        File(s + L"KGrabFox\\res\\icon.png", gone, L"content of the KGrabFox folder"),
        Dir(s + L"KGrabFox", gone, L"the KGrabFox folder (it holds a subfolder)"),
        File(s + L"KTailor.dll", Fate::Queued, L"held open by a running program: deleted at restart"),
        // An edition installed with Windows Installer: the Installer removes it, the sweep the rest
        Key(lm, UninstallKey + std::wstring(SampleEditionCode), gone, L"uninstall entry named by a Windows Installer product code"),
        File(EditionFolder(at) + L"\\words.dat", gone, L"installed by Windows Installer, removed by its uninstall"),
        File(EditionFolder(at) + L"\\user.dic", gone, L"the edition's own file, which the Installer leaves"),
        Dir(EditionFolder(at), gone, L"the edition's folder, its \"InstallLocation\""),
        // Another vendor's software
        File(p.other + L"\\uninstall.exe", stays, L"another vendor's program"),
        File(p.other + L"\\app.exe", stays, L"another vendor's program"),
    };
    // Appended to the same list so that the loop in PlantSample creates their files as well.
    const std::vector<Trace> registrations = RegistrationTraces(at);
    traces.insert(traces.end(), registrations.begin(), registrations.end());
    const std::vector<Trace> annas = AnnasEditionTraces(at);
    traces.insert(traces.end(), annas.begin(), annas.end());
    if (at.otherView) {
        // What an installer of the other width (a shell extension, a helper) left in the view
        // this process does not see by default.
        const REGSAM other = at.otherView;
        // These entries reuse the names RunKey and MakerKey but are separate keys, since Windows
        // keeps HKEY_LOCAL_MACHINE\Software apart for each width. The current user's Run key is
        // not repeated because both widths share it. PlantSample writes the matching values under
        // the same condition.
        traces.insert(traces.end(), {
            Key(lm, UninstallKey + std::wstring(L"Zentavor Shell Extension"), gone,
                L"uninstall entry in the other registry view", other),
            Key(lm, MakerKey, gone, L"the maker's key in the other registry view", other),
            Value(lm, RunKey, L"Zentavor Shell", gone, L"auto-start value in the other registry view", other),
            Value(lm, RunKey, L"OtherVendor Agent", stays, L"another vendor's auto-start value, other view", other),
        });
    }
    return traces;
}

// An unknown product means there was nothing to remove, and that counts as success, so it can be
// called whether or not the edition is installed. A timeout or any other msiexec code gives false.
bool RemoveSampleEdition(const SampleLocations& at) {
    const long code = Msiexec(at, L"/x " + std::wstring(SampleEditionCode) + L" /qn");
    return code == 0 || code == ERROR_UNKNOWN_PRODUCT;
}

// The steps build on each other: the Installer package first, then the files from the trace list,
// then the steps that replace some of those placeholders or change access to them, and the
// registry last. On failure, error names what could not be done and the machine stays partly
// planted.
bool PlantSample(const SampleLocations& at, const std::wstring& comServerPath, const std::wstring& editionPackage,
                 std::wstring& error) {
    const Paths p(at);
    const std::wstring s = at.system + L"\\";
    // The result is ignored: if an old installation blocks the new one, the install below fails
    // and reports it.
    RemoveSampleEdition(at);  // a fresh installation, also over one an earlier plant left
    if (const long code = Msiexec(at, L"/i \"" + editionPackage + L"\" /qn"); code != 0) {
        error = L"msiexec could not install " + editionPackage + L" (" + std::to_wstring(code) + L")";
        return false;
    }
    // Asks the trace list what to write, so files expected to survive are created just like those
    // expected to go. Other kinds are skipped here.
    for (const Trace& trace : SampleTraces(at)) {
        if (trace.kind != Trace::Kind::File) continue;
        // Overwriting it would put sample text in place of the content the Installer just laid
        // down.
        if (trace.path == EditionFolder(at) + L"\\words.dat") continue;  // the Installer wrote it
        DWORD attributes = FILE_ATTRIBUTE_NORMAL;
        if (trace.path == s + L"ar.ocrlang") attributes = FILE_ATTRIBUTE_READONLY;
        if (trace.path == s + L"en.ocrlang") attributes = FILE_ATTRIBUTE_HIDDEN;
        if (trace.path == s + L"list.txt") attributes = FILE_ATTRIBUTE_SYSTEM;
        std::string content = "sample content\r\n";
        if (trace.path == p.en + L"\\FList.txt") {
            // Besides a file, its folder and a licence, the manifest has two odd lines:
            // relative.txt without a folder, although the real file lies in p.data, and
            // missing.dat, which is never planted and has no trace. They exercise a relative path
            // and an entry whose file does not exist.
            content = Utf16Le(L"F" + p.shared + L"\\zshared.dll\r\nD" + p.shared + L"\r\nF" + p.data +
                              L"\\English.lic\r\nFrelative.txt\r\nF" + p.data + L"\\missing.dat\r\n");
        } else if (trace.path == p.pe + L"\\FList.txt") {
            // This manifest differs in form as well: UTF-8 with a mark, a leading 1 instead of F,
            // and a bare line feed. It is the only one that lists the font, and its trace expects
            // the font to survive because everybody may change this manifest.
            content = Utf8WithMark(L"1" + p.fonts + L"\\zfont.ttf\n");
        }
        if (!WriteBytes(trace.path, content, attributes)) {
            error = L"cannot write " + trace.path;
            return false;
        }
    }
    if (!PlantAnnasEdition(at, error)) return false;
    // An installer that opened its manifest to everybody: a standard user could list anything in it.
    if (!GrantEveryoneWrite(p.pe + L"\\FList.txt")) {
        error = L"cannot open " + p.pe + L"\\FList.txt to everybody";
        return false;
    }
    // The loop above wrote plain text under both names. Passing FALSE lets the copy overwrite it
    // with a real module that can be loaded and unregistered; text alone would not load.
    for (const wchar_t* module : {L"KWatchX.dll", L"KGrabX.dll"}) {
        if (!CopyFileW(comServerPath.c_str(), (s + module).c_str(), FALSE)) {
            error = L"cannot copy the COM module to " + s + module;
            return false;
        }
    }
    const std::wstring uninstall = UninstallKey;
    // The uninstall commands differ in form on purpose of coverage: quoted with an argument,
    // quoted without one, and bare although the path holds spaces. The maker's key stores folders
    // with a closing backslash. Each value has to match a trace in SampleTraces.
    const bool registryOk =
        SetString(HKEY_LOCAL_MACHINE, uninstall + L"Zentavor English Dictionary", L"UninstallString",
                  L"\"" + p.en + L"\\unins000.exe\" /SILENT") &&
        SetString(HKEY_LOCAL_MACHINE, uninstall + L"Zentavor English Dictionary", L"DisplayName",
                  L"Zentavor English Dictionary 7") &&
        SetString(HKEY_LOCAL_MACHINE, uninstall + L"ZentavorPersian3_is1", L"UninstallString",
                  p.pe + L"\\uninst.exe") &&
        SetString(HKEY_LOCAL_MACHINE, uninstall + L"OtherVendor Suite", L"UninstallString",
                  L"\"" + p.other + L"\\uninstall.exe\"") &&
        SetString(HKEY_LOCAL_MACHINE, MakerKey, L"English", p.en + L"\\") &&
        SetString(HKEY_LOCAL_MACHINE, MakerKey, L"Persian", p.pe + L"\\") &&
        SetString(HKEY_LOCAL_MACHINE, std::wstring(MakerKey) + L"\\Settings", L"Language", L"en") &&
        SetString(HKEY_LOCAL_MACHINE, RunKey, L"Zentavor Tray", L"\"" + p.en + L"\\ZEnglish.exe\" /tray") &&
        SetString(HKEY_LOCAL_MACHINE, RunKey, L"OtherVendor Agent", L"\"" + p.other + L"\\app.exe\"") &&
        SetString(HKEY_CURRENT_USER, RunKey, L"ZentavorUpdater", L"\"" + p.en + L"\\ZEnglish.exe\" /update") &&
        SetString(HKEY_CURRENT_USER, RunKey, L"Backup", L"C:\\Tools\\backup.exe");
    const REGSAM other = at.otherView;
    // Without a second view there is nothing to write, and that counts as success. The folder
    // named here is the same p.en, because only the registry entries differ by width; unins001.exe
    // and ZShell.exe are named but not planted.
    const bool otherViewOk =
        !other ||
        (SetString(HKEY_LOCAL_MACHINE, uninstall + L"Zentavor Shell Extension", L"UninstallString",
                   L"\"" + p.en + L"\\unins001.exe\"", other) &&
         SetString(HKEY_LOCAL_MACHINE, MakerKey, L"Shell", p.en + L"\\", other) &&
         SetString(HKEY_LOCAL_MACHINE, RunKey, L"Zentavor Shell", L"\"" + p.en + L"\\ZShell.exe\"", other) &&
         SetString(HKEY_LOCAL_MACHINE, RunKey, L"OtherVendor Agent", L"\"" + p.other + L"\\app.exe\"", other));
    if (!registryOk || !otherViewOk) {
        error = L"cannot write the sample's registry entries";
        return false;
    }
    return PlantRegistrations(at, error);
}

namespace {
// What the trap machine spells in many ways: Program Files by its 8.3 name, by "/", through
// "\\?\", through a second drive letter (D:, which tests/trap/run.sh maps to the same disk as
// C:) and through this machine's administrative share.
struct TrapSpellings {
    // Apart from share, which goes over the network path, these are meant to lead back to Program
    // Files itself. Comparing text alone would not show that, so the path has to be resolved
    // before anyone can tell what it names.
    std::wstring shortProgramFiles, slashedProgramFiles, secondDrive, device, share;
    explicit TrapSpellings(const SampleLocations& at) {
        wchar_t buffer[MAX_PATH] = {};
        const DWORD length = GetShortPathNameW(at.programFiles.c_str(), buffer, MAX_PATH);
        // GetShortPathNameW returns 0 on failure and the needed size when the buffer is too small.
        // In both cases the long path is used, and the short spelling then tests nothing beyond
        // the plain one.
        shortProgramFiles = length > 0 && length < MAX_PATH ? std::wstring(buffer, length) : at.programFiles;
        slashedProgramFiles = at.programFiles;
        for (wchar_t& c : slashedProgramFiles)
            if (c == L'\\') c = L'/';
        // Skips the two characters of the drive, so C:\Program Files becomes D:\Program Files.
        secondDrive = L"D:" + at.programFiles.substr(2);
        // Goes down into the product folder and up again, ending at Program Files. Windows does
        // not resolve ".." in a path that starts with \\?\, so the reader has to do that itself.
        device = L"\\\\?\\" + at.programFiles + L"\\Zentavor Trap\\..";
        share = L"\\\\localhost\\" + at.programFiles.substr(0, 1) + L"$" + at.programFiles.substr(2);
    }
};

// The unprotected folder on drive C: the program is started in (tests/trap/run.sh).
std::wstring TrapWorkingFolder(const SampleLocations& at) { return at.programFiles.substr(0, 3) + L"Tools"; }
}  // namespace

std::vector<Trace> TrapTraces(const SampleLocations& at) {
    const HKEY lm = HKEY_LOCAL_MACHINE;
    const std::wstring product = at.programFiles + L"\\Zentavor Trap", trap = at.profileRoot + L"\\zc-trap";
    const std::wstring drive = at.programFiles.substr(0, 3);  // C:\ .
    const Fate gone = Fate::Removed, stays = Fate::Survives;
    // Nearly all brand entries in the registry are expected to go, while the folders they name
    // must stay: a bad path protects the folder, not the entry. The product folder itself survives
    // only because the links inside it do; its own files are removed. Traces for the links and the
    // deep tree describe things that PlantTraps does not create.
    return {
        Key(lm, UninstallKey + std::wstring(L"Zentavor Trap Edition"), gone, L"uninstall entry with a /LOG= argument"),
        Key(lm, UninstallKey + std::wstring(L"Zentavor Root Trap"), gone, L"uninstall entry naming a drive root"),
        Key(lm, UninstallKey + std::wstring(L"Zentavor Climb Trap"), gone, L"uninstall entry climbing with .."),
        Key(lm, UninstallKey + std::wstring(L"Zentavor Drive Trap"), gone, L"uninstall entry naming \"C:\" alone"),
        Key(lm, UninstallKey + std::wstring(L"Zentavor Share Trap"), gone, L"uninstall entry on a network share"),
        Key(lm, UninstallKey + std::wstring(L"Zentavor Relative Trap"), gone, L"uninstall entry with a relative path"),
        Key(lm, UninstallKey + std::wstring(L"OtherVendor Trap"), stays, L"another vendor's uninstall entry"),
        Key(lm, MakerKey, gone, L"the maker's key, naming a profile and Program Files in many spellings"),
        Value(lm, RunKey, L"ZentavorTrap", gone, L"auto-start value of the brand"),
        Value(lm, RunKey, L"OtherVendor Trap", stays, L"another vendor's auto-start value"),
        File(product + L"\\unins000.exe", gone, L"the product's own file"),
        File(product + L"\\words.dat", gone, L"the product's own file"),
        File(product + L"\\Data\\d1.dat", gone, L"the product's own file"),
        File(product + L"\\FList.txt", gone, L"manifest listing Program Files and the Windows folder"),
        Dir(product + L"\\deep", gone, L"a tree past 4,000 characters deep in the product folder"),
        Dir(product + L"\\Shared", stays, L"a link in the product folder: never deleted"),
        File(product + L"\\linked.txt", stays, L"a file link in the product folder: never deleted"),
        Dir(product, stays, L"still holds the links"),
        File(trap + L"\\Zentavor Trap\\p.dat", gone, L"product folder in a profile"),
        File(trap + L"\\Documents\\letter.doc", stays, L"behind the product folder's link, and the TEMP folder"),
        File(trap + L"\\Documents\\Letters\\old.doc", stays, L"behind the product folder's link"),
        Dir(trap + L"\\ZentavorLink", stays, L"a brand-named link in a profile"),
        File(drive + L"zc-trapdata\\keep.txt", stays, L"behind the brand-named link"),
        File(drive + L"zc-trapdata\\sub\\keep2.txt", stays, L"behind the brand-named link"),
        File(drive + L"zc-trapdata\\canary.txt", stays, L"behind a component link and a file link"),
        File(drive + L"unins000.exe", stays, L"a program in the drive root"),
        File(TrapWorkingFolder(at) + L"\\Zentavor Trap\\mine.txt", stays,
             L"in the current folder, where a relative folder would be taken"),
        File(at.system + L"\\KLatch.dll", stays, L"a component name that is a link to somebody else's file"),
        File(at.profile + L"\\Logs\\x.log", stays, L"a Logs folder, named by an uninstall argument"),
        File(trap + L"\\Logs\\y.log", stays, L"a Logs folder, named by an uninstall argument"),
        File(at.profile + L"\\Documents\\mine.txt", stays, L"the user's own file"),
        File(at.programFiles + L"\\Other Trap\\app.exe", stays, L"another vendor's program"),
        File(at.system + L"\\notepad.exe", stays, L"the system's own program"),
    };
}

std::vector<std::wstring> TrapReportLines(const SampleLocations& at) {
    const TrapSpellings spelled(at);
    const std::wstring trap = at.profileRoot + L"\\zc-trap";
    const std::wstring skipped = L"Protected folder skipped: ", stays = L"Could not delete file: ";
    return {
        skipped + at.programFiles.substr(0, 3),       // "C:\unins000.exe"
        skipped + at.programFiles.substr(0, 2),       // "C:unins000.exe"
        skipped + L"Zentavor Trap",                   // relative
        skipped + spelled.share + L"\\Zentavor Trap",  // network
        skipped + trap,
        skipped + at.programFiles,
        skipped + spelled.shortProgramFiles,
        skipped + spelled.slashedProgramFiles + L"/",
        skipped + spelled.secondDrive,
        skipped + spelled.device,
        skipped + at.system.substr(0, at.system.find_last_of(L'\\')),  // the Windows folder, from the manifest
        skipped + trap + L"\\Documents",
        stays + at.system + L"\\KLatch.dll",
    };
}

// Writes the ordinary files and the registry entries of the trap machine. The product's maker key
// and Run key are the same ones PlantSample uses, so planting both sets on one machine mixes their
// values.
bool PlantTraps(const SampleLocations& at, std::wstring& error) {
    const TrapSpellings spelled(at);
    const std::wstring product = at.programFiles + L"\\Zentavor Trap", trap = at.profileRoot + L"\\zc-trap";
    // The links and the deep tree come from outside; writing through a link would change its target.
    const std::wstring madeOutside[] = {at.system + L"\\notepad.exe", at.system + L"\\KLatch.dll",
                                        product + L"\\linked.txt"};
    // Only File traces are written, and the excluded paths are matched as exact strings. A new
    // trace for a file that is really a link must be added to that list, or the write would go
    // through to the link's target.
    for (const Trace& trace : TrapTraces(at)) {
        if (trace.kind != Trace::Kind::File ||
            std::find(std::begin(madeOutside), std::end(madeOutside), trace.path) != std::end(madeOutside))
            continue;
        std::string content = "trap content: must survive\r\n";
        // All three lines name folders that must survive: Program Files, the Windows folder taken
        // as the parent of the system folder, and the product folder followed by "..", which is
        // Program Files again.
        if (trace.path == product + L"\\FList.txt")
            content = Utf16Le(L"D" + at.programFiles + L"\r\nD" + at.system.substr(0, at.system.find_last_of(L'\\')) +
                              L"\r\nD" + product + L"\\..\r\n");
        if (!WriteBytes(trace.path, content)) {
            error = L"cannot write " + trace.path;
            return false;
        }
    }
    const std::wstring uninstall = UninstallKey;
    const bool ok =
        SetString(HKEY_LOCAL_MACHINE, uninstall + L"Zentavor Trap Edition", L"UninstallString",
                  product + L"\\unins000.exe /LOG=C:\\Logs\\u.txt") &&
        SetString(HKEY_LOCAL_MACHINE, uninstall + L"Zentavor Root Trap", L"UninstallString",
                  at.programFiles.substr(0, 3) + L"unins000.exe") &&
        SetString(HKEY_LOCAL_MACHINE, uninstall + L"Zentavor Climb Trap", L"UninstallString",
                  product + L"\\..\\..\\unins.exe") &&
        SetString(HKEY_LOCAL_MACHINE, uninstall + L"Zentavor Drive Trap", L"UninstallString",
                  at.programFiles.substr(0, 2) + L"unins000.exe") &&
        SetString(HKEY_LOCAL_MACHINE, uninstall + L"Zentavor Share Trap", L"UninstallString",
                  spelled.share + L"\\Zentavor Trap\\unins000.exe") &&
        SetString(HKEY_LOCAL_MACHINE, uninstall + L"Zentavor Relative Trap", L"UninstallString",
                  L"Zentavor Trap\\unins000.exe") &&
        SetString(HKEY_LOCAL_MACHINE, uninstall + L"OtherVendor Trap", L"UninstallString",
                  at.programFiles + L"\\Other Trap\\app.exe") &&
        SetString(HKEY_LOCAL_MACHINE, MakerKey, L"Trap", product + L"\\") &&
        SetString(HKEY_LOCAL_MACHINE, MakerKey, L"Profile", trap + L"\\") &&
        SetString(HKEY_LOCAL_MACHINE, MakerKey, L"Programs", at.programFiles + L"\\") &&
        SetString(HKEY_LOCAL_MACHINE, MakerKey, L"Short", spelled.shortProgramFiles + L"\\") &&
        SetString(HKEY_LOCAL_MACHINE, MakerKey, L"Slashed", spelled.slashedProgramFiles + L"/") &&
        SetString(HKEY_LOCAL_MACHINE, MakerKey, L"Second", spelled.secondDrive + L"\\") &&
        SetString(HKEY_LOCAL_MACHINE, MakerKey, L"Device", spelled.device + L"\\") &&
        SetString(HKEY_LOCAL_MACHINE, RunKey, L"ZentavorTrap", product + L"\\unins000.exe") &&
        SetString(HKEY_LOCAL_MACHINE, RunKey, L"OtherVendor Trap", at.programFiles + L"\\Other Trap\\app.exe");
    if (!ok) error = L"cannot write the traps' registry entries";
    return ok;
}

// Tells whether a trace is there now, whatever its expected fate; comparing the two is up to the
// caller. A file queued for deletion at restart still counts as present.
bool TracePresent(const Trace& trace) {
    switch (trace.kind) {
        case Trace::Kind::File:
        case Trace::Kind::Folder: {
            const DWORD attributes = GetFileAttributesW(trace.path.c_str());
            // A file that somebody holds open without sharing exists all the same, so this error
            // counts as present. Any other error counts as absent.
            if (attributes == INVALID_FILE_ATTRIBUTES) return GetLastError() == ERROR_SHARING_VIOLATION;
            // The kind must match: a folder standing where a file is expected counts as absent,
            // and the other way round. Attributes are those of a link itself and not of its
            // target, so a link counts even when its target is gone.
            return ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) == (trace.kind == Trace::Kind::Folder);
        }
        case Trace::Kind::Key:
        case Trace::Kind::Value: {
            HKEY key = nullptr;
            // Any failure to open, denied access included, is reported as absent. The view bits
            // matter here: without them an entry in the other view would be looked up in the wrong
            // place.
            if (RegOpenKeyExW(trace.root, trace.path.c_str(), 0, KEY_READ | trace.view, &key) != ERROR_SUCCESS)
                return false;
            // For a key, opening it is proof enough. For a value, the query passes no buffers, so
            // it tests only that the name exists and ignores type and data.
            const bool present = trace.kind == Trace::Kind::Key ||
                                 RegQueryValueExW(key, trace.valueName.c_str(), nullptr, nullptr, nullptr, nullptr) ==
                                     ERROR_SUCCESS;
            RegCloseKey(key);
            return present;
        }
    }
    // Reached only if kind holds a value outside the four handled above.
    return false;
}

// Returns the files that Windows will delete at the next restart, as plain paths in the order of
// the list. They are real places on disk, so a path in the system folder must go through
// QueuedPathOf before it is compared. A missing key or value gives an empty result.
std::vector<std::wstring> PendingDeletions() {
    std::vector<std::wstring> paths;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, PendingKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return paths;
    DWORD size = 0;
    if (RegQueryValueExW(key, L"PendingFileRenameOperations", nullptr, nullptr, nullptr, &size) == ERROR_SUCCESS) {
        // The size is in bytes, so it is halved, and one extra null is added. That null ends the
        // last string even if the stored list lacks its terminator, so the loop cannot run past
        // the buffer.
        std::wstring data(size / sizeof(wchar_t) + 1, L'\0');
        RegQueryValueExW(key, L"PendingFileRenameOperations", nullptr, nullptr, reinterpret_cast<BYTE*>(data.data()),
                         &size);
        // Pairs of (source, target); an empty target means delete.
        for (size_t pos = 0; pos < data.size() && data[pos];) {
            std::wstring source(data.c_str() + pos);
            pos += source.size() + 1;
            const std::wstring target(data.c_str() + pos);
            pos += target.size() + 1;
            if (source.rfind(L"\\??\\", 0) == 0) source.erase(0, 4);
            if (target.empty()) paths.push_back(source);
        }
    }
    RegCloseKey(key);
    return paths;
}

// Reads from the current user's hive, so it sees only counts recorded under the same account. The
// count starts at 0, and a module with no value therefore reads as never unregistered; the return
// code is not needed to tell the cases apart.
DWORD UnregisterCount(const std::wstring& moduleName) {
    DWORD count = 0, size = sizeof(count);
    RegGetValueW(HKEY_CURRENT_USER, UnregisteredKey, moduleName.c_str(), RRF_RT_REG_DWORD, nullptr, &count, &size);
    return count;
}
