/*
 * Tests the checks made before a run may start: which Windows edition this is, whether the user is
 * a usable administrator, and whether the product is still running. The deciding functions are
 * first fed tables and hand-made group lists, so their rules are tested apart from the machine.
 * The later tests use the real process, its token and started programs, and let CheckSafetyGates
 * report to a RecordingHost, whose refusals show which gate closed. They need an elevated
 * administrator, a system reporting Windows 7 and none of the product's programs running.
 */
#include "run/SafetyGates.h"

#include "platform/Unique.h"
#include "support/Fixtures.h"

#include <gtest/gtest.h>

TEST(SafetyGates, EditionTable) {
    struct Case {
        DWORD platform, major, minor;
        bool extendedOk;
        BYTE productType;
        SystemEdition edition;
    };
    // Product type tells workstation from server, but counts only when extendedOk is true: 6.1
    // with VER_NT_WORKSTATION gives Windows7, and the same values with extendedOk false give
    // WindowsServer2008R2. A domain controller counts as a server. Versions outside 6.0 and 6.1
    // give Other, and so does 6.1 on a platform other than NT.
    const Case cases[] = {
        {VER_PLATFORM_WIN32_NT, 6, 0, true, VER_NT_WORKSTATION, SystemEdition::WindowsVista},
        {VER_PLATFORM_WIN32_NT, 6, 0, true, VER_NT_SERVER, SystemEdition::WindowsServer2008},
        {VER_PLATFORM_WIN32_NT, 6, 0, true, VER_NT_DOMAIN_CONTROLLER, SystemEdition::WindowsServer2008},
        {VER_PLATFORM_WIN32_NT, 6, 0, false, VER_NT_WORKSTATION, SystemEdition::WindowsServer2008},
        {VER_PLATFORM_WIN32_NT, 6, 1, true, VER_NT_WORKSTATION, SystemEdition::Windows7},
        {VER_PLATFORM_WIN32_NT, 6, 1, true, VER_NT_SERVER, SystemEdition::WindowsServer2008R2},
        {VER_PLATFORM_WIN32_NT, 6, 1, false, VER_NT_WORKSTATION, SystemEdition::WindowsServer2008R2},
        {VER_PLATFORM_WIN32_NT, 6, 2, true, VER_NT_WORKSTATION, SystemEdition::Other},
        {VER_PLATFORM_WIN32_NT, 6, 3, true, VER_NT_WORKSTATION, SystemEdition::Other},
        {VER_PLATFORM_WIN32_NT, 10, 0, true, VER_NT_WORKSTATION, SystemEdition::Other},
        {VER_PLATFORM_WIN32_NT, 5, 1, true, VER_NT_WORKSTATION, SystemEdition::Other},
        {VER_PLATFORM_WIN32_WINDOWS, 6, 1, true, VER_NT_WORKSTATION, SystemEdition::Other},
    };
    // productType is a BYTE, which a stream would print as a character; int{} makes it a readable
    // number.
    for (const Case& c : cases)
        EXPECT_EQ(c.edition, EditionFromVersion(c.platform, c.major, c.minor, c.extendedOk, c.productType))
            << c.major << "." << c.minor << " type " << int{c.productType} << " ok " << c.extendedOk;
}

TEST(SafetyGates, ProcessNamesMatchByLastComponentWithAsciiCaseOnly) {
    struct Case {
        const wchar_t* exe;
        const wchar_t* name;
        bool match;
    };
    // The last component starts after a backslash or a drive's colon, so "C:QVoka.exe" matches,
    // while "QVoka.exe\" ends in an empty component and does not. Nothing is trimmed or added: a
    // trailing space spoils the match, and "eVokTz.exe" is not "eVokTz".
    const Case cases[] = {
        {L"VokaMain.exe", L"VokaMain.exe", true},
        {L"VOKAMAIN.EXE", L"VokaMain.exe", true},
        {L"vokamain.exe", L"VokaMain.exe", true},
        {L"C:\\Apps\\QVoka.exe", L"QVoka.exe", true},
        {L"C:QVoka.exe", L"QVoka.exe", true},
        {L"eVokTz.exe", L"eVokTz", false},
        {L"eVokTz", L"eVokTz", true},
        {L"EVOKTZ", L"eVokTz", true},
        {L"QVoka.exe ", L"QVoka.exe", false},
        {L"XQVoka.exe", L"QVoka.exe", false},
        {L"QVoka.exe\\", L"QVoka.exe", false},
        {L"Q\x0412oka.exe", L"QVoka.exe", false},  // Cyrillic look-alike
        {L"", L"ZVokRn", false},
    };
    for (const Case& c : cases) EXPECT_EQ(c.match, ProcessNameMatches(c.exe, c.name)) << c.exe << " / " << c.name;
    // The two letters are the small and capital E with an acute accent, which a locale-aware
    // comparison ignoring case would call equal.
    EXPECT_FALSE(SameNameAscii(L"\x00E9", L"\x00C9"));  // only a to z are folded
}

namespace {
// Builds the SIDs of the built-in Administrators and Users groups. The group arrays in the test
// below store bare pointers to them, so a Groups object has to outlive those arrays.
struct Groups {
    UniqueSid admins, users;
    Groups() {
        // Both SIDs have two sub-authorities, as the count 2 says; the six zeros merely fill the
        // call's fixed parameter list.
        SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
        AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0,
                                 admins.put());
        AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_USERS, 0, 0, 0, 0, 0, 0,
                                 users.put());
    }
};
}  // namespace

TEST(SafetyGates, AdministratorsGroupMustBeUsable) {
    Groups sids;
    const DWORD enabled = SE_GROUP_ENABLED | SE_GROUP_ENABLED_BY_DEFAULT | SE_GROUP_MANDATORY;
    // Users comes first in these lists, so the search has to pass over a group that does not
    // match. In filtered, Administrators is present but marked for deny only, as in the token of
    // an administrator who has not elevated: membership alone is not enough.
    const SID_AND_ATTRIBUTES elevated[] = {{sids.users.get(), enabled}, {sids.admins.get(), enabled}};
    const SID_AND_ATTRIBUTES filtered[] = {{sids.users.get(), enabled}, {sids.admins.get(), SE_GROUP_USE_FOR_DENY_ONLY}};
    const SID_AND_ATTRIBUTES absent[] = {{sids.users.get(), enabled}};
    // The first Administrators entry decides, even when a later one would say otherwise.
    const SID_AND_ATTRIBUTES denyFirst[] = {{sids.admins.get(), SE_GROUP_USE_FOR_DENY_ONLY},
                                            {sids.admins.get(), enabled}};
    EXPECT_TRUE(AdminGroupUsable(elevated, sids.admins.get()));
    EXPECT_FALSE(AdminGroupUsable(filtered, sids.admins.get()));
    EXPECT_FALSE(AdminGroupUsable(absent, sids.admins.get()));
    EXPECT_FALSE(AdminGroupUsable({}, sids.admins.get()));
    EXPECT_FALSE(AdminGroupUsable(denyFirst, sids.admins.get()));
}

TEST(SafetyGates, TheTestPrefixIsAnElevatedAdministrator) {
    EXPECT_TRUE(IsAdminGroupMember());
    // Has to come before CurrentSystemEdition, which returns what was determined here.
    DetermineSystemEdition();
    EXPECT_EQ(SystemEdition::Windows7, CurrentSystemEdition());
    EXPECT_TRUE(IsTokenElevated());
}

TEST(SafetyGates, RunningProductIsSeenUnderItsExactProgramName) {
    TempDirectory folder;
    // A precondition for the rest: a product program already running would make the final gate
    // check fail for reasons outside this test.
    for (const wchar_t* name : RunningProductNames) EXPECT_FALSE(IsProcessRunning(name)) << name;
    {
        // The started file's letter case differs from the name asked for, so the match has to
        // ignore case on a live process too. The braces end each process before the next part
        // begins.
        NamedProcess product(folder, L"qvoka.EXE");
        EXPECT_TRUE(IsProcessRunning(L"QVoka.exe"));
        RecordingHost host;
        EXPECT_FALSE(CheckSafetyGates(host));
        // Exactly one refusal is expected, so the rights gate must have passed and the message
        // must not be repeated.
        EXPECT_EQ((std::vector<std::wstring>{RunningProductMessage}), host.refusals);
    }
    {
        // Names without an extension match only a program named exactly so.
        NamedProcess withExtension(folder, L"eVokTz.exe");
        EXPECT_FALSE(IsProcessRunning(L"eVokTz"));
    }
    {
        NamedProcess bare(folder, L"ZVokRn");
        EXPECT_TRUE(IsProcessRunning(L"ZVokRn"));
    }
    // With every started process gone, the gate opens again, which shows that the earlier refusal
    // came from the running program and that the answer is not remembered.
    RecordingHost host;
    EXPECT_TRUE(CheckSafetyGates(host));
    EXPECT_TRUE(host.refusals.empty());
}

// A standard user's token holds the Administrators group for deny only: under one (made with the
// group disabled, and impersonated on this thread) the gate refuses with its message.
TEST(SafetyGates, ATokenWhoseAdministratorsGroupIsDenyOnlyIsRefused) {
    UniqueHandle process, restricted, impersonation;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_DUPLICATE | TOKEN_QUERY | TOKEN_IMPERSONATE |
                                     TOKEN_ASSIGN_PRIMARY, process.put()));
    SID_IDENTIFIER_AUTHORITY ntAuthority = SECURITY_NT_AUTHORITY;
    UniqueSid administrators;
    ASSERT_TRUE(AllocateAndInitializeSid(&ntAuthority, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0,
                                         0, 0, 0, 0, administrators.put()));
    // The attributes are ignored for groups to be disabled; CreateRestrictedToken itself marks the
    // group as deny only in the new token.
    SID_AND_ATTRIBUTES disabled{administrators.get(), 0};
    ASSERT_TRUE(CreateRestrictedToken(process.get(), 0, 1, &disabled, 0, nullptr, 0, nullptr, restricted.put()));
    // A thread can take on only an impersonation token, and the restricted copy of the process's
    // token is a primary one, so it is duplicated first.
    ASSERT_TRUE(DuplicateToken(restricted.get(), SecurityImpersonation, impersonation.put()));
    ASSERT_TRUE(SetThreadToken(nullptr, impersonation.get()));
    RecordingHost host;
    // The result is kept and checked after RevertToSelf, so the thread wears the weaker token for
    // no longer than the gate needs it.
    const bool passed = CheckSafetyGates(host);
    RevertToSelf();
    EXPECT_FALSE(passed);
    EXPECT_EQ(std::vector<std::wstring>{RightsMessage}, host.refusals);
    RecordingHost again;  // back to the process's own token: the gate lets the run in
    EXPECT_TRUE(CheckSafetyGates(again));
}
