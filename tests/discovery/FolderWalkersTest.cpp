/*
 * Plants small folder trees, walks them and compares the lists with what the walking rules allow.
 * CollectTree takes a folder and a pattern in one path and appends full paths: files to one list
 * and, for each subfolder it meets, the parent folder to the other. ListSubfolders appends bare
 * names from one level only. Further tests keep walks from passing through links, look up the
 * temporary, system and shell folders, and check that a long walk keeps its order and that an
 * exception from the message pump ends it. Most walks use temporary folders; the link tests rely
 * on a fixture planted beforehand.
 */
#include "discovery/FolderWalkers.h"
#include "platform/ShellFolders.h"
#include "run/KeepAlive.h"
#include "run/TextList.h"
#include "support/Fixtures.h"
#include "WalkTestTools.h"

#include <gtest/gtest.h>
#include <shlobj.h>

#include <stdexcept>

namespace {
const std::wstring Sentinel = L"entry added before the walk";

struct CollectCase {
    const char* name;
    // A name ending in a backslash plants a folder, any other a file with the folders above it.
    std::vector<PlantedEntry> planted;  // below the folder X
    std::wstring mask;                  // relative to X
    bool oneList;                       // the same plain list for files and folders
    std::vector<std::wstring> files;    // relative to X ("" is X itself)
    std::vector<std::wstring> folders;
    bool walked = true;                 // false: the folder part is no folder, the result is 0
};

// A folder is recorded once for each subfolder found in it, never for its files. In the first case
// S yields X and T yields S, while the empty T yields nothing. The pattern selects subfolders too:
// with *.lnk the folder Old.lnk is entered but Links is not, so Links\Help.lnk stays unlisted.
// With the mask S, the search of X finds the folder S and records X, but within S nothing is named
// S, so neither c nor T is met.
const CollectCase CollectCases[] = {
    {"FilesAndParentsOfSubfolders", {{L"a"}, {L"b"}, {L"S\\c"}, {L"S\\T\\"}}, L"*.*", false,
     {L"a", L"b", L"S\\c"}, {L"", L"S"}},
    {"FilesOnlyFolderAddsNoFolder", {{L"a"}, {L"b.txt"}}, L"*.*", false, {L"a", L"b.txt"}, {}},
    {"OneListTakesBothAndRepeats", {{L"f"}, {L"S1\\"}, {L"S2\\"}, {L"S3\\x"}}, L"*.*", true,
     {L"f", L"", L"", L"", L"S3\\x"}, {}},
    {"AttributesNeverSkipAnything",
     {{L"h", FILE_ATTRIBUTE_HIDDEN}, {L"s", FILE_ATTRIBUTE_SYSTEM}, {L"r", FILE_ATTRIBUTE_READONLY},
      {L"Hid\\in", 0}, {L"Hid\\", FILE_ATTRIBUTE_HIDDEN}},
     L"*.*", false, {L"h", L"s", L"r", L"Hid\\in"}, {L""}},
    {"DotNamesNeitherListedNorWalked",
     {{L".hidden"}, {L".git\\config"}, {L".git\\objects\\"}, {L"kept"}}, L"*.*", false, {L"kept"}, {}},
    {"PatternAppliesAtEveryLevel",
     {{L"Help.lnk"}, {L"Readme.txt"}, {L"Links\\Help.lnk"}, {L"Old.lnk\\Inner.lnk"}, {L"Old.lnk\\notes.txt"}},
     L"*.lnk", false, {L"Help.lnk", L"Old.lnk\\Inner.lnk"}, {L""}},
    {"PatternNamingOneSubfolder", {{L"S\\c"}, {L"S\\S.txt"}, {L"S\\T\\d"}, {L"other"}}, L"S", false, {}, {L""}},
    {"MissingFolderPart", {{L"a"}}, L"missing\\*.*", false, {}, {}, false},
    {"FolderPartIsAFile", {{L"a"}}, L"a\\*.*", false, {}, {}, false},
};

class CollectTreeCases : public testing::TestWithParam<CollectCase> {};

TEST_P(CollectTreeCases, ListsExactlyTheRuleEntries) {
    const CollectCase& c = GetParam();
    TempDirectory x(L"zc-walk");
    PlantTree(x.Path(), c.planted);

    TextList files;
    TextList folders;
    // With oneList both parameters refer to the same list, so the walker must cope with its two
    // outputs being one object.
    TextList& folderOut = c.oneList ? files : folders;
    files.Add(Sentinel);
    if (!c.oneList) folders.Add(Sentinel);
    const int result = CollectTree(JoinPath(x.Path(), c.mask), files, folderOut);

    std::vector<std::wstring> expectedFiles = JoinAll(x.Path(), c.files);
    std::vector<std::wstring> expectedFolders = JoinAll(x.Path(), c.folders);
    expectedFiles.push_back(Sentinel);  // the walkers only append
    if (!c.oneList) expectedFolders.push_back(Sentinel);
    // Compared as bags, since the file system decides the order of entries within a folder while
    // the number of repeats still matters.
    EXPECT_EQ(Bag(expectedFiles), Bag(files.Items()));
    EXPECT_EQ(Bag(expectedFolders), Bag(folders.Items()));
    // The result is the sum of both lists' final counts, earlier entries included. With one list
    // it is counted twice: OneListTakesBothAndRepeats ends with 5 entries and the sentinel, so 12
    // is returned.
    const int held = c.oneList ? 2 * files.Count() : files.Count() + folders.Count();
    EXPECT_EQ(c.walked ? held : 0, result);
}

INSTANTIATE_TEST_SUITE_P(Walks, CollectTreeCases, testing::ValuesIn(CollectCases),
                         [](const testing::TestParamInfo<CollectCase>& testCase) { return testCase.param.name; });

TEST(CollectTree, RecordsEachFolderBeforeWalkingIt) {
    TempDirectory x(L"zc-walk");
    PlantTree(x.Path(), {{L"S\\c"}, {L"S\\T\\d"}});
    TextList both;
    // One plain list for both outputs makes the order visible: X is recorded on meeting S, and S
    // on meeting T, before d inside T is listed.
    CollectTree(x / L"*.*", both, both);
    // Within S the search order is the file system's; either way each parent comes before the walk.
    const auto expectedA = JoinAll(x.Path(), {L"", L"S\\c", L"S", L"S\\T\\d"});
    const auto expectedB = JoinAll(x.Path(), {L"", L"S", L"S\\T\\d", L"S\\c"});
    EXPECT_TRUE(both.Items() == expectedA || both.Items() == expectedB) << testing::PrintToString(both.Items());
}

TEST(CollectTree, SortedListsDropRepeats) {
    TempDirectory x(L"zc-walk");
    PlantTree(x.Path(), {{L"S1\\"}, {L"S2\\a"}, {L"s2\\A"}});  // the second pair is the same path in other case
    TextList files(TextList::Kind::Sorted);
    TextList folders(TextList::Kind::Sorted);
    CollectTree(x / L"*.*", files, folders);
    // Two subfolders, S1 and S2, make the walk record the root twice, and the sorted list keeps it
    // once. Writing s2\A reaches the existing S2\a, so only one file is there to be found.
    EXPECT_EQ(JoinAll(x.Path(), {L"S2\\a"}), files.Items());
    EXPECT_EQ(JoinAll(x.Path(), {L""}), folders.Items());
}

TEST(CollectTree, DriveRootSearchListsTheRootItself) {
    TextList files;
    TextList folders;
    // The pattern names one folder on C:\, which holds no folder of the same name below it.
    CollectTree(L"C:\\zc-fixtures", files, folders);
    EXPECT_TRUE(files.Items().empty());
    // A drive root keeps its backslash, unlike the other recorded folders, because C: alone would
    // mean the current folder on that drive.
    EXPECT_EQ(std::vector<std::wstring>{L"C:\\"}, folders.Items());
}

// C:\zc-fixtures\links\to-victim is a Unix link to ..\victim (keep.txt, inner\keep2.txt), planted by ./dev.
const std::wstring Fixtures = L"C:\\zc-fixtures";
const std::wstring Link = L"C:\\zc-fixtures\\links\\to-victim";

// Both words must occur in one entry. The real files below victim contain only the first and the
// link's own path only the second, so just a path that leads through the link matches.
bool MentionsLinkTarget(const TextList& list) {
    for (const std::wstring& entry : list.Items())
        if (entry.find(L"keep") != std::wstring::npos && entry.find(L"to-victim") != std::wstring::npos) return true;
    return false;
}

// Checks the precondition of the tests below. If the link were missing, a walk rooted at it would
// find no folder and leave its lists empty, and that test would pass without proving anything.
TEST(CollectTreeLinks, FixtureIsALinkToAFolder) {
    const DWORD attributes = GetFileAttributesW(Link.c_str());
    ASSERT_NE(INVALID_FILE_ATTRIBUTES, attributes) << "the test prefix lacks its link fixture";
    EXPECT_TRUE(attributes & FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_TRUE(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

TEST(CollectTreeLinks, LinkEntryRecordsItsParentButIsNotWalked) {
    TextList files;
    TextList folders;
    CollectTree(Fixtures + L"\\links\\*.*", files, folders);
    EXPECT_TRUE(files.Items().empty()) << testing::PrintToString(files.Items());
    // The link counts as a subfolder of links, so links is recorded as its parent, but nothing
    // behind it appears.
    EXPECT_EQ(std::vector<std::wstring>{Fixtures + L"\\links"}, folders.Items());
}

TEST(CollectTreeLinks, WholeTreeWalkNeverListsBehindTheLink) {
    TextList both;
    CollectTree(Fixtures + L"\\*.*", both, both);
    EXPECT_NE(-1, both.IndexOf(Fixtures + L"\\victim\\inner\\keep2.txt"));  // the real folder is walked
    EXPECT_FALSE(MentionsLinkTarget(both)) << testing::PrintToString(both.Items());
}

TEST(CollectTreeLinks, WalkRootedAtTheLinkWalksNothing) {
    // Neither a wildcard nor the exact name of a file that exists behind the link gets through
    // when the folder part itself is the link.
    for (const std::wstring& mask : {Link + L"\\*.*", Link + L"\\*", Link + L"\\keep.txt"}) {
        TextList files;
        TextList folders;
        CollectTree(mask, files, folders);
        EXPECT_TRUE(files.Items().empty()) << testing::PrintToString(files.Items());
        EXPECT_TRUE(folders.Items().empty()) << testing::PrintToString(folders.Items());
    }
}

TEST(ListSubfolders, AppendsBareNamesOfSubfoldersOnly) {
    TempDirectory x(L"zc-list");
    PlantTree(x.Path(), {{L"file.txt"}, {L"Alpha\\Inner\\"}, {L".dot\\"}, {L"Hidden\\", FILE_ATTRIBUTE_HIDDEN}});
    // The folder may be given with or without its final backslash; both spellings must give the
    // same names.
    for (const std::wstring& folder : {x.Path(), x.Path() + L"\\"}) {
        TextList names;
        names.Add(L"before");
        // The result is the list's count after the call, so the entry from before makes it 3 for
        // two subfolders. Inner lies one level too deep and .dot is passed over for its leading
        // dot, while the hidden attribute makes no difference.
        EXPECT_EQ(3, ListSubfolders(folder, names));
        EXPECT_EQ(Bag({L"before", L"Alpha", L"Hidden"}), Bag(names.Items()));
    }
    TextList names;
    names.Add(L"before");
    // A missing folder or a file gives 0, not the list's count, and leaves the list as it was.
    EXPECT_EQ(0, ListSubfolders(x / L"missing", names));
    EXPECT_EQ(0, ListSubfolders(x / L"file.txt", names));
    EXPECT_EQ(std::vector<std::wstring>{L"before"}, names.Items());
}

TEST(ListSubfolders, ListsLinksWithoutWalkingThem) {
    TextList names;
    ListSubfolders(Fixtures + L"\\links", names);
    // The link is listed by its own name like any subfolder, and keep.txt and inner behind it do
    // not show up.
    EXPECT_EQ(std::vector<std::wstring>{L"to-victim"}, names.Items());
}

bool EndsInOneBackslash(const std::wstring& path) {
    return path.size() >= 2 && path.back() == L'\\' && path[path.size() - 2] != L'\\';
}

TEST(Lookups, TempAndSystemFoldersEndInOneBackslash) {
    const std::wstring temp = TempFolderPath();
    const std::wstring system = SystemFolderPath();
    EXPECT_TRUE(EndsInOneBackslash(temp)) << temp;
    EXPECT_TRUE(EndsInOneBackslash(system)) << system;
    EXPECT_TRUE(GetFileAttributesW(temp.c_str()) & FILE_ATTRIBUTE_DIRECTORY);
    wchar_t buffer[MAX_PATH];
    // The returned length excludes the terminator, so it can be used directly to build the string.
    const UINT length = GetSystemDirectoryW(buffer, MAX_PATH);
    EXPECT_EQ(std::wstring(buffer, length) + L"\\", system);
}

TEST(Lookups, TempFolderFollowsTheEnvironment) {
    TempDirectory x(L"zc-tmp");
    {
        ScopedEnvironment tmp(L"TMP", x.Path());
        EXPECT_EQ(x.Path() + L"\\", TempFolderPath());
    }
    // Too long for 260 characters: empty rather than a cut path or a lone "\".
    ScopedEnvironment tmp(L"TMP", L"C:\\" + std::wstring(300, L'z'));
    EXPECT_EQ(L"", TempFolderPath());
}

TEST(Lookups, ShellFoldersAsTheShellGivesThem) {
    wchar_t profile[MAX_PATH];
    ASSERT_NE(0u, GetEnvironmentVariableW(L"USERPROFILE", profile, MAX_PATH));
    EXPECT_EQ(0, CompareText(profile, ShellFolderPath(CSIDL_PROFILE)));
    for (int csidl : {CSIDL_PROGRAMS, CSIDL_COMMON_PROGRAMS, CSIDL_COMMON_DESKTOPDIRECTORY, CSIDL_PROFILE}) {
        const std::wstring path = ShellFolderPath(csidl);
        // More than three characters rules out an empty result and a bare drive root such as C:\,
        // which would end in a backslash anyway.
        EXPECT_TRUE(path.size() > 3 && path.back() != L'\\') << csidl << ": " << path;
    }
    EXPECT_EQ(L"", ShellFolderPath(0x7e));  // no such special folder
}
}  // namespace

namespace {
// The order a plain recursive walk records, for comparison: each entry before the folder's content.
void RecordInWalkOrder(const std::wstring& folder, std::vector<std::wstring>& out) {
    WIN32_FIND_DATAW entry;
    HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE) return;
    do {
        // Passes over names with a leading dot as the walker does. This also drops the . and ..
        // entries, without which the recursion would never end.
        if (entry.cFileName[0] == L'.') continue;
        const std::wstring path = folder + L"\\" + entry.cFileName;
        if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
            out.push_back(path);
            continue;
        }
        // The parent goes onto the list here, not the subfolder just found.
        out.push_back(folder);
        RecordInWalkOrder(path, out);
    } while (FindNextFileW(find, &entry));
    FindClose(find);
}

std::vector<PlantedEntry> ManyFiles(const std::vector<std::wstring>& folders, int each) {
    std::vector<PlantedEntry> entries;
    for (const std::wstring& folder : folders)
        for (int i = 0; i < each; ++i) entries.push_back({folder + L"f" + std::to_wstring(i) + L".dat"});
    return entries;
}

class FailingPumpHost : public RecordingHost {
public:
    void Pump() override {
        // The call is counted before the exception leaves, so a count of 1 later proves that the
        // walk did not pump again after the failure.
        RecordingHost::Pump();
        throw std::runtime_error("a message handler failed");
    }
};
}  // namespace

// The walk is read on another thread and handed over in pieces: the lists still get
// every entry in the order a plain walk meets them.
TEST(CollectTree, ManyEntriesKeepTheWalksOrder) {
    TempDirectory x(L"zc-walk");
    PlantTree(x.Path(), ManyFiles({L"", L"A\\", L"A\\B\\", L"C\\"}, 700));
    std::vector<std::wstring> expected;
    RecordInWalkOrder(x.Path(), expected);
    // Four folders with 700 files each make 2800 entries. X is recorded for A and for C, and A for
    // B, which adds 3.
    ASSERT_EQ(2803u, expected.size());
    TextList both;
    EXPECT_EQ(2 * 2803, CollectTree(x / L"*.*", both, both));
    EXPECT_EQ(expected, both.Items());
}

// A failure on the window's side during a walk ends it there: the error reaches the caller and
// the walk has stopped before CollectTree returns.
TEST(CollectTree, AFailingMessageHandlerEndsTheWalk) {
    TempDirectory x(L"zc-walk");
    PlantTree(x.Path(), ManyFiles({L"", L"A\\"}, 1500));
    {
        // The block destroys the keep-alive and its failing host before the second walk, which
        // must not run under a pump that throws.
        FailingPumpHost host;
        KeepAlive alive(host);
        TextList files(TextList::Kind::Sorted);
        TextList folders(TextList::Kind::Sorted);
        PostThreadMessageW(GetCurrentThreadId(), WM_NULL, 0, 0);  // waiting for the walk pumps it at once
        EXPECT_THROW(CollectTree(x / L"*.*", files, folders), std::runtime_error);
        EXPECT_EQ(1, host.pumps);
    }
    MSG message;
    // Empties the thread's message queue, so that a message left over from the interrupted walk is
    // not seen by the next one.
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    }
    // Nothing of the stopped walk is left to disturb the next one.
    TextList again;
    // Two folders with 1500 files each and one record of X for A make 3001 entries. Both
    // parameters name the same list, so the result is twice that and is halved here.
    EXPECT_EQ(3001, CollectTree(x / L"*.*", again, again) / 2);
}
