#include "run/InstallerRules.h"

#include <gtest/gtest.h>

#include <string>

TEST(InstallerRules, WhichProductsAreOurs) {
    const std::wstring code = L"{5A1E7C0D-3B2F-4E6A-9C11-2D4F6B8A0E31}";
    struct Case {
        std::wstring code, displayName, publisher;
        bool ours;
    };
    const Case cases[] = {
        {code, L"Zentavor Spanish Dictionary 3", L"Omra Pelstanik", true},
        {L"{5a1e7c0d-3b2f-4e6a-9c11-2d4f6b8a0e31}", L"zENTAVOR", L"OMRA PELSTANIK", true},  // ASCII case is free
        {code, L"Spanish Dictionary 3", L"Omra Pelstanik", false},                      // the maker's, not the brand
        {code, L"Zentavor Theme Pack", L"Kestrel Soft", false},                        // the brand word, another maker
        {code, L"Zentavor Theme Pack", L"Omra Pelstanik Ltd", false},                  // the maker's name is all of it
        {code, L"Zentavor Theme Pack", L" Omra Pelstanik", false},
        {code, L"Zentavor Theme Pack", L"", false},
        {code, L"Zentavor", L"Omra Pelstan\u0131k", false},    // a dotless i is not an ASCII letter
        {code, L"Zentav\u043Er", L"Omra Pelstanik", false},     // a Cyrillic o in the brand word
        {L"Zentavor Spanish Dictionary 3", L"Zentavor Spanish Dictionary 3", L"Omra Pelstanik", false},
        {L"5A1E7C0D-3B2F-4E6A-9C11-2D4F6B8A0E31", L"Zentavor", L"Omra Pelstanik", false},     // no braces
        {L"{5A1E7C0D-3B2F-4E6A-9C11-2D4F6B8A0E31}.KB1", L"Zentavor", L"Omra Pelstanik", false},  // a patch's entry
        {L"{5A1E7C0D-3B2F-4E6A-9C11-2D4F6B8A0E3G}", L"Zentavor", L"Omra Pelstanik", false},    // G is no hex digit
        {L"{5A1E7C0D3-B2F-4E6A-9C11-2D4F6B8A0E31}", L"Zentavor", L"Omra Pelstanik", false},    // a dash misplaced
        {L"{5A1E7C0D-3B2F-4E6A-9C11-2D4F6B8A0E3}", L"Zentavor", L"Omra Pelstanik", false},     // one digit short
        {L"", L"Zentavor", L"Omra Pelstanik", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.ours, IsInstallerEdition(c.code, c.displayName, c.publisher))
            << std::string(c.code.begin(), c.code.end()) << " / " << std::string(c.publisher.begin(), c.publisher.end());
}

TEST(InstallerRules, PackedProductCodeIsTheFormOfTheInstallersOwnKeys) {
    struct Case {
        const wchar_t* code;
        const wchar_t* packed;
    };
    const Case cases[] = {
        // As Wine's msiexec wrote it for a package with this product code.
        {L"{5A1E7C0D-3B2F-4E6A-9C11-2D4F6B8A0E31}", L"D0C7E1A5F2B3A6E4C911D2F4B6A8E013"},
        {L"{5a1e7c0d-3b2f-4e6a-9c11-2d4f6b8a0e31}", L"D0C7E1A5F2B3A6E4C911D2F4B6A8E013"},
        {L"{01234567-89AB-CDEF-0123-456789ABCDEF}", L"76543210BA98FEDC1032547698BADCFE"},
        {L"{5A1E7C0D-3B2F-4E6A-9C11-2D4F6B8A0E3}", L""},
        {L"Zentavor", L""},
    };
    for (const Case& c : cases) EXPECT_EQ(c.packed, PackedProductCode(c.code)) << c.code;
    EXPECT_EQ(L"{5A1E7C0D-3B2F-4E6A-9C11-2D4F6B8A0E31}", CanonicalProductCode(L"{5a1e7c0d-3b2f-4e6a-9c11-2d4f6b8a0e31}"));
}

TEST(InstallerRules, WhatTheInstallersExitCodeMeans) {
    struct Case {
        unsigned long code;
        InstallerEnd end;
    };
    const Case cases[] = {
        {0, InstallerEnd::Removed},          {3010, InstallerEnd::RestartNeeded}, {1641, InstallerEnd::RestartNeeded},
        {1603, InstallerEnd::Failed},        {1605, InstallerEnd::Failed},        {1612, InstallerEnd::Failed},
        {1618, InstallerEnd::Failed},        {1, InstallerEnd::Failed},
    };
    for (const Case& c : cases) EXPECT_EQ(c.end, InstallerEndOf(c.code)) << c.code;
}

TEST(InstallerRules, ResultLines) {
    const std::wstring name = L"Zentavor Spanish Dictionary 3";
    struct Case {
        InstallerStep step;
        unsigned long code;
        const wchar_t* line;
    };
    const Case cases[] = {
        {InstallerStep::Removed, 0, L"Zentavor Spanish Dictionary 3: removed by Windows Installer."},
        {InstallerStep::RestartNeeded, 3010,
         L"Zentavor Spanish Dictionary 3: removed by Windows Installer; a restart finishes it."},
        {InstallerStep::Failed, 1612,
         L"Zentavor Spanish Dictionary 3: Windows Installer could not remove it (error 1612); its registration is removed."},
        {InstallerStep::NotStarted, 2,
         L"Zentavor Spanish Dictionary 3: Windows Installer could not be started (error 2); its registration is removed."},
        {InstallerStep::TimedOut, 0,
         L"Zentavor Spanish Dictionary 3: Windows Installer did not finish within 5 minutes; its registration stays."},
        {InstallerStep::WouldRemove, 0, L"Zentavor Spanish Dictionary 3: Windows Installer would remove it."},
        {InstallerStep::OtherUser, 0,
         L"Zentavor Spanish Dictionary 3: installed for another user alone, whom Windows Installer lets remove it; it stays."},
    };
    for (const Case& c : cases) EXPECT_EQ(c.line, InstallerResultLine(name, c.step, c.code));
}

// msiexec run from this account finds a product machine-wide or in this account's own contexts only.
TEST(InstallerRules, WhoseProductsThisAccountCanUninstall) {
    const std::wstring self = L"S-1-5-21-100-200-300-1001";
    struct Case {
        unsigned long context;  // 1 per-user managed, 2 per-user unmanaged, 4 machine
        const wchar_t* sid;
        bool removable;
    };
    const Case cases[] = {
        {4, L"", true},
        {4, L"S-1-5-18", true},  // the Installer names the machine's products by SYSTEM's SID
        {2, L"S-1-5-21-100-200-300-1001", true},
        {1, L"S-1-5-21-100-200-300-1001", true},
        {2, L"s-1-5-21-100-200-300-1001", true},
        {2, L"S-1-5-21-100-200-300-1002", false},
        {1, L"S-1-5-21-100-200-300-1002", false},
        {2, L"S-1-5-21-100-200-300-10011", false},
        {2, L"S-1-5-21-100-200-300-100", false},
        {2, L"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.removable, RemovableFromThisAccount(c.context, c.sid, self)) << c.context << " " << testing::PrintToString(std::wstring(c.sid));
    EXPECT_FALSE(RemovableFromThisAccount(2, self, L""));  // this account's SID could not be read
}

TEST(InstallerRules, InstallLocationIsTakenAsTheFolderItself) {
    struct Case {
        const wchar_t* location;
        const wchar_t* folder;
    };
    const Case cases[] = {
        {L"C:\\Program Files (x86)\\Zentavor Spanish 3\\", L"C:\\Program Files (x86)\\Zentavor Spanish 3"},
        {L"C:\\Program Files (x86)\\Zentavor Spanish 3", L"C:\\Program Files (x86)\\Zentavor Spanish 3"},  // never its parent
        {L"C:\\", L"C:\\"},  // a drive root stays itself, for the safety net to decline
        {L"C:", L"C:\\"},  // the drive root too: declined the same way
        {L"", L""},
        {L"  ", L""},
    };
    for (const Case& c : cases) EXPECT_EQ(c.folder, InstallLocationFolder(c.location)) << c.location;
}
