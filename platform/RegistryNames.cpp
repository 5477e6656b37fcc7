/*
 * Gives an open registry key the path regedit would show, by taking the kernel's full name for it
 * and replacing the kernel's prefix for the root with the root's usual name. RegeditKeyName joins
 * the two lookups, KernelKeyName for the whole name and KernelRootName for the prefix, and falls
 * back to the caller's path when they yield nothing usable. The link test and the name comparison
 * stand on their own.
 */
#include "platform/RegistryNames.h"

#include "platform/SystemFunctions.h"
#include "platform/RegKey.h"
#include "platform/Wow64.h"

#include <algorithm>
#include <vector>

std::wstring KernelKeyName(HKEY key) {
    using NtQueryKeyCall = LONG(NTAPI*)(HANDLE, int, void*, ULONG, ULONG*);
    static const auto query = LoadedFunction<NtQueryKeyCall>(L"ntdll.dll", "NtQueryKey");
    constexpr int KeyNameInformation = 3;  // KEY_NAME_INFORMATION: ULONG byte length, then the name
    if (!query || !key) return {};
    std::vector<ULONG> buffer(1024);
    ULONG size = 0;
    // The first try offers 4096 bytes; if the name needs more, the call reports the size and the
    // second try has room for it.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const ULONG capacity = static_cast<ULONG>(buffer.size() * sizeof(ULONG));
        const LONG status = query(key, KeyNameInformation, buffer.data(), capacity, &size);
        if (status >= 0) {
            // The length counts bytes, without a terminator: 34 bytes make 17 characters.
            const size_t bytes = std::min<size_t>(buffer[0], capacity - sizeof(ULONG));
            return std::wstring(reinterpret_cast<const wchar_t*>(buffer.data() + 1), bytes / sizeof(wchar_t));
        }
        // More room would not cure this failure, so there is no second try.
        if (size <= capacity) break;
        buffer.resize(size / sizeof(ULONG) + 1);
    }
    return {};
}

namespace {
const wchar_t* RootName(HKEY root) {
    return root == HKEY_LOCAL_MACHINE ? L"HKEY_LOCAL_MACHINE"
           : root == HKEY_CURRENT_USER ? L"HKEY_CURRENT_USER"
           : root == HKEY_USERS        ? L"HKEY_USERS"
                                       : L"";
}

// The registry's name of the root itself ("\REGISTRY\MACHINE", "\REGISTRY\USER\S-1-5-21-..."):
// a predefined handle has none, so it is taken from "Software" below it, in the 64-bit view
// where there are two (in the 32-bit one HKLM\Software is Wow6432Node).
std::wstring KernelRootName(HKEY root) {
    const RegKey software = RegKey::Open(root, L"Software", KEY_READ, HasTwoRegistryViews() ? KEY_WOW64_64KEY : 0);
    const std::wstring name = software ? KernelKeyName(software.get()) : std::wstring();
    const size_t cut = name.find_last_of(L'\\');
    return cut == std::wstring::npos ? std::wstring{} : name.substr(0, cut);
}
}  // namespace

std::wstring RegeditKeyName(HKEY root, HKEY key, const std::wstring& subKey) {
    const std::wstring fallback = std::wstring(RootName(root)) + L"\\" + subKey;
    const std::wstring full = key ? KernelKeyName(key) : std::wstring(), rootName = KernelRootName(root);
    // The size test comes first, so the index is in range and something follows the backslash.
    if (full.empty() || rootName.empty() || full.size() <= rootName.size() + 1 || full[rootName.size()] != L'\\' ||
        _wcsnicmp(full.c_str(), rootName.c_str(), rootName.size()) != 0)
        return fallback;
    // The backslash comes from the full name: "\REGISTRY\MACHINE\SOFTWARE\X" loses its first 17
    // characters and becomes "HKEY_LOCAL_MACHINE\SOFTWARE\X".
    return RootName(root) + full.substr(rootName.size());
}

bool IsRegistryLinkKey(HKEY key) {
    DWORD type = REG_NONE;
    return RegQueryValueExW(key, L"SymbolicLinkValue", nullptr, &type, nullptr, nullptr) == ERROR_SUCCESS &&
           type == REG_LINK;
}

bool SameRegistryName(const std::wstring& a, const std::wstring& b) {
    // Case is mapped one character to one, so names of different lengths cannot match.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        wchar_t x = a[i], y = b[i];
        if (x == y) continue;
        if (x < 128 && y < 128) {  // most names: no call at all
            if (x >= L'a' && x <= L'z') x = static_cast<wchar_t>(x - 32);
            if (y >= L'a' && y <= L'z') y = static_cast<wchar_t>(y - 32);
        } else {  // one character as a "string": CharUpperW maps it in place of a pointer
            x = static_cast<wchar_t>(reinterpret_cast<ULONG_PTR>(CharUpperW(reinterpret_cast<LPWSTR>(static_cast<ULONG_PTR>(x)))));
            y = static_cast<wchar_t>(reinterpret_cast<ULONG_PTR>(CharUpperW(reinterpret_cast<LPWSTR>(static_cast<ULONG_PTR>(y)))));
        }
        if (x != y) return false;
    }
    return true;
}
