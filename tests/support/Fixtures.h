#pragma once
// Test fixtures: a run host that records, a scratch folder and registry key that
// remove themselves, and the paths of the programs the build made.
#include "platform/OpenedItem.h"
#include "run/RunContext.h"

#include <windows.h>

#include <ostream>
#include <string>
#include <vector>

// Records what a run asks of its host instead of drawing a window.
class RecordingHost : public RunHost {
public:
    void Log(const std::wstring& line) override { lines.push_back(line); }
    void Pump() override { ++pumps; }
    bool Terminating() const override { return terminating; }
    HWND Owner() const override { return nullptr; }
    void Refuse(const std::wstring& message) override { refusals.push_back(message); }
    void EnterProgressView() override { progressView = true; }
    void FinishRun() override { finished = true; }
    void Progress(const RunProgress& report) override { progress.push_back(report); }

    std::vector<std::wstring> lines;
    std::vector<RunProgress> progress;
    std::vector<std::wstring> refusals;
    int pumps = 0;
    bool terminating = false;
    bool progressView = false;
    bool finished = false;
};

// For GoogleTest's messages: "scanning", "deleting 3 of 5", "done", "error".
void PrintTo(const RunProgress& progress, std::ostream* out);

// A fresh folder under the prefix's temporary folder, deleted with its content at the end.
// Nothing here follows links: a test that plants a link must remove it itself first.
class TempDirectory {
public:
    explicit TempDirectory(const std::wstring& name = L"zc-test");
    ~TempDirectory();
    TempDirectory(const TempDirectory&) = delete;
    TempDirectory& operator=(const TempDirectory&) = delete;
    const std::wstring& Path() const { return path_; }
    std::wstring operator/(const std::wstring& relative) const { return path_ + L"\\" + relative; }

private:
    std::wstring path_;
};

// A registry key removed with its whole tree before and after the test; `view` is 0 or
// KEY_WOW64_32KEY / KEY_WOW64_64KEY.
class TestRegistryKey {
public:
    TestRegistryKey(HKEY root, std::wstring subKey, REGSAM view = 0);
    ~TestRegistryKey();
    TestRegistryKey(const TestRegistryKey&) = delete;
    TestRegistryKey& operator=(const TestRegistryKey&) = delete;
    HKEY Get() const { return key_; }
    void SetString(const std::wstring& name, const std::wstring& value, DWORD type = REG_SZ) const;
    void SetDword(const std::wstring& name, DWORD value) const;
    bool HasValue(const std::wstring& name) const;

private:
    HKEY root_;
    std::wstring subKey_;
    REGSAM view_;
    HKEY key_ = nullptr;
};

bool KeyExists(HKEY root, const std::wstring& subKey, REGSAM view = 0);

// Files and folders made for tests.
void WriteFileBytes(const std::wstring& path, const std::string& bytes);
std::string ReadFileBytes(const std::wstring& path);
void MakeFolders(const std::wstring& path);  // with every missing parent
bool PathExists(const std::wstring& path);
// Removes a tree made by a test; refuses (and fails the test) on a reparse point.
void RemoveTree(const std::wstring& path);

// Swaps a file or folder for a link to `target`, as another user of the machine would while a run
// works (renamed away to "<name>.away", the link put in its name), and everything back at the end.
// Windows programs under Wine can neither make a link nor move one (a rename moves its target),
// so Linux's own tools do it, started by their Linux path.
// Where nothing is there yet, the link is made and removed again. `hard`: a second name for the
// target file (a hard link) instead.
class LinkSwap {
public:
    LinkSwap(const std::wstring& path, const std::wstring& target, bool hard = false);
    ~LinkSwap();
    LinkSwap(const LinkSwap&) = delete;
    LinkSwap& operator=(const LinkSwap&) = delete;

private:
    std::wstring path_;
};

// Makes the file writable by everyone (Unix mode 666), as a standard user's own file reads under Wine.
void MakeWritableByEveryone(const std::wstring& path);

// A folder opened as the program holds its own (OpenedItem, without following a link).
OpenedItem HeldFolder(const std::wstring& path);

// The 64-bit system folder ("...\\" at the end), also from a 32-bit test under WOW64 (Sysnative):
// Wine's own tools there act on the whole prefix, as the system's do on a machine.
std::wstring NativeSystemFolder();
// Starts the program and waits for it to end; its exit code, or -1 when it did not start or end.
long RunToEnd(const std::wstring& program, const std::wstring& arguments);

// A copy of the sleeper helper running under another program name, ended with the object.
class NamedProcess {
public:
    NamedProcess(const TempDirectory& folder, const std::wstring& fileName);
    ~NamedProcess();
    NamedProcess(const NamedProcess&) = delete;
    NamedProcess& operator=(const NamedProcess&) = delete;

private:
    std::wstring path_;
    PROCESS_INFORMATION info_{};
};

// Where two logs part, for a failure message: the first differing line and a few after it of
// each (a long log's comparison is otherwise cut off before it).
std::string WhereLogsPart(const std::vector<std::wstring>& expected, const std::vector<std::wstring>& actual);

// The registry backup a run's log names ("Registry backup saved to ..."); empty when none.
std::wstring BackupNamedIn(const std::vector<std::wstring>& log);
// A UTF-16LE file's text (a registry backup), its mark kept.
std::wstring Utf16FileText(const std::wstring& path);

// Imports a .reg file with the Windows folder's regedit, as an administrator starts it (the
// 64-bit one on 64-bit Windows); its exit code, or -1.
long ImportWithRegedit(const std::wstring& regFile);

// The build's programs, found beside the running test program (B:\tests\...).
std::wstring BuildFolder();    // the folder that holds ZentavorCleanup.exe
std::wstring ProductPath();    // ZentavorCleanup.exe
std::wstring HelperPath(const std::wstring& fileName);  // tests\helpers\<fileName>
