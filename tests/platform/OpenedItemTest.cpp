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

// Many files of one folder are judged from the folder's listing, listed once: each file gets its
// own attributes from it, and a file the listing did not see (made since) is asked itself.
TEST(OpenedItem, HeldFoldersListingGivesEachFileItsOwnAttributes) {
    TempDirectory dir(L"zc-opened");
    MakeFolders(dir / L"x\\sub");
    const struct {
        const wchar_t* name;
        DWORD set;  // 0: left as made
    } files[] = {
        {L"b.txt", FILE_ATTRIBUTE_READONLY}, {L"a.txt", 0}, {L"ab.txt", FILE_ATTRIBUTE_HIDDEN},
        {L"a", FILE_ATTRIBUTE_SYSTEM},       {L"c.txt", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN},
    };
    for (const auto& file : files) {
        WriteFileBytes(dir / (L"x\\" + std::wstring(file.name)), "x");
        if (file.set) {
            ASSERT_TRUE(SetFileAttributesW((dir / (L"x\\" + std::wstring(file.name))).c_str(), file.set));
        }
    }
    OpenedFolders folders(true);
    auto expectOwn = [&](const std::wstring& name) {
        const std::wstring path = dir / (L"x\\" + name);
        OpenedItem item;
        ASSERT_EQ(Result::Opened, folders.Open(path, Kind::Any, false, item)) << Utf8(name);
        EXPECT_EQ(GetFileAttributesW(path.c_str()), item.Attributes()) << Utf8(name);
    };
    for (const wchar_t* name : {L"c.txt", L"a", L"sub", L"ab.txt", L"a.txt", L"b.txt"}) expectOwn(name);
    WriteFileBytes(dir / L"x\\late.txt", "x");
    ASSERT_TRUE(SetFileAttributesW((dir / L"x\\late.txt").c_str(), FILE_ATTRIBUTE_HIDDEN));
    expectOwn(L"late.txt");
    for (const auto& file : files) SetFileAttributesW((dir / (L"x\\" + std::wstring(file.name))).c_str(), FILE_ATTRIBUTE_NORMAL);
    SetFileAttributesW((dir / L"x\\late.txt").c_str(), FILE_ATTRIBUTE_NORMAL);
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

// The program's own files in a held folder: made only where nothing of the name is, opened only
// as the plain file of that name; a link (also one that leads nowhere yet), a second name of
// somebody's file, or a folder in its place is refused, and nothing is made through it.
TEST(OpenedItem, OwnFilesAreMadeAndOpenedOnlyAsPlainFilesOfTheirName) {
    TempDirectory dir(L"zc-own-files"), hers(L"zc-hers");
    WriteFileBytes(dir / L"plain.txt", "plain");
    WriteFileBytes(hers / L"thesis.txt", "thesis");
    MakeFolders(dir / L"folder.txt");
    LinkSwap link(dir / L"link.txt", Victim + L"\\keep.txt");
    LinkSwap dangling(dir / L"dangling.txt", Victim + L"\\made-through-a-link.txt");
    LinkSwap hard(dir / L"hard.txt", hers / L"thesis.txt", true);
    const OpenedItem folder = HeldFolder(dir.Path());
    using How = OpenedItem::Disposition;
    const struct {
        const wchar_t* name;
        How how;
        Result result;
        DWORD error;  // when Failed
        bool created;
    } cases[] = {
        {L"new.txt", How::Existing, Result::Missing, ERROR_FILE_NOT_FOUND, false},
        {L"new.txt", How::New, Result::Opened, ERROR_SUCCESS, true},
        {L"new.txt", How::New, Result::Failed, ERROR_FILE_EXISTS, false},  // never one already there
        {L"new.txt", How::Either, Result::Opened, ERROR_SUCCESS, false},
        {L"plain.txt", How::Existing, Result::Opened, ERROR_SUCCESS, false},
        {L"link.txt", How::Either, Result::Link, ERROR_SUCCESS, false},
        {L"hard.txt", How::Existing, Result::Failed, OpenedItem::ErrorManyNames, false},
        {L"folder.txt", How::Either, Result::Failed, OpenedItem::ErrorIsFolder, false},
        {L"..\\escape.txt", How::Either, Result::Failed, ERROR_INVALID_NAME, false},
    };
    for (const auto& c : cases) {
        UniqueFile file;
        DWORD error = ERROR_SUCCESS;
        bool created = false;
        EXPECT_EQ(c.result, folder.OpenFile(c.name, GENERIC_WRITE | DELETE, FILE_SHARE_READ, c.how, nullptr, file, error,
                                            &created))
            << Utf8(c.name);
        if (c.result == Result::Failed) {
            EXPECT_EQ(c.error, error) << Utf8(c.name);
        }
        EXPECT_EQ(c.created, created) << Utf8(c.name);
        EXPECT_EQ(c.result == Result::Opened, static_cast<bool>(file)) << Utf8(c.name);
    }
    UniqueFile none;
    DWORD error = ERROR_SUCCESS;
    EXPECT_NE(Result::Opened, folder.OpenFile(L"dangling.txt", GENERIC_WRITE, 0, How::Either, nullptr, none, error));
    EXPECT_FALSE(PathExists(Victim + L"\\made-through-a-link.txt"));
    EXPECT_EQ("thesis", ReadFileBytes(hers / L"thesis.txt"));
    EXPECT_FALSE(PathExists(dir.Path() + L"\\..\\escape.txt"));
    ExpectVictimWhole();

    // A new file takes another's name through its own handle, in place of it; removing a name
    // leaves a link (and what it leads to) as it is.
    {
        UniqueFile scratch;
        ASSERT_EQ(Result::Opened, folder.OpenFile(L"scratch.txt", GENERIC_WRITE | DELETE, 0, How::New, nullptr, scratch, error));
        DWORD written = 0;
        ASSERT_TRUE(WriteFile(scratch.get(), "new", 3, &written, nullptr));
        EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), folder.Rename(scratch.get(), L"plain.txt", true));
    }
    EXPECT_EQ("new", ReadFileBytes(dir / L"plain.txt"));
    EXPECT_FALSE(PathExists(dir / L"scratch.txt"));
    EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), folder.RemoveFile(L"plain.txt"));
    EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), folder.RemoveFile(L"plain.txt"));  // none there: nothing to do
    EXPECT_NE(static_cast<DWORD>(ERROR_SUCCESS), folder.RemoveFile(L"link.txt"));
    ExpectVictimWhole();
}
