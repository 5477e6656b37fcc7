/*
 * Reads the owner SID from the open handle's security descriptor and compares it in turn with the
 * local system account, the built-in Administrators group and the SIDs in this process's token.
 * The first match ends the search, so the token is opened only when both well-known SIDs differ.
 * An owner that cannot be read or is not valid gives false.
 */
#include "platform/FileOwner.h"

#include "platform/Unique.h"

#include <aclapi.h>

#include <vector>

namespace {
// The token's user and default owner, the SIDs a file this process made carries.
std::vector<std::vector<BYTE>> OwnSids() {
    std::vector<std::vector<BYTE>> sids;
    UniqueHandle token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.put())) return sids;
    for (TOKEN_INFORMATION_CLASS kind : {TokenUser, TokenOwner}) {
        DWORD size = 0;
        GetTokenInformation(token.get(), kind, nullptr, 0, &size);
        // ULONGLONG elements give the token structure the alignment its pointer needs. The count
        // is rounded up with one to spare: 44 bytes give 6 + 1 = 7 elements, and a size of 0 still
        // gives one.
        std::vector<ULONGLONG> buffer((size + sizeof(ULONGLONG) - 1) / sizeof(ULONGLONG) + 1);
        if (!GetTokenInformation(token.get(), kind, buffer.data(), size, &size)) continue;
        // TOKEN_USER and TOKEN_OWNER both begin with the SID's pointer.
        const PSID sid = kind == TokenUser ? reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid
                                           : reinterpret_cast<TOKEN_OWNER*>(buffer.data())->Owner;
        const BYTE* bytes = static_cast<const BYTE*>(sid);
        // The SID lies inside `buffer`, which ends with this pass of the loop, so its bytes are
        // copied out.
        sids.emplace_back(bytes, bytes + GetLengthSid(sid));
    }
    return sids;
}
}  // namespace

bool OwnedByAdministratorsOrSelf(HANDLE file) {
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                        &descriptor) != ERROR_SUCCESS)
        return false;
    bool trusted = false;
    if (owner && IsValidSid(owner)) {
        SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
        PSID system = nullptr, administrators = nullptr;
        if (AllocateAndInitializeSid(&nt, 1, SECURITY_LOCAL_SYSTEM_RID, 0, 0, 0, 0, 0, 0, 0, &system)) {
            trusted = EqualSid(owner, system) != FALSE;
            FreeSid(system);
        }
        if (!trusted && AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0,
                                                 0, 0, 0, 0, &administrators)) {
            trusted = EqualSid(owner, administrators) != FALSE;
            FreeSid(administrators);
        }
        for (const std::vector<BYTE>& sid : trusted ? std::vector<std::vector<BYTE>>() : OwnSids())
            trusted = trusted || EqualSid(owner, const_cast<BYTE*>(sid.data())) != FALSE;
    }
    // `owner` points into the descriptor, so it is released only after the last comparison.
    LocalFree(descriptor);
    return trusted;
}
