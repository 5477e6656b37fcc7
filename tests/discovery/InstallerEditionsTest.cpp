// Editions installed with Windows Installer, on real packages (tests/helpers/msi, built with
// wixl) installed by the prefix's own msiexec: one of ours and another maker's of the same layout.
#include "discovery/InstallerEditions.h"
#include "platform/WindowsInstaller.h"
#include "run/Phases.h"
#include "run/RegistryKeeping.h"
#include "support/Fixtures.h"

#include <gtest/gtest.h>

#include <sddl.h>

#include <algorithm>
#include <cwctype>

using Lines = std::vector<std::wstring>;

namespace {
const std::wstring EditionCode = L"{5A1E7C0D-3B2F-4E6A-9C11-2D4F6B8A0E31}";
const std::wstring EditionPacked = L"D0C7E1A5F2B3A6E4C911D2F4B6A8E013";
const std::wstring EditionName = L"Zentavor Spanish Dictionary 3";
const std::wstring OtherCode = L"{8E2F6A13-9C4B-4D7E-A1F0-3B5C7D9E1F24}";
const std::wstring OtherPacked = L"31A6F2E8B4C9E7D41A0FB3C5D7E9F142";
const std::wstring UninstallKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
constexpr int InstalledState = 5;  // INSTALLSTATE_DEFAULT
constexpr int UnknownState = -1;   // INSTALLSTATE_UNKNOWN

long Msiexec(const std::wstring& arguments) { return RunToEnd(NativeSystemFolder() + L"msiexec.exe", arguments); }

std::wstring Upper(std::wstring text) {
    std::transform(text.begin(), text.end(), text.begin(), [](wchar_t c) { return static_cast<wchar_t>(towupper(c)); });
    return text;
}

// Key names and value names below the key, at any depth, that hold one of the texts.
int NamesHolding(HKEY root, const std::wstring& path, const Lines& texts, Lines& found) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS) return 0;
    const auto holds = [&](const std::wstring& name) {
        const std::wstring upper = Upper(name);
        return std::any_of(texts.begin(), texts.end(), [&](const std::wstring& t) { return upper.find(t) != std::wstring::npos; });
    };
    int count = 0;
    std::vector<wchar_t> buffer(16384);  // on the heap: the walk goes deep
    for (DWORD i = 0;; ++i) {
        DWORD length = 16384;
        if (RegEnumValueW(key, i, buffer.data(), &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        const std::wstring name(buffer.data(), length);
        if (holds(name)) {
            ++count;
            found.push_back(path + L" : " + name);
        }
    }
    Lines subKeys;
    for (DWORD i = 0;; ++i) {
        DWORD length = 16384;
        if (RegEnumKeyExW(key, i, buffer.data(), &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        subKeys.emplace_back(buffer.data(), length);
    }
    RegCloseKey(key);
    for (const std::wstring& sub : subKeys) {
        if (holds(sub)) {
            ++count;
            found.push_back(path + L"\\" + sub);
        }
        count += NamesHolding(root, path + L"\\" + sub, texts, found);
    }
    return count;
}

// Everywhere the Installer writes: the machine's software (both views: Wow6432Node lies
// inside the 64-bit one) and the user's.
int RegistryNamesHolding(const Lines& texts, Lines& found) {
    return NamesHolding(HKEY_LOCAL_MACHINE, L"Software", texts, found) +
           NamesHolding(HKEY_CURRENT_USER, L"Software", texts, found);
}
int RegistryNamesHolding(const Lines& texts) {
    Lines found;
    return RegistryNamesHolding(texts, found);
}

std::wstring Joined(const Lines& lines) {
    std::wstring text;
    for (const auto& line : lines) text += line + L"\n";
    return text;
}
std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

bool HasLine(const Lines& lines, const std::wstring& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

std::wstring InstallFolderOf(const std::wstring& code) {
    const WindowsInstaller installer;
    std::wstring folder = installer.ProductInfo({code, InstallContextMachine, {}}, L"InstallLocation");
    if (!folder.empty() && folder.back() == L'\\') folder.pop_back();
    return folder;
}

// An uninstall entry named by a product code, in either view, with this "DisplayName".
bool EntryWithDisplayName(const std::wstring& displayName) {
    for (REGSAM view : {KEY_WOW64_64KEY, KEY_WOW64_32KEY}) {
        HKEY uninstall = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, UninstallKey.c_str(), 0, KEY_READ | view, &uninstall) != ERROR_SUCCESS)
            continue;
        wchar_t name[256];
        bool found = false;
        for (DWORD i = 0; !found; ++i) {
            DWORD length = 256;
            if (RegEnumKeyExW(uninstall, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
            wchar_t data[512] = {};
            DWORD size = sizeof(data) - sizeof(wchar_t);
            if (RegGetValueW(uninstall, name, L"DisplayName", RRF_RT_REG_SZ, nullptr, data, &size) == ERROR_SUCCESS)
                found = displayName == data;
        }
        RegCloseKey(uninstall);
        if (found) return true;
    }
    return false;
}

// Users may change the key from now on (kept by the wineserver while it runs).
void OpenToUsers(HKEY root, const std::wstring& path, REGSAM view) {
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(root, path.c_str(), 0, WRITE_DAC | view, &key)) << Narrow(path);
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:(A;;KA;;;BA)(A;;KA;;;SY)(A;;KA;;;BU)",
                                                                     SDDL_REVISION_1, &descriptor, nullptr));
    EXPECT_EQ(ERROR_SUCCESS, RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, descriptor));
    LocalFree(descriptor);
    RegCloseKey(key);
}

// Both packages installed, each from a copy of its own in a scratch folder (so that a test can
// take the package's source away); both uninstalled again at the end, whatever the test left.
class InstallerEditions : public ::testing::Test {
protected:
    InstallerEditions() {
        Msiexec(L"/x " + EditionCode + L" /qn");
        Msiexec(L"/x " + OtherCode + L" /qn");
        for (const wchar_t* package : {L"zentavor-edition.msi", L"other-maker.msi"}) {
            const std::wstring copy = sources / package;
            EXPECT_TRUE(CopyFileW(HelperPath(package).c_str(), copy.c_str(), FALSE)) << Narrow(HelperPath(package));
            EXPECT_EQ(0, Msiexec(L"/i \"" + copy + L"\" /qn")) << Narrow(copy);
        }
        editionFolder = InstallFolderOf(EditionCode);
        otherFolder = InstallFolderOf(OtherCode);
        // A file the product made itself after its installation: the Installer leaves it.
        WriteFileBytes(editionFolder + L"\\user-words.txt", "mine\n");
    }
    ~InstallerEditions() override {
        Msiexec(L"/x " + EditionCode + L" /qn");
        Msiexec(L"/x " + OtherCode + L" /qn");
        for (const std::wstring& folder : {editionFolder, otherFolder})
            if (!folder.empty() && PathExists(folder)) RemoveTree(folder);
    }

    TempDirectory sources{L"zc-msi"};
    const WindowsInstaller installer;
    std::wstring editionFolder, otherFolder;
};

// The registration as the Installer wrote it: its uninstall entry, product, features, source
// list, per-machine user data and the values under its upgrade code and component.
TEST_F(InstallerEditions, ThePackagesAreInstalledAsTheTestsNeedThem) {
    ASSERT_EQ(InstalledState, installer.ProductState(EditionCode));
    ASSERT_EQ(InstalledState, installer.ProductState(OtherCode));
    EXPECT_TRUE(PathExists(editionFolder + L"\\words.dat")) << Narrow(editionFolder);
    EXPECT_TRUE(PathExists(otherFolder + L"\\words.dat")) << Narrow(otherFolder);
    // Named by the code: the uninstall entry, the product and feature keys, the per-machine
    // user data, and the values under the upgrade code (two places) and the component.
    Lines names;
    EXPECT_EQ(7, RegistryNamesHolding({EditionCode, EditionPacked}, names)) << Narrow(Joined(names));
    EXPECT_TRUE(EntryWithDisplayName(EditionName));
}

TEST_F(InstallerEditions, ANormalRunRemovesTheEditionThroughTheInstallerAndLeavesTheOtherMaker) {
    ASSERT_EQ(InstalledState, installer.ProductState(EditionCode));
    const int otherNames = RegistryNamesHolding({OtherCode, OtherPacked});
    // Entries named by a product code that are someone else's: the brand word with another
    // publisher, the maker without the brand word.
    TestRegistryKey theirs(HKEY_LOCAL_MACHINE, UninstallKey + L"\\{1B3D5F70-9A2C-4E6B-8D0F-2A4C6E8A0B12}");
    theirs.SetString(L"DisplayName", L"Zentavor Theme Pack");
    theirs.SetString(L"Publisher", L"Kestrel Soft");
    theirs.SetString(L"InstallLocation", otherFolder + L"\\");
    TestRegistryKey unbranded(HKEY_LOCAL_MACHINE, UninstallKey + L"\\{2C4E6A81-0B3D-4F7C-9E1A-3B5D7F9B1C23}");
    unbranded.SetString(L"DisplayName", L"Spanish Dictionary 3");
    unbranded.SetString(L"Publisher", L"Omra Pelstanik");

    RecordingHost host;
    RunRecord record;
    {
        RunContext run(host, false, &record);
        SweepRegistry(run);
        ScanInstalledFiles(run);
        ExecuteDeletions(run);
    }
    const Lines& lines = host.lines;
    const auto found = std::find(lines.begin(), lines.end(), EditionName + L" found. (Windows Installer)");
    ASSERT_NE(lines.end(), found) << Narrow(Joined(lines));
    ASSERT_NE(lines.end(), found + 1);
    EXPECT_EQ(EditionName + L": removed by Windows Installer.", *(found + 1));
    EXPECT_EQ(1, std::count_if(lines.begin(), lines.end(), [](const std::wstring& l) {
                  return l.find(L"(Windows Installer)") != std::wstring::npos;
              })) << Narrow(Joined(lines));

    EXPECT_EQ(UnknownState, installer.ProductState(EditionCode));
    Lines left;
    EXPECT_EQ(0, RegistryNamesHolding({EditionCode, EditionPacked}, left)) << Narrow(Joined(left));
    EXPECT_FALSE(EntryWithDisplayName(EditionName));
    EXPECT_FALSE(PathExists(editionFolder)) << "the folder the Installer left, with the product's own file";

    EXPECT_EQ(InstalledState, installer.ProductState(OtherCode));
    EXPECT_EQ(otherNames, RegistryNamesHolding({OtherCode, OtherPacked}));
    EXPECT_TRUE(PathExists(otherFolder + L"\\words.dat"));
    EXPECT_TRUE(theirs.HasValue(L"DisplayName"));
    EXPECT_TRUE(unbranded.HasValue(L"DisplayName"));

    ASSERT_EQ(1u, record.products.size());
    EXPECT_EQ(EditionName, record.products[0].name);
    EXPECT_EQ(EditionCode, record.products[0].productCode);
    EXPECT_EQ(EditionName + L": removed by Windows Installer.", record.products[0].installerResult);
    EXPECT_FALSE(record.restartNeeded);
}

TEST_F(InstallerEditions, ADebugRunSaysWhatWouldBeDoneAndChangesNothing) {
    const int editionNames = RegistryNamesHolding({EditionCode, EditionPacked});
    const int otherNames = RegistryNamesHolding({OtherCode, OtherPacked});
    RecordingHost host;
    RunContext run(host, true);
    {
        RegistryKeeping keeping(run);
        SweepRegistry(run);
        ScanInstalledFiles(run);
        ExecuteDeletions(run);
    }
    EXPECT_TRUE(HasLine(host.lines, EditionName + L" found. (Windows Installer)")) << Narrow(Joined(host.lines));
    EXPECT_TRUE(HasLine(host.lines, EditionName + L": Windows Installer would remove it.")) << Narrow(Joined(host.lines));
    EXPECT_EQ(InstalledState, installer.ProductState(EditionCode));
    EXPECT_EQ(editionNames, RegistryNamesHolding({EditionCode, EditionPacked}));
    EXPECT_EQ(otherNames, RegistryNamesHolding({OtherCode, OtherPacked}));
    EXPECT_TRUE(PathExists(editionFolder + L"\\words.dat"));
    EXPECT_TRUE(PathExists(editionFolder + L"\\user-words.txt"));
    // The folder is on the debug list like any product folder's.
    EXPECT_GE(run.FolderTargets.IndexOf(editionFolder), 0);

    // The preview lists the registration a normal run would remove if the Installer failed.
    const Lines preview = run.RegistryPreview.Items();
    const std::wstring lm = L"HKEY_LOCAL_MACHINE\\";
    for (const std::wstring& key :
         {lm + L"Software\\Classes\\Installer\\Products\\" + EditionPacked,
          lm + L"Software\\Classes\\Installer\\Products\\" + EditionPacked + L"\\SourceList",
          lm + L"Software\\Classes\\Installer\\Features\\" + EditionPacked,
          lm + L"Software\\Microsoft\\Windows\\CurrentVersion\\Installer\\UserData\\S-1-5-18\\Products\\" + EditionPacked})
        EXPECT_TRUE(std::any_of(preview.begin(), preview.end(),
                                [&](const std::wstring& line) { return _wcsicmp(line.c_str(), key.c_str()) == 0; }))
            << Narrow(key) << "\n" << Narrow(Joined(preview));
    EXPECT_TRUE(std::any_of(preview.begin(), preview.end(), [](const std::wstring& line) {
        return line.find(L"\\Uninstall\\" + EditionCode) != std::wstring::npos;
    })) << Narrow(Joined(preview));
    EXPECT_TRUE(std::any_of(preview.begin(), preview.end(), [](const std::wstring& line) {
        return line.find(L"\\Components\\") != std::wstring::npos && line.ends_with(L"value \"" + EditionPacked + L"\"");
    })) << Narrow(Joined(preview));
    EXPECT_FALSE(std::any_of(preview.begin(), preview.end(), [](const std::wstring& line) {
        return Upper(line).find(OtherPacked) != std::wstring::npos;
    }));
}

// With its cached package and its source gone, the Installer cannot remove the edition: the
// run removes its registration itself, after backing it up, and says so.
TEST_F(InstallerEditions, WhenTheInstallerFailsTheRegistrationIsRemovedDirectlyAfterItsBackup) {
    const WindowsInstaller reader;
    const std::wstring cached = reader.ProductInfo({EditionCode, InstallContextMachine, {}}, L"LocalPackage");
    ASSERT_FALSE(cached.empty());
    ASSERT_TRUE(DeleteFileW(cached.c_str())) << Narrow(cached);
    ASSERT_TRUE(DeleteFileW((sources / L"zentavor-edition.msi").c_str()));
    const int otherNames = RegistryNamesHolding({OtherCode, OtherPacked});

    RecordingHost host;
    RunRecord record;
    std::wstring backup;
    {
        RunContext run(host, false, &record);
        RegistryKeeping keeping(run);
        SweepRegistry(run);
        ScanInstalledFiles(run);
        ExecuteDeletions(run);
        backup = run.Keeper->SavedTo();
        keeping.Completed();
    }
    const Lines& lines = host.lines;
    const auto found = std::find(lines.begin(), lines.end(), EditionName + L" found. (Windows Installer)");
    ASSERT_NE(lines.end(), found) << Narrow(Joined(lines));
    const auto said = std::find_if(found, lines.end(), [](const std::wstring& line) {
        return line.starts_with(EditionName + L": Windows Installer could not remove it (error ") &&
               line.ends_with(L"); its registration is removed.");
    });
    EXPECT_NE(lines.end(), said) << Narrow(Joined(lines));
    Lines left;
    EXPECT_EQ(0, RegistryNamesHolding({EditionCode, EditionPacked}, left)) << Narrow(Joined(left));
    EXPECT_FALSE(EntryWithDisplayName(EditionName));
    EXPECT_FALSE(PathExists(editionFolder));
    EXPECT_EQ(InstalledState, installer.ProductState(OtherCode));
    EXPECT_EQ(otherNames, RegistryNamesHolding({OtherCode, OtherPacked}));
    EXPECT_TRUE(PathExists(otherFolder + L"\\words.dat"));

    // Every key it deleted is in the backup, ready for regedit.
    ASSERT_FALSE(backup.empty());
    const std::string bytes = ReadFileBytes(backup);
    const std::wstring text(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / sizeof(wchar_t));
    for (const std::wstring& key :
         {L"\\Software\\Classes\\Installer\\Products\\" + EditionPacked + L"]",
          L"\\Software\\Classes\\Installer\\Products\\" + EditionPacked + L"\\SourceList\\Media]",
          L"\\Software\\Classes\\Installer\\Features\\" + EditionPacked + L"]",
          L"\\Installer\\UserData\\S-1-5-18\\Products\\" + EditionPacked + L"\\InstallProperties]",
          L"\\Uninstall\\" + EditionCode + L"]", L"\"" + EditionPacked + L"\"="})
        EXPECT_NE(std::wstring::npos, Upper(text).find(Upper(key))) << Narrow(key);
    DeleteFileW(backup.c_str());
}

// What the registration names is judged like any registry data: an "InstallLocation" that
// names a protected folder is declined, and the folder stays.
TEST_F(InstallerEditions, AnInstallLocationNamingAProtectedFolderIsDeclined) {
    const std::wstring programFiles = editionFolder.substr(0, editionFolder.find_last_of(L'\\'));
    for (REGSAM view : {KEY_WOW64_64KEY, KEY_WOW64_32KEY}) {
        HKEY entry = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, (UninstallKey + L"\\" + EditionCode).c_str(), 0, KEY_SET_VALUE | view,
                          &entry) != ERROR_SUCCESS)
            continue;
        const std::wstring data = programFiles + L"\\";
        RegSetValueExW(entry, L"InstallLocation", 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                       static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
        RegCloseKey(entry);
    }
    RecordingHost host;
    {
        RunContext run(host, false);
        SweepRegistry(run);
        ScanInstalledFiles(run);
        ExecuteDeletions(run);
    }
    EXPECT_TRUE(HasLine(host.lines, L"Protected folder skipped: " + programFiles)) << Narrow(Joined(host.lines));
    EXPECT_TRUE(PathExists(programFiles));
    EXPECT_TRUE(PathExists(otherFolder + L"\\words.dat"));
    // The Installer removed what it installed; the product's own file stays with its folder.
    EXPECT_EQ(UnknownState, installer.ProductState(EditionCode));
    EXPECT_TRUE(PathExists(editionFolder + L"\\user-words.txt"));
}
// Without its uninstall entry (gone by hand, or never shown), the Installer's own report of the
// product still makes it an edition, with the folder the Installer knows.
TEST_F(InstallerEditions, AnEditionTheInstallerReportsWithoutAnUninstallEntryIsRemovedToo) {
    for (REGSAM view : {KEY_WOW64_64KEY, KEY_WOW64_32KEY})
        RegDeleteKeyExW(HKEY_LOCAL_MACHINE, (UninstallKey + L"\\" + EditionCode).c_str(), view, 0);
    ASSERT_FALSE(EntryWithDisplayName(EditionName));
    RecordingHost host;
    {
        RunContext run(host, false);
        const std::vector<InstallerEdition> editions = FindInstallerEditions(run);
        ASSERT_EQ(1u, editions.size());
        EXPECT_EQ(EditionCode, editions[0].code);
        EXPECT_TRUE(editions[0].entryName.empty());
        EXPECT_EQ(editionFolder, editions[0].folder);
        SweepRegistry(run);
        ScanInstalledFiles(run);
        ExecuteDeletions(run);
    }
    EXPECT_TRUE(HasLine(host.lines, EditionName + L" found. (Windows Installer)")) << Narrow(Joined(host.lines));
    EXPECT_TRUE(HasLine(host.lines, EditionName + L": removed by Windows Installer.")) << Narrow(Joined(host.lines));
    EXPECT_EQ(UnknownState, installer.ProductState(EditionCode));
    EXPECT_EQ(0, RegistryNamesHolding({EditionCode, EditionPacked}));
    EXPECT_FALSE(PathExists(editionFolder));
    EXPECT_EQ(InstalledState, installer.ProductState(OtherCode));
}

// A standard user could write an entry that names another product's code with our name and
// maker, to have an administrator's run uninstall it: such an entry counts only where the
// Installer itself reports the product as the maker's.
TEST_F(InstallerEditions, AnEntryUsersMayChangeCountsOnlyWhereTheInstallerConfirmsIt) {
    const std::wstring forged = UninstallKey + L"\\" + OtherCode;
    TestRegistryKey forgedEntry(HKEY_LOCAL_MACHINE, forged, KEY_WOW64_64KEY);  // the other maker's code, in the 64-bit view
    forgedEntry.SetString(L"DisplayName", L"Zentavor Spanish Dictionary 4");
    forgedEntry.SetString(L"Publisher", L"Omra Pelstanik");
    forgedEntry.SetString(L"InstallLocation", otherFolder + L"\\");
    OpenToUsers(HKEY_LOCAL_MACHINE, forged, KEY_WOW64_64KEY);
    // The edition's own entry, opened to users too: the Installer vouches for it.
    OpenToUsers(HKEY_LOCAL_MACHINE, UninstallKey + L"\\" + EditionCode, KEY_WOW64_32KEY);

    RecordingHost host;
    {
        RunContext run(host, false);
        SweepRegistry(run);
        ScanInstalledFiles(run);
        ExecuteDeletions(run);
    }
    const Lines& lines = host.lines;
    EXPECT_TRUE(HasLine(lines, L"Left (non-administrators can change it): HKEY_LOCAL_MACHINE\\" + forged))
        << Narrow(Joined(lines));
    EXPECT_FALSE(HasLine(lines, L"Zentavor Spanish Dictionary 4 found. (Windows Installer)"));
    EXPECT_TRUE(forgedEntry.HasValue(L"DisplayName"));
    EXPECT_EQ(InstalledState, installer.ProductState(OtherCode));
    EXPECT_TRUE(PathExists(otherFolder + L"\\words.dat"));

    EXPECT_TRUE(HasLine(lines, EditionName + L": removed by Windows Installer.")) << Narrow(Joined(lines));
    EXPECT_EQ(UnknownState, installer.ProductState(EditionCode));
    EXPECT_FALSE(PathExists(editionFolder)) << "the Installer's own record names the folder";
}

// An uninstall that outlasts the time limit (here none at all) is said, stays on the record,
// and the run goes on; the registration is left to the Installer, which may still be at work.
TEST_F(InstallerEditions, AnUninstallThatOutlastsTheTimeLimitIsSaidAndTheRunGoesOn) {
    RecordingHost host;
    RunRecord record;
    {
        RunContext run(host, false, &record);
        const std::vector<InstallerEdition> editions = FindInstallerEditions(run);
        ASSERT_EQ(1u, editions.size());
        EXPECT_EQ(EditionCode, editions[0].code);
        EXPECT_EQ(EditionName, editions[0].displayName);
        EXPECT_EQ(editionFolder, editions[0].folder);
        RemoveInstallerEditions(run, editions, 0);
    }
    EXPECT_EQ((Lines{EditionName + L" found. (Windows Installer)",
                     EditionName + L": Windows Installer did not finish within 5 minutes; its registration stays."}),
              host.lines);
    ASSERT_EQ(1u, record.left.size());
    EXPECT_EQ(EditionName, record.left[0].path);
    // The Installer carries on by itself; the fixture's own uninstall must not meet it halfway.
    for (int i = 0; i < 600 && installer.ProductState(EditionCode) != UnknownState; ++i) Sleep(100);
}
}  // namespace
