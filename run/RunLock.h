#pragma once
// One run at a time on a machine, whoever started it (a person at the window, a fleet tool
// as SYSTEM, another session): a named mutex in the Global namespace, held for the run.
#include "platform/Unique.h"

inline constexpr wchar_t RunLockName[] = L"Global\\ZentavorDictionariesCleanupRun";
inline constexpr wchar_t AnotherRunMessage[] =
    L"Another run of the Zentavor Dictionaries Cleanup Utility is in progress on this computer. Wait for it to "
    L"end and try again.\r\n\r\nTerminating application...";

class RunLock {
public:
    RunLock();  // tries once, without waiting
    ~RunLock();
    RunLock(const RunLock&) = delete;
    RunLock& operator=(const RunLock&) = delete;
    bool Held() const { return held_; }

private:
    UniqueHandle mutex_;
    bool held_ = false;
};
