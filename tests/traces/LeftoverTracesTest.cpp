// The look after the deletions: registrations and shortcuts that point at what the run removed
// go (with their backup); whatever names anything else that still exists, or cannot be judged,
// stays. The run's removed folder is noted as the deletion passes note it.
#include "platform/UserHive.h"
#include "run/Phases.h"
#include "run/RegistryKeeping.h"
#include "support/Fixtures.h"
#include "tools/sample/SampleMachine.h"

#include <gtest/gtest.h>

#include <shlobj.h>

#include <algorithm>

namespace {
const std::wstring AppPaths = L"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\";
const std::wstring SharedDlls = L"Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs";
const std::wstring Classes = L"Software\\Classes\\";
const std::wstring Clsid = Classes + L"CLSID\\{5A1E7C00-7E57-4D1C-9E00-0000000000A1}";
const std::wstring LinkedClsid = Classes + L"CLSID\\{5A1E7C00-7E57-4D1C-9E00-0000000000A2}";

bool Contains(const std::vector<std::wstring>& lines, const std::wstring& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

bool HasValue(HKEY root, const std::wstring& key, const std::wstring& name) {
    HKEY handle = nullptr;
    if (RegOpenKeyExW(root, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS) return false;
    const bool has = RegQueryValueExW(handle, name.c_str(), nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
    RegCloseKey(handle);
    return has;
}

std::wstring ShortName(const std::wstring& path) {
    wchar_t buffer[MAX_PATH] = {};
    const DWORD length = GetShortPathNameW(path.c_str(), buffer, MAX_PATH);
    return length > 0 && length < MAX_PATH ? std::wstring(buffer, length) : path;
}

std::wstring StartupFolder() {
    wchar_t path[MAX_PATH] = {};
    SHGetFolderPathW(nullptr, CSIDL_STARTUP, nullptr, SHGFP_TYPE_CURRENT, path);
    return path;
}

// A product folder that the deletion passes are about to remove, and registrations of its files
// beside other software's, in the machine's registry and shortcuts.
class LeftoverTraces : public ::testing::Test {
protected:
    void SetUp() override {
        MakeFolders(product / L"Bin");
        for (const wchar_t* file : {L"Bin\\z.exe", L"Bin\\zshell.dll", L"Bin\\held.dll"})
            WriteFileBytes(product / file, "z");
        WriteFileBytes(other / L"app.exe", "o");
        WriteFileBytes(other / L"doc.txt", "o");
        const std::wstring z = product / L"Bin\\z.exe";
        appPath.SetString(L"", z);
        appPath.SetString(L"Path", product.Path());
        shortAppPath.SetString(L"", ShortName(z));  // as old installers wrote it
        otherAppPath.SetString(L"", other / L"app.exe");
        shared.SetString(product / L"Bin\\zshell.dll", L"");
        shared.SetString(other / L"app.exe", L"");
        shared.SetString(product / L"Bin\\held.dll", L"");  // ours, but it cannot be deleted now
        progId.SetString(L"", L"zc-test file");
        SetValue(Classes + L"zc-test.ZFile\\DefaultIcon", L"", z + L",0");
        SetValue(Classes + L"zc-test.ZFile\\shell\\open\\command", L"", L"\"" + z + L"\" \"%1\"");
        // Our program, opening somebody's file that stays: not ours alone.
        SetValue(Classes + L"zc-test.Opener\\shell\\open\\command", L"", L"\"" + z + L"\" \"" + (other / L"doc.txt") + L"\"");
        SetValue(Clsid + L"\\InprocServer32", L"", product / L"Bin\\zshell.dll");
        SetValue(Clsid + L"\\InprocServer32", L"ThreadingModel", L"Both");
        SetValue(Clsid + L"\\LocalServer32", L"", other / L"app.exe");  // another maker's server too
        ASSERT_TRUE(SaveShortcut(ourShortcut, z, L"/tray"));
        ASSERT_TRUE(SaveShortcut(otherShortcut, other / L"app.exe"));
    }
    void TearDown() override {
        for (HANDLE file : held) CloseHandle(file);
        DeleteFileW(ourShortcut.c_str());
        DeleteFileW(otherShortcut.c_str());
        DeleteFileW(L"C:\\RegList.txt");
        DeleteFileW(L"C:\\FileList.txt");
        DeleteFileW(L"C:\\DirList.txt");
    }
    void SetValue(const std::wstring& key, const std::wstring& name, const std::wstring& data) {
        HKEY handle = nullptr;
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                                 &handle, nullptr));
        RegSetValueExW(handle, name.empty() ? nullptr : name.c_str(), 0, REG_SZ,
                       reinterpret_cast<const BYTE*>(data.c_str()), static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
        RegCloseKey(handle);
    }
    // The passes' part: the folder noted, then gone but for a file held open.
    void RemoveProduct(RunContext& run) {
        run.NoteRemovedFolder(JudgedPath(product.Path()));
        held.push_back(CreateFileW((product / L"Bin\\held.dll").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
        for (const wchar_t* file : {L"Bin\\z.exe", L"Bin\\zshell.dll"}) DeleteFileW((product / file).c_str());
    }

    TempDirectory product{L"zc-traces-product"};
    TempDirectory other{L"zc-traces-other"};
    TestRegistryKey appPath{HKEY_LOCAL_MACHINE, AppPaths + L"zc-test-z.exe"};
    TestRegistryKey shortAppPath{HKEY_LOCAL_MACHINE, AppPaths + L"zc-test-short.exe"};
    TestRegistryKey otherAppPath{HKEY_LOCAL_MACHINE, AppPaths + L"zc-test-other.exe"};
    TestRegistryKey shared{HKEY_LOCAL_MACHINE, SharedDlls};
    TestRegistryKey progId{HKEY_LOCAL_MACHINE, Classes + L"zc-test.ZFile"};
    TestRegistryKey opener{HKEY_LOCAL_MACHINE, Classes + L"zc-test.Opener"};
    TestRegistryKey clsid{HKEY_LOCAL_MACHINE, Clsid};
    const std::wstring ourShortcut = StartupFolder() + L"\\zc-test Z.lnk";
    const std::wstring otherShortcut = StartupFolder() + L"\\zc-test Other.lnk";
    std::vector<HANDLE> held;
    RecordingHost host;
};
}  // namespace

TEST_F(LeftoverTraces, WhatPointsOnlyAtWhatTheRunRemovedGoesWithItsBackup) {
    {
        RunContext run(host, false);
        RegistryKeeping keeping(run);
        RemoveProduct(run);
        RemoveLeftoverTraces(run);
        keeping.Completed();
    }
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, AppPaths + L"zc-test-short.exe")) << "an 8.3 spelling of the folder";
    // Its folder still holds the file that could not be deleted: "Path" names something still there.
    EXPECT_FALSE(HasValue(HKEY_LOCAL_MACHINE, AppPaths + L"zc-test-z.exe", L""));
    EXPECT_TRUE(HasValue(HKEY_LOCAL_MACHINE, AppPaths + L"zc-test-z.exe", L"Path"));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, Classes + L"zc-test.ZFile"));
    EXPECT_FALSE(HasValue(HKEY_LOCAL_MACHINE, SharedDlls, product / L"Bin\\zshell.dll"));
    EXPECT_FALSE(PathExists(ourShortcut));
    // The class names another maker's server too: only the value naming ours goes.
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, Clsid + L"\\InprocServer32"));
    EXPECT_FALSE(HasValue(HKEY_LOCAL_MACHINE, Clsid + L"\\InprocServer32", L""));
    EXPECT_TRUE(HasValue(HKEY_LOCAL_MACHINE, Clsid + L"\\LocalServer32", L""));
    // What names anything else that still exists stays, ours among it when it is still there.
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, AppPaths + L"zc-test-other.exe"));
    EXPECT_TRUE(HasValue(HKEY_LOCAL_MACHINE, SharedDlls, other / L"app.exe"));
    EXPECT_TRUE(HasValue(HKEY_LOCAL_MACHINE, SharedDlls, product / L"Bin\\held.dll"));
    EXPECT_TRUE(HasValue(HKEY_LOCAL_MACHINE, Classes + L"zc-test.Opener\\shell\\open\\command", L""));
    EXPECT_TRUE(PathExists(otherShortcut));

    const std::vector<std::wstring>& log = host.lines;
    EXPECT_TRUE(Contains(log, L"Points at removed files: HKEY_LOCAL_MACHINE\\" + AppPaths + L"zc-test-short.exe"));
    EXPECT_TRUE(Contains(log, L"Points at removed files: HKEY_LOCAL_MACHINE\\" + AppPaths + L"zc-test-z.exe, value \"\""));
    EXPECT_TRUE(Contains(log, L"Points at removed files: HKEY_LOCAL_MACHINE\\" + Clsid + L"\\InprocServer32, value \"\""));
    EXPECT_TRUE(Contains(log, L"Points at removed files: " + ourShortcut));
    // Each one in the backup, which regedit takes back.
    const std::wstring backup = Utf16FileText(BackupNamedIn(log));
    EXPECT_NE(std::wstring::npos, backup.find(L"\\App Paths\\zc-test-short.exe]\r\n")) << "no backup named in the log";
    EXPECT_NE(std::wstring::npos, backup.find(L"\\zc-test.ZFile\\shell\\open\\command]\r\n"));
    EXPECT_NE(std::wstring::npos, backup.find(L"\\InprocServer32]\r\n"));
    ASSERT_EQ(0, ImportWithRegedit(BackupNamedIn(log)));
    EXPECT_TRUE(HasValue(HKEY_LOCAL_MACHINE, Classes + L"zc-test.ZFile\\shell\\open\\command", L""));
    EXPECT_TRUE(HasValue(HKEY_LOCAL_MACHINE, Clsid + L"\\InprocServer32", L""));
}

// The same with the machine's classes read ahead, as a whole debug run reads them, while the
// phases before the look go on: what the look lists is the same.
TEST_F(LeftoverTraces, ADebugRunListsWhatANormalRunWouldRemoveAndChangesNothing) {
    for (const bool readAhead : {false, true}) {
        SCOPED_TRACE(readAhead ? "classes read ahead" : "classes read by the look");
        host.lines.clear();
        {
            RunContext run(host, true);
            RegistryKeeping keeping(run);
            if (readAhead) ReadAheadAfterWalk(run);
            run.NoteRemovedFolder(JudgedPath(product.Path()));  // nothing deleted: everything is still there
            RemoveLeftoverTraces(run);
        }
        EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, AppPaths + L"zc-test-z.exe"));
        EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, Classes + L"zc-test.ZFile"));
        EXPECT_TRUE(HasValue(HKEY_LOCAL_MACHINE, SharedDlls, product / L"Bin\\zshell.dll"));
        EXPECT_TRUE(PathExists(ourShortcut));
        // Named as regedit names them: a key of the 32-bit view below Wow6432Node.
        const std::string preview = ReadFileBytes(L"C:\\RegList.txt");
        // Nothing is held open in this one: the folder goes whole, and so does the key naming it.
        for (const char* item : {"\\App Paths\\zc-test-z.exe\r\n", "\\App Paths\\zc-test-short.exe\r\n",
                                 "\\zc-test.ZFile\r\n", "\\zc-test.ZFile\\shell\\open\\command\r\n",
                                 "\\SharedDLLs, value \"", "\\InprocServer32, value \"\"\r\n"})
            EXPECT_NE(std::string::npos, preview.find(item)) << item << " in " << preview;
        const std::string files = ReadFileBytes(L"C:\\FileList.txt");
        EXPECT_NE(std::string::npos, files.find(std::string(ourShortcut.begin(), ourShortcut.end()) + "\r\n"));
        EXPECT_EQ(std::string::npos, files.find(std::string(otherShortcut.begin(), otherShortcut.end())));
        EXPECT_TRUE(Contains(host.lines, L"Points at removed files: " + ourShortcut));
        DeleteFileW(L"C:\\RegList.txt");
        DeleteFileW(L"C:\\FileList.txt");
    }
}

TEST_F(LeftoverTraces, NothingRemovedNothingLookedAt) {
    RunContext run(host, false);
    RemoveLeftoverTraces(run);
    EXPECT_TRUE(host.lines.empty());  // nothing to say: not a line
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, AppPaths + L"zc-test-z.exe"));
}
