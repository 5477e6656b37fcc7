/*
 * Reads security descriptors and SIDs into byte vectors the caller owns, with an empty vector
 * standing for failure. The handle and key readers each wrap their system call in a lambda for
 * Descriptor, which owns the buffer and the retries; the folder reader opens a handle and passes
 * it on.
 */
#include "platform/ObjectSecurity.h"

#include "platform/Unique.h"

#include <sddl.h>

#include <string>

namespace {
constexpr SECURITY_INFORMATION OwnerAndDacl = OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;

// Asks for the size first, then the descriptor; both calls follow the same pattern.
template <typename Query>
std::vector<BYTE> Descriptor(Query query) {
    std::vector<BYTE> buffer(256);
    // The descriptor may grow between two calls, so a larger size is accepted twice before giving
    // up.
    for (int attempt = 0; attempt < 3; ++attempt) {
        DWORD needed = static_cast<DWORD>(buffer.size());
        // The buffer is returned at its full size: a descriptor of 100 bytes still comes back in
        // 256, so the vector's size is not the descriptor's length.
        if (query(buffer.data(), needed)) return buffer;
        if (needed <= buffer.size()) break;
        buffer.resize(needed);
    }
    return {};
}
}  // namespace

std::vector<BYTE> ReadHandleSecurity(HANDLE object) {
    return Descriptor([object](BYTE* data, DWORD& size) {
        DWORD needed = 0;
        if (GetKernelObjectSecurity(object, OwnerAndDacl, data, size, &needed)) return true;
        // Zero tells Descriptor that more room would not help: it is never above the buffer's
        // size, so the loop ends.
        size = GetLastError() == ERROR_INSUFFICIENT_BUFFER ? needed : 0;
        return false;
    });
}

std::vector<BYTE> ReadKeySecurity(HKEY key) {
    return Descriptor([key](BYTE* data, DWORD& size) {
        const LSTATUS status = RegGetKeySecurity(key, OwnerAndDacl, data, &size);
        if (status == ERROR_SUCCESS) return true;
        if (status != ERROR_INSUFFICIENT_BUFFER) size = 0;
        return false;
    });
}

std::vector<BYTE> ReadFolderSecurity(const std::wstring& folder) {
    UniqueFile handle(CreateFileW(folder.c_str(), READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                  nullptr));
    if (!handle) return {};
    return ReadHandleSecurity(handle.get());
}

std::vector<BYTE> ProcessUserSid() {
    UniqueHandle token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.put())) return {};
    DWORD size = 0;
    GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    // ULONGLONG elements keep the structure aligned, and the extra one covers the remainder: 44
    // bytes give 5 + 1 = 6 elements, or 48 bytes.
    std::vector<ULONGLONG> buffer(size / sizeof(ULONGLONG) + 1);
    if (!GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size)) return {};
    const PSID sid = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
    const BYTE* bytes = static_cast<const BYTE*>(sid);
    return std::vector<BYTE>(bytes, bytes + GetLengthSid(sid));
}

std::wstring SidText(const std::vector<BYTE>& sid) {
    wchar_t* text = nullptr;
    if (sid.empty() || !IsValidSid(const_cast<BYTE*>(sid.data())) ||
        !ConvertSidToStringSidW(const_cast<BYTE*>(sid.data()), &text))
        return {};
    std::wstring result(text);
    LocalFree(text);
    return result;
}
