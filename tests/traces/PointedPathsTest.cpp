#include "traces/PointedPaths.h"

#include "run/RemovedPaths.h"

#include <gtest/gtest.h>

#include <set>

namespace {
struct Case {
    const wchar_t* data;
    PointerShape shape;
    const wchar_t* target;
    std::vector<std::wstring> others;
};
const wchar_t* ShapeName(PointerShape shape) {
    switch (shape) {
        case PointerShape::Path: return L"path";
        case PointerShape::Command: return L"command";
        case PointerShape::Icon: return L"icon";
        case PointerShape::Font: return L"font";
    }
    return L"?";
}
}  // namespace

// What registrations write, the way installers write it.
TEST(PointedPaths, WhatTheDataNames) {
    const Case cases[] = {
        {L"C:\\Program Files\\Zentavor\\ZEnglish.exe", PointerShape::Path, L"C:\\Program Files\\Zentavor\\ZEnglish.exe", {}},
        {L"  \"C:\\Program Files\\Zentavor\\\"  ", PointerShape::Path, L"C:\\Program Files\\Zentavor", {}},
        {L"C:\\Program Files\\Zentavor\\", PointerShape::Path, L"C:\\Program Files\\Zentavor", {}},
        {L"C:\\", PointerShape::Path, L"C:\\", {}},
        {L"mscoree.dll", PointerShape::Path, L"", {}},
        {L"Zentavor\\z.dll", PointerShape::Path, L"", {}},
        {L"\\\\server\\share\\z.dll", PointerShape::Path, L"", {}},
        {L"C:z.dll", PointerShape::Path, L"", {}},
        {L"", PointerShape::Path, L"", {}},
        // Commands: quoted or not, with arguments; only local absolute paths among them count.
        {L"\"C:\\Program Files\\Zentavor\\ZEnglish.exe\" \"%1\"", PointerShape::Command,
         L"C:\\Program Files\\Zentavor\\ZEnglish.exe", {}},
        {L"C:\\Program Files\\Zentavor\\ZEnglish.exe /open \"%1\"", PointerShape::Command,
         L"C:\\Program Files\\Zentavor\\ZEnglish.exe", {}},
        {L"C:\\Program Files\\Zentavor\\ZEnglish.EXE", PointerShape::Command, L"C:\\Program Files\\Zentavor\\ZEnglish.EXE", {}},
        {L"C:\\Windows\\notepad.exe C:\\Program Files\\Zentavor\\readme.txt", PointerShape::Command,
         L"C:\\Windows\\notepad.exe", {L"C:\\Program"}},
        {L"\"C:\\Windows\\system32\\rundll32.exe\" \"C:\\Zentavor\\z.dll\",Open", PointerShape::Command,
         L"C:\\Windows\\system32\\rundll32.exe", {L"C:\\Zentavor\\z.dll"}},
        {L"rundll32.exe C:\\Zentavor\\z.dll,Open", PointerShape::Command, L"", {L"C:\\Zentavor\\z.dll,Open"}},
        {L"\"C:\\Zentavor\\z.exe\" /log=C:\\Logs\\z.txt \"D:\\Data\\\"", PointerShape::Command, L"C:\\Zentavor\\z.exe",
         {L"D:\\Data"}},
        {L"C:\\Zentavor\\ZEnglish", PointerShape::Command, L"C:\\Zentavor\\ZEnglish", {}},
        {L"\"C:\\Zentavor\\unclosed.exe", PointerShape::Command, L"C:\\Zentavor\\unclosed.exe", {}},
        // Icons: the index goes, a comma inside the name stays.
        {L"C:\\Zentavor\\zdic.ico", PointerShape::Icon, L"C:\\Zentavor\\zdic.ico", {}},
        {L"C:\\Zentavor\\ZEnglish.exe,0", PointerShape::Icon, L"C:\\Zentavor\\ZEnglish.exe", {}},
        {L"\"C:\\Zentavor\\icons.dll\",-101", PointerShape::Icon, L"C:\\Zentavor\\icons.dll", {}},
        {L"C:\\Zentavor\\a,b.ico", PointerShape::Icon, L"C:\\Zentavor\\a,b.ico", {}},
        {L"%SystemRoot%\\system32\\shell32.dll,3", PointerShape::Icon, L"", {}},
        // Fonts: a bare name lies in the Fonts folder.
        {L"zentavor.ttf", PointerShape::Font, L"C:\\windows\\Fonts\\zentavor.ttf", {}},
        {L"C:\\Program Files\\Zentavor\\Fonts\\zentavor.ttf", PointerShape::Font,
         L"C:\\Program Files\\Zentavor\\Fonts\\zentavor.ttf", {}},
        {L"Fonts\\zentavor.ttf", PointerShape::Font, L"", {}},
    };
    for (const Case& c : cases) {
        const NamedPaths named = PathsNamedBy(c.data, c.shape, L"C:\\windows\\Fonts");
        EXPECT_EQ(c.target, named.target) << ShapeName(c.shape) << L": " << c.data;
        EXPECT_EQ(c.others, named.others) << ShapeName(c.shape) << L": " << c.data;
    }
}

namespace {
// A machine in a table: what the run removed, and what lies where now.
class TableFacts : public PathFacts {
public:
    std::set<std::wstring> removed, there;
    bool Removed(const std::wstring& path) override { return removed.count(path) != 0; }
    bool StillThere(const std::wstring& path) override { return there.count(path) != 0; }
};
}  // namespace

TEST(PointedPaths, OnlyWhatTheRunRemoved) {
    TableFacts facts;
    facts.removed = {L"C:\\Z\\z.exe", L"C:\\Z\\held.dll"};
    facts.there = {L"C:\\Z\\held.dll", L"C:\\Windows\\notepad.exe", L"D:\\Docs\\a.txt"};
    struct Row {
        NamedPaths named;
        bool ours;
    } rows[] = {
        {{L"C:\\Z\\z.exe", {}}, true},
        {{L"C:\\Z\\z.exe", {L"C:\\Old\\gone.txt"}}, true},  // an argument naming nothing that exists
        {{L"C:\\Z\\z.exe", {L"D:\\Docs\\a.txt"}}, false},   // names somebody's file that stays
        {{L"C:\\Z\\held.dll", {}}, false},                   // ours, but it could not be deleted
        {{L"C:\\Windows\\notepad.exe", {L"C:\\Z\\z.exe"}}, false},
        {{L"C:\\Other\\gone.exe", {}}, false},  // points at nothing, but not at anything of ours
        {{L"", {L"C:\\Z\\z.exe"}}, false},      // a program found along the search path
    };
    for (const Row& row : rows)
        EXPECT_EQ(row.ours, NamesOnlyRemoved(row.named, facts)) << row.named.target;
}

TEST(PointedPaths, AKeyGoesWholeOnlyWhenAllItHoldsIsOurs) {
    using V = ValueVerdict;
    struct Row {
        std::vector<V> verdicts;
        bool unjudged;
        bool whole;
        std::vector<size_t> values;
    } rows[] = {
        {{V::Ours, V::Neutral, V::Ours}, false, true, {}},
        {{V::Ours, V::Other, V::Neutral, V::Ours}, false, false, {0, 3}},
        {{V::Ours}, true, false, {0}},  // a link below it, or a tree too deep to judge
        {{V::Neutral, V::Neutral}, false, false, {}},
        {{}, false, false, {}},
        {{V::Other}, false, false, {}},
    };
    for (const Row& row : rows) {
        const KeyDecision decision = DecideKey(row.verdicts, row.unjudged);
        EXPECT_EQ(row.whole, decision.wholeKey);
        EXPECT_EQ(row.values, decision.values);
    }
}

TEST(RemovedPaths, FoldersCoverWhatLiesBelowThem) {
    RemovedPaths removed;
    removed.AddFolder(L"C:\\PROGRAM FILES\\ZENTAVOR");
    removed.AddFile(L"C:\\WINDOWS\\FONTS\\ZENTAVOR.TTF");
    removed.AddQueued(L"C:\\WINDOWS\\SYSTEM32\\KWATCHX.DLL");
    removed.AddFolder(L"C:\\");  // a drive root never counts
    for (const wchar_t* key : {L"C:\\PROGRAM FILES\\ZENTAVOR", L"C:\\PROGRAM FILES\\ZENTAVOR\\BIN\\Z.EXE",
                               L"C:\\WINDOWS\\FONTS\\ZENTAVOR.TTF", L"C:\\WINDOWS\\SYSTEM32\\KWATCHX.DLL"})
        EXPECT_TRUE(removed.Covers(key)) << key;
    for (const wchar_t* key : {L"C:\\PROGRAM FILES\\ZENTAVOR SUITE\\Z.EXE", L"C:\\PROGRAM FILES", L"C:\\",
                               L"C:\\WINDOWS\\FONTS\\ARIAL.TTF", L"C:\\WINDOWS\\FONTS", L"D:\\PROGRAM FILES\\ZENTAVOR"})
        EXPECT_FALSE(removed.Covers(key)) << key;
    EXPECT_TRUE(removed.Queued(L"C:\\WINDOWS\\SYSTEM32\\KWATCHX.DLL"));
    EXPECT_FALSE(removed.Queued(L"C:\\WINDOWS\\FONTS\\ZENTAVOR.TTF"));
    EXPECT_TRUE(removed.InRemovedFolder(L"C:\\PROGRAM FILES\\ZENTAVOR\\X"));
    EXPECT_FALSE(removed.InRemovedFolder(L"C:\\WINDOWS\\FONTS\\ZENTAVOR.TTF"));
}

// Many files of one folder noted by the folder's number and their names as on disk: each is
// found by its key (its name upper-cased, beyond ASCII as well), a drive root's too, and
// nothing else is: not the same name in another folder, nor the folder itself.
TEST(RemovedPaths, FilesNotedByTheirFolderAreFoundByTheirKeys) {
    RemovedPaths removed;
    const std::uint32_t temp = removed.FilesFolder(L"C:\\USERS\\ANNA\\TEMP");
    const std::uint32_t root = removed.FilesFolder(L"C:");
    EXPECT_EQ(temp, removed.FilesFolder(L"C:\\USERS\\ANNA\\TEMP"));
    EXPECT_NE(temp, root);
    for (const wchar_t* name : {L"report.tmp", L"\x00e9t\x00e9.dat", L"\x0641\x0631\x0647\x0646\x06AF.txt"})
        removed.AddFileIn(temp, name);
    removed.AddFileIn(root, L"boot.log");
    for (const wchar_t* key : {L"C:\\USERS\\ANNA\\TEMP\\REPORT.TMP", L"C:\\USERS\\ANNA\\TEMP\\\x00C9T\x00C9.DAT",
                               L"C:\\USERS\\ANNA\\TEMP\\\x0641\x0631\x0647\x0646\x06AF.TXT", L"C:\\BOOT.LOG"})
        EXPECT_TRUE(removed.Covers(key)) << key;
    for (const wchar_t* key : {L"C:\\USERS\\ANNA\\REPORT.TMP", L"C:\\USERS\\ANNA\\TEMP", L"C:\\USERS\\ANNA\\TEMP\\report.tmp",
                               L"D:\\BOOT.LOG", L"C:\\USERS\\ANNA\\TEMP\\REPORT.TMP\\X"})
        EXPECT_FALSE(removed.Covers(key)) << key;
}

// Keys beyond ASCII, and a folder's key of one kind above a file's of the other: each is found
// as itself, and a key never matches another whose bytes it happens to share.
TEST(RemovedPaths, KeysBeyondAsciiAreTheirOwn) {
    RemovedPaths removed;
    removed.AddFolder(L"C:\\USERS\\ANNA\\APPDATA\\LOCAL\\TEMP\\\x0641\x0631\x0647\x0646\x06AF");
    removed.AddFolder(L"C:\\PROGRAM FILES\\ZENTAVOR");
    removed.AddFile(L"C:\\\x00C4RGER\\\x00C9T\x00C9.DAT");
    removed.AddFile(L"C:\\DATA\\\x0422\x0415\x041A\x0421\x0422.TXT");
    for (const wchar_t* key : {L"C:\\USERS\\ANNA\\APPDATA\\LOCAL\\TEMP\\\x0641\x0631\x0647\x0646\x06AF\\A.DAT",
                               L"C:\\PROGRAM FILES\\ZENTAVOR\\\x00C9T\x00C9\\Z.EXE", L"C:\\\x00C4RGER\\\x00C9T\x00C9.DAT",
                               L"C:\\DATA\\\x0422\x0415\x041A\x0421\x0422.TXT"})
        EXPECT_TRUE(removed.Covers(key));
    // L"C:\\X\\\x0141" as UTF-16 bytes is the ASCII text "C\0:\0\\\0X\0\\\0A\x01": still another key.
    removed.AddFile(L"C:\\X\\\x0141");
    for (const std::wstring& key : {std::wstring(L"C\0:\0\\\0X\0\\\0A\x01", 12), std::wstring(L"C:\\USERS\\ANNA\\APPDATA\\LOCAL\\TEMP"),
                                    std::wstring(L"C:\\\x00C4RGER"), std::wstring(L"C:\\DATA\\\x0422\x0415\x041A\x0421.TXT")})
        EXPECT_FALSE(removed.Covers(key));
}
