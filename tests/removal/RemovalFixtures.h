#pragma once
// What the removal tests share: the restart-time deletion queue, the trace the stand-in
// COM server leaves when unregistered, and finding a started helper among the processes.
#include <windows.h>

#include <string>
#include <vector>

// Keeps PendingFileRenameOperations as it was before the test and puts it back afterwards.
class PendingRenamesGuard {
public:
    PendingRenamesGuard();
    ~PendingRenamesGuard();
    PendingRenamesGuard(const PendingRenamesGuard&) = delete;
    PendingRenamesGuard& operator=(const PendingRenamesGuard&) = delete;
    // The sources queued for deletion (an empty new name) since the guard was made, "\??\" left on.
    std::vector<std::wstring> QueuedDeletes() const;

private:
    bool existed_ = false;
    std::vector<BYTE> before_;
    size_t entriesBefore_ = 0;
};

// The system folder's file as it lies on disk: in SysWOW64 for a 32-bit process on 64-bit
// Windows, where the restart (a 64-bit program) must find it. `name` has no folder.
std::wstring SystemFileOnDisk(const std::wstring& name);
// The other width's system folder ("...\\" at the end), where a namesake of a product file can
// live: SysWOW64 seen from a 64-bit process, the real System32 (Sysnative) seen under WOW64.
// Empty on 32-bit Windows.
std::wstring OtherSystemFolder();
// Carries out the restart-time queue as a restart does: Wine's native (64-bit) wineboot -r.
bool CarryOutRestartQueue();

// What the stand-in COM server recorded when the tool unregistered it as `fileName`.
DWORD Unregistrations(const std::wstring& fileName);
std::wstring UnregistrationFolder(const std::wstring& fileName);
std::wstring UnregistrationCommandLine(const std::wstring& fileName);
inline constexpr wchar_t UnregistrationKey[] = L"Software\\ZentavorCleanupTests\\Unregistered";

// Running processes started from a program file of this name (no folder).
int ProcessesNamed(const std::wstring& exeName);
void EndProcessesNamed(const std::wstring& exeName);
