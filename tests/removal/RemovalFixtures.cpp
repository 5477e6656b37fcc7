/*
 * Reads and restores machine state that the removal tests look at: the restart-time rename queue,
 * the records left by an unregistered module, and the running processes. The queue guard takes a
 * copy when it is made, reports what was added since, and writes the copy back when it goes, so it
 * must be made before the code under test queues anything. The folder helpers settle which system
 * folder a 32-bit or 64-bit process really means. The record readers give zero or empty text when
 * nothing was recorded.
 */
#include "RemovalFixtures.h"

#include "support/Fixtures.h"

#include <tlhelp32.h>

namespace {
constexpr wchar_t SessionManager[] = L"SYSTEM\\CurrentControlSet\\Control\\Session Manager";
constexpr wchar_t PendingValue[] = L"PendingFileRenameOperations";

// Asks for the size first, then for the data. `exists` keeps a missing value apart from an empty
// one, which the guard needs to put the right state back.
std::vector<BYTE> ReadPending(bool& exists) {
    DWORD size = 0;
    exists = RegGetValueW(HKEY_LOCAL_MACHINE, SessionManager, PendingValue, RRF_RT_REG_MULTI_SZ, nullptr, nullptr,
                          &size) == ERROR_SUCCESS;
    std::vector<BYTE> data(size);
    if (exists && size > 0 &&
        RegGetValueW(HKEY_LOCAL_MACHINE, SessionManager, PendingValue, RRF_RT_REG_MULTI_SZ, nullptr, data.data(),
                     &size) != ERROR_SUCCESS)
        data.clear();
    // The first call may ask for more room than the second one fills, so the data is cut to the
    // bytes written.
    data.resize(size);
    return data;
}

// The multi-string as its texts; pairs of (source, new name) in order.
std::vector<std::wstring> Texts(const std::vector<BYTE>& data) {
    std::vector<std::wstring> texts;
    const wchar_t* text = reinterpret_cast<const wchar_t*>(data.data());
    const size_t units = data.size() / sizeof(wchar_t);
    for (size_t start = 0; start < units;) {
        size_t end = start;
        while (end < units && text[end] != L'\0') ++end;
        // Empty texts are kept, since an empty new name is what marks a deletion. A, NUL, NUL, NUL
        // gives "A", "" and "": the odd count shows that the last one is the list's end, and
        // dropping it leaves the pair ("A", "").
        texts.emplace_back(text + start, end - start);
        start = end + 1;
    }
    // The list ends with an empty text of its own (and a pair may end in one).
    while (texts.size() % 2 != 0 && !texts.empty() && texts.back().empty()) texts.pop_back();
    return texts;
}
}  // namespace

PendingRenamesGuard::PendingRenamesGuard() {
    before_ = ReadPending(existed_);
    entriesBefore_ = Texts(before_).size();
}

// Writes the whole old value back, which also drops what the test queued. A value that was not
// there before is deleted rather than left empty.
PendingRenamesGuard::~PendingRenamesGuard() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, SessionManager, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) return;
    if (existed_)
        RegSetValueExW(key, PendingValue, 0, REG_MULTI_SZ, before_.data(), static_cast<DWORD>(before_.size()));
    else
        RegDeleteValueW(key, PendingValue);
    RegCloseKey(key);
}

std::vector<std::wstring> PendingRenamesGuard::QueuedDeletes() const {
    bool exists = false;
    const std::vector<std::wstring> texts = Texts(ReadPending(exists));
    std::vector<std::wstring> sources;
    // Counts on new pairs being added at the end. With one pair there before, the walk starts at
    // text 2; a pair with a new name is a rename and is passed over.
    for (size_t index = entriesBefore_; index + 1 < texts.size(); index += 2)
        if (texts[index + 1].empty()) sources.push_back(texts[index]);
    return sources;
}

namespace {
bool UnderWow64() {
    BOOL wow64 = FALSE;
    return IsWow64Process(GetCurrentProcess(), &wow64) && wow64;
}
}  // namespace

std::wstring SystemFileOnDisk(const std::wstring& name) {
    wchar_t folder[MAX_PATH] = {};
    // Under WOW64 GetSystemDirectoryW still names System32, which the file system redirects, so
    // the SysWOW64 path has to be asked for by its own call.
    if (UnderWow64()) GetSystemWow64DirectoryW(folder, MAX_PATH);
    else GetSystemDirectoryW(folder, MAX_PATH);
    return std::wstring(folder) + L"\\" + name;
}

std::wstring OtherSystemFolder() {
    if (UnderWow64()) return NativeSystemFolder();
    wchar_t folder[MAX_PATH] = {};
    // The pointer size tells a 64-bit process; a 32-bit one that gets here runs on 32-bit Windows
    // and has no second folder.
    if (sizeof(void*) == 8 && GetSystemWow64DirectoryW(folder, MAX_PATH)) return std::wstring(folder) + L"\\";
    return {};
}

bool CarryOutRestartQueue() { return RunToEnd(NativeSystemFolder() + L"wineboot.exe", L"-r") == 0; }

DWORD Unregistrations(const std::wstring& fileName) {
    // Stays 0 when the module has no record, so a test can expect 0 for one that was never
    // unregistered.
    DWORD count = 0;
    DWORD size = sizeof(count);
    RegGetValueW(HKEY_CURRENT_USER, UnregistrationKey, fileName.c_str(), RRF_RT_REG_DWORD, nullptr, &count, &size);
    return count;
}

std::wstring UnregistrationFolder(const std::wstring& fileName) {
    wchar_t folder[MAX_PATH] = {};
    // The registry call counts in bytes, not characters.
    DWORD size = sizeof(folder);
    RegGetValueW(HKEY_CURRENT_USER, UnregistrationKey, (fileName + L" folder").c_str(), RRF_RT_REG_SZ, nullptr,
                 folder, &size);
    return folder;
}

std::wstring UnregistrationCommandLine(const std::wstring& fileName) {
    wchar_t line[2048] = {};
    DWORD size = sizeof(line);
    RegGetValueW(HKEY_CURRENT_USER, UnregistrationKey, (fileName + L" command line").c_str(), RRF_RT_REG_SZ, nullptr,
                 line, &size);
    return line;
}

namespace {
template <typename Visit>
void ForEachProcessNamed(const std::wstring& exeName, Visit visit) {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return;
    PROCESSENTRY32W entry{};
    // Process32FirstW fails unless the size is set beforehand.
    entry.dwSize = sizeof(entry);
    // The list is a picture of one moment: a process started later is missing from it, and one
    // listed may have ended by the time it is visited.
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry))
        if (_wcsicmp(entry.szExeFile, exeName.c_str()) == 0) visit(entry.th32ProcessID);
    CloseHandle(snapshot);
}
}  // namespace

int ProcessesNamed(const std::wstring& exeName) {
    int count = 0;
    ForEachProcessNamed(exeName, [&](DWORD) { ++count; });
    return count;
}

void EndProcessesNamed(const std::wstring& exeName) {
    ForEachProcessNamed(exeName, [](DWORD id) {
        // A process that has already ended, or may not be opened, is skipped. SYNCHRONIZE is
        // needed for the wait below.
        if (HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id)) {
            TerminateProcess(process, 1);
            // TerminateProcess returns before the process is gone. Without the wait its program
            // file could still be in use when the caller deletes the folder.
            WaitForSingleObject(process, INFINITE);
            CloseHandle(process);
        }
    });
}
