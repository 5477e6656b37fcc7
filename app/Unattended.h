#pragma once
// A run without a window, for fleet tools: the strict command line, the log, the run, the
// report; the result is the process's exit code (see ExitCodes.h).
#include <string_view>

unsigned long RunUnattended(std::wstring_view commandLine);

// The default log: cleanup.log in the program's own folder.
inline constexpr wchar_t DefaultLogName[] = L"cleanup.log";
