#include "platform/OpenedItem.h"

#include "platform/CanonicalPath.h"
#include "platform/Utf8.h"
#include "support/Fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>

// The links are the prefix's fixtures (tools/prefix.sh): C:\zc-fixtures\links\to-victim and
// ...\filelink\keep-link.txt lead into C:\zc-fixtures\victim, which must come out whole.
namespace {
using Result = OpenedItem::Result;
using Kind = OpenedItem::Kind;
const std::wstring Victim = L"C:\\zc-fixtures\\victim";

void ExpectVictimWhole() {
    EXPECT_EQ("keep\n", ReadFileBytes(Victim + L"\\keep.txt"));
    EXPECT_EQ("keep\n", ReadFileBytes(Victim + L"\\inner\\keep2.txt"));
}

}  // namespace

TEST(OpenedItem, OpensPartByPartAndStopsAtALink) {
    TempDirectory dir(L"zc-opened");
    MakeFolders(dir / L"a");
    WriteFileBytes(dir / L"a\\b.txt", "b");
    const struct {
        std::wstring path;
        Kind kind;
        Result result;
    } cases[] = {
        {dir / L"a\\b.txt", Kind::Any, Result::Opened},
        {dir / L"A\\B.TXT", Kind::File, Result::Opened},
        {dir / L"a\\", Kind::Folder, Result::Opened},
        {dir / L"a\\b.txt", Kind::Folder, Result::Failed},
        {dir / L"a", Kind::File, Result::Failed},
        {dir / L"a\\missing.txt", Kind::Any, Result::Missing},
        {dir / L"a\\..\\a\\b.txt", Kind::Any, Result::Opened},  // made full first
        {L"C:\\zc-fixtures\\links\\to-victim", Kind::Any, Result::Link},
        {L"C:\\zc-fixtures\\links\\to-victim\\keep.txt", Kind::Any, Result::Link},
        {L"C:\\zc-fixtures\\links\\to-victim\\inner\\keep2.txt", Kind::Any, Result::Link},
        {L"C:\\zc-fixtures\\filelink\\keep-link.txt", Kind::Any, Result::Link},
        {L"\\\\server\\share\\x.txt", Kind::Any, Result::Failed},
    };
    for (const auto& c : cases) {
        OpenedItem item;
        EXPECT_EQ(c.result, OpenedItem::OpenPath(c.path, c.kind, true, item)) << Utf8(c.path);
        EXPECT_EQ(c.result == Result::Opened, static_cast<bool>(item)) << Utf8(c.path);
    }
    OpenedItem file;
    ASSERT_EQ(Result::Opened, OpenedItem::OpenPath(dir / L"a\\b.txt", Kind::Any, true, file));
    EXPECT_EQ(CaseKey(CanonicalPath(dir / L"a\\b.txt")), CaseKey(file.Path()));
    EXPECT_FALSE(file.IsFolder());
    ExpectVictimWhole();
}

TEST(OpenedItem, AnEightDotThreeNameIsTheFileItStandsFor) {
    TempDirectory dir(L"zc-opened");
    WriteFileBytes(dir / L"A rather long name.txt", "x");
    wchar_t shortName[MAX_PATH] = {};
    ASSERT_NE(0u, GetShortPathNameW((dir / L"A rather long name.txt").c_str(), shortName, MAX_PATH));
    ASSERT_NE(std::wstring::npos, std::wstring(shortName).find(L'~')) << Utf8(shortName);
    OpenedItem file;
    ASSERT_EQ(Result::Opened, OpenedItem::OpenPath(shortName, Kind::File, true, file));
    EXPECT_EQ(CaseKey(CanonicalPath(dir / L"A rather long name.txt")), CaseKey(file.Path()));
}

TEST(OpenedItem, ListsThroughItsHandleAndDeletesThroughIt) {
    TempDirectory dir(L"zc-opened");
    MakeFolders(dir / L"tree\\sub");
    WriteFileBytes(dir / L"tree\\plain.txt", "x");
    WriteFileBytes(dir / L"tree\\readonly.txt", "x");
    SetFileAttributesW((dir / L"tree\\readonly.txt").c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
    OpenedItem tree;
    ASSERT_EQ(Result::Opened, OpenedItem::OpenPath(dir / L"tree", Kind::Folder, true, tree));
    std::vector<OpenedItem::Entry> entries;
    ASSERT_TRUE(tree.List(entries));
    std::vector<std::wstring> names;
    for (const auto& entry : entries) names.push_back(entry.name);
    std::sort(names.begin(), names.end());
    EXPECT_EQ((std::vector<std::wstring>{L"plain.txt", L"readonly.txt", L"sub"}), names);
    // A folder that still holds something is refused; emptied, it goes.
    for (const wchar_t* name : {L"plain.txt", L"readonly.txt", L"sub"}) {
        OpenedItem child;
        ASSERT_EQ(Result::Opened, tree.OpenChild(name, Kind::Any, true, child)) << Utf8(name);
        EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), child.Delete()) << Utf8(name);
        EXPECT_FALSE(PathExists(dir / (L"tree\\" + std::wstring(name)))) << Utf8(name);
    }
    EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), tree.Delete());
    EXPECT_FALSE(PathExists(dir / L"tree"));
    // A name is never a path.
    OpenedItem root, child;
    ASSERT_EQ(Result::Opened, OpenedItem::OpenRoot(dir.Path(), root));
    for (const wchar_t* name : {L"..", L".", L"windows\\system32", L"", L"c:x"})
        EXPECT_EQ(Result::Failed, root.OpenChild(name, Kind::Any, false, child)) << Utf8(name);
}

// A folder held open and then swapped for a link: what is opened in it afterwards no longer lies
// where its path says, and counts as a link.
TEST(OpenedItem, WhatIsOpenedBelowAFolderSwappedForALinkIsALink) {
    TempDirectory dir(L"zc-opened");
    MakeFolders(dir / L"x");
    WriteFileBytes(dir / L"x\\keep.txt", "mine");
    WriteFileBytes(dir / L"x\\first.txt", "mine");
    OpenedFolders folders;
    OpenedItem first;
    ASSERT_EQ(Result::Opened, folders.Open(dir / L"x\\first.txt", Kind::Any, true, first));
    {
        LinkSwap swap(dir / L"x", Victim);
        OpenedItem next;
        EXPECT_EQ(Result::Link, folders.Open(dir / L"x\\keep.txt", Kind::Any, true, next));
        EXPECT_FALSE(next);
        EXPECT_EQ(Result::Link, OpenedItem::OpenPath(dir / L"x\\keep.txt", Kind::Any, true, next));
        EXPECT_FALSE(next);
    }
    ExpectVictimWhole();
    EXPECT_EQ("mine", ReadFileBytes(dir / L"x\\keep.txt"));
}
