/*
 * Runs ScanTempFolder against planted trees, the real temporary folder and a folder reached
 * through a link. Each test gives a fresh RunContext a RecordingHost, runs the scan, then checks
 * the run's file and folder lists and the logged lines. The planted-tree and link tests redirect
 * TMP and TEMP around the scan; the real-folder test leaves the environment alone.
 */
#include "discovery/FolderWalkers.h"
#include "run/Phases.h"
#include "support/Fixtures.h"
#include "WalkTestTools.h"

#include <gtest/gtest.h>

#include <cwctype>

namespace {
const std::vector<std::wstring> Lines = {L"Scanning windows temp folder...", L"Temp scan completed."};
const std::wstring Unrelated = L"C:\\Programs\\Zentavor English";

// GetTempPathW reads TMP, then TEMP: both point at the test's own folder for the phase.
class TempPointedAt {
public:
    explicit TempPointedAt(const std::wstring& folder) : tmp_(L"TMP", folder), temp_(L"TEMP", folder) {}

private:
    ScopedEnvironment tmp_;
    ScopedEnvironment temp_;
};

std::wstring Upper(std::wstring text) {
    for (wchar_t& c : text) c = static_cast<wchar_t>(std::towupper(c));
    return text;
}

struct TempCase {
    const char* name;
    std::vector<PlantedEntry> planted;
    std::vector<std::wstring> files;    // relative to the temporary folder
    std::vector<std::wstring> folders;  // added besides the entry that was there before
    bool listedBefore = false;          // the temporary folder, in other case, is on the list already
};

// A folder is expected on the list only when it holds a subfolder itself. In the first case A
// holds B, so A is listed; B holds only z and C only w, so neither is, though both files are.
const TempCase TempCases[] = {
    {"NestedFolderListsItsParentOnly", {{L"x"}, {L"y"}, {L"A\\B\\z"}, {L"C\\w"}},
     {L"x", L"y", L"A\\B\\z", L"C\\w"}, {L"A"}},
    {"FilesOnly", {{L"x"}, {L"y.tmp"}}, {L"x", L"y.tmp"}, {}},
    {"SubfoldersWithoutSubfolders", {{L"A\\"}, {L"C\\w"}}, {L"C\\w"}, {}},
    {"Empty", {}, {}, {}},
    {"ListedEarlierInOtherCase", {{L"x"}}, {L"x"}, {}, true},
};

class ScanTempFolderCases : public testing::TestWithParam<TempCase> {};

TEST_P(ScanTempFolderCases, ListsTheContentButNeverTheFolder) {
    const TempCase& c = GetParam();
    TempDirectory temp(L"zc-tempsweep");
    PlantTree(temp.Path(), c.planted);
    RecordingHost host;
    RunContext run(host, false);
    // An entry the scan has no reason to touch: it must survive, which shows that dropping the
    // temporary folder does not clear the rest of the list.
    run.FolderTargets.Add(Unrelated);
    // The list's own comparison, without case, finds the folder and removes it.
    if (c.listedBefore) run.FolderTargets.Add(Upper(temp.Path()));
    {
        TempPointedAt pointed(temp.Path());
        ScanTempFolder(run);
    }
    std::vector<std::wstring> folders = JoinAll(temp.Path(), c.folders);
    folders.push_back(Unrelated);
    // Whole lists are compared, so an extra entry fails the test as much as a missing one.
    EXPECT_EQ(AsSortedList(JoinAll(temp.Path(), c.files)), run.FileTargets.Items());
    EXPECT_EQ(AsSortedList(folders), run.FolderTargets.Items());
    EXPECT_EQ(Lines, host.lines);
    for (const PlantedEntry& entry : c.planted) EXPECT_TRUE(PathExists(JoinPath(temp.Path(), entry.path)));
}

// GoogleTest builds the test's name from this, so case names must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(ScanTempFolder, ScanTempFolderCases, testing::ValuesIn(TempCases),
                         [](const testing::TestParamInfo<TempCase>& testCase) { return testCase.param.name; });

TEST(ScanTempFolder, RealTempFolderContentIsListedWithoutTheFolder) {
    TempDirectory planted(L"zc-tempsweep");  // lives in the real temporary folder
    PlantTree(planted.Path(), {{L"A\\B\\z"}, {L"w"}});
    RecordingHost host;
    RunContext run(host, false);
    ScanTempFolder(run);

    const std::wstring temp = TempFolderPath();
    // The last character is cut to drop the trailing backslash: with it, the lookup could return
    // -1 merely because of the spelling.
    EXPECT_EQ(-1, run.FolderTargets.IndexOf(temp.substr(0, temp.size() - 1)));
    // Single lookups are used here because the real folder may hold other programs' files.
    EXPECT_NE(-1, run.FolderTargets.IndexOf(planted.Path()));
    EXPECT_NE(-1, run.FolderTargets.IndexOf(planted / L"A"));
    EXPECT_EQ(-1, run.FolderTargets.IndexOf(planted / L"A\\B"));
    EXPECT_NE(-1, run.FileTargets.IndexOf(planted / L"A\\B\\z"));
    EXPECT_NE(-1, run.FileTargets.IndexOf(planted / L"w"));
    EXPECT_EQ(Lines, host.lines);
}

TEST(ScanTempFolder, TemporaryFolderOnALinkListsNothingBehindIt) {
    const std::wstring links = L"C:\\zc-fixtures\\links";
    // First the temporary folder is the one holding the link, then the link itself.
    for (const std::wstring& folder : {links, links + L"\\to-victim"}) {
        RecordingHost host;
        RunContext run(host, false);
        {
            TempPointedAt pointed(folder);
            ScanTempFolder(run);
        }
        // The link entry makes "links" its parent, which is the temporary folder and so dropped.
        EXPECT_TRUE(run.FileTargets.Items().empty()) << testing::PrintToString(run.FileTargets.Items());
        EXPECT_TRUE(run.FolderTargets.Items().empty()) << testing::PrintToString(run.FolderTargets.Items());
        EXPECT_EQ(Lines, host.lines);
    }
}
}  // namespace
