// Who may change a record, judged from its security descriptor alone (SDDL fixtures).
#include "run/RecordTrust.h"

#include <gtest/gtest.h>

#include <sddl.h>

#include <ostream>
#include <string>

namespace {
// RunAccount and OtherUser differ in the last number alone, 1001 against 1002, so a judgement that
// compared just the shared domain part would fail the cases that use them.
const wchar_t* const RunAccount = L"S-1-5-21-1004336348-1177238915-682003330-1001";
const wchar_t* const OtherUser = L"S-1-5-21-1004336348-1177238915-682003330-1002";
// The service account that owns much of Windows itself. It is neither the Administrators group nor
// the system account, so it has to be accepted by its own SID.
const wchar_t* const TrustedInstaller = L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";

// One descriptor and the expected verdict. In the SDDL text, O: gives the owner and D: the DACL;
// each entry in brackets holds its type, inheritance flags, rights and, last, the account. The
// kind matters because the same right bit means different things on files, folders and keys.
struct TrustCase {
    const char* what;
    RecordKind kind;
    std::wstring sddl;
    bool trusted;
};

// Makes a std::wstring so that + joins texts; two wide literals or pointers cannot be added.
std::wstring Sid(const wchar_t* sid) { return sid; }

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// TrustCase. Without it a failing parameter would be printed as raw bytes.
void PrintTo(const TrustCase& c, std::ostream* out) { *out << c.what; }

// Most rows start from a sound descriptor and change one thing, so the verdict shows what that
// change does. Right 0x4 shows why the kind is needed: it appends to a file or makes a sub-key,
// and is refused, but on a folder it adds sub-folders, which leaves the manifest alone, and is
// accepted. A deny entry earns nothing: any write grant to an untrusted account refuses the
// record. An empty DACL grants nothing and passes, while a missing one grants everything and
// fails.
const TrustCase Cases[] = {
    // Files (a manifest)
    {"admins full, users read", RecordKind::File, L"O:BAD:(A;;FA;;;BA)(A;;FA;;;SY)(A;;FR;;;BU)", true},
    {"everyone may write (Wine's mode 666)", RecordKind::File, L"O:BAD:(A;;FA;;;BA)(A;;0x1301ff;;;WD)", false},
    {"everyone reads (Wine's mode 644)", RecordKind::File, L"O:BAD:(A;;FA;;;BA)(A;;0x120089;;;WD)", true},
    {"users may append only", RecordKind::File, L"O:BAD:(A;;FA;;;BA)(A;;0x4;;;BU)", false},
    {"users may delete it", RecordKind::File, L"O:BAD:(A;;FA;;;BA)(A;;SD;;;BU)", false},
    {"users may rewrite its DACL", RecordKind::File, L"O:BAD:(A;;FA;;;BA)(A;;WD;;;BU)", false},
    {"users may take ownership", RecordKind::File, L"O:BAD:(A;;FA;;;BA)(A;;WO;;;BU)", false},
    {"generic write counts by what it maps to", RecordKind::File, L"O:BAD:(A;;FA;;;BA)(A;;GW;;;AU)", false},
    {"generic all counts too", RecordKind::File, L"O:BAD:(A;;FA;;;BA)(A;;GA;;;AU)", false},
    {"generic read does not", RecordKind::File, L"O:BAD:(A;;FA;;;BA)(A;;GRGX;;;AU)", true},
    {"attributes and extended attributes are not the data", RecordKind::File, L"O:BAD:(A;;FA;;;BA)(A;;0x110;;;BU)", true},
    {"inherit-only grants do not apply to it", RecordKind::File, L"O:BAD:(A;;FA;;;BA)(A;OICIIO;GA;;;BU)", true},
    {"inherited grants do", RecordKind::File, L"O:BAD:(A;;FA;;;BA)(A;ID;FA;;;BU)", false},
    {"a deny does not cancel the grant", RecordKind::File, L"O:BAD:(D;;FA;;;BU)(A;;FA;;;BA)(A;;FW;;;BU)", false},
    {"an empty DACL lets nobody change it", RecordKind::File, L"O:BAD:", true},
    {"no DACL at all", RecordKind::File, L"O:BA", false},
    {"no owner", RecordKind::File, L"D:(A;;FA;;;BA)", false},
    {"owned by the system", RecordKind::File, L"O:SYD:(A;;FA;;;SY)(A;;FR;;;BU)", true},
    {"owned by a standard user, who may rewrite the DACL", RecordKind::File, L"O:" + Sid(OtherUser) + L"D:(A;;FA;;;BA)(A;;FR;;;BU)", false},
    {"owned by the account the run uses", RecordKind::File, L"O:" + Sid(RunAccount) + L"D:(A;;FA;;;" + Sid(RunAccount) + L")", true},
    {"owned by TrustedInstaller", RecordKind::File, L"O:" + Sid(TrustedInstaller) + L"D:(A;;FA;;;" + Sid(TrustedInstaller) + L")(A;;FR;;;BU)", true},
    {"another user may write", RecordKind::File, L"O:BAD:(A;;FA;;;BA)(A;;FW;;;" + Sid(OtherUser) + L")", false},
    {"creator owner names nobody on the file itself", RecordKind::File, L"O:BAD:(A;;FA;;;BA)(A;;FA;;;CO)", true},
    {"owner rights, with a trusted owner", RecordKind::File, L"O:BAD:(A;;FA;;;BA)(A;;FA;;;S-1-3-4)", true},
    // Folders (the manifest's own)
    {"users may add files to the folder", RecordKind::Folder, L"O:BAD:(A;;FA;;;BA)(A;;0x2;;;BU)", false},
    {"users may delete what it holds", RecordKind::Folder, L"O:BAD:(A;;FA;;;BA)(A;;0x40;;;BU)", false},
    {"users may add sub-folders only", RecordKind::Folder, L"O:BAD:(A;;FA;;;BA)(A;;0x4;;;BU)", true},
    {"everyone full control (Wine's mode 777)", RecordKind::Folder, L"O:BAD:(A;;0x1f01ff;;;WD)", false},
    {"a drive root's usual grant to users", RecordKind::Folder, L"O:SYD:(A;OICI;FA;;;BA)(A;;0x4;;;AU)(A;OICIIO;SDGXGWGR;;;AU)", true},
    // Registry keys
    {"HKLM's default: admins full, users read", RecordKind::Key, L"O:BAD:(A;CI;KA;;;BA)(A;CI;KA;;;SY)(A;CI;KR;;;BU)", true},
    {"a key opened to users", RecordKind::Key, L"O:BAD:(A;CI;KA;;;BA)(A;CI;KA;;;BU)", false},
    {"users may set a value", RecordKind::Key, L"O:BAD:(A;;KA;;;BA)(A;;0x2;;;BU)", false},
    {"users may make a sub-key", RecordKind::Key, L"O:BAD:(A;;KA;;;BA)(A;;0x4;;;BU)", false},
    {"users may list and notify", RecordKind::Key, L"O:BAD:(A;;KA;;;BA)(A;;0x18;;;BU)", true},
    {"generic write on a key", RecordKind::Key, L"O:BAD:(A;;KA;;;BA)(A;;GW;;;IU)", false},
    {"users' grant only for sub-keys made later", RecordKind::Key, L"O:BAD:(A;;KA;;;BA)(A;CIIO;KA;;;BU)", true},
};

// Adds nothing to its base; TEST_P needs a class of its own to carry the parameter.
class RecordTrustCases : public testing::TestWithParam<TrustCase> {};
}  // namespace

TEST_P(RecordTrustCases, JudgesTheDescriptor) {
    const TrustCase& c = GetParam();
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    // A string that does not parse must stop the test here. Otherwise the descriptor would stay
    // null, which is judged untrusted, and a typing slip in a row expecting false would look like
    // a pass.
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(c.sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr))
        << c.what << ": " << GetLastError();
    PSID runAccount = nullptr;
    ASSERT_TRUE(ConvertStringSidToSidW(RunAccount, &runAccount));
    // The run's account goes in with every row, so the rows that name OtherUser also prove that
    // trust in the one account does not spread to the other.
    EXPECT_EQ(c.trusted, OnlyAdministratorsCanChange(descriptor, c.kind, runAccount)) << c.what;
    // Both conversions allocate with LocalAlloc and leave the release to the caller. The
    // descriptor is a single block holding its owner and DACL, so one call frees all of it.
    LocalFree(runAccount);
    LocalFree(descriptor);
}

// Makes one test per row, numbered from 0 in table order, so a row inserted in the middle
// renumbers those after it.
INSTANTIATE_TEST_SUITE_P(Descriptors, RecordTrustCases, testing::ValuesIn(Cases));

// A null DACL grants everybody everything. (Wine's SDDL reader gives an empty DACL for
// "D:NO_ACCESS_CONTROL", so the descriptor is made by hand.)
TEST(RecordTrust, ANullDaclTrustsNobody) {
    // Unlike the parsed descriptors, this one holds pointers: setting the owner stores the SID's
    // address, not a copy, so administrators may be freed only after the judgement.
    SECURITY_DESCRIPTOR descriptor;
    ASSERT_TRUE(InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION));
    PSID administrators = nullptr;
    ASSERT_TRUE(ConvertStringSidToSidW(L"S-1-5-32-544", &administrators));
    ASSERT_TRUE(SetSecurityDescriptorOwner(&descriptor, administrators, FALSE));
    // TRUE with a null pointer says that a DACL is present and is null. FALSE would say there is
    // none, which the table covers with "no DACL at all".
    ASSERT_TRUE(SetSecurityDescriptorDacl(&descriptor, TRUE, nullptr, FALSE));
    // The owner is Administrators, a trusted one, so the refusal can come only from the DACL.
    EXPECT_FALSE(OnlyAdministratorsCanChange(&descriptor, RecordKind::Key, nullptr));
    LocalFree(administrators);
}

// What cannot be read is refused, not let through: a null pointer and a malformed block both give
// false. No run account is passed, so neither answer can rest on one.
TEST(RecordTrust, NothingToReadTrustsNobody) {
    EXPECT_FALSE(OnlyAdministratorsCanChange(nullptr, RecordKind::File, nullptr));
    BYTE garbage[64] = {1, 0, 0x04, 0x80, 0xff, 0xff, 0xff, 0xff};
    EXPECT_FALSE(OnlyAdministratorsCanChange(garbage, RecordKind::Key, nullptr));
}
