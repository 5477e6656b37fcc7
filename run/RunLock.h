#pragma once
// One run at a time on a machine, whoever started it (a person at the window, a fleet tool
// as SYSTEM, another session). Nothing a standard user can create first may hold it: from Vista
// on, a mutex in a private namespace bounded by the Administrators group; where the system has
// none (XP, Wine), a file in the program's own folder, opened without sharing for the run.
#include "platform/Unique.h"
#include "run/OwnFiles.h"

inline constexpr wchar_t AnotherRunMessage[] =
    L"Another run of the Zentavor Dictionaries Cleanup Utility is in progress on this computer. Wait for it to "
    L"end and try again.\r\n\r\nTerminating application...";
// The lock file's name in the own folder.
inline constexpr wchar_t RunLockFileName[] = L"Run.lock";

class RunLock {
public:
    RunLock();  // tries once, without waiting
    ~RunLock();
    RunLock(const RunLock&) = delete;
    RunLock& operator=(const RunLock&) = delete;
    bool Held() const { return held_; }
    // Another run holds it. Neither held nor busy: no lock could be had here (no folder of the
    // program's own, a process without the rights to one), and the run's own gates decide.
    bool Busy() const { return busy_; }

private:
    bool LockInNamespace();
    void LockInFile();

    HANDLE boundary_ = nullptr;
    HANDLE namespace_ = nullptr;
    UniqueHandle mutex_;
    OwnFolder own_;
    UniqueFile file_;
    bool held_ = false;
    bool busy_ = false;
};
