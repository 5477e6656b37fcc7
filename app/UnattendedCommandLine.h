#pragma once
// The command line of a run without a window, read strictly: a fleet tool's typo must not
// turn into a run nobody meant. Switches (any case): /UNATTENDED, /DEBUG (first, if at all),
// /LOG=<path>, /REPORT=<path>, each at most once; quotes may surround a path or a whole switch.
#include <string>
#include <string_view>

// True when "/UNATTENDED" (any case) is one of the arguments: then this reading applies, and
// the window's reading of the first argument does not.
bool IsUnattendedCommandLine(std::wstring_view commandLine);

struct UnattendedOptions {
    bool debug = false;
    std::wstring logPath;     // empty: the default log
    std::wstring reportPath;  // empty: no report
};

// The options, or false with what was wrong in `error`; `options` keeps what was read before
// the fault (a log path given before it is still where the fault goes).
bool ParseUnattendedCommandLine(std::wstring_view commandLine, UnattendedOptions& options, std::wstring& error);
