/*
 * Runs ScanInstalledFiles against real folders and compares the file list, folder list and log
 * lines it leaves in a RunContext and its RecordingHost. FolderTargets is both input and output:
 * some tests seed it before the scan, the others leave it empty, so that entries come from the
 * Start menus, the shared desktop or the user profiles. Those places belong to the machine and
 * several checks compare a whole list, so a tree left behind by one test could show up in another.
 * The guards are therefore set up before planting and live until the test ends.
 */
#include "discovery/FolderWalkers.h"
#include "discovery/ProfileSweep.h"
#include "platform/ShellFolders.h"
#include "run/Phases.h"
#include "support/Fixtures.h"
#include "WalkTestTools.h"

#include <gtest/gtest.h>
#include <shlobj.h>

#include <memory>

namespace {
const std::wstring FirstLine = L"Scanning for installed files...";
const std::wstring LastLine = L"File scan completed.";

TEST(ScanInstalledFiles, WalksEachNonBlankTargetInBothModes) {
    TempDirectory root(L"zc-inst");
    // "Missing" sorts before "Zentavor English", so the log expected below names the missing
    // folder first although it is added last.
    const std::wstring product = root / L"Zentavor English";
    const std::wstring missing = root / L"Missing";
    PlantTree(product, {{L"a.txt"}, {L"Data\\b.txt"}, {L"Data\\Deep\\c.txt"}, {L"Empty\\"}});

    // The tree is planted once for both rounds, so the debug round also depends on the normal one
    // having left it intact. Host and context are new in each round, which keeps lines and lists
    // from adding up.
    for (bool debug : {false, true}) {
        RecordingHost host;
        RunContext run(host, debug);
        for (const std::wstring& target : {std::wstring(), std::wstring(L"   "), product, missing})
            run.FolderTargets.Add(target);
        ScanInstalledFiles(run);

        // Targets in list order; the blank ones get no line, the missing one still does.
        EXPECT_EQ((std::vector<std::wstring>{FirstLine, L"Scaning files for " + missing + L"...",
                                             L"Scaning files for " + product + L"...", LastLine}),
                  host.lines);
        EXPECT_EQ(AsSortedList(JoinAll(product, {L"a.txt", L"Data\\b.txt", L"Data\\Deep\\c.txt"})),
                  run.FileTargets.Items());
        // Blank targets are skipped but stay in the list. Data joins it during the walk; Data\Deep
        // does not, though its c.txt is among the files, and neither does Empty, which holds no
        // file.
        EXPECT_EQ(AsSortedList({L"", L"   ", product, missing, product + L"\\Data"}), run.FolderTargets.Items());
        EXPECT_EQ(Bag(JoinAll(product, {L"", L"", L"Data"})), Bag(run.ScratchB.Items()));
    }
    EXPECT_TRUE(PathExists(product + L"\\Data\\Deep\\c.txt"));  // scanning deletes nothing
    EXPECT_TRUE(PathExists(product + L"\\Empty"));
}

TEST(ScanInstalledFiles, FolderReachedTwiceStaysOneEntry) {
    TempDirectory root(L"zc-inst");
    const std::wstring product = root / L"Product";
    PlantTree(product, {{L"Data\\Deep\\c.txt"}, {L"Data\\Other\\"}});
    RecordingHost host;
    RunContext run(host, false);
    run.FolderTargets.Add(product);
    run.FolderTargets.Add(product + L"\\Data");
    run.FolderTargets.Add(product + L"\\DATA\\Deep");  // also found below Data, in other case

    ScanInstalledFiles(run);

    EXPECT_EQ(AsSortedList({product, product + L"\\Data", product + L"\\DATA\\Deep"}), run.FolderTargets.Items());
    // All three targets lead to c.txt, yet it is listed once, spelled Data\Deep as planted and not
    // DATA\Deep as in the third target.
    EXPECT_EQ(std::vector<std::wstring>{product + L"\\Data\\Deep\\c.txt"}, run.FileTargets.Items());
    // The first line, one line for each of the three targets and the last line: 1 + 3 + 1.
    EXPECT_EQ(5u, host.lines.size());
}

// Targets that are, or lie behind, a link: C:\zc-fixtures\links\to-victim points at ..\victim.
TEST(ScanInstalledFiles, NothingBehindALinkIsListed) {
    RecordingHost host;
    RunContext run(host, false);
    run.FolderTargets.Add(L"C:\\zc-fixtures\\links");
    // The first target has the link below it, the second is the link itself, so both the walk and
    // its starting point are tested.
    run.FolderTargets.Add(L"C:\\zc-fixtures\\links\\to-victim");
    ScanInstalledFiles(run);
    EXPECT_TRUE(run.FileTargets.Items().empty()) << testing::PrintToString(run.FileTargets.Items());
    EXPECT_EQ(AsSortedList({L"C:\\zc-fixtures\\links", L"C:\\zc-fixtures\\links\\to-victim"}),
              run.FolderTargets.Items());
}

struct GroupCase {
    // Becomes the last part of the test's name, where GoogleTest accepts only letters, digits and
    // underscores.
    const char* name;
    bool currentUser;
    bool allUsers;
};

class StartMenuGroups : public testing::TestWithParam<GroupCase> {};

TEST_P(StartMenuGroups, GroupsAndTheirContentAreAdded) {
    const GroupCase& c = GetParam();
    // Keeps the guards alive past the scan and the checks. Through unique_ptr a growing vector
    // moves only pointers, never the guards themselves.
    std::vector<std::unique_ptr<ScopedTree>> planted;
    std::vector<std::wstring> expectedFiles;
    std::vector<std::wstring> expectedFolders;
    const std::pair<int, bool> menus[] = {{CSIDL_PROGRAMS, c.currentUser}, {CSIDL_COMMON_PROGRAMS, c.allUsers}};
    for (const auto& [csidl, present] : menus) {
        const std::wstring programs = ShellFolderPath(csidl);
        // An empty path would turn the group into "\Omra Pelstanik", at the root of the current
        // drive.
        ASSERT_FALSE(programs.empty());
        const std::wstring group = programs + L"\\Omra Pelstanik";
        // Comes before the skip below, so that a menu whose group should be absent has its guard
        // too.
        planted.push_back(std::make_unique<ScopedTree>(group));
        if (!present) continue;
        PlantTree(group, {{L"Zentavor English.lnk"}, {L"Help\\Readme.lnk"}, {L"Help\\Old\\x.txt"}});
        for (const auto& file : JoinAll(group, {L"Zentavor English.lnk", L"Help\\Readme.lnk", L"Help\\Old\\x.txt"}))
            expectedFiles.push_back(file);
        expectedFolders.push_back(group);
        // Help\Old is not expected as a folder, although its x.txt is expected as a file.
        expectedFolders.push_back(group + L"\\Help");
    }
    RecordingHost host;
    RunContext run(host, false);
    ScanInstalledFiles(run);

    EXPECT_EQ(AsSortedList(expectedFiles), run.FileTargets.Items());
    EXPECT_EQ(AsSortedList(expectedFolders), run.FolderTargets.Items());
    EXPECT_EQ((std::vector<std::wstring>{FirstLine, LastLine}), host.lines);
}

// "None" expects two empty lists, a single menu three files and two folders, "Both" six files and
// four folders.
INSTANTIATE_TEST_SUITE_P(ScanInstalledFiles, StartMenuGroups,
                         testing::Values(GroupCase{"None", false, false}, GroupCase{"CurrentUserOnly", true, false},
                                         GroupCase{"AllUsersOnly", false, true}, GroupCase{"Both", true, true}),
                         [](const testing::TestParamInfo<GroupCase>& testCase) { return testCase.param.name; });

TEST(ScanInstalledFiles, DesktopShortcutsNeedTheBrandWithItsCase) {
    const std::wstring desktop = ShellFolderPath(CSIDL_COMMON_DESKTOPDIRECTORY);
    ASSERT_FALSE(desktop.empty());
    std::vector<std::unique_ptr<ScopedTree>> planted;
    // The names after the first each miss one condition: lower-case brand, no brand, not a .lnk
    // file. The last is a folder whose matching shortcut lies one level too deep.
    for (const wchar_t* name : {L"Zentavor English.lnk", L"zentavor.lnk", L"Readme.lnk", L"Zentavor notes.txt",
                                L"Old"}) {
        planted.push_back(std::make_unique<ScopedTree>(desktop + L"\\" + name));
    }
    PlantTree(desktop, {{L"Zentavor English.lnk"}, {L"zentavor.lnk"}, {L"Readme.lnk"}, {L"Zentavor notes.txt"},
                        {L"Old\\Zentavor.lnk"}});
    RecordingHost host;
    RunContext run(host, false);
    ScanInstalledFiles(run);

    EXPECT_EQ(std::vector<std::wstring>{desktop + L"\\Zentavor English.lnk"}, run.FileTargets.Items());
    EXPECT_TRUE(run.FolderTargets.Items().empty());
    EXPECT_EQ((std::vector<std::wstring>{FirstLine, LastLine}), host.lines);
}

// Run as SYSTEM a fleet tool's run has its own Start menu; the people's groups lie in their
// profiles, where Vista and later (AppData\Roaming\...) or XP (Start Menu\Programs) put them.
TEST(ScanInstalledFiles, TakesTheMakersGroupFromEveryProfilesStartMenu) {
    ShellFolders shell;
    const std::wstring root = ProfileRoot(shell);
    // The profile names are appended without a separator, so an empty root would plant both trees
    // relative to the current directory.
    ASSERT_FALSE(root.empty());
    const std::wstring vista = root + L"zc-anna\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs";
    const std::wstring xp = root + L"zc-ben\\Start Menu\\Programs";
    struct Cleanup {
        // A copy of its own, because a local struct cannot use the enclosing function's variables.
        std::wstring root;
        // Also runs when an assertion or exception ends the test early. It removes just the two
        // made-up profiles, never the root that holds the real ones.
        ~Cleanup() {
            RemoveTree(root + L"zc-anna");
            RemoveTree(root + L"zc-ben");
        }
    } cleanup{root};
    PlantTree(vista, {{L"Omra Pelstanik\\Zentavor English.lnk"}, {L"Omra Pelstanik\\Tools\\Help.lnk"},
                      {L"Other Vendor\\Other.lnk"}});
    PlantTree(xp, {{L"Omra Pelstanik\\Zentavor Persian.lnk"}});

    RecordingHost host;
    RunContext run(host, false);
    ScanInstalledFiles(run);

    // Looks entries up instead of comparing whole lists, so groups in other profiles on the
    // machine do not matter.
    for (const std::wstring& group : {vista + L"\\Omra Pelstanik", xp + L"\\Omra Pelstanik"})
        EXPECT_GE(run.FolderTargets.IndexOf(group), 0) << group;
    for (const std::wstring& file : {vista + L"\\Omra Pelstanik\\Zentavor English.lnk",
                                     vista + L"\\Omra Pelstanik\\Tools\\Help.lnk",
                                     xp + L"\\Omra Pelstanik\\Zentavor Persian.lnk"})
        EXPECT_GE(run.FileTargets.IndexOf(file), 0) << file;
    EXPECT_LT(run.FileTargets.IndexOf(vista + L"\\Other Vendor\\Other.lnk"), 0);
    EXPECT_EQ((std::vector<std::wstring>{FirstLine, LastLine}), host.lines);  // groups get no line of their own
}
}  // namespace
