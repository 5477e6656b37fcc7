#pragma once
// A system program started by its full path, waited for within a time limit.
#include <functional>
#include <string>

// The program's full path in the system folder ("C:\Windows\system32\msiexec.exe"); empty
// when the folder cannot be read.
std::wstring SystemProgramPath(const wchar_t* fileName);

enum class ProgramEnd { Exited, TimedOut, NotStarted, Abandoned };
struct ProgramResult {
    ProgramEnd end = ProgramEnd::NotStarted;
    unsigned long code = 0;  // the exit code once it exited; the system's error when it did not start
};

// Starts `program` (a full path, never looked for on the search path) with the arguments,
// without a window, and waits until it ends or `limitMs` have passed. Between waits it calls
// `pump`, which handles the caller's window messages and answers false to stop waiting (the
// window was closed: Abandoned). A program still running at the limit or when abandoned is
// left to finish by itself: stopping an installer halfway would leave a product half removed.
ProgramResult RunProgram(const std::wstring& program, const std::wstring& arguments, unsigned long limitMs,
                         const std::function<bool()>& pump);
