// Defence in depth: whatever folder a walk or a tree removal starts from, it never goes
// into a protected folder below it. A profile the system lists inside a test folder stands
// for the protected folder a misjudged start would lead to.
#include "run/WalkGuard.h"

#include "discovery/FolderWalkers.h"
#include "removal/FolderRemoval.h"
#include "support/Fixtures.h"

#include <gtest/gtest.h>

namespace {
using Lines = std::vector<std::wstring>;

class WalkGuardTest : public ::testing::Test {
protected:
    WalkGuardTest() {
        MakeFolders(outer + L"\\Profile\\Inner");
        MakeFolders(outer + L"\\Other\\Sub");
        WriteFileBytes(outer + L"\\a.txt", "a");
        WriteFileBytes(outer + L"\\Profile\\mine.txt", "mine");
        WriteFileBytes(outer + L"\\Profile\\Inner\\mine2.txt", "mine");
        WriteFileBytes(outer + L"\\Other\\Sub\\b.txt", "b");
        profile.SetString(L"ProfileImagePath", outer + L"\\Profile", REG_EXPAND_SZ);
    }
    void ExpectProfileWhole() {
        EXPECT_EQ("mine", ReadFileBytes(outer + L"\\Profile\\mine.txt"));
        EXPECT_EQ("mine", ReadFileBytes(outer + L"\\Profile\\Inner\\mine2.txt"));
    }

    TempDirectory dir{L"zc-guard"};
    const std::wstring outer = dir / L"Outer";
    TestRegistryKey profile{HKEY_LOCAL_MACHINE,
                            L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList\\S-1-5-21-1-2-3-99999"};
    RecordingHost host;
};
}  // namespace

TEST_F(WalkGuardTest, AWalkNeverEntersAProtectedFolderBelowItsStart) {
    RunContext run(host, false);
    TextList files(TextList::Kind::Sorted), folders(TextList::Kind::Sorted);
    CollectTree(outer + L"\\*.*", files, folders);
    EXPECT_EQ((Lines{outer + L"\\a.txt", outer + L"\\Other\\Sub\\b.txt"}), files.Items());
    EXPECT_EQ((Lines{outer, outer + L"\\Other"}), folders.Items());
    EXPECT_EQ((Lines{L"Protected folder skipped: " + outer + L"\\Profile"}), host.lines);
    // The folder the walk started from holds a protected one: it is not deleted either.
    EXPECT_TRUE(run.DeclineProtected(outer));
    EXPECT_FALSE(run.DeclineProtected(outer + L"\\Other"));
}

// The removal judges the folder it holds again: one that holds a protected folder is not touched,
// even where the run's own judgement was skipped.
TEST_F(WalkGuardTest, ATreeRemovalNeverStartsAboveAProtectedFolder) {
    RunContext run(host, false);
    EXPECT_EQ(FolderRemoval::NotJudged, RemoveFolderTree(outer));
    ExpectProfileWhole();
    EXPECT_TRUE(PathExists(outer + L"\\a.txt"));
    EXPECT_TRUE(PathExists(outer + L"\\Other\\Sub\\b.txt"));
}

// Without a run in progress (a walker used alone) nothing is judged.
TEST_F(WalkGuardTest, OutsideARunTheWalkGoesEverywhere) {
    TextList files(TextList::Kind::Sorted), folders(TextList::Kind::Sorted);
    CollectTree(outer + L"\\*.*", files, folders);
    EXPECT_EQ(4, files.Count());
}
