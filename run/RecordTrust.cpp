/*
 * Decides whether a file, folder or registry key can be changed by accounts other than the
 * administrative ones and the account the program runs as, by reading its security descriptor. The
 * owner is judged first, then the DACL is walked entry by entry, and the first grant of a changing
 * right to somebody else ends it with false. The record's kind picks which rights count as
 * changing and how generic rights are mapped. Descriptors that can't be read or understood fail
 * the test.
 */
#include "run/RecordTrust.h"

#include "platform/CanonicalPath.h"
#include "platform/ObjectSecurity.h"

#include <cstring>
#include <initializer_list>

namespace {
// The rights that let somebody change what the record says, after generic rights are mapped.
ACCESS_MASK ChangingRights(RecordKind kind) {
    switch (kind) {
        case RecordKind::File: return FILE_WRITE_DATA | FILE_APPEND_DATA | WRITE_DAC | WRITE_OWNER | DELETE;
        // FILE_DELETE_CHILD lets its holder delete a file in the folder even where the file's own
        // DACL gives no DELETE.
        case RecordKind::Folder: return FILE_ADD_FILE | FILE_DELETE_CHILD | WRITE_DAC | WRITE_OWNER;
        case RecordKind::Key: return KEY_SET_VALUE | KEY_CREATE_SUB_KEY | WRITE_DAC | WRITE_OWNER | DELETE;
    }
    return 0;
}

GENERIC_MAPPING MappingOf(RecordKind kind) {
    // Files and folders share the second mapping because their specific rights share bits:
    // FILE_ADD_FILE is the same bit as FILE_WRITE_DATA.
    if (kind == RecordKind::Key) return {KEY_READ, KEY_WRITE, KEY_EXECUTE, KEY_ALL_ACCESS};
    return {FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE, FILE_ALL_ACCESS};
}

// Exact match of a valid SID: S-1-5-32-544 matches authority 5 with {32, 544}. The authority is
// six bytes, highest first, so a small value sits in the last.
bool IsSid(PSID sid, BYTE authority, std::initializer_list<DWORD> rids) {
    const SID_IDENTIFIER_AUTHORITY* id = GetSidIdentifierAuthority(sid);
    const BYTE expected[6] = {0, 0, 0, 0, 0, authority};
    if (memcmp(id->Value, expected, sizeof(expected)) != 0) return false;
    // Keeps the index below in range, and a longer SID that merely starts with the same numbers
    // from matching.
    if (*GetSidSubAuthorityCount(sid) != rids.size()) return false;
    DWORD index = 0;
    for (DWORD rid : rids)
        if (*GetSidSubAuthority(sid, index++) != rid) return false;
    return true;
}

// SYSTEM, Administrators, TrustedInstaller (NT SERVICE\TrustedInstaller's fixed SID).
bool IsAdministrative(PSID sid) {
    return IsSid(sid, 5, {SECURITY_LOCAL_SYSTEM_RID}) ||
           IsSid(sid, 5, {SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS}) ||
           IsSid(sid, 5, {80, 956008885, 3418522649, 1831038044, 1853292631, 2271478464});
}

bool IsOwnerRights(PSID sid) { return IsSid(sid, 3, {4}); }  // S-1-3-4: whoever owns it
// CREATOR OWNER and CREATOR GROUP only stand for somebody in what a folder or key passes on.
bool IsCreatorPlaceholder(PSID sid) { return IsSid(sid, 3, {0}) || IsSid(sid, 3, {1}); }
}  // namespace

bool OnlyAdministratorsCanChange(PSECURITY_DESCRIPTOR descriptor, RecordKind kind, PSID runAccount) {
    if (!descriptor || !IsValidSecurityDescriptor(descriptor)) return false;
    PSID owner = nullptr;
    BOOL defaulted = FALSE;
    if (!GetSecurityDescriptorOwner(descriptor, &owner, &defaulted) || !owner || !IsValidSid(owner)) return false;
    const bool ranByUs = runAccount && IsValidSid(runAccount) && EqualSid(owner, runAccount);
    // An owner may always rewrite the DACL, so the owner must be one of the trusted.
    if (!IsAdministrative(owner) && !ranByUs) return false;

    BOOL present = FALSE;
    PACL dacl = nullptr;
    // Without a DACL everyone has full access; an empty one grants nothing and passes the loop.
    if (!GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted) || !present || !dacl) return false;
    const ACCESS_MASK changing = ChangingRights(kind);
    GENERIC_MAPPING mapping = MappingOf(kind);
    for (DWORD index = 0; index < dacl->AceCount; ++index) {
        void* entry = nullptr;
        if (!GetAce(dacl, index, &entry)) return false;
        const auto* header = static_cast<const ACE_HEADER*>(entry);
        if (header->AceFlags & INHERIT_ONLY_ACE) continue;
        if (header->AceType == ACCESS_DENIED_ACE_TYPE || header->AceType == ACCESS_DENIED_CALLBACK_ACE_TYPE) continue;
        // Any other grant whose layout is not the plain one is not understood here: trust nobody.
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE && header->AceType != ACCESS_ALLOWED_CALLBACK_ACE_TYPE)
            return false;
        // Both accepted types have the mask and SID at the same place; a callback entry's
        // condition follows the SID and is not evaluated, so its grant counts in full.
        auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
        ACCESS_MASK rights = allowed->Mask;
        // Unmapped, GENERIC_WRITE would share no bit with `changing` and slip through.
        MapGenericMask(&rights, &mapping);
        if (!(rights & changing)) continue;
        PSID sid = &allowed->SidStart;
        if (!IsValidSid(sid)) return false;
        if (IsCreatorPlaceholder(sid)) continue;
        const bool trusted = IsAdministrative(sid) || (runAccount && IsValidSid(runAccount) && EqualSid(sid, runAccount)) ||
                             IsOwnerRights(sid);  // the owner, already judged above
        if (!trusted) return false;
    }
    return true;
}

bool OnlyAdministratorsCanChange(const std::vector<BYTE>& descriptor, RecordKind kind) {
    // Read once per process; if empty, only the administrative accounts are accepted.
    static const std::vector<BYTE> runAccount = ProcessUserSid();
    if (descriptor.empty()) return false;
    return OnlyAdministratorsCanChange(const_cast<BYTE*>(descriptor.data()), kind,
                                       runAccount.empty() ? nullptr : const_cast<BYTE*>(runAccount.data()));
}

bool RecordFileIsTrusted(HANDLE file, const std::wstring& fullPath) {
    // The folder counts too: whoever can replace files in it can swap the record, however strict
    // the file's own DACL.
    const std::wstring folder = ParentFolder(fullPath);
    return OnlyAdministratorsCanChange(ReadHandleSecurity(file), RecordKind::File) && !folder.empty() &&
           OnlyAdministratorsCanChange(ReadFolderSecurity(folder), RecordKind::Folder);
}
