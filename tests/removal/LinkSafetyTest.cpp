// Nothing is deleted through a link and no link is deleted. Under Wine a deletion that
// reaches a link removes its target, so these run against the prefix's link fixture
// (C:\zc-fixtures\links\to-victim -> C:\zc-fixtures\victim), which must come out whole.
#include "removal/FolderRemoval.h"
#include "run/Phases.h"
#include "support/Fixtures.h"

#include <gtest/gtest.h>

namespace {
const std::wstring Links = L"C:\\zc-fixtures\\links";
const std::wstring Link = L"C:\\zc-fixtures\\links\\to-victim";

void ExpectFixtureWhole() {
    EXPECT_TRUE(GetFileAttributesW(Link.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT) << "the link is gone";
    EXPECT_EQ("keep\n", ReadFileBytes(L"C:\\zc-fixtures\\victim\\keep.txt"));
    EXPECT_EQ("keep\n", ReadFileBytes(L"C:\\zc-fixtures\\victim\\inner\\keep2.txt"));
}
}  // namespace

TEST(LinkSafety, TheFixtureIsALink) {
    const DWORD attributes = GetFileAttributesW(Link.c_str());
    ASSERT_NE(INVALID_FILE_ATTRIBUTES, attributes);
    ASSERT_TRUE(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
    ExpectFixtureWhole();
}

// A tree holding a link: everything else goes, the link and
// the folders holding it stay.
TEST(LinkSafety, TreeRemovalLeavesLinksAndTheirFolders) {
    ASSERT_EQ(FolderRemoval::Left, RemoveFolderTree(Links));
    ExpectFixtureWhole();
    EXPECT_TRUE(PathExists(Links));
}

TEST(LinkSafety, ExecutorDeclinesLinksAndWhatLiesBehindThem) {
    RecordingHost host;
    RunContext run(host, false);
    run.FileTargets.Add(Link + L"\\keep.txt");
    run.FileTargets.Add(Link);
    run.FolderTargets.Add(Link);
    run.FolderTargets.Add(Link + L"\\inner");
    run.FolderTargets.Add(Links);
    ExecuteDeletions(run);
    ExpectFixtureWhole();
    const std::vector<std::wstring> expected{
        L"Could not delete file: " + Link,  // a link among the file targets stays, and is said to
        L"Could not delete file: " + Link + L"\\keep.txt",
        L"File deletion complete.",
        L"Deleting folders...",
        L"Protected folder skipped: " + Link,
        L"Protected folder skipped: " + Link + L"\\inner",
        L"Could not delete folder: " + Links,
        L"Folder deletion complete.",
    };
    EXPECT_EQ(expected, host.lines);
}
