#include "platform/FileTests.h"
#include "platform/FinalPath.h"
#include "platform/LinkAbove.h"
#include "platform/Unique.h"
#include "support/Fixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

// One reading of the attributes answers both existence tests as they answer apart, and hands the
// link test what it would read itself. The links are the prefix's fixtures (tools/prefix.sh).
TEST(KindOfPath, AgreesWithTheTestsItReplaces) {
    TempDirectory dir(L"zc-kind");
    WriteFileBytes(dir / L"file.dat", "x");
    MakeFolders(dir / L"folder");
    WriteFileBytes(dir / L"held.dat", "x");
    UniqueFile held(CreateFileW((dir / L"held.dat").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(held);
    const struct {
        std::wstring path;
        PathKind kind;
    } cases[] = {
        {dir / L"file.dat", PathKind::File},
        {dir / L"FILE.DAT", PathKind::File},
        {dir / L"folder", PathKind::Folder},
        {dir / L"folder\\", PathKind::Folder},
        {dir / L"held.dat", PathKind::File},  // held open without sharing: still there
        {dir / L"missing.dat", PathKind::None},
        {dir / L"missing\\file.dat", PathKind::None},
        {dir / L"file.dat\\below", PathKind::None},
        {dir / L"bad<name", PathKind::None},
        {L"", PathKind::None},
        {L"C:\\zc-fixtures\\links\\to-victim", PathKind::Folder},
        {L"C:\\zc-fixtures\\links\\to-victim\\keep.txt", PathKind::File},
        {L"C:\\zc-fixtures\\filelink\\keep-link.txt", PathKind::File},
    };
    for (const auto& c : cases) {
        DWORD attributes = 0;
        EXPECT_EQ(c.kind, KindOfPath(c.path, attributes)) << c.path;
        EXPECT_EQ(c.kind == PathKind::File, FileExists(c.path)) << c.path;
        EXPECT_EQ(c.kind == PathKind::Folder, FolderExists(c.path)) << c.path;
        EXPECT_EQ(GetFileAttributesW(c.path.c_str()), attributes) << c.path;
    }
    // A link to a file looks like a file, but is known for one.
    EXPECT_TRUE(ReachedThroughLink(L"C:\\zc-fixtures\\filelink\\keep-link.txt"));
    EXPECT_FALSE(ReachedThroughLink(dir / L"file.dat"));
}

// The file pass's workers judge files side by side, each remembering the last folder it asked
// about: threads that take turns between folders each get their own answers.
TEST(ReachedThroughLink, ThreadsSideBySideEachGetTheirOwnAnswers) {
    TempDirectory dir(L"zc-final");
    const std::wstring link = L"C:\\zc-fixtures\\filelink\\keep-link.txt";
    std::atomic<int> wrong{0};
    auto judge = [&](const std::wstring& plain) {
        for (int turn = 0; turn < 300; ++turn) {
            if (ReachedThroughLink(plain)) ++wrong;
            if (!ReachedThroughLink(link)) ++wrong;
        }
    };
    std::vector<std::thread> threads;
    for (const wchar_t* folder : {L"a", L"b", L"c"}) {
        MakeFolders(dir / folder);
        WriteFileBytes(dir / folder + L"\\file.dat", "x");
        threads.emplace_back(judge, dir / folder + L"\\file.dat");
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(0, wrong.load());
}

// Paths asked one after another share the verdict on their folder; a last name that the full path
// resolves ("..", a device's name) is judged by where it leads, not by the text before it. The link is the
// prefix's fixture (tools/prefix.sh): links\to-victim leads to victim.
TEST(LinkAbove, NeighboursShareTheVerdictOnTheirFolderOnly) {
    const std::wstring link = L"C:\\zc-fixtures\\links\\to-victim";
    const std::wstring plain = L"C:\\zc-fixtures\\victim";
    struct Row {
        std::wstring path;
        bool below;
    };
    const Row rows[] = {
        {plain + L"\\keep.txt", false},
        {link + L"\\keep.txt", true},
        {link + L"\\inner", true},
        {link + L"\\..", false},
        {link + L"\\inner", true},
        {link + L"\\inner\\keep2.txt", true},
        {plain + L"\\inner\\keep2.txt", false},
        {plain + L"\\inner\\..\\..\\links\\to-victim\\keep.txt", true},
        // A device's name is no file below the folder: no local file, so it cannot be judged.
        {plain + L"\\keep.txt", false},
        {plain + L"\\CON", true},
        {plain + L"\\keep.txt", false},
        {plain + L"\\nul.txt", true},
        {plain + L"\\console.log", false},
    };
    LinkAboveTest test;
    for (const Row& row : rows) EXPECT_EQ(row.below, test.LiesBelowLink(row.path)) << testing::Message() << row.path;
}
