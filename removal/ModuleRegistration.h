#pragma once
// Unregistering the products' COM servers through the system's registration tool,
// and deletions the system carries out at the next restart.
#include "run/RunHost.h"

#include <string>

// Loads the module and, when it exports DllRegisterServer, runs "regsvr32 /u /s" on it
// and waits. False only when an error was raised on the way; a module that cannot be
// loaded or has no registration export is passed over and gives true.
bool UnregisterModule(RunHost& host, const std::wstring& modulePath);
// Starts the program through the shell and waits for it to end, pumping the host's
// messages; the wait ends early once the host is terminating. False when the program
// text is empty or the launch fails.
bool RunAndWait(RunHost& host, const std::wstring& program, const std::wstring& parameters,
                const std::wstring& directory);
// Asks the system to delete the file at the next restart. Under WOW64 the queue names the file
// the path reaches (in SysWOW64 for the system folder). The path queued; empty when refused.
std::wstring ScheduleDeleteAtRestart(const std::wstring& path);
