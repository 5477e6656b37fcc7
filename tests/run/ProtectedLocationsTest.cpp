/*
 * Tests which folders count as protected, first against locations written out by hand, then
 * against those ProtectedLocations::OfThisSystem collects from the running machine. The written
 * table pins the rule: a folder is protected when it is a location or an ancestor of one, not when
 * it merely lies inside one. The live tests apply the rule to the shell's folders, to links and to
 * other spellings of one folder. They expect a prepared machine, with links under C:\zc-fixtures
 * and drive Y: leading to the disk of C:. The last test also moves the process's current folder
 * and puts it back.
 */
#include "platform/ShellFolders.h"
#include "run/OwnFiles.h"
#include "run/ProtectedLocations.h"

#include "discovery/FolderWalkers.h"
#include "support/Fixtures.h"

#include <gtest/gtest.h>
#include <shlobj.h>

namespace {
// GetShortPathNameW returns 0 on failure and, when the buffer is too small, the size it needs, so
// a length of MAX_PATH or more means the buffer holds no result. Both cases become an empty
// string.
std::wstring ShortName(const std::wstring& path) {
    wchar_t buffer[MAX_PATH];
    const DWORD length = GetShortPathNameW(path.c_str(), buffer, MAX_PATH);
    return length > 0 && length < MAX_PATH ? std::wstring(buffer, length) : std::wstring();
}

// Cuts every character down to a char, which loses anything outside the narrow range; good enough
// for the failure messages it is used in, not for comparing paths.
std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }
}  // namespace

TEST(ProtectedLocations, AFolderIsProtectedWhenItIsOrHoldsALocation) {
    const ProtectedLocations locations({L"C:\\Windows", L"C:\\Users\\John\\Documents", L"D:\\Data\\"},
                                       L"C:\\Users\\John\\AppData\\Local\\Temp\\");
    struct Case {
        const wchar_t* folder;
        bool isProtected;
    };
    const Case cases[] = {
        {L"C:\\", true},
        {L"E:\\", true},  // any drive root
        {L"C:", true},    // walked as "C:\*.*": the drive root
        {L"E:", true},
        {L"C:\\windows", true},
        {L"C:\\Windows\\", true},
        {L"c:/windows", true},
        {L"C:\\Windows\\System32\\..", true},
        {L"\\\\?\\C:\\Windows", true},
        {L"\\\\.\\C:\\Windows\\", true},
        {L"\\\\?\\C:\\Windows\\System32\\..", true},
        {L"C:\\Windows\\Temp", false},  // inside a location is not protected by it
        {L"C:/Windows/Temp/", false},
        {L"C:\\Users", true},
        {L"C:\\Users\\John", true},
        {L"C:\\Users\\John\\Documents", true},
        {L"C:\\Users\\John\\Documents\\Dict", false},
        {L"C:\\Users\\John\\Zentavor English", false},
        {L"C:\\Users\\Jo", false},  // a prefix of a name is not its parent
        {L"C:\\Users\\John\\AppData\\Local\\Temp", true},
        {L"C:\\Users\\John\\AppData\\Local\\Temp\\ZenSetup", false},
        {L"C:\\Program Files\\Dict\\..\\..", true},
        {L"D:\\Data", true},
        {L"D:\\Dat", false},
        {L"", true},  // names no folder
        {L"\\\\server\\share", true},  // a network path is never ours
        {L"\\\\server\\share\\Dict", true},
        {L"\\\\?\\UNC\\server\\share\\Dict", true},
        {L"\\\\?\\Volume{00000000-0000-0000-0000-000000000000}\\Dict", true},
    };
    for (const Case& c : cases) EXPECT_EQ(c.isProtected, locations.IsProtected(c.folder)) << Narrow(c.folder);
    // Asks whether the temp folder would be protected even without its own entry. Here no listed
    // location is Temp or lies below it, so the answer is no. In the next three lines it is also a
    // listed location, a drive root, and a location written without the closing backslash.
    EXPECT_FALSE(locations.TempFolderProtectedOtherwise());
    EXPECT_TRUE(ProtectedLocations({L"C:\\Users\\John\\Documents"}, L"C:\\Users\\John\\Documents\\").TempFolderProtectedOtherwise());
    EXPECT_TRUE(ProtectedLocations({}, L"C:\\").TempFolderProtectedOtherwise());
    EXPECT_TRUE(ProtectedLocations({L"C:\\Users\\John"}, L"C:\\Users\\John").TempFolderProtectedOtherwise());
}

// Read from this machine: the shell's folders, every profile and its standard folders.
TEST(ProtectedLocations, TheLiveSystemsFolders) {
    ShellFolders shell;
    const auto locations = ProtectedLocations::OfThisSystem(shell);
    std::wstring profile = ShellFolderPath(CSIDL_PROFILE);
    std::wstring temp = TempFolderPath();
    // The profile's parent is included because it holds every profile. The two link entries must
    // be refused although their target, C:\zc-fixtures\victim, is expected below to be ordinary,
    // so it is the link that makes the difference.
    const std::wstring protectedFolders[] = {
        L"C:\\",
        ShellFolderPath(CSIDL_WINDOWS),
        SystemFolderPath(),
        ShellFolderPath(CSIDL_PROGRAM_FILES),
        ShellFolderPath(CSIDL_PROGRAM_FILES_COMMON),
        ShellFolderPath(CSIDL_COMMON_APPDATA),
        ShellFolderPath(CSIDL_PROGRAMS),
        ShellFolderPath(CSIDL_COMMON_PROGRAMS),
        ShellFolderPath(CSIDL_COMMON_DESKTOPDIRECTORY),
        profile,
        profile + L"\\..",
        profile + L"\\Documents",
        profile + L"\\Downloads",
        profile + L"\\AppData\\Roaming",
        L"C:\\users\\Public",
        L"C:\\users\\Public\\Documents",
        temp,
        OwnFilesFolder(),  // the program's log, its backups and its recovery record
        L"C:\\zc-fixtures\\links\\to-victim",         // a link
        L"C:\\zc-fixtures\\links\\to-victim\\inner",  // reached through a link
    };
    for (const auto& folder : protectedFolders) EXPECT_TRUE(locations.IsProtected(folder)) << Narrow(folder);
    // Program folders inside protected ones must stay removable. The temp and system paths are
    // joined without a separator because they end in a backslash; without it, "ZenSetup" would
    // name a sibling of the temp folder instead of a child.
    const std::wstring ordinaryFolders[] = {
        ShellFolderPath(CSIDL_PROGRAM_FILES) + L"\\Zentavor English",
        ShellFolderPath(CSIDL_PROGRAMS) + L"\\Omra Pelstanik",
        profile + L"\\Zentavor English",
        profile + L"\\AppData\\Roaming\\Zentavor",
        temp + L"ZenSetup",
        SystemFolderPath() + L"KGrabFox",
        L"C:\\zc-fixtures\\victim",
    };
    for (const auto& folder : ordinaryFolders) EXPECT_FALSE(locations.IsProtected(folder)) << Narrow(folder);
    EXPECT_FALSE(locations.TempFolderProtectedOtherwise());
}

// Both Program Files, both system and both Common Files folders, whichever width this program is.
TEST(ProtectedLocations, BothWidthsFolders) {
    ShellFolders shell;
    const auto locations = ProtectedLocations::OfThisSystem(shell);
    for (const int csidl : {CSIDL_PROGRAM_FILES, CSIDL_PROGRAM_FILESX86, CSIDL_PROGRAM_FILES_COMMON,
                            CSIDL_PROGRAM_FILES_COMMONX86, CSIDL_SYSTEM, CSIDL_SYSTEMX86}) {
        const std::wstring folder = ShellFolderPath(csidl);
        // A folder this system lacks comes back empty, and an empty path counts as protected, so
        // testing it would pass without proving anything.
        if (!folder.empty()) {
            EXPECT_TRUE(locations.IsProtected(folder)) << Narrow(folder);
        }
    }
    // In a 32-bit program on 64-bit Windows the shell's Program Files is the x86 one; these
    // variables name the 64-bit folders. On 32-bit Windows they are not set, the call returns 0
    // and the check is skipped.
    for (const wchar_t* variable : {L"ProgramW6432", L"CommonProgramW6432"}) {
        wchar_t folder[MAX_PATH] = {};
        if (GetEnvironmentVariableW(variable, folder, MAX_PATH)) {
            EXPECT_TRUE(locations.IsProtected(folder)) << Narrow(folder);
        }
    }
}

// The spellings that got past a judgement by text: each names a protected folder.
TEST(ProtectedLocations, EverySpellingOfAProtectedFolder) {
    ShellFolders shell;
    const auto locations = ProtectedLocations::OfThisSystem(shell);
    const std::wstring programFiles = ShellFolderPath(CSIDL_PROGRAM_FILES);
    const std::wstring profile = ShellFolderPath(CSIDL_PROFILE);
    const std::wstring shortProgramFiles = ShortName(programFiles);
    // An empty short name would count as protected and let the first spellings pass for the wrong
    // reason, so the test stops here instead.
    ASSERT_FALSE(shortProgramFiles.empty());
    wchar_t current[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, current);
    // Windows reads a bare "C:" as the current folder of that drive. With an unprotected folder
    // current, "C:" can pass below only by being taken for the drive root.
    TempDirectory scratch;  // an unprotected current folder on drive C:
    ASSERT_TRUE(SetCurrentDirectoryW(scratch.Path().c_str()));
    // substr(3) drops the drive, colon and backslash, so "C:\Program Files" becomes "Program
    // Files" and can be put behind another root.
    const std::wstring spellings[] = {
        shortProgramFiles,
        shortProgramFiles + L"\\",
        L"C:",                             // the walk uses "C:\*.*"
        L"\\\\?\\" + programFiles,
        L"\\\\?\\" + programFiles + L"\\Zentavor\\..",
        L"\\\\.\\" + programFiles,
        L"C:/" + programFiles.substr(3),
        L"Y:\\" + programFiles.substr(3),  // another drive letter for the same disk
        L"Y:\\" + profile.substr(3),
        L"Y:\\" + profile.substr(3) + L"\\Documents",
        L"y:/windows",
        L"\\\\localhost\\C$\\" + programFiles.substr(3),
        ShortName(profile),
    };
    for (const auto& folder : spellings) EXPECT_TRUE(locations.IsProtected(folder)) << Narrow(folder);
    // Counterchecks: a program folder reached through the other drive letter or a short name is
    // still ordinary, so the unusual spelling alone does not protect it.
    EXPECT_FALSE(locations.IsProtected(L"Y:\\" + programFiles.substr(3) + L"\\Zentavor English"));
    EXPECT_FALSE(locations.IsProtected(shortProgramFiles + L"\\Zentavor English"));
    // Leaves scratch before its destructor runs, because Windows does not delete a folder that is
    // a process's current one.
    SetCurrentDirectoryW(current);
}
