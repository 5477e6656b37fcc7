/*
 * Sets up and tears down what the tests stand on: scratch folders, registry keys, links, helper
 * processes and the paths of built programs. Constructors make the thing and destructors undo it;
 * folders and keys are also cleared beforehand, so leftovers of a killed run do not leak into the
 * next. Links and file modes are changed by shell scripts: UnixPath translates the names,
 * RunUnixScript starts the shell, and RunUnixScriptToEnd polls for a marker file. Setup problems
 * are mostly reported as GoogleTest failures, while the readers return empty text.
 */
#include "support/Fixtures.h"

#include "platform/Utf8.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

void PrintTo(const RunProgress& progress, std::ostream* out) {
    switch (progress.stage) {
        case RunProgress::Stage::Scanning: *out << "scanning"; break;
        case RunProgress::Stage::Deleting: *out << "deleting " << progress.done << " of " << progress.total; break;
        case RunProgress::Stage::Done: *out << "done"; break;
        case RunProgress::Stage::Error: *out << "error"; break;
    }
}

// The process id keeps test programs running side by side apart, and the counter, shared by all
// names, keeps folders within one process apart: the second folder made by process 1234, named
// zc-guard, ends in "zc-guard-1234-2". GetTempPathW already ends its result with a backslash.
TempDirectory::TempDirectory(const std::wstring& name) {
    wchar_t temp[MAX_PATH + 1];
    GetTempPathW(MAX_PATH + 1, temp);
    static unsigned counter = 0;
    path_ = std::wstring(temp) + name + L"-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
            std::to_wstring(++counter);
    // Process ids are reused, so a run that died earlier may have left a folder of this very name.
    RemoveTree(path_);
    MakeFolders(path_);
}

TempDirectory::~TempDirectory() { RemoveTree(path_); }

namespace {
void DeleteTreeKey(HKEY root, const std::wstring& subKey, REGSAM view) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, subKey.c_str(), 0, KEY_ALL_ACCESS | view, &key) != ERROR_SUCCESS) return;
    // With a null subkey this empties the key but leaves the key itself, which RegDeleteKeyExW
    // then removes in the same registry view.
    RegDeleteTreeW(key, nullptr);
    RegCloseKey(key);
    RegDeleteKeyExW(root, subKey.c_str(), view, 0);
}
}  // namespace

TestRegistryKey::TestRegistryKey(HKEY root, std::wstring subKey, REGSAM view)
    : root_(root), subKey_(std::move(subKey)), view_(view) {
    // RegCreateKeyExW would open an existing key with its old values, so the tree goes first.
    DeleteTreeKey(root_, subKey_, view_);
    // EXPECT rather than ASSERT, because ASSERT returns from the function and a constructor does
    // not allow that. Parents that are missing get created too, and the destructor leaves those in
    // place.
    EXPECT_EQ(ERROR_SUCCESS, RegCreateKeyExW(root_, subKey_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | view_, nullptr,
                                             &key_, nullptr));
}

TestRegistryKey::~TestRegistryKey() {
    // A deleted key lingers until its last handle is closed, so this handle goes before the
    // deletion.
    if (key_) RegCloseKey(key_);
    DeleteTreeKey(root_, subKey_, view_);
}

void TestRegistryKey::SetString(const std::wstring& name, const std::wstring& value, DWORD type) const {
    // The size is in bytes and includes the terminating null: "abc" is stored as (3 + 1) * 2 = 8
    // bytes.
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(key_, name.c_str(), 0, type, reinterpret_cast<const BYTE*>(value.c_str()),
                                            static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))));
}

void TestRegistryKey::SetDword(const std::wstring& name, DWORD value) const {
    ASSERT_EQ(ERROR_SUCCESS,
              RegSetValueExW(key_, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value)));
}

bool TestRegistryKey::HasValue(const std::wstring& name) const {
    return RegQueryValueExW(key_, name.c_str(), nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

bool KeyExists(HKEY root, const std::wstring& subKey, REGSAM view) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, subKey.c_str(), 0, KEY_READ | view, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

void WriteFileBytes(const std::wstring& path, const std::string& bytes) {
    // An existing file is emptied first; the parent folder must already exist.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, file) << "cannot create a test file";
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    // Closed before the check below, since a failing ASSERT returns at once and would leak the
    // handle.
    CloseHandle(file);
    ASSERT_EQ(bytes.size(), written);
}

std::string ReadFileBytes(const std::wstring& path) {
    // Sharing for writing lets a test read a file that another handle still has open for writing.
    // A file that cannot be opened reads the same as an empty one.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return {};
    std::string bytes;
    char buffer[65536];
    DWORD read = 0;
    while (ReadFile(file, buffer, sizeof(buffer), &read, nullptr) && read > 0) bytes.append(buffer, read);
    CloseHandle(file);
    return bytes;
}

void MakeFolders(const std::wstring& path) {
    // The search starts at index 3, past the "C:\" of a drive path. For C:\a\b it finds the
    // backslash at 4 and creates C:\a, then the last call creates C:\a\b. Folders that already
    // exist just make the call fail, which is ignored.
    for (size_t pos = path.find(L'\\', 3); pos != std::wstring::npos; pos = path.find(L'\\', pos + 1))
        CreateDirectoryW(path.substr(0, pos).c_str(), nullptr);
    CreateDirectoryW(path.c_str(), nullptr);
}

bool PathExists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

void RemoveTree(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return;
    // Tested before the directory bit, because a link to a folder carries both and would otherwise
    // be walked into. The folders above it then stay as well, since they are not empty.
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        ADD_FAILURE() << "a test left a link in its tree; Wine would delete through it";
        return;
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        WIN32_FIND_DATAW entry;
        HANDLE find = FindFirstFileW((path + L"\\*").c_str(), &entry);
        if (find != INVALID_HANDLE_VALUE) {
            do {
                const std::wstring name = entry.cFileName;
                if (name != L"." && name != L"..") RemoveTree(path + L"\\" + name);
            } while (FindNextFileW(find, &entry));
            // An open search handle can keep the folder from being removed.
            FindClose(find);
        }
        // A read-only attribute would make the removal fail.
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        RemoveDirectoryW(path.c_str());
    } else {
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(path.c_str());
    }
}

std::wstring NativeSystemFolder() {
    wchar_t folder[MAX_PATH] = {};
    BOOL wow64 = FALSE;
    // A 32-bit process has System32 redirected to the 32-bit folder. Sysnative is the alias around
    // that, and it exists only for such processes, so others take the plain system folder.
    if (IsWow64Process(GetCurrentProcess(), &wow64) && wow64) {
        GetWindowsDirectoryW(folder, MAX_PATH);
        return std::wstring(folder) + L"\\Sysnative\\";
    }
    GetSystemDirectoryW(folder, MAX_PATH);
    return std::wstring(folder) + L"\\";
}

long RunToEnd(const std::wstring& program, const std::wstring& arguments) {
    // The quoted program path comes first, as the started program expects its own name there.
    // CreateProcessW may write into this buffer, hence the modifiable string.
    std::wstring commandLine = L"\"" + program + L"\" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &info))
        return -1;
    CloseHandle(info.hThread);
    DWORD code = 0;
    // Waits two minutes at most. A program still running then is left running and yields -1, as
    // does one whose own exit code is 0xFFFFFFFF.
    const bool ended = WaitForSingleObject(info.hProcess, 120000) == WAIT_OBJECT_0 &&
                       GetExitCodeProcess(info.hProcess, &code);
    CloseHandle(info.hProcess);
    return ended ? static_cast<long>(code) : -1;
}

namespace {
// Where Wine keeps a Windows path on the Linux side.
std::string UnixPath(const std::wstring& path) {
    using UnixFileName = char*(CDECL*)(LPCWSTR);
    // Wine's kernel32 exports this function and Windows' does not, so the lookup is null outside
    // Wine.
    const auto unixName = reinterpret_cast<UnixFileName>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    char* name = unixName ? unixName(path.c_str()) : nullptr;
    EXPECT_NE(nullptr, name) << "not under Wine";
    if (!name) return {};
    std::string text = name;
    // The name was allocated on the process heap for the caller, who frees it once it is copied.
    HeapFree(GetProcessHeap(), 0, name);
    return text;
}

// A shell script run by Linux's own shell with the given arguments ($1, $2, ...).
void RunUnixScript(const std::string& script, const std::vector<std::string>& arguments) {
    // Wine splits the command line as Windows programs do: each argument quoted, quotes escaped.
    auto quoted = [](const std::string& text) {
        std::string out = "\"";
        for (char c : text) out += c == '"' ? std::string("\\\"") : std::string(1, c);
        return out + "\"";
    };
    std::string line = "sh -c ";
    line += quoted(script);
    // The first word after the script becomes $0, so this filler makes the first real argument $1.
    line += " sh";
    for (const std::string& argument : arguments) {
        line += ' ';
        line += quoted(argument);
    }
    std::wstring commandLine(line.begin(), line.end());
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info{};
    ASSERT_TRUE(CreateProcessW(L"\\\\?\\unix\\bin\\sh", commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                               nullptr, &startup, &info));
    // A Linux process's handle cannot be waited for: the caller waits for what the script does.
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
}

// Checks up to 300 times with 20 ms between, so it gives up after about 6 seconds.
template <typename Done>
bool WaitFor(Done&& done) {
    for (int i = 0; i < 300; ++i, Sleep(20))
        if (done()) return true;
    return false;
}

// The script marks its end with a file beside the path: a Linux process's handle cannot be
// waited for, and a link to a file does not show as one under Wine.
void RunUnixScriptToEnd(const std::wstring& beside, const std::string& script, std::vector<std::string> arguments) {
    const std::wstring done = beside + L".zc-done";
    // Added last, so the script's own arguments keep their numbers: with two of them the marker is
    // $3.
    arguments.push_back(UnixPath(done));
    // The semicolon makes the marker appear even when the script failed, so its presence proves
    // the end, not success.
    RunUnixScript(script + "; touch -- \"$" + std::to_string(arguments.size()) + "\"", arguments);
    EXPECT_TRUE(WaitFor([&] { return PathExists(done); })) << "the script did not end";
    // A marker left behind would make the next script on the same path seem finished at once.
    DeleteFileW(done.c_str());
}
}  // namespace

// The -L test catches a link whose target is gone, which -e reports as absent. With nothing to
// move, the "if" still succeeds and ln runs; if the move fails, ln is skipped and the original
// stays in its place.
LinkSwap::LinkSwap(const std::wstring& path, const std::wstring& target, bool hard) : path_(path) {
    RunUnixScriptToEnd(path,
                       std::string("if [ -e \"$1\" ] || [ -L \"$1\" ]; then mv -- \"$1\" \"$1.away\"; fi && ln ") +
                           (hard ? "" : "-s ") + "-- \"$2\" \"$1\"",
                       {UnixPath(path), UnixPath(target)});
}

// Only a symbolic link, or a regular file with more than one name, is removed; a file the tested
// code wrote there with a link count of 1 is not taken for the link. The original returns from
// "<name>.away" if it was moved there.
LinkSwap::~LinkSwap() {
    RunUnixScriptToEnd(path_,
                       "if [ -L \"$1\" ] || { [ -f \"$1\" ] && [ \"$(stat -c %h -- \"$1\" 2>/dev/null || echo 1)\" -gt 1 ]; }; then rm -- \"$1\"; fi; "
                       "if [ -e \"$1.away\" ]; then mv -- \"$1.away\" \"$1\"; fi",
                       {UnixPath(path_)});
}

void MakeWritableByEveryone(const std::wstring& path) {
    RunUnixScriptToEnd(path, "chmod 666 -- \"$1\"", {UnixPath(path)});
}

OpenedItem HeldFolder(const std::wstring& path) {
    OpenedItem folder;
    EXPECT_EQ(OpenedItem::Result::Opened, OpenedItem::OpenPath(path, OpenedItem::Kind::Folder, false, folder)) << Utf8(path);
    return folder;
}

// The folder object must outlive this one, because a running program's file cannot be deleted:
// declare it first.
NamedProcess::NamedProcess(const TempDirectory& folder, const std::wstring& fileName) : path_(folder / fileName) {
    EXPECT_TRUE(CopyFileW(HelperPath(L"sleeper.exe").c_str(), path_.c_str(), FALSE));
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    std::wstring commandLine = L"\"" + path_ + L"\" 30000";
    EXPECT_TRUE(CreateProcessW(path_.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               &startup, &info_));
}

NamedProcess::~NamedProcess() {
    TerminateProcess(info_.hProcess, 0);
    // TerminateProcess only starts the ending; the wait lets the system release the program file
    // before the folder is removed.
    WaitForSingleObject(info_.hProcess, 5000);
    CloseHandle(info_.hProcess);
    CloseHandle(info_.hThread);
}

std::string WhereLogsPart(const std::vector<std::wstring>& expected, const std::vector<std::wstring>& actual) {
    size_t first = 0;
    while (first < expected.size() && first < actual.size() && expected[first] == actual[first]) ++first;
    if (first == expected.size() && first == actual.size()) return {};
    std::string text = "logs part at line " + std::to_string(first + 1) + "\n";
    const auto some = [&text, first](const char* which, const std::vector<std::wstring>& lines) {
        text += which;
        for (size_t i = first; i < lines.size() && i < first + 6; ++i) text += "\n  " + Utf8(lines[i]);
        if (first >= lines.size()) text += "\n  (ended)";
        text += "\n";
    };
    some("expected:", expected);
    some("logged:", actual);
    return text;
}

std::wstring BackupNamedIn(const std::vector<std::wstring>& log) {
    static const std::wstring saved = L"Registry backup saved to ";
    for (const std::wstring& line : log)
        if (line.rfind(saved, 0) == 0) return line.substr(saved.size());
    return {};
}

std::wstring Utf16FileText(const std::wstring& path) {
    const std::string bytes = ReadFileBytes(path);
    // Two bytes make one character here, and an odd last byte is dropped: 7 bytes give 3
    // characters.
    return std::wstring(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / sizeof(wchar_t));
}

long ImportWithRegedit(const std::wstring& regFile) {
    // Wine runs that regedit in the caller's view when a 32-bit process starts it, so a 32-bit
    // test goes through the 64-bit cmd.exe (Sysnative), which Wine honours as Windows does.
    wchar_t folder[MAX_PATH] = {};
    GetWindowsDirectoryW(folder, MAX_PATH);
    const std::wstring windows(folder), regedit = windows + L"\\regedit.exe";
    BOOL wow64 = FALSE;
    if (!IsWow64Process(GetCurrentProcess(), &wow64) || !wow64) return RunToEnd(regedit, L"/s \"" + regFile + L"\"");
    // cmd.exe /c ends with the exit code of the command it ran, so the result is still regedit's.
    return RunToEnd(windows + L"\\Sysnative\\cmd.exe", L"/c " + regedit + L" /s \"" + regFile + L"\"");
}

std::wstring BuildFolder() {
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring path = self;
    // Each cut drops the backslash too, so callers add their own: B:\tests\x.exe becomes B:\tests,
    // then B:.
    path.resize(path.find_last_of(L'\\'));  // ...\tests
    path.resize(path.find_last_of(L'\\'));  // the build folder
    return path;
}

std::wstring ProductPath() { return BuildFolder() + L"\\ZentavorCleanup.exe"; }
std::wstring HelperPath(const std::wstring& fileName) { return BuildFolder() + L"\\tests\\helpers\\" + fileName; }
