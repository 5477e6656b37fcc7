/*
 * Pins down the text rules for splitting paths, spotting blank text, finding the brand name and
 * reading uninstall strings. Each test runs a table of inputs through one function, except the one
 * that chains UninstallProgramPath into FolderPartOf to get an installation folder. The inputs are
 * plain literals and no test creates a file or folder, so the expected results rest on characters
 * alone.
 */
#include "run/PathText.h"

#include <gtest/gtest.h>

#include <string>

namespace {
struct TextCase {
    const wchar_t* in;
    const wchar_t* out;
};
struct TruthCase {
    const wchar_t* in;
    bool expected;
};
}  // namespace

TEST(PathText, FolderPartOf) {
    const TextCase cases[] = {
        {L"C:\\Data\\S", L"C:\\Data"},
        {L"C:\\Data\\", L"C:\\Data"},
        {L"C:\\S", L"C:\\"},           // a drive root keeps its backslash
        {L"C:\\", L"C:\\"},
        {L"C:S", L"C:"},               // the colon itself is kept
        {L"C:", L"C:"},
        {L"\\S", L"\\"},               // a backslash that stands first is kept
        {L"\\\\server\\share", L"\\\\server"},
        {L"\\\\S", L"\\\\"},           // one that follows a backslash too
        {L"C:\\Data\\\\S", L"C:\\Data\\\\"},
        {L"unins000.exe", L""},
        {L"", L""},
        {L"\"C:\\Dict\\unins.exe\" /S", L"\"C:\\Dict"},
        {L"C:\\Dict\\unins.exe /LOG=C:\\Logs\\u.txt", L"C:\\Dict\\unins.exe /LOG=C:\\Logs"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.out, FolderPartOf(c.in)) << c.in;
}

// The name is whatever follows the last backslash or colon, so a path ending in either has an
// empty one. Nothing is trimmed or resolved: " c " keeps its spaces and ".." comes back as a name.
TEST(PathText, NamePartOf) {
    const TextCase cases[] = {
        {L"C:\\Program Files\\Dict", L"Dict"}, {L"C:\\Data\\", L""}, {L"C:", L""},   {L"C:Dict", L"Dict"},
        {L"Dict", L"Dict"},                    {L"", L""},           {L"\\", L""},    {L"\\\\server", L"server"},
        {L"C:\\a b\\ c ", L" c "},             {L"C:\\x\\..", L".."},
    };
    for (const auto& c : cases) EXPECT_EQ(c.out, NamePartOf(c.in)) << c.in;
}

// Text is blank when no character lies above U+0020, which makes empty text blank and counts
// control characters as well as spaces.
TEST(PathText, IsBlank) {
    const TruthCase cases[] = {
        {L"", true},       {L" ", true},       {L"\t\r\n \x01\x1F", true}, {L" x ", false},
        {L"\x21", false},  {L"\x00A0", false},  // a no-break space is above U+0020
        {L".", false},
    };
    for (const auto& c : cases) EXPECT_EQ(c.expected, IsBlank(c.in)) << c.in;
}

// The brand may stand anywhere in the text. In "ZentaZentavor" the match breaks at the second Z,
// which must itself be tried as a new start; a search that skipped past it would miss the brand.
TEST(PathText, MatchesBrandComparesOnlyAsciiLettersWithoutCase) {
    const TruthCase cases[] = {
        {L"Zentavor", true},
        {L"ZENTAVOR", true},
        {L"zEnTaVoR", true},
        {L"Zentavor English Dictionary 7", true},
        {L"{12}_zentavor_fa", true},
        {L"MyZentavorZentavor", true},
        {L"ZentaZentavor", true},            // a false start just before the match
        {L"", false},
        {L"Zentavo", false},
        {L"Zentav or", false},
        {L"Zentav\x043Er", false},           // Cyrillic o
        {L"Z\x0435ntavor", false},           // Cyrillic e
        {L"\xFF3A\xFF45ntavor", false},      // fullwidth Z and e
        {L"\x0417\x0435\x043D\x0442\x0430\x0432\x043E\x0440", false},  // the brand in Cyrillic
        {L"Zentavor\x0130", true},           // a non-ASCII letter beside it does not matter
    };
    for (const auto& c : cases) EXPECT_EQ(c.expected, MatchesBrand(c.in)) << c.in;
}

TEST(PathText, UninstallProgramPathLeavesQuotesAndArgumentsOut) {
    const TextCase cases[] = {
        {L"C:\\Program Files\\Dict\\unins000.exe", L"C:\\Program Files\\Dict\\unins000.exe"},
        {L"\"C:\\Program Files\\Dict\\unins000.exe\" /SILENT", L"C:\\Program Files\\Dict\\unins000.exe"},
        {L"\"C:\\Program Files\\Dict\\unins000.exe\"", L"C:\\Program Files\\Dict\\unins000.exe"},
        {L"\"C:\\Dict\\unins.exe /LOG=C:\\Logs\\u.txt\" x", L"C:\\Dict\\unins.exe /LOG=C:\\Logs\\u.txt"},
        {L"C:\\Dict\\unins.exe /LOG=C:\\Logs\\u.txt", L"C:\\Dict\\unins.exe"},
        {L"C:\\Dict\\UNINS.EXE /x", L"C:\\Dict\\UNINS.EXE"},
        {L"C:\\My.exe.Files\\unins.exe /x", L"C:\\My.exe.Files\\unins.exe"},  // ".exe" inside a name
        {L"C:\\Dict\\unins.exe\t/x", L"C:\\Dict\\unins.exe\t/x"},              // only a space ends it
        {L"MsiExec.exe /X{5B1C2D3E-0000-1111-2222-333344445555}", L"MsiExec.exe"},
        {L"C:\\Dict\\uninstall.bat /q", L"C:\\Dict\\uninstall.bat /q"},        // neither rule: as stored
        {L"\"C:\\Dict\\unins.exe /q", L"\"C:\\Dict\\unins.exe"},               // no closing quote
        {L"\"\" C:\\x.exe", L""},
        {L"", L""},
    };
    for (const auto& c : cases) EXPECT_EQ(c.out, UninstallProgramPath(c.in)) << c.in;
}

TEST(PathText, InstallationFolderOfAnUninstallString) {
    const TextCase cases[] = {
        {L"C:\\Program Files\\Dict\\unins000.exe", L"C:\\Program Files\\Dict"},
        {L"\"C:\\Program Files\\Dict\\unins000.exe\" /SILENT", L"C:\\Program Files\\Dict"},
        {L"C:\\Dict\\unins.exe /LOG=C:\\Logs\\u.txt", L"C:\\Dict"},
        {L"MsiExec.exe /X{5B1C2D3E-0000-1111-2222-333344445555}", L""},
        {L"C:\\unins.exe", L"C:\\"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.out, FolderPartOf(UninstallProgramPath(c.in))) << c.in;
}

// A letter, a colon and then a slash of either kind are required, optionally after "\\?\" or
// "\\.\". "C:words.dat" fails because it depends on the drive's current folder, and a share fails
// even on localhost. A leading space is not skipped.
TEST(PathText, IsLocalAbsolutePath) {
    const TruthCase cases[] = {
        {L"C:\\Dict\\words.dat", true},  {L"z:\\", true},
        {L"C:/Dict/words.dat", true},      {L"\\\\?\\C:\\x", true},
        {L"\\\\.\\C:\\x", true},           {L"\\\\server\\share\\f", false},
        {L"\\\\localhost\\C$\\x", false},  {L"\\\\?\\UNC\\server\\share", false},
        {L"//server/share/f", false},      {L"C:words.dat", false},
        {L"C:", false},                    {L"\\Dict\\words.dat", false},
        {L"words.dat", false},             {L"..\\x", false},
        {L":\\Dict\\words.dat", false},    {L"1:\\x", false},
        {L"", false},                      {L" C:\\x", false},
    };
    for (const auto& c : cases) EXPECT_EQ(c.expected, IsLocalAbsolutePath(c.in)) << c.in;
}
