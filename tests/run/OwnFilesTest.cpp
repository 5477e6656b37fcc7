#include "run/OwnFiles.h"
#include "run/RunContext.h"

#include "support/Fixtures.h"

#include <gtest/gtest.h>
#include <shlobj.h>

// Wine keeps no folder's access list (it answers every query with one of its own), so the
// restricted access the folder is given cannot be read back here.
TEST(OwnFiles, TheFolderIsMadeUnderProgramData) {
    const std::wstring folder = EnsureOwnFilesFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(OwnFilesFolder(), folder);
    wchar_t common[MAX_PATH] = {};
    ASSERT_EQ(S_OK, SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, common));
    EXPECT_EQ(std::wstring(common) + L"\\ZentavorCleanup", folder);
    EXPECT_TRUE(PathExists(folder));
    EXPECT_EQ(folder, EnsureOwnFilesFolder());  // and again once it is there
}

// A link put in the folder's place (ProgramData lets users make folders) is not written through.
TEST(OwnFiles, ALinkInTheFoldersPlaceIsNotUsed) {
    const std::wstring folder = EnsureOwnFilesFolder();
    ASSERT_FALSE(folder.empty());
    {
        LinkSwap swap(folder, L"C:\\zc-fixtures\\victim");
        EXPECT_EQ(L"", EnsureOwnFilesFolder());
    }
    EXPECT_EQ(folder, EnsureOwnFilesFolder());
}

// The run knows its own files by what they name: whatever spelling a sweep meets them under.
TEST(OwnFiles, TheRunKnowsItsOwnFilesAndTheFoldersHoldingThem) {
    TempDirectory folder(L"zc-own");
    const std::wstring log = folder / L"Logs\\cleanup.log";
    MakeFolders(folder / L"Logs");
    WriteFileBytes(log, "x");
    wchar_t shortLog[MAX_PATH] = {};
    ASSERT_GT(GetShortPathNameW(log.c_str(), shortLog, MAX_PATH), 0u);
    RecordingHost host;
    RunContext run(host, false);
    EXPECT_FALSE(run.HasOwnFiles());
    run.KeepOwnFile(log);
    run.KeepOwnFile(folder / L"report.json");  // not written yet

    for (const std::wstring& spelling : {log, std::wstring(shortLog), folder / L"LOGS\\CLEANUP.LOG",
                                         folder / L"Logs\\..\\Logs\\cleanup.log", L"\\\\?\\" + log})
        EXPECT_TRUE(run.IsOwnFile(spelling)) << spelling;
    std::wstring slashed = log;
    for (wchar_t& c : slashed)
        if (c == L'\\') c = L'/';
    EXPECT_TRUE(run.IsOwnFile(slashed));
    EXPECT_TRUE(run.IsOwnFile(L"Y" + log.substr(1)));  // Y: is the test prefix's second letter for C:
    EXPECT_TRUE(run.IsOwnFile(folder / L"report.json"));
    for (const std::wstring& other : {folder / L"Logs\\cleanup.log.old", folder / L"cleanup.log", folder / L"Logs\\x.log"})
        EXPECT_FALSE(run.IsOwnFile(other)) << other;

    EXPECT_TRUE(run.HoldsOwnFile(folder.Path()));
    EXPECT_TRUE(run.HoldsOwnFile(folder / L"Logs"));
    wchar_t shortFolder[MAX_PATH] = {};
    ASSERT_GT(GetShortPathNameW(folder.Path().c_str(), shortFolder, MAX_PATH), 0u);
    ASSERT_NE(nullptr, wcschr(shortFolder, L'~'));  // the scratch folder's name is no 8.3 name
    EXPECT_TRUE(run.HoldsOwnFile(std::wstring(shortFolder) + L"\\Logs"));
    EXPECT_FALSE(run.HoldsOwnFile(folder / L"Log"));  // a name that only starts alike
    EXPECT_FALSE(run.HoldsOwnFile(folder / L"Logs\\Inner"));
}
