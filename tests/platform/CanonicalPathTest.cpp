#include "platform/CanonicalPath.h"
#include "platform/FileIdentity.h"
#include "support/Fixtures.h"

#include <gtest/gtest.h>

namespace {
std::wstring ShortName(const std::wstring& path) {
    wchar_t buffer[MAX_PATH];
    const DWORD length = GetShortPathNameW(path.c_str(), buffer, MAX_PATH);
    return length > 0 && length < MAX_PATH ? std::wstring(buffer, length) : std::wstring();
}

std::wstring Slashed(std::wstring path) {
    for (wchar_t& c : path)
        if (c == L'\\') c = L'/';
    return path;
}

// Runs in a folder of the test's choosing and goes back afterwards.
class CurrentFolder {
public:
    explicit CurrentFolder(const std::wstring& folder) {
        GetCurrentDirectoryW(MAX_PATH, previous_);
        EXPECT_TRUE(SetCurrentDirectoryW(folder.c_str()));
    }
    ~CurrentFolder() { SetCurrentDirectoryW(previous_); }

private:
    wchar_t previous_[MAX_PATH] = {};
};
}  // namespace

// Every spelling of one folder gives one text; the case of letters aside, which the safety net ignores.
TEST(CanonicalPath, SpellingsOfOneFolder) {
    TempDirectory scratch;
    const std::wstring folder = CanonicalPath(scratch / L"A Folder With A Long Name");
    MakeFolders(folder + L"\\Sub");
    const std::wstring shortName = ShortName(folder);
    ASSERT_FALSE(shortName.empty());
    ASSERT_NE(folder, shortName) << "the system gave no short name to test with";
    const std::wstring parent = folder.substr(0, folder.find_last_of(L'\\'));
    CurrentFolder current(parent);

    const std::wstring spellings[] = {
        folder,
        folder + L"\\",
        folder + L"\\\\",
        shortName,
        shortName + L"\\",
        Slashed(folder),
        Slashed(shortName) + L"/",
        L"\\\\?\\" + folder,
        L"\\\\.\\" + folder,
        L"\\\\?\\" + shortName + L"\\Sub\\..",
        folder + L"\\Sub\\..",
        folder + L"\\.\\Sub\\..\\.",
        parent + L"\\\\A Folder With A Long Name",
        L"A Folder With A Long Name",            // relative to the current folder
        L".\\A Folder With A Long Name\\Sub\\..",
        folder.substr(0, 2) + L"A Folder With A Long Name",  // "C:name": the drive's current folder
    };
    for (const auto& spelling : spellings)
        EXPECT_EQ(CaseKey(folder), CaseKey(CanonicalPath(spelling))) << std::string(spelling.begin(), spelling.end());

    // The part that does not exist is kept as written, behind the long names of the part that does.
    EXPECT_EQ(CaseKey(folder + L"\\Missing\\x"), CaseKey(CanonicalPath(shortName + L"\\Missing\\x")));
    // "C:" alone is the drive's current folder; "C:\" is the drive's root.
    EXPECT_EQ(CaseKey(parent), CaseKey(CanonicalPath(folder.substr(0, 2))));
    EXPECT_EQ(CaseKey(folder.substr(0, 3)), CaseKey(CanonicalPath(folder.substr(0, 2) + L"\\")));
    EXPECT_EQ(CaseKey(folder.substr(0, 3)), CaseKey(CanonicalPath(L"\\\\?\\" + folder.substr(0, 2))));
}

TEST(CanonicalPath, PathsWithoutADriveLetterFormAreDeclined) {
    for (const wchar_t* path : {L"", L"\\\\server\\share\\Dict", L"//server/share/Dict", L"\\\\localhost\\C$\\Windows",
                                L"\\\\?\\UNC\\server\\share", L"\\\\?\\Volume{00000000-0000-0000-0000-000000000000}\\x",
                                L"\\\\.\\PhysicalDrive0", L"\\\\.\\pipe\\x", L"\\\\?\\C:x"})
        EXPECT_EQ(L"", CanonicalPath(path)) << path;
    EXPECT_EQ(L"", CanonicalPath(std::wstring(L"C:\\Dict\0x", 9)));
}

TEST(FileIdentity, NamesTheFolderNotItsSpelling) {
    TempDirectory scratch;
    const std::wstring folder = scratch / L"A Folder With A Long Name";
    MakeFolders(folder + L"\\Sub");
    FileIdentity direct, viaShortName, viaClimb, sibling;
    ASSERT_TRUE(ReadFileIdentity(folder, direct));
    ASSERT_TRUE(ReadFileIdentity(ShortName(folder), viaShortName));
    ASSERT_TRUE(ReadFileIdentity(folder + L"\\Sub\\..", viaClimb));
    ASSERT_TRUE(ReadFileIdentity(folder + L"\\Sub", sibling));
    EXPECT_EQ(direct, viaShortName);
    EXPECT_EQ(direct, viaClimb);
    EXPECT_FALSE(direct == sibling);
    EXPECT_FALSE(ReadFileIdentity(folder + L"\\Missing", sibling));
}

// The test prefix maps Y: to the same disk as C: (tools/prefix.sh).
TEST(FileIdentity, ASecondDriveLetterForTheSameDisk) {
    FileIdentity onC, onY;
    ASSERT_TRUE(ReadFileIdentity(L"C:\\windows", onC));
    ASSERT_TRUE(ReadFileIdentity(L"Y:\\windows", onY));
    EXPECT_EQ(onC, onY);
}

// Many paths through one cache give what each gives alone, whichever comes first.
TEST(CanonicalPaths, SameAsOneAtATime) {
    TempDirectory scratch;
    const std::wstring folder = CanonicalPath(scratch / L"A Folder With A Long Name");
    MakeFolders(folder + L"\\Sub Folder Long Name\\Inner");
    WriteFileBytes(folder + L"\\A File With A Long Name.txt", "x");
    const std::wstring shortFolder = ShortName(folder);
    const std::wstring shortSub = ShortName(folder + L"\\Sub Folder Long Name");
    ASSERT_FALSE(shortSub.empty());
    const std::wstring paths[] = {
        shortSub + L"\\Inner",
        folder + L"\\Sub Folder Long Name",
        shortFolder + L"\\missing\\deeper",
        folder + L"\\MISSING\\Deeper\\",
        shortFolder + L"\\A File With A Long Name.txt\\below",  // a file taken for a folder
        ShortName(folder + L"\\A File With A Long Name.txt"),
        shortFolder + L"\\Sub*\\Inner",                          // a pattern is no name
        shortFolder + L"\\Sub?Folder Long Name",
        folder.substr(0, 3),
        L"relative\\" + std::wstring(L"x"),
        L"\\\\server\\share\\x",
        Slashed(shortSub) + L"/Inner/../Inner/",
    };
    CanonicalPaths cache;
    for (int round = 0; round < 2; ++round) {
        for (const std::wstring& path : paths) {
            EXPECT_EQ(CanonicalPath(path), cache.Of(path)) << std::string(path.begin(), path.end());
        }
    }
}

// The shortcut takes only what the system would leave as it is, and then agrees with it.
TEST(PlainCaseKey, AgreesWithTheSystemOrDeclines) {
    for (const wchar_t* plain : {L"C:\\Program Files\\Zentavor\\z.exe", L"c:\\x", L"D:\\a b\\c,d.ico", L"C:\\PROGRA~1\\z"}) {
        std::wstring key;
        ASSERT_TRUE(PlainCaseKey(plain, key)) << plain;
        EXPECT_EQ(CaseKey(FullDrivePath(plain)), key) << plain;
    }
    for (const wchar_t* resolved :
         {L"C:\\a\\..\\b", L"C:\\a\\.\\b", L"C:/a/b", L"C:\\a\\\\b", L"C:\\a\\", L"C:\\a.", L"C:\\a ",
          L"C:\\a. \\b", L"C:\\a\\.b", L"C:\\caf\x00E9", L"\\\\?\\C:\\a", L"C:a", L"C:\\", L"1:\\a",
          L"C:\\a*", L"\\\\server\\share\\a"}) {
        std::wstring key;
        EXPECT_FALSE(PlainCaseKey(resolved, key)) << resolved;
    }
}

// Beyond ASCII a key is made a unit at a time from what the system answered for each unit once:
// it must be the system's own upper case of the whole text, whatever the script, also for a text
// asked a second time, and where surrogates (a pair, a lone one) or a NUL come in.
TEST(CaseKey, BeyondAsciiIsTheSystemsUpperCaseOfTheWholeText) {
    const std::wstring texts[] = {
        L"C:\\caf\x00E9\\\x00FC" L"ber.txt",
        L"\x00DF\x00FF\x0131i\x0130\x01C5\x01C6",  // sharp s, y diaeresis, dotless and dotted i, titlecase dz
        L"\x03C3\x03C2\x0390 \x0444\x0430\x0439\x043B",
        L"\x0641\x0631\x0647\x0646\x06AF \x0648\x0627\x0698\x0647\x200C\x0647\x0627",
        L"\xFF41\xFF5A \x2170\x24D0 \x1E9E",  // fullwidth, roman numeral, circled letter, capital sharp s
        L"a\xD801\xDC28z \x00E9",             // a Deseret pair
        L"lone \xD800 high, \xDC00 low",
        std::wstring(L"nul\0\x00E9nd", 7),
    };
    for (int turn = 0; turn < 2; ++turn) {
        for (const std::wstring& text : texts) {
            std::wstring system(text.size(), L'\0');
            system.resize(static_cast<size_t>(LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, text.data(),
                                                           static_cast<int>(text.size()), system.data(),
                                                           static_cast<int>(system.size()))));
            EXPECT_EQ(system, CaseKey(text)) << testing::Message() << text;
            std::wstring appended = L"C:\\KEPT\\";
            AppendCaseKey(appended, text);
            EXPECT_EQ(L"C:\\KEPT\\" + system, appended) << testing::Message() << text;
        }
    }
}
