// Editions installed for one user: brand-named uninstall entries in the current user's hive, in a
// hive the system has loaded (Bob, logged on) and in one the run loads itself (Carol). Their user
// can write them, so what they name counts only inside that user's own profile folder.
#include "discovery/InstallManifest.h"
#include "platform/CanonicalPath.h"
#include "run/CleanupRun.h"
#include "run/Phases.h"
#include "run/RegistryKeeping.h"
#include "support/UserHivesFixture.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {
using namespace user_hives;

std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

std::wstring Joined(const std::vector<std::wstring>& lines) {
    std::wstring text;
    for (const std::wstring& line : lines) text += line + L"\n";
    return text;
}

std::wstring ShortPath(const std::wstring& path) {
    wchar_t buffer[MAX_PATH] = {};
    const DWORD length = GetShortPathNameW(path.c_str(), buffer, MAX_PATH);
    return length > 0 && length < MAX_PATH ? std::wstring(buffer, length) : std::wstring();
}

std::wstring LeftLine(const std::wstring& entryKey) {
    return L"Left (non-administrators can change it): " + entryKey + L", value \"UninstallString\"";
}

class UserEntries : public UserHives {
protected:
    void TearDown() override {
        RemoveTree(ownFolder);
        DeleteFileW(L"C:\\FileList.txt");
        DeleteFileW(L"C:\\DirList.txt");
        DeleteFileW(L"C:\\RegList.txt");
        UserHives::TearDown();
    }
    // An entry in Bob's hive, which the system keeps loaded.
    void PlantBobsEntry(const std::wstring& name, const std::wstring& command) {
        SetString(HKEY_USERS, bobUninstall + L"\\" + name, L"UninstallString", command);
    }
    // Bob's product below his own AppData, with a manifest listing `listed` (one path a line).
    void PlantBobsProduct(const std::wstring& listed) {
        MakeFolders(bobProduct);
        WriteFileBytes(bobProduct + L"\\unins.exe", "program");
        WriteFileBytes(bobProduct + L"\\words.dat", "words");
        WriteFileBytes(bobProduct + L"\\FList.txt", Narrow(listed));
        PlantBobsEntry(TestEntryPrefix + L"Mini", L"\"" + bobProduct + L"\\unins.exe\" /S");
    }

    const std::wstring bobUninstall = Bob + L"\\" + UninstallKey;
    const std::wstring bobProduct = bob + L"\\AppData\\Local\\Programs\\Zentavor Mini";
    const std::wstring bobEntry = L"HKEY_USERS\\" + bobUninstall + L"\\" + TestEntryPrefix + L"Mini";
    const std::wstring ownFolder = Profile() + L"\\AppData\\Local\\Programs\\Zentavor zc-test Own";
};
}  // namespace

TEST_F(UserEntries, AUsersOwnEntryTakesWhatLiesInsideTheProfileAndGoesWithItsBackup) {
    // Bob's manifest lists his product's own file, files and a folder elsewhere in his profile, and
    // what is not his: another folder's file, Carol's file by "..", Dave's by "/" and "..", his
    // AppData and his profile itself.
    MakeFolders(bob + L"\\Extras");
    MakeFolders(root + L"\\zc-outside");
    WriteFileBytes(bob + L"\\Extras\\extra.dat", "his");
    WriteFileBytes(root + L"\\zc-outside\\keep.dat", "not his");
    WriteFileBytes(carol + L"\\carol.dat", "Carol's");
    WriteFileBytes(dave + L"\\dave.dat", "Dave's");
    const std::wstring climbing = bob + L"\\..\\zc-carol\\carol.dat", slashed = L"C:/zc-users/zc-bob/../zc-dave/dave.dat";
    PlantBobsProduct(L"F" + bobProduct + L"\\words.dat\r\nF" + bob + L"\\Extras\\extra.dat\r\nD" + bob + L"\\Extras\r\nF" +
                     root + L"\\zc-outside\\keep.dat\r\nF" + climbing + L"\r\nF" + slashed + L"\r\nD" + bob +
                     L"\\AppData\r\nD" + bob + L"\r\n");
    SetString(HKEY_USERS, bobUninstall + L"\\OtherApp", L"UninstallString", bobProduct + L"\\unins.exe");
    // Carol's entry spells a folder of her profile by its 8.3 name: it is still inside.
    MakeFolders(carol + L"\\Applications\\Zentavor Lite");
    const std::wstring carolShort = ShortPath(carol + L"\\Applications");
    ASSERT_NE(std::wstring::npos, carolShort.find(L'~'));
    const std::wstring carolFolder = carolShort + L"\\Zentavor Lite";
    SaveHive(carol + L"\\NTUSER.DAT", [&](const std::wstring& source) {
        SetString(HKEY_CURRENT_USER, source + L"\\" + UninstallKey + L"\\" + TestEntryPrefix + L"Lite", L"UninstallString",
                  carolFolder + L"\\unins.exe");
    });
    // The current user's, in the current user's own hive.
    MakeFolders(ownFolder);
    const std::wstring ownEntry = UninstallKey + L"\\" + TestEntryPrefix + L"Own";
    SetString(HKEY_CURRENT_USER, ownEntry, L"UninstallString", ownFolder + L"\\unins.exe");

    RecordingHost host;
    RunRecord record;
    RunContext run(host, false, &record);
    {
        RegistryKeeping keeping(run);
        SweepRegistry(run);
        keeping.Completed();
    }

    const std::wstring lines = Joined(host.lines);
    EXPECT_TRUE(Contains(host.lines, TestEntryPrefix + L"Mini found. (" + bob + L")")) << Narrow(lines);
    EXPECT_TRUE(Contains(host.lines, TestEntryPrefix + L"Lite found. (" + carol + L")")) << Narrow(lines);
    EXPECT_TRUE(Contains(host.lines, TestEntryPrefix + L"Own found. (" + Profile() + L")")) << Narrow(lines);
    EXPECT_FALSE(Contains(host.lines, L"OtherApp found. (" + bob + L")"));
    for (const std::wstring& folder : {bobProduct, bob + L"\\Extras", carolFolder, ownFolder})
        EXPECT_GE(run.FolderTargets.IndexOf(folder), 0) << Narrow(folder);
    for (const std::wstring& file : {bobProduct + L"\\words.dat", bob + L"\\Extras\\extra.dat"})
        EXPECT_GE(run.FileTargets.IndexOf(file), 0) << Narrow(file);
    for (const std::wstring& stays : {root + L"\\zc-outside\\keep.dat", climbing, slashed}) {
        EXPECT_LT(run.FileTargets.IndexOf(stays), 0) << Narrow(stays);
        EXPECT_LT(run.FileTargets.IndexOf(CanonicalPath(stays)), 0) << Narrow(stays);
    }
    EXPECT_LT(run.FolderTargets.IndexOf(bob + L"\\AppData"), 0);
    EXPECT_LT(run.FolderTargets.IndexOf(bob), 0);
    // What Bob's manifest named outside his reach is said once, by his entry.
    EXPECT_EQ(1, std::count(host.lines.begin(), host.lines.end(), LeftLine(bobEntry))) << Narrow(lines);
    EXPECT_EQ(1, std::count_if(host.lines.begin(), host.lines.end(),
                               [](const std::wstring& line) { return line.rfind(L"Left (", 0) == 0; }))
        << Narrow(lines);
    // A user's folder name is not looked for in every profile: he chose it.
    for (const wchar_t* name : {L"Zentavor Mini", L"Zentavor Lite", L"Zentavor zc-test Own", L"Extras"})
        EXPECT_LT(run.ProductFolderNames.IndexOf(name), 0) << Narrow(name);

    // The entries go; another program's stays.
    EXPECT_FALSE(KeyExists(HKEY_USERS, bobUninstall + L"\\" + TestEntryPrefix + L"Mini"));
    EXPECT_TRUE(KeyExists(HKEY_USERS, bobUninstall + L"\\OtherApp"));
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, ownEntry));
    EXPECT_FALSE(Mounted(UserHive::MountNameFor(Carol)));
    const std::wstring backup = BackupNamedIn(host.lines);
    ASSERT_FALSE(backup.empty()) << Narrow(lines);
    const std::wstring text = Utf16FileText(backup);
    for (const std::wstring& key : {L"HKEY_USERS\\" + bobUninstall + L"\\" + TestEntryPrefix + L"Mini",
                                    L"HKEY_USERS\\" + Carol + L"\\" + UninstallKey + L"\\" + TestEntryPrefix + L"Lite",
                                    L"HKEY_CURRENT_USER\\" + ownEntry})
        EXPECT_NE(std::wstring::npos, text.find(L"[" + key + L"]\r\n\"UninstallString\"=")) << Narrow(key);
    EXPECT_EQ(std::wstring::npos, text.find(L"OtherApp"));

    // The run's record lists them with their profiles, and each other user's entry with that user.
    const auto product = [&](const std::wstring& name) {
        return std::find_if(record.products.begin(), record.products.end(),
                            [&](const RunRecord::Product& p) { return p.name == TestEntryPrefix + name; });
    };
    ASSERT_NE(record.products.end(), product(L"Mini"));
    EXPECT_EQ(bob, product(L"Mini")->profile);
    ASSERT_NE(record.products.end(), product(L"Own"));
    EXPECT_EQ(Profile(), product(L"Own")->profile);
    for (const auto& user : record.userRegistries) {
        const std::wstring entry = L"HKEY_USERS\\" + user.sid + L"\\" + UninstallKey + L"\\" + TestEntryPrefix +
                                   (user.sid == Bob ? L"Mini" : L"Lite");
        EXPECT_EQ(user.sid != Dave, Contains(user.items, entry)) << Narrow(user.sid);
    }

    // Imported again, the backup gives Bob his entry back.
    ASSERT_EQ(0, ImportWithRegedit(backup));
    EXPECT_TRUE(HasValue(HKEY_USERS, bobUninstall + L"\\" + TestEntryPrefix + L"Mini", L"UninstallString"));
    DeleteFileW(backup.c_str());
}

// Each entry names a folder its user does not own, or one the run never takes: the folder stays
// and the entry's line says so; the entry itself goes, backed up.
TEST_F(UserEntries, WhatAUsersEntryNamesOutsideTheProfileStays) {
    MakeFolders(root + L"\\zc-outside\\Zentavor Out");
    MakeFolders(carol + L"\\Zentavor Climb");
    MakeFolders(carol + L"\\Applications\\Zentavor Climb");
    MakeFolders(bob + L"\\AppData\\Local");
    MakeFolders(bob + L"\\Apps");
    struct Case {
        const wchar_t* name;
        std::wstring command;
        std::wstring folder;  // as the entry names it
    };
    const std::wstring carolShort = ShortPath(carol + L"\\Applications");
    ASSERT_NE(std::wstring::npos, carolShort.find(L'~'));
    const Case cases[] = {
        {L"Outside", root + L"\\zc-outside\\Zentavor Out\\unins.exe", root + L"\\zc-outside\\Zentavor Out"},
        {L"Climb", bob + L"\\..\\zc-carol\\Zentavor Climb\\unins.exe", bob + L"\\..\\zc-carol\\Zentavor Climb"},
        // No backslash: the folder is "C:", whatever folder of drive C: the run started in.
        {L"Slashes", L"C:/zc-users/zc-bob/Apps/../../zc-carol/Zentavor Climb/unins.exe", L"C:"},
        {L"Short", carolShort + L"\\Zentavor Climb\\unins.exe", carolShort + L"\\Zentavor Climb"},
        {L"Profile", L"\"" + bob + L"\\unins.exe\" /S", bob},
        {L"AppData", bob + L"\\AppData\\unins.exe", bob + L"\\AppData"},
        {L"Local", bob + L"\\AppData\\Local\\unins.exe", bob + L"\\AppData\\Local"},
        {L"Relative", L"zc-bob\\Zentavor Rel\\unins.exe", L"zc-bob\\Zentavor Rel"},
    };
    for (const Case& c : cases) PlantBobsEntry(TestEntryPrefix + c.name, c.command);

    RecordingHost host;
    RunContext run(host, false);
    {
        RegistryKeeping keeping(run);
        SweepRegistry(run);
        keeping.Completed();
    }
    const std::wstring text = Utf16FileText(BackupNamedIn(host.lines));
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.name));
        const std::wstring entry = bobUninstall + L"\\" + TestEntryPrefix + c.name;
        EXPECT_LT(run.FolderTargets.IndexOf(c.folder), 0) << Narrow(c.folder);
        EXPECT_EQ(1, std::count(host.lines.begin(), host.lines.end(), LeftLine(L"HKEY_USERS\\" + entry)))
            << Narrow(Joined(host.lines));
        EXPECT_FALSE(KeyExists(HKEY_USERS, entry));
        EXPECT_NE(std::wstring::npos, text.find(L"[HKEY_USERS\\" + entry + L"]"));
    }
    // No other folder came in through them, nor a name for the profile sweep.
    for (int i = 0; i < run.FolderTargets.Count(); ++i)
        EXPECT_EQ(std::wstring::npos, CaseKey(run.FolderTargets[i]).find(L"ZC-")) << Narrow(run.FolderTargets[i]);
    for (const wchar_t* name : {L"zc-bob", L"AppData", L"Local", L"Zentavor Climb", L"Zentavor Out"})
        EXPECT_LT(run.ProductFolderNames.IndexOf(name), 0) << Narrow(name);
    DeleteFileW(BackupNamedIn(host.lines).c_str());
}

TEST_F(UserEntries, ADebugRunListsAUsersEntryAndChangesNothing) {
    PlantBobsProduct(L"F" + bobProduct + L"\\words.dat\r\n");
    RecordingHost host;
    const Phase phases[] = {SweepRegistry, ScanInstalledFiles, ExecuteDeletions};
    ASSERT_TRUE(CleanupRun(host, true, phases));
    EXPECT_TRUE(Contains(host.lines, TestEntryPrefix + L"Mini found. (" + bob + L")")) << Narrow(Joined(host.lines));
    EXPECT_TRUE(HasValue(HKEY_USERS, bobUninstall + L"\\" + TestEntryPrefix + L"Mini", L"UninstallString"));
    EXPECT_TRUE(PathExists(bobProduct + L"\\words.dat"));
    const std::string preview = ReadFileBytes(L"C:\\RegList.txt");
    EXPECT_NE(std::string::npos, preview.find(Narrow(bobEntry) + "\r\n")) << preview;
    const std::string folders = ReadFileBytes(L"C:\\DirList.txt");
    EXPECT_NE(std::string::npos, folders.find(Narrow(bobProduct) + "\r\n")) << folders;
    const std::string files = ReadFileBytes(L"C:\\FileList.txt");
    EXPECT_NE(std::string::npos, files.find(Narrow(bobProduct + L"\\words.dat") + "\r\n")) << files;
}
