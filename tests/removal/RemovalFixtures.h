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

// What the stand-in COM server recorded when the tool unregistered it as `fileName`.
DWORD Unregistrations(const std::wstring& fileName);
std::wstring UnregistrationFolder(const std::wstring& fileName);
inline constexpr wchar_t UnregistrationKey[] = L"Software\\ZentavorCleanupTests\\Unregistered";

// Running processes started from a program file of this name (no folder).
int ProcessesNamed(const std::wstring& exeName);
void EndProcessesNamed(const std::wstring& exeName);
