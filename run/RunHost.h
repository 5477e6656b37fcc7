#pragma once
// What a run needs from whoever hosts it: the window in the program, a recorder in tests.
// The run and its phases never touch the window themselves.
#include <windows.h>

#include <string>
#include <vector>

// Where the run stands, for a progress indicator (the window's taskbar button).
struct RunProgress {
    enum class Stage { Scanning, Deleting, Done, Error };
    Stage stage = Stage::Scanning;
    unsigned long long done = 0;   // Deleting: the entries handled so far
    unsigned long long total = 0;  // Deleting: the entries listed
    bool operator==(const RunProgress&) const = default;
};

class RunHost {
public:
    virtual ~RunHost() = default;
    // LogProgress: append the line, select it, pump the waiting messages.
    virtual void Log(const std::wstring& line) = 0;
    // Handle every queued message and return once the queue is empty.
    virtual void Pump() = 0;
    // True once a pump has met the quit request (the window was closed).
    virtual bool Terminating() const = 0;
    // Owner for programs the run launches and for its message boxes.
    virtual HWND Owner() const = 0;
    // Refusal at a safety gate: show the box, then ask the program to quit.
    virtual void Refuse(const std::wstring& message) = 0;
    // Progress view on (consent controls hidden, Exit disabled) and, at the end, Exit enabled.
    virtual void EnterProgressView() = 0;
    virtual void FinishRun() = 0;
    // In order: Scanning once the progress view is on; Deleting n of m while files and folders
    // are deleted (the last report m of m); Done, or Error when an error ended the run or a
    // normal run left something it meant to delete. Nothing after a refusal. Hosts without
    // an indicator ignore them.
    virtual void Progress(const RunProgress& progress) { (void)progress; }
    // Files the host writes during the run (a log, a report): never targets of the run.
    virtual std::vector<std::wstring> OwnFiles() const { return {}; }
};
