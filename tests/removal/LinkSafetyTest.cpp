// Nothing is deleted through a link and no link is deleted. Under Wine a deletion that
// reaches a link removes its target, so these run against the prefix's link fixture
// (C:\zc-fixtures\links\to-victim -> C:\zc-fixtures\victim), which must come out whole.
#include "removal/FolderRemoval.h"
#include "platform/Utf8.h"
#include "run/Phases.h"
#include "support/Fixtures.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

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

// Another user swaps a folder of his own for a link to somebody else's while the run deletes: the
// run deletes through the handles it opened without following links, so the victim's files stay
// byte for byte, and what the run could not delete is said.
namespace {
const std::wstring Victim = L"C:\\zc-fixtures\\victim";

// The user's own tree, with the victim's names: x\keep.txt and x\inner\keep2.txt.
void PlantUsersTree(const TempDirectory& dir) {
    MakeFolders(dir / L"x\\inner");
    WriteFileBytes(dir / L"x\\keep.txt", "mine");
    WriteFileBytes(dir / L"x\\inner\\keep2.txt", "mine");
}

// Acts once, as the other user would, when the file pass is about to begin.
class SwappingHost : public RecordingHost {
public:
    std::function<void()> beforeFiles;
    void Progress(const RunProgress& report) override {
        RecordingHost::Progress(report);
        if (report.stage == RunProgress::Stage::Deleting && report.done == 0 && beforeFiles)
            std::exchange(beforeFiles, nullptr)();
    }
};
}  // namespace

TEST(LinkSafety, AFolderSwappedForALinkBeforeTheFilePassLeadsNowhere) {
    TempDirectory dir(L"zc-swap");
    PlantUsersTree(dir);
    std::optional<LinkSwap> swap;
    SwappingHost host;
    host.beforeFiles = [&] { swap.emplace(dir / L"x", Victim); };
    RunRecord record;
    {
        RunContext run(host, false, &record);
        run.FileTargets.Add(dir / L"x\\keep.txt");
        run.FileTargets.Add(dir / L"x\\inner\\keep2.txt");
        ExecuteDeletions(run);
    }
    ASSERT_TRUE(swap.has_value());
    swap.reset();
    ExpectFixtureWhole();
    ASSERT_EQ(2u, record.left.size());
    EXPECT_EQ(dir / L"x\\inner\\keep2.txt", record.left[0].path);
    EXPECT_EQ(dir / L"x\\keep.txt", record.left[1].path);
    EXPECT_EQ(L"a link, or below one", record.left[0].reason);
    EXPECT_EQ("mine", ReadFileBytes(dir / L"x\\keep.txt"));
}

// Swapped after the run judged the folder target and before it deletes it.
TEST(LinkSafety, AFolderSwappedForALinkAfterItWasJudgedLeadsNowhere) {
    const struct {
        const char* what;
        std::wstring target, swapped, swappedTo;
        FolderRemoval removal;
    } cases[] = {
        {"a folder above the target", L"x\\inner", L"x", Victim, FolderRemoval::Link},
        {"the target itself", L"x", L"x", Victim, FolderRemoval::Link},
        {"a folder inside the target", L"x", L"x\\inner", Victim + L"\\inner", FolderRemoval::Left},
        {"a file inside the target", L"x", L"x\\keep.txt", Victim + L"\\keep.txt", FolderRemoval::Left},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDirectory dir(L"zc-swap");
        PlantUsersTree(dir);
        RecordingHost host;
        RunContext run(host, false);
        const JudgedPath judged(dir / c.target);
        ASSERT_FALSE(run.DeclineProtected(judged));
        {
            LinkSwap swap(dir / c.swapped, c.swappedTo);
            EXPECT_EQ(c.removal, RemoveFolderTree(judged));
        }
        ExpectFixtureWhole();
        EXPECT_TRUE(host.lines.empty()) << Utf8(host.lines.front());
    }
}

// The folder held open is judged again: by where it leads (a second drive letter for the system's
// disk) and by identity (another folder put in the place of the one the run judged).
TEST(LinkSafety, AFolderThatIsNotTheOneJudgedStays) {
    RecordingHost host;
    RunContext run(host, false);
    WCHAR windows[MAX_PATH] = {};
    ASSERT_NE(0u, GetWindowsDirectoryW(windows, MAX_PATH));
    const std::wstring secondLetter = L"Y" + std::wstring(windows).substr(1);
    EXPECT_EQ(FolderRemoval::NotJudged, RemoveFolderTree(secondLetter));

    TempDirectory dir(L"zc-judged");
    MakeFolders(dir / L"t");
    const JudgedPath judged(dir / L"t");
    FileIdentity seen;
    ASSERT_TRUE(judged.Identity(seen));
    ASSERT_TRUE(MoveFileW((dir / L"t").c_str(), (dir / L"t2").c_str()));
    MakeFolders(dir / L"t");
    WriteFileBytes(dir / L"t\\other.txt", "other");
    EXPECT_EQ(FolderRemoval::NotJudged, RemoveFolderTree(judged));
    EXPECT_EQ("other", ReadFileBytes(dir / L"t\\other.txt"));
}
