#pragma once
// The JSON report of a run without a window, written when the program ends (after a refusal
// or an error too), for fleet tools that keep one per machine: the same keys every time,
// null or empty where a run has nothing to say, so reports aggregate without special cases.
#include "run/RunRecord.h"

#include <windows.h>

#include <string>

struct ReportFacts {
    std::wstring version;
    std::wstring computer;
    std::wstring commandLine;
    bool debug = false;
    unsigned long exitCode = 0;
    std::wstring start, end;  // ISO 8601, UTC
    std::wstring logPath;
    std::wstring refusal;  // the refusal's message
    std::wstring error;    // the message of the error that ended the run, or of a bad command line
    const RunRecord* record = nullptr;  // null when no run began
};

std::string ReportJson(const ReportFacts& facts);
// The file emptied and written in one piece; false with the system's error.
bool WriteReport(const std::wstring& path, const ReportFacts& facts, DWORD& error);
