#include "discovery/FolderWalkers.h"
#include "platform/Utf8.h"
#include "removal/DebugLists.h"
#include "removal/FolderRemoval.h"
#include "run/KeepAlive.h"
#include "run/Phases.h"
#include "run/RunError.h"
#include "support/Fixtures.h"

#include <gtest/gtest.h>

#include <shlobj.h>

#include <algorithm>
#include <stdexcept>

namespace {
const std::wstring FileList = L"C:\\FileList.txt";
const std::wstring DirList = L"C:\\DirList.txt";
const std::wstring RegList = L"C:\\RegList.txt";
const std::vector<std::wstring> fixedLines{L"File deletion complete.", L"Deleting folders...",
                                           L"Folder deletion complete."};

std::vector<std::wstring> With(std::vector<std::wstring> lines, const std::vector<std::wstring>& tail) {
    lines.insert(lines.end(), tail.begin(), tail.end());
    return lines;
}

class DeletionExecutor : public ::testing::Test {
protected:
    void SetUp() override { RemoveDebugLists(); }
    void TearDown() override {
        for (HANDLE file : held) CloseHandle(file);
        RemoveDebugLists();
    }
    static void RemoveDebugLists() {
        RemoveTree(FileList);
        RemoveTree(DirList);
        RemoveTree(RegList);
    }
    // `count` files in a new folder of that name, in the order a sorted list keeps them.
    std::vector<std::wstring> PlantFiles(const std::wstring& folder, int count) {
        MakeFolders(dir / folder);
        std::vector<std::wstring> paths;
        for (int number = 10000; number < 10000 + count; ++number) {
            paths.push_back(dir / (folder + L"\\f" + std::to_wstring(number) + L".dat"));
            WriteFileBytes(paths.back(), "x");
        }
        return paths;
    }
    void Hold(const std::wstring& path) {
        HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(INVALID_HANDLE_VALUE, file);
        held.push_back(file);
    }

    TempDirectory dir{L"zc-delete"};
    std::vector<HANDLE> held;
    RecordingHost host;
};

TEST_F(DeletionExecutor, DeletesFilesWhateverTheirAttributes) {
    RunContext run(host, false);
    const DWORD attributes[] = {FILE_ATTRIBUTE_NORMAL, FILE_ATTRIBUTE_READONLY, FILE_ATTRIBUTE_HIDDEN,
                                FILE_ATTRIBUTE_SYSTEM,
                                FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM};
    for (const DWORD attribute : attributes) {
        const std::wstring path = dir / (L"file" + std::to_wstring(attribute) + L".txt");
        WriteFileBytes(path, "x");
        SetFileAttributesW(path.c_str(), attribute);
        run.FileTargets.Add(path);
    }
    ExecuteDeletions(run);
    for (const std::wstring& path : run.FileTargets.Items()) EXPECT_FALSE(PathExists(path)) << path;
    EXPECT_EQ(fixedLines, host.lines);
}

// A file in use stays and is reported; a missing file and a folder among the file
// targets are not reported by the file pass.
TEST_F(DeletionExecutor, AFileInUseStaysAndIsReportedWhileThePassGoesOn) {
    RunContext run(host, false);
    for (const wchar_t* name : {L"a.txt", L"b.txt", L"c.txt"}) WriteFileBytes(dir / name, "x");
    MakeFolders(dir / L"folder");
    Hold(dir / L"b.txt");
    for (const wchar_t* name : {L"a.txt", L"b.txt", L"c.txt", L"folder", L"missing.txt"}) run.FileTargets.Add(dir / name);

    ExecuteDeletions(run);

    EXPECT_FALSE(PathExists(dir / L"a.txt"));
    EXPECT_TRUE(PathExists(dir / L"b.txt"));
    EXPECT_FALSE(PathExists(dir / L"c.txt"));
    EXPECT_EQ(With({L"Could not delete file: " + dir / L"b.txt"}, fixedLines), host.lines);
}

TEST_F(DeletionExecutor, ListedFoldersGoWithTheirTreesAndMissingOnesArePassedOver) {
    RunContext run(host, false);
    MakeFolders(dir / L"outer\\inner\\deepest");
    MakeFolders(dir / L"kept");
    WriteFileBytes(dir / L"outer\\top.txt", "x");
    WriteFileBytes(dir / L"outer\\inner\\read-only.txt", "x");
    SetFileAttributesW((dir / L"outer\\inner\\read-only.txt").c_str(), FILE_ATTRIBUTE_READONLY);
    WriteFileBytes(dir / L"outer\\inner\\deepest\\hidden.txt", "x");
    SetFileAttributesW((dir / L"outer\\inner\\deepest\\hidden.txt").c_str(), FILE_ATTRIBUTE_HIDDEN);
    WriteFileBytes(dir / L"kept\\keep.txt", "x");
    for (const wchar_t* name : {L"outer", L"outer\\inner", L"missing", L"missing\\below"})
        run.FolderTargets.Add(dir / name);

    ExecuteDeletions(run);

    EXPECT_FALSE(PathExists(dir / L"outer"));
    EXPECT_TRUE(PathExists(dir / L"kept\\keep.txt"));
    EXPECT_EQ(fixedLines, host.lines);
}

TEST_F(DeletionExecutor, AFolderThatStaysIsReported) {
    RunContext run(host, false);
    MakeFolders(dir / L"busy\\sub");
    WriteFileBytes(dir / L"busy\\sub\\open.txt", "x");
    MakeFolders(dir / L"free");
    Hold(dir / L"busy\\sub\\open.txt");
    run.FolderTargets.Add(dir / L"busy");
    run.FolderTargets.Add(dir / L"free");

    ExecuteDeletions(run);

    EXPECT_TRUE(PathExists(dir / L"busy\\sub\\open.txt"));
    EXPECT_FALSE(PathExists(dir / L"free"));
    EXPECT_EQ(With({fixedLines[0], fixedLines[1], L"Could not delete folder: " + dir / L"busy"}, {fixedLines[2]}),
              host.lines);
}

// Names the Recycle Bin shows, as the shell lists them.
std::vector<std::wstring> RecycleBinNames() {
    std::vector<std::wstring> names;
    IShellFolder* desktop = nullptr;
    PIDLIST_ABSOLUTE bin = nullptr;
    if (FAILED(SHGetDesktopFolder(&desktop))) return names;
    IShellFolder* folder = nullptr;
    if (SUCCEEDED(SHGetSpecialFolderLocation(nullptr, CSIDL_BITBUCKET, &bin)) &&
        SUCCEEDED(desktop->BindToObject(bin, nullptr, IID_IShellFolder, reinterpret_cast<void**>(&folder)))) {
        IEnumIDList* items = nullptr;
        if (folder->EnumObjects(nullptr, SHCONTF_FOLDERS | SHCONTF_NONFOLDERS | SHCONTF_INCLUDEHIDDEN, &items) == S_OK) {
            PITEMID_CHILD item = nullptr;
            while (items->Next(1, &item, nullptr) == S_OK) {
                STRRET name{};
                if (SUCCEEDED(folder->GetDisplayNameOf(item, SHGDN_INFOLDER, &name))) {
                    if (name.uType == STRRET_WSTR) {
                        names.emplace_back(name.pOleStr);
                        CoTaskMemFree(name.pOleStr);
                    } else if (name.uType == STRRET_CSTR) {
                        names.emplace_back(name.cStr, name.cStr + strlen(name.cStr));
                    }
                }
                CoTaskMemFree(item);
            }
            items->Release();
        }
        folder->Release();
    }
    CoTaskMemFree(bin);
    desktop->Release();
    return names;
}

TEST_F(DeletionExecutor, NothingGoesToTheRecycleBin) {
    RunContext run(host, false);
    const std::wstring name = L"zc-not-for-the-bin-" + std::to_wstring(GetCurrentProcessId());
    MakeFolders(dir / name);
    WriteFileBytes(dir / (name + L"\\inside.txt"), "x");
    run.FolderTargets.Add(dir / name);

    ExecuteDeletions(run);

    EXPECT_FALSE(PathExists(dir / name));
    for (const std::wstring& inBin : RecycleBinNames()) EXPECT_NE(name, inBin);
}

// A folder target too long for the shell's request is removed all the same.
TEST_F(DeletionExecutor, RemovesAFolderBeyondTheShellsLimit) {
    RunContext run(host, false);
    std::wstring longPath = dir.Path();
    while (longPath.size() <= 300) longPath += L"\\" + std::wstring(40, L'd');
    const std::wstring extended = L"\\\\?\\" + longPath;
    for (size_t cut = extended.find(L'\\', dir.Path().size() + 4); cut != std::wstring::npos;
         cut = extended.find(L'\\', cut + 1))
        CreateDirectoryW(extended.substr(0, cut).c_str(), nullptr);
    ASSERT_TRUE(CreateDirectoryW(extended.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW((extended + L"\\sub").c_str(), nullptr));
    WriteFileBytes(extended + L"\\sub\\read-only.txt", "x");
    SetFileAttributesW((extended + L"\\sub\\read-only.txt").c_str(), FILE_ATTRIBUTE_READONLY);
    WriteFileBytes(extended + L"\\file.txt", "x");
    run.FolderTargets.Add(longPath);

    ExecuteDeletions(run);

    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(extended.c_str()));
    EXPECT_EQ(fixedLines, host.lines);
    // The fixture's removal cannot reach that deep: take the chain down from its far end.
    for (const wchar_t* planted : {L"\\sub\\read-only.txt", L"\\file.txt"}) {
        SetFileAttributesW((extended + planted).c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW((extended + planted).c_str());
    }
    RemoveDirectoryW((extended + L"\\sub").c_str());
    for (std::wstring folder = extended; folder.size() > dir.Path().size() + 4; folder.resize(folder.rfind(L'\\')))
        RemoveDirectoryW(folder.c_str());
}

// Runs the call on a thread whose stack is far smaller than the default megabyte: a walk that
// recursed once per level (a find record and a path per frame) would overflow it on a few
// hundred levels, and the test would crash instead of passing.
template <typename Call>
DWORD WINAPI CallOnThread(void* context) {
    (*static_cast<Call*>(context))();
    return 0;
}

template <typename Call>
void OnSmallStack(Call call) {
    constexpr SIZE_T StackBytes = 192 * 1024;
    HANDLE thread =
        CreateThread(nullptr, StackBytes, &CallOnThread<Call>, &call, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    ASSERT_NE(nullptr, thread);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
}

// A tree reachable only through "\\?\" is walked and removed without recursing on its depth.
// (Under Wine every call on such a path costs a walk of the whole path, so a deeper tree
// belongs to the trap machine's opt-in check, which plants it from outside.)
TEST_F(DeletionExecutor, RemovesATreeHundredsOfLevelsDeep) {
    RunContext run(host, false);
    const std::wstring top = dir / L"deep";
    std::wstring extended = L"\\\\?\\" + top;
    ASSERT_TRUE(CreateDirectoryW(extended.c_str(), nullptr));
    for (int level = 0; level < 400; ++level) {
        extended += L"\\d";
        ASSERT_TRUE(CreateDirectoryW(extended.c_str(), nullptr)) << "level " << level << " error " << GetLastError();
    }
    WriteFileBytes(extended + L"\\bottom.txt", "x");

    TextList files, folders;
    OnSmallStack([&] { CollectTree(L"\\\\?\\" + top + L"\\*.*", files, folders); });
    EXPECT_EQ(400, folders.Count());
    ASSERT_EQ(1, files.Count());
    EXPECT_NE(std::wstring::npos, files[0].find(L"\\d\\bottom.txt"));

    run.FolderTargets.Add(top);
    OnSmallStack([&] { ExecuteDeletions(run); });

    EXPECT_FALSE(PathExists(top));
    EXPECT_EQ(fixedLines, host.lines);
}

namespace {
// A host whose message pump fails, as a window whose handler throws would: armed by a log line.
class FailingPumpHost : public RecordingHost {
public:
    void Log(const std::wstring& line) override {
        RecordingHost::Log(line);
        if (line == armingLine) Arm();
    }
    void Arm() {
        failures = 1;
        Sleep(KeepAlive::IntervalMs + 50);  // so the next entry's tick pumps
    }
    void Pump() override {
        if (failures == 0) return;
        --failures;
        throw std::runtime_error("a handler failed");
    }
    std::wstring armingLine;
    int failures = 0;
};
}  // namespace

// An error while one entry is handled reports that entry and no more; the pass goes on.
TEST_F(DeletionExecutor, AnErrorOnOneEntryIsReportedAndThePassGoesOn) {
    const std::wstring file1 = dir / L"one.txt", file2 = dir / L"two.txt";
    const std::wstring folder1 = dir / L"A", folder2 = dir / L"B";
    for (const auto& folder : {folder1, folder2}) {
        MakeFolders(folder + L"\\sub");
        WriteFileBytes(folder + L"\\sub\\x.txt", "x");
    }
    for (const wchar_t* arming : {L"", L"Deleting folders..."}) {
        WriteFileBytes(file1, "1");
        WriteFileBytes(file2, "2");
        FailingPumpHost failing;
        failing.armingLine = arming;
        RunContext run(failing, false);
        KeepAlive keepAlive(failing);
        run.FileTargets.Add(file1);
        run.FileTargets.Add(file2);
        run.FolderTargets.Add(folder1);
        run.FolderTargets.Add(folder2);
        if (*arming == L'\0') failing.Arm();  // fails in the file pass
        ExecuteDeletions(run);
        const std::wstring failed = *arming ? L"Could not delete folder: " + folder1 : L"Could not delete file: " + file1;
        EXPECT_EQ(1, std::count(failing.lines.begin(), failing.lines.end(), failed)) << failed;
        EXPECT_EQ(L"Folder deletion complete.", failing.lines.back());
        EXPECT_FALSE(PathExists(file2));
        EXPECT_FALSE(PathExists(folder2));
    }
}

// Many files (several times what the workers have out at once) with files that stay among them:
// each is reported once, in the list's order and with its reason, and the rest go.
TEST_F(DeletionExecutor, ManyFilesAreReportedInTheListsOrder) {
    RunContext run(host, false);
    const std::wstring fileLink = L"C:\\zc-fixtures\\filelink\\keep-link.txt";
    const std::wstring belowLink = L"C:\\zc-fixtures\\links\\to-victim\\keep.txt";
    std::vector<std::wstring> planted;
    for (const std::wstring folder : {L"a", L"b", L"c"}) {
        std::vector<std::wstring> more = PlantFiles(folder, 1000);
        planted.insert(planted.end(), more.begin(), more.end());
    }
    const std::wstring heldA = dir / L"a\\f10007.dat", heldB = dir / L"b\\f10450.dat";
    const std::wstring readOnly = dir / L"c\\f10800.dat";
    Hold(heldA);
    Hold(heldB);
    SetFileAttributesW(readOnly.c_str(), FILE_ATTRIBUTE_READONLY);
    for (const std::wstring& path : planted) run.FileTargets.Add(path);
    run.FileTargets.Add(dir / L"b\\missing.dat");
    run.FileTargets.Add(dir / L"c");  // a folder: the folder passes take those
    run.FileTargets.Add(fileLink);
    run.FileTargets.Add(belowLink);

    ExecuteDeletions(run);

    const std::vector<std::pair<std::wstring, std::wstring>> left{{heldA, L"in use by another program"},
                                                                  {heldB, L"in use by another program"},
                                                                  {fileLink, L"a link, or below one"},
                                                                  {belowLink, L"a link, or below one"}};
    std::vector<std::wstring> lines;
    for (const auto& [path, reason] : left) lines.push_back(L"Could not delete file: " + path);
    EXPECT_EQ(With(lines, fixedLines), host.lines);
    ASSERT_EQ(left.size(), run.Record.left.size());
    for (size_t at = 0; at < left.size(); ++at) {
        EXPECT_EQ(left[at].first, run.Record.left[at].path);
        EXPECT_EQ(left[at].second, run.Record.left[at].reason) << left[at].first;
    }
    EXPECT_EQ(planted.size() - 2, run.Record.filesDeleted);
    for (const std::wstring& path : planted) EXPECT_EQ(path == heldA || path == heldB, PathExists(path)) << path;
    EXPECT_EQ("keep\n", ReadFileBytes(L"C:\\zc-fixtures\\victim\\keep.txt"));
    EXPECT_EQ("keep\n", ReadFileBytes(L"C:\\zc-fixtures\\victim\\inner\\keep2.txt"));
}

namespace {
// A window that always has input waiting: each pump takes the waiting message and another comes,
// so the run's thread pumps whenever it waits for the workers. Each pump then waits for the first
// listed file still there to go: while the run's thread waits for a batch, that file is in a batch
// handed out, so it goes during the pump unless this thread is the one that would delete it.
class WatchingHost : public RecordingHost {
public:
    WatchingHost() { PostThreadMessageW(GetCurrentThreadId(), WM_NULL, 0, 0); }
    ~WatchingHost() override {
        MSG message;
        while (PeekMessageW(&message, nullptr, WM_NULL, WM_NULL, PM_REMOVE)) {}
    }
    void Pump() override {
        RecordingHost::Pump();
        MSG message;
        while (PeekMessageW(&message, nullptr, WM_NULL, WM_NULL, PM_REMOVE)) {}
        PostThreadMessageW(GetCurrentThreadId(), WM_NULL, 0, 0);
        while (next < watched.size() && !PathExists(watched[next])) ++next;
        if (next == watched.size() || waitedInVain == 5) return;
        for (int waited = 0; waited < 1000 && PathExists(watched[next]); ++waited) Sleep(1);
        if (PathExists(watched[next])) ++waitedInVain;
        else ++goneDuringAPump;
    }
    std::vector<std::wstring> watched;  // in the list's order
    size_t next = 0;
    int goneDuringAPump = 0;
    int waitedInVain = 0;
};

// Fails on its second pump, as a window whose handler throws would.
class SecondPumpFailsHost : public RecordingHost {
public:
    void Pump() override {
        RecordingHost::Pump();
        if (pumps == 2) throw std::runtime_error("a handler failed");
    }
};
}  // namespace

// The window is pumped while the files go, and they go on other threads than the window's.
TEST_F(DeletionExecutor, FilesGoOnOtherThreadsWhileTheWindowAnswers) {
    WatchingHost watching;
    watching.watched = PlantFiles(L"many", 2500);
    RunContext run(watching, false);
    for (const std::wstring& path : watching.watched) run.FileTargets.Add(path);
    KeepAlive alive(watching);

    ExecuteDeletions(run);

    EXPECT_GT(watching.goneDuringAPump, 0) << watching.pumps << " pumps, " << watching.waitedInVain << " in vain";
    EXPECT_EQ(2500u, run.Record.filesDeleted);
    EXPECT_EQ(fixedLines, watching.lines);
}

// A pump that fails in the middle of a long pass stops one file, which stays and is reported;
// the pass goes on.
TEST_F(DeletionExecutor, APumpThatFailsMidPassStopsOneFileAndThePassGoesOn) {
    SecondPumpFailsHost failing;
    const std::vector<std::wstring> planted = PlantFiles(L"many", 2500);
    RunContext run(failing, false);
    for (const std::wstring& path : planted) run.FileTargets.Add(path);
    KeepAlive alive(failing);

    ExecuteDeletions(run);

    ASSERT_EQ(1u, run.Record.left.size());
    const std::wstring stayed = run.Record.left[0].path;
    EXPECT_EQ(L"an error while deleting it", run.Record.left[0].reason);
    EXPECT_EQ(With({L"Could not delete file: " + stayed}, fixedLines), failing.lines);
    EXPECT_EQ(planted.size() - 1, run.Record.filesDeleted);
    for (const std::wstring& path : planted) EXPECT_EQ(path == stayed, PathExists(path)) << path;
}

// A dry run says what the real run will refuse: the same lines in both modes.
TEST_F(DeletionExecutor, DebugModeReportsWhatTheRunWouldLeave) {
    const std::wstring links = L"C:\\zc-fixtures\\links", fileLink = L"C:\\zc-fixtures\\filelink\\keep-link.txt";
    for (bool debug : {true, false}) {
        RecordingHost recorder;
        RunContext run(recorder, debug);
        CollectTree(L"C:\\zc-fixtures\\filelink\\*.*", run.FileTargets, run.FolderTargets);
        CollectTree(links + L"\\*.*", run.FileTargets, run.FolderTargets);
        run.FolderTargets.Add(links + L"\\to-victim");
        run.FolderTargets.Add(L"C:");
        ExecuteDeletions(run);
        // Windows marks a link to a file, so the walk sees it; under Wine only the deletion's own
        // test does, and a dry run cannot tell it from a file without opening every file.
        const bool marked = GetFileAttributesW(fileLink.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT;
        std::vector<std::wstring> expected;
        if (marked || !debug) expected.push_back(L"Could not delete file: " + fileLink);
        expected.insert(expected.end(), {
            L"File deletion complete.",
            L"Deleting folders...",
            L"Protected folder skipped: C:",
            L"Protected folder skipped: " + links + L"\\to-victim",
        });
        if (!debug) expected.push_back(L"Could not delete folder: " + links);  // it still holds the link
        expected.push_back(L"Folder deletion complete.");
        EXPECT_EQ(expected, recorder.lines) << "debug " << debug;
        EXPECT_EQ("keep\n", ReadFileBytes(L"C:\\zc-fixtures\\victim\\keep.txt"));
        EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(fileLink.c_str()));
    }
}

// ---- debug mode: the lists go to two files and nothing is deleted ----

struct ListCase {
    const char* what;
    std::vector<std::wstring> files, folders;
    std::string fileBytes, folderBytes;
};

TEST_F(DeletionExecutor, DebugModeWritesTheListsByteForByte) {
    CPINFOEXW codePage{};
    ASSERT_TRUE(GetCPInfoExW(CP_ACP, 0, &codePage));
    const std::string defaultChar(reinterpret_cast<const char*>(codePage.DefaultChar));
    // CJK is outside every single-byte code page; in a code page that holds it the case is moot.
    BOOL usedDefault = FALSE;
    WideCharToMultiByte(CP_ACP, 0, L"\u4e2d", 1, nullptr, 0, nullptr, &usedDefault);
    // Beyond ASCII a text goes through the code page, also where the list keeps it one byte a
    // character (every character below U+0100).
    auto ansi = [](const std::wstring& text) {
        std::string bytes(text.size() * 4, '\0');
        bytes.resize(static_cast<size_t>(WideCharToMultiByte(CP_ACP, 0, text.c_str(), static_cast<int>(text.size()),
                                                             bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr)));
        return bytes;
    };
    const ListCase cases[] = {
        {"two entries each", {L"C:\\a\\one.txt", L"C:\\b\\two.txt"}, {L"C:\\a", L"C:\\b"},
         "C:\\a\\one.txt\r\nC:\\b\\two.txt\r\n", "C:\\a\r\nC:\\b\r\n"},
        {"empty lists", {}, {}, "", ""},
        {"blank entries pruned, spaced ones kept", {L" \t ", L"", L" C:\\spaced.txt "}, {L"\r\n"},
         " C:\\spaced.txt \r\n", ""},
        {"Latin-1 beyond ASCII, between ASCII", {L"C:\\z.txt", L"C:\\caf\u00e9\\\u00fcber.txt", L"C:\\a.txt"},
         {L"C:\\caf\u00e9"}, "C:\\a.txt\r\n" + ansi(L"C:\\caf\u00e9\\\u00fcber.txt") + "\r\nC:\\z.txt\r\n",
         ansi(L"C:\\caf\u00e9") + "\r\n"},
    };
    for (const ListCase& item : cases) {
        SCOPED_TRACE(item.what);
        WriteFileBytes(FileList, "an earlier, longer list to be replaced");
        RecordingHost runHost;
        RunContext run(runHost, true);
        for (const std::wstring& entry : item.files) run.FileTargets.Add(entry);
        for (const std::wstring& entry : item.folders) run.FolderTargets.Add(entry);
        ExecuteDeletions(run);
        EXPECT_EQ(item.fileBytes, ReadFileBytes(FileList));
        EXPECT_EQ(item.folderBytes, ReadFileBytes(DirList));
        EXPECT_TRUE(PathExists(DirList));
        EXPECT_EQ(fixedLines, runHost.lines);
    }
    if (usedDefault) {
        RecordingHost runHost;
        RunContext run(runHost, true);
        run.FileTargets.Add(L"C:\\\u4e2d.txt");
        ExecuteDeletions(run);
        EXPECT_EQ("C:\\" + defaultChar + ".txt\r\n", ReadFileBytes(FileList));
    }
}

// A list far larger than the pieces it is written in comes out whole and in order.
TEST_F(DeletionExecutor, DebugModeWritesALargeListWhole) {
    RecordingHost runHost;
    RunContext run(runHost, true);
    std::string expected;
    for (int i = 0; i < 6000; ++i) {
        const std::wstring number = std::to_wstring(100000 + i);  // in order as text, too
        const std::wstring path = L"C:\\Data\\" + number + L"-" + std::wstring(100, L'x') + L".dat";
        run.FileTargets.Add(path);
        expected += std::string(path.begin(), path.end()) + "\r\n";
    }
    ExecuteDeletions(run);
    const std::string written = ReadFileBytes(FileList);
    EXPECT_GT(written.size(), 512u * 1024);
    EXPECT_TRUE(written == expected) << written.size() << " bytes written, " << expected.size() << " expected";
}

TEST_F(DeletionExecutor, DebugModeWritesTheRegistryPreviewInTheSameFormAndOrder) {
    RunContext run(host, true);
    run.RegistryPreview.Add(L"HKEY_LOCAL_MACHINE\\Software\\Omra Pelstanik\\Settings");
    run.RegistryPreview.Add(L"HKEY_LOCAL_MACHINE\\Software\\Omra Pelstanik");
    ExecuteDeletions(run);
    EXPECT_EQ("HKEY_LOCAL_MACHINE\\Software\\Omra Pelstanik\\Settings\r\nHKEY_LOCAL_MACHINE\\Software\\Omra Pelstanik\r\n",
              ReadFileBytes(RegList));
    // Nothing to preview still leaves an empty list, as the other two.
    RecordingHost emptyHost;
    RunContext empty(emptyHost, true);
    ExecuteDeletions(empty);
    EXPECT_TRUE(PathExists(RegList));
    EXPECT_EQ("", ReadFileBytes(RegList));
}

// The program's own files (a log or report put in a product folder, say) stay whatever a sweep
// lists, and so does the folder that holds them; the rest of that folder goes.
TEST_F(DeletionExecutor, TheProgramsOwnFilesAndTheirFolderStay) {
    RunContext run(host, false);
    const std::wstring own = dir / L"own\\RegistryBackup.reg";
    MakeFolders(dir / L"own\\Sub");
    WriteFileBytes(own, "backup");
    WriteFileBytes(dir / L"own\\Sub\\stale.tmp", "x");
    WriteFileBytes(dir / L"other.txt", "x");
    run.KeepOwnFile(own);
    run.FileTargets.Add(own);
    run.FileTargets.Add(dir / L"other.txt");
    run.FolderTargets.Add(dir / L"own");
    ExecuteDeletions(run);
    EXPECT_EQ("backup", ReadFileBytes(own));
    EXPECT_FALSE(PathExists(dir / L"other.txt"));
    EXPECT_FALSE(PathExists(dir / L"own\\Sub"));
    EXPECT_EQ((std::vector<std::wstring>{L"Could not delete file: " + own, L"File deletion complete.",
                                         L"Deleting folders...", L"Could not delete folder: " + dir / L"own",
                                         L"Folder deletion complete."}),
              host.lines);
    ASSERT_EQ(2u, run.Record.left.size());
    EXPECT_EQ(L"the cleanup's own file", run.Record.left[0].reason);
    EXPECT_EQ(L"the cleanup's own file", run.Record.left[1].reason);
}

TEST_F(DeletionExecutor, DebugModeDeletesNothing) {
    RunContext run(host, true);
    WriteFileBytes(dir / L"file.txt", "x");
    MakeFolders(dir / L"folder");
    run.FileTargets.Add(dir / L"file.txt");
    run.FolderTargets.Add(dir / L"folder");
    ExecuteDeletions(run);
    EXPECT_TRUE(PathExists(dir / L"file.txt"));
    EXPECT_TRUE(PathExists(dir / L"folder"));
}

TEST_F(DeletionExecutor, ANormalRunLeavesEarlierListFilesAlone) {
    WriteFileBytes(FileList, "earlier files\r\n");
    WriteFileBytes(DirList, "earlier folders\r\n");
    RunContext run(host, false);
    WriteFileBytes(dir / L"file.txt", "x");
    run.FileTargets.Add(dir / L"file.txt");
    ExecuteDeletions(run);
    EXPECT_EQ("earlier files\r\n", ReadFileBytes(FileList));
    EXPECT_EQ("earlier folders\r\n", ReadFileBytes(DirList));
}

// A list file that cannot be created ends the run there: nothing after it is written or logged.
TEST_F(DeletionExecutor, AListFileThatCannotBeCreatedEndsTheRun) {
    for (const std::wstring& blocked : {FileList, DirList}) {
        SCOPED_TRACE(blocked);
        RemoveDebugLists();
        WriteFileBytes(FileList, "before");
        WriteFileBytes(DirList, "before");
        HANDLE file = CreateFileW(blocked.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(INVALID_HANDLE_VALUE, file);
        RecordingHost runHost;
        RunContext run(runHost, true);
        run.FileTargets.Add(L"C:\\x.txt");
        run.FolderTargets.Add(L"C:\\y");
        try {
            ExecuteDeletions(run);
            ADD_FAILURE() << "the run should end with an error";
        } catch (const RunError& error) {
            EXPECT_EQ(L"Cannot create file \"" + blocked + L"\". " + SystemErrorText(ERROR_SHARING_VIOLATION),
                      error.Message());
        }
        CloseHandle(file);
        EXPECT_EQ(blocked == FileList ? "before" : "C:\\x.txt\r\n", ReadFileBytes(FileList));
        EXPECT_EQ("before", ReadFileBytes(DirList));
        EXPECT_TRUE(runHost.lines.empty());
    }
}

// C:\ lets users make files, folders and links: what one put in a list's place beforehand is
// never written through, and the run ends with the error that says why.
TEST_F(DeletionExecutor, WhatAUserPutInAListsPlaceIsNeverWrittenThrough) {
    TempDirectory hers(L"zc-hers");
    WriteFileBytes(hers / L"thesis.txt", "thesis");
    TextList list;
    list.Add(L"C:\\x.txt");
    struct Case {
        const char* what;
        bool hard;
        std::wstring why;
    };
    const Case cases[] = {
        {"a link to her file", false, L"A link is in its place, and the program never writes through one."},
        {"a second name of her file", true, L"The file there has more than one name (a hard link)."},
    };
    for (const std::wstring& path : {FileList, DirList, RegList}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(Utf8(path) + ": " + c.what);
            LinkSwap link(path, hers / L"thesis.txt", c.hard);
            try {
                SaveListFile(path, list);
                ADD_FAILURE() << "the run should end with an error";
            } catch (const RunError& error) {
                EXPECT_EQ(L"Cannot create file \"" + path + L"\". " + c.why, error.Message());
            }
            EXPECT_EQ("thesis", ReadFileBytes(hers / L"thesis.txt"));
        }
        SCOPED_TRACE(Utf8(path) + ": a folder");
        MakeFolders(path);
        WriteFileBytes(path + L"\\inside.txt", "inside");
        EXPECT_THROW(SaveListFile(path, list), RunError);
        EXPECT_EQ("inside", ReadFileBytes(path + L"\\inside.txt"));
        RemoveTree(path);
        // A plain file there (an earlier run's) is the list's to replace.
        WriteFileBytes(path, "an earlier list, longer than this one\r\n");
        SaveListFile(path, list);
        EXPECT_EQ("C:\\x.txt\r\n", ReadFileBytes(path));
    }
}
}  // namespace
