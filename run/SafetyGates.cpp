/*
 * Decides whether a run may start, by looking through the process list and then at the rights in
 * the caller's token. CheckSafetyGates ties the parts together and stops at the first refusal,
 * which it hands to the host. The rights checks depend on two file-level variables that
 * DetermineSystemEdition fills, so it has to run before them. The comparisons and the edition
 * table take plain values and make no system queries, while the functions around them fetch those
 * values from Windows.
 */
#include "run/SafetyGates.h"

#include "platform/Unique.h"
#include "platform/Utf8.h"
#include "run/RunError.h"

#include <tlhelp32.h>

#include <vector>

// Names are compared whole and no extension is added, so an entry without .exe matches only a
// process listed without one.
const wchar_t* const RunningProductNames[4] = {L"VokaMain.exe", L"QVoka.exe", L"eVokTz", L"ZVokRn"};
const wchar_t RunningProductMessage[] =
    L"Zentavor smart dictionary is currently running, Quit from all Zentavor smart dictionaries and try again."
    L"\r\n\r\nTerminating application...";
const wchar_t RightsMessage[] =
    L"You have to logon with an administrator account to proceed.\r\n\r\nTerminating application...";

namespace {
// Until a version query succeeds, these defaults make IsTokenElevated fall back on the group check
// and make that check examine a real token.
SystemEdition systemEdition = SystemEdition::Other;
DWORD systemPlatform = VER_PLATFORM_WIN32_NT;

[[noreturn]] void RaiseLastOsError() {
    // Read before anything else, because building the message makes further system calls that can
    // replace the code.
    const DWORD code = GetLastError();
    if (code == 0) throw RunError(L"A call to an OS function failed");
    throw RunError(FormatText(L"System Error.  Code: %d.\r\n%s", static_cast<int>(code), SystemErrorText(code).c_str()));
}

}  // namespace

SystemEdition EditionFromVersion(DWORD platformId, DWORD major, DWORD minor, bool extendedOk, BYTE productType) {
    // Only versions 6.0 and 6.1 get an edition: 6.1 with a workstation product type gives
    // Windows7, while 6.2 or 10.0 gives Other. With the product type unknown, 6.0 and 6.1 count as
    // servers.
    if (platformId != VER_PLATFORM_WIN32_NT || major != 6 || minor > 1) return SystemEdition::Other;
    const bool workstation = extendedOk && productType == VER_NT_WORKSTATION;
    if (minor == 0) return workstation ? SystemEdition::WindowsVista : SystemEdition::WindowsServer2008;
    return workstation ? SystemEdition::Windows7 : SystemEdition::WindowsServer2008R2;
}

void DetermineSystemEdition() {
    OSVERSIONINFOEXW info{};
    info.dwOSVersionInfoSize = sizeof(info);
    // GetVersionExW is deprecated for its lies about newer systems; the edition table wants exactly those answers.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    const bool extendedOk = GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&info)) != FALSE;
    // A system that rejects the extended structure is asked again with the basic size. If that
    // fails too, both variables keep their defaults.
    if (!extendedOk) {
        info.dwOSVersionInfoSize = sizeof(OSVERSIONINFOW);
        if (!GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&info))) return;
    }
#pragma GCC diagnostic pop
    systemPlatform = info.dwPlatformId;
    systemEdition = EditionFromVersion(info.dwPlatformId, info.dwMajorVersion, info.dwMinorVersion, extendedOk,
                                       info.wProductType);
}

SystemEdition CurrentSystemEdition() { return systemEdition; }

bool SameNameAscii(std::wstring_view a, std::wstring_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
    return true;
}

bool ProcessNameMatches(std::wstring_view exeField, std::wstring_view name) {
    const size_t cut = exeField.find_last_of(L"\\:");
    // For "C:\Apps\QVoka.exe" this is "QVoka.exe". The whole field is compared as well, so a name
    // that itself contains a path can match.
    const std::wstring_view last = cut == std::wstring_view::npos ? exeField : exeField.substr(cut + 1);
    return SameNameAscii(last, name) || SameNameAscii(exeField, name);
}

bool IsProcessRunning(std::wstring_view name) {
    // The view may lack a terminating null, which the list of C strings needs.
    const std::wstring text(name);
    const wchar_t* const names[] = {text.c_str()};
    return IsAnyProcessRunning(names);
}

bool IsAnyProcessRunning(std::span<const wchar_t* const> names) {
    UniqueFile snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot) return false;
    PROCESSENTRY32W entry{};
    // Process32FirstW fails unless the structure's size is set beforehand.
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry)) {
        const std::wstring_view exe(entry.szExeFile, wcsnlen(entry.szExeFile, MAX_PATH));
        for (const wchar_t* name : names)
            if (ProcessNameMatches(exe, name)) return true;
    }
    return false;
}

bool AdminGroupUsable(std::span<const SID_AND_ATTRIBUTES> groups, PSID administrators) {
    for (const auto& group : groups)
        if (EqualSid(group.Sid, administrators)) return (group.Attributes & SE_GROUP_USE_FOR_DENY_ONLY) == 0;
    return false;
}

bool IsAdminGroupMember() {
    // Systems outside the NT family have no user groups.
    if (systemPlatform != VER_PLATFORM_WIN32_NT) return true;
    UniqueHandle token;
    // An impersonating thread is judged by the identity it has taken on. ERROR_NO_TOKEN means
    // there is none, and the process token is used; any other failure counts as not being an
    // administrator.
    if (!OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, token.put())) {
        if (GetLastError() != ERROR_NO_TOKEN) return false;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.put())) return false;
    }
    SID_IDENTIFIER_AUTHORITY ntAuthority = SECURITY_NT_AUTHORITY;
    UniqueSid administrators;
    if (!AllocateAndInitializeSid(&ntAuthority, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0,
                                  0, administrators.put()))
        RaiseLastOsError();
    DWORD size = 0;
    // This call only asks for the size, so failing with ERROR_INSUFFICIENT_BUFFER is the expected
    // outcome and anything else, even success, raises an error.
    if (GetTokenInformation(token.get(), TokenGroups, nullptr, 0, &size) ||
        GetLastError() != ERROR_INSUFFICIENT_BUFFER)
        RaiseLastOsError();
    // DWORD-aligned storage for the TOKEN_GROUPS header and its SIDs.
    std::vector<ULONGLONG> buffer((size + sizeof(ULONGLONG) - 1) / sizeof(ULONGLONG), 0);
    if (!GetTokenInformation(token.get(), TokenGroups, buffer.data(), size, &size)) RaiseLastOsError();
    const auto* groups = reinterpret_cast<const TOKEN_GROUPS*>(buffer.data());
    return AdminGroupUsable(std::span(groups->Groups, groups->GroupCount), administrators.get());
}

bool IsTokenElevated() {
    // Elevation is queried only for the editions in the table; elsewhere the group check, with its
    // deny-only rule, answers for it.
    if (systemEdition == SystemEdition::Other) return IsAdminGroupMember();
    UniqueHandle token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.put())) return false;
    DWORD elevation = 0;
    DWORD returned = 0;
    if (!GetTokenInformation(token.get(), TokenElevation, &elevation, sizeof(elevation), &returned)) return false;
    return elevation != 0;
}

bool CheckSafetyGates(RunHost& host) {
    if (IsAnyProcessRunning(RunningProductNames)) {
        host.Refuse(RunningProductMessage);
        return false;
    }
    // Membership is tested first, so elevation is not queried without it. A RunError thrown by the
    // group check passes to the caller without any call to Refuse.
    if (!IsAdminGroupMember() || !IsTokenElevated()) {
        host.Refuse(RightsMessage);
        return false;
    }
    return true;
}
