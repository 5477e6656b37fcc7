#pragma once
// Unregistering the products' COM servers through the system's registration tool,
// and deletions the system carries out at the next restart.
#include "run/RunHost.h"

#include <string>

// How long a module's DllUnregisterServer may take before the tool is ended: an unattended run
// as SYSTEM would otherwise wait for ever on a module that hangs.
inline constexpr DWORD UnregisterTimeLimitMs = 60000;

// Loads the module and, when it exports DllRegisterServer, runs "regsvr32 /u /s" on it
// and waits, at most `limitMs`; past that the tool is ended and the module counts as hung.
// Failed only when an error was raised on the way; a module that cannot be loaded or has no
// registration export is passed over (Done).
enum class Unregistration { Done, Hung, Failed };
Unregistration UnregisterModule(RunHost& host, const std::wstring& modulePath, DWORD limitMs = UnregisterTimeLimitMs);

// Starts the program through the shell and waits for it to end, pumping the host's messages,
// at most `limitMs`: then the program is ended (TimedOut). The wait ends early once the host is
// terminating, the program running on (Left). NotStarted when the program text is empty or the
// launch fails.
enum class ProgramWait { NotStarted, Ended, TimedOut, Left };
ProgramWait RunAndWait(RunHost& host, const std::wstring& program, const std::wstring& parameters,
                       const std::wstring& directory, DWORD limitMs = INFINITE);
// Asks the system to delete the file at the next restart. Under WOW64 the queue names the file
// the path reaches (in SysWOW64 for the system folder). The path queued; empty when refused.
std::wstring ScheduleDeleteAtRestart(const std::wstring& path);
