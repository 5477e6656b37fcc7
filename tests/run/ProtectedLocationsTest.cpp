#include "run/ProtectedLocations.h"

#include "discovery/FolderWalkers.h"

#include <gtest/gtest.h>
#include <shlobj.h>

TEST(ProtectedLocations, NormalizeResolvesDotsAndSeparators) {
    const std::pair<const wchar_t*, const wchar_t*> cases[] = {
        {L"C:\\Program Files\\..", L"C:\\"},
        {L"C:\\Program Files\\.\\Dict\\", L"C:\\Program Files\\Dict"},
        {L"C:\\Program Files\\\\Dict", L"C:\\Program Files\\Dict"},
        {L"C:\\Apps\\Dict\\..\\..\\Windows", L"C:\\Windows"},
        {L"C:\\", L"C:\\"},
        {L"C:\\\\", L"C:\\"},
        {L"", L""},
    };
    for (const auto& [path, normal] : cases) EXPECT_EQ(normal, ProtectedLocations::Normalize(path)) << path;
}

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
        {L"C:\\windows", true},
        {L"C:\\Windows\\", true},
        {L"C:\\Windows\\System32\\..", true},
        {L"C:\\Windows\\Temp", false},  // inside a location is not protected by it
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
        {L"", true},  // cannot be normalised
        {L"\\\\server\\share", true},
        {L"\\\\server\\share\\Dict", false},
    };
    for (const Case& c : cases) EXPECT_EQ(c.isProtected, locations.IsProtected(c.folder)) << c.folder;
    EXPECT_FALSE(locations.TempFolderProtectedOtherwise());
    EXPECT_TRUE(ProtectedLocations({L"C:\\Users\\John\\Documents"}, L"C:\\Users\\John\\Documents\\").TempFolderProtectedOtherwise());
    EXPECT_TRUE(ProtectedLocations({}, L"C:\\").TempFolderProtectedOtherwise());
    EXPECT_TRUE(ProtectedLocations({L"C:\\Users\\John"}, L"C:\\Users\\John").TempFolderProtectedOtherwise());
}

// Read from this machine: the shell's folders, every profile and its standard folders.
TEST(ProtectedLocations, TheLiveSystemsFolders) {
    const auto locations = ProtectedLocations::OfThisSystem();
    std::wstring profile = ShellFolderPath(CSIDL_PROFILE);
    std::wstring temp = TempFolderPath();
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
        L"C:\\zc-fixtures\\links\\to-victim",         // a link
        L"C:\\zc-fixtures\\links\\to-victim\\inner",  // reached through a link
    };
    for (const auto& folder : protectedFolders)
        EXPECT_TRUE(locations.IsProtected(folder)) << std::string(folder.begin(), folder.end());
    const std::wstring ordinaryFolders[] = {
        ShellFolderPath(CSIDL_PROGRAM_FILES) + L"\\Zentavor English",
        ShellFolderPath(CSIDL_PROGRAMS) + L"\\Omra Pelstanik",
        profile + L"\\Zentavor English",
        profile + L"\\AppData\\Roaming\\Zentavor",
        temp + L"ZenSetup",
        SystemFolderPath() + L"KGrabFox",
        L"C:\\zc-fixtures\\victim",
    };
    for (const auto& folder : ordinaryFolders)
        EXPECT_FALSE(locations.IsProtected(folder)) << std::string(folder.begin(), folder.end());
    EXPECT_FALSE(locations.TempFolderProtectedOtherwise());
}
