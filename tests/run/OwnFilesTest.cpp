#include "platform/OutputFile.h"
#include "platform/Utf8.h"
#include "run/CleanupRun.h"
#include "run/OwnFiles.h"
#include "run/Phases.h"
#include "run/RunContext.h"

#include "support/Fixtures.h"

#include <gtest/gtest.h>
#include <shlobj.h>

#include <functional>
#include <memory>

// Wine keeps no folder's access list (it answers every query with one of its own), so the
// restricted access the folder is given cannot be read back here.
TEST(OwnFiles, TheFolderIsMadeUnderProgramDataAndHeldByEachWhoNeedsIt) {
    OwnFolder own, again;
    ASSERT_TRUE(own.Hold());
    wchar_t common[MAX_PATH] = {};
    ASSERT_EQ(S_OK, SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, common));
    EXPECT_EQ(std::wstring(common) + L"\\ZentavorCleanup", own.Path());
    EXPECT_EQ(OwnFilesFolder(), own.Path());
    EXPECT_TRUE(PathExists(own.Path()));
    EXPECT_TRUE(again.Hold(false));  // a second holder (the log's, the lock's) beside the first
    EXPECT_FALSE(own.Blocked());
}

// A link put in the folder's place (ProgramData lets users make folders) is not used: nothing is
// held, and a run reads, writes and deletes nothing through it, in either mode.
TEST(OwnFiles, ALinkInTheFoldersPlaceIsNotUsed) {
    TempDirectory hers(L"zc-hers");
    const std::string thesis = "Anna's thesis";
    for (const wchar_t* name : {L"Recovery.txt", L"Recovery.txt.new", L"cleanup.log", L"Run.lock"})
        WriteFileBytes(hers / name, thesis);
    const std::wstring folder = OwnFilesFolder();
    LinkSwap swap(folder, hers.Path());
    OwnFolder own;
    EXPECT_FALSE(own.Hold());
    EXPECT_TRUE(own.Blocked());
    EXPECT_FALSE(own.Hold(false));
    for (bool debug : {false, true}) {
        RecordingHost host;
        const Phase sweep[] = {SweepRegistry};
        ASSERT_TRUE(CleanupRun(host, debug, sweep));
        ASSERT_FALSE(host.lines.empty());
        EXPECT_EQ(L"The program's own folder cannot be used (a link in its place, or a folder it cannot take over): " +
                      folder,
                  host.lines[debug ? 1 : 0]);
        for (const std::wstring& line : host.lines) EXPECT_EQ(std::wstring::npos, line.find(L"Recovery record")) << Utf8(line);
    }
    for (const wchar_t* name : {L"Recovery.txt", L"Recovery.txt.new", L"cleanup.log", L"Run.lock"})
        EXPECT_EQ(thesis, ReadFileBytes(hers / name)) << Utf8(name);
}

// The log and the report go where an administrator names them, never through a link on the way,
// never into a file that is not a plain one of its own name, nor one a standard user can change;
// and nothing is made before what lies above it is judged.
TEST(OwnFiles, OutputFilesAreJudgedBeforeAnythingIsMadeOrWritten) {
    TempDirectory dir(L"zc-out"), hers(L"zc-hers");
    WriteFileBytes(hers / L"thesis.txt", "thesis");
    MakeFolders(dir / L"Logs");
    DWORD error = 0;
    {
        UniqueFile made = OpenOutputFile(dir / L"New\\Deeper\\cleanup.log", true, error);
        ASSERT_TRUE(made);
        EXPECT_TRUE(WriteAll(made.get(), "line\r\n"));
    }
    EXPECT_EQ("line\r\n", ReadFileBytes(dir / L"New\\Deeper\\cleanup.log"));
    {
        UniqueFile again = OpenOutputFile(dir / L"New\\Deeper\\cleanup.log", true, error);  // its own: appended to
        ASSERT_TRUE(again);
        EXPECT_TRUE(WriteAll(again.get(), "more\r\n"));
    }
    EXPECT_EQ("line\r\nmore\r\n", ReadFileBytes(dir / L"New\\Deeper\\cleanup.log"));

    struct Case {
        const char* what;
        std::function<std::unique_ptr<LinkSwap>()> plant;
        std::wstring path;
    };
    const std::vector<Case> cases = {
        {"the folder a link", [&] { return std::make_unique<LinkSwap>(dir / L"Logs", hers.Path()); },
         dir / L"Logs\\thesis.txt"},
        {"a folder on the way a link, with folders to make below it",
         [&] { return std::make_unique<LinkSwap>(dir / L"Logs", hers.Path()); }, dir / L"Logs\\Sub\\cleanup.log"},
        {"the file a link", [&] { return std::make_unique<LinkSwap>(dir / L"link.log", hers / L"thesis.txt"); },
         dir / L"link.log"},
        {"the file a hard link", [&] { return std::make_unique<LinkSwap>(dir / L"hard.log", hers / L"thesis.txt", true); },
         dir / L"hard.log"},
        {"a folder in the file's place", [] { return nullptr; }, dir / L"Logs"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto planted = c.plant();
        for (bool append : {true, false}) EXPECT_FALSE(OpenOutputFile(c.path, append, error));
        EXPECT_EQ("thesis", ReadFileBytes(hers / L"thesis.txt"));
        EXPECT_FALSE(PathExists(hers / L"Sub"));
        EXPECT_FALSE(PathExists(hers / L"cleanup.log"));
    }

    // A log a standard user made first, or can change, is neither appended to nor replaced.
    WriteFileBytes(dir / L"Logs\\users.log", "hers");
    MakeWritableByEveryone(dir / L"Logs\\users.log");
    for (bool append : {true, false}) {
        EXPECT_FALSE(OpenOutputFile(dir / L"Logs\\users.log", append, error));
        EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), error);
    }
    EXPECT_EQ("hers", ReadFileBytes(dir / L"Logs\\users.log"));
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
