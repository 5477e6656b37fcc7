#pragma once
// The log of a run without a window: appended to, UTF-8, CR LF, each line behind its UTC
// time in ISO 8601. Fleet tools collect it; several runs over time share one file.
#include "platform/Unique.h"
#include "run/OwnFiles.h"

#include <windows.h>

#include <string>

// "2026-12-15T10:42:07.123Z"
std::wstring IsoUtcTime(const SYSTEMTIME& time);
std::wstring IsoUtcNow();

class UnattendedLog {
public:
    // False (and nothing written later) when the file cannot be had; `error` says why.
    bool Open(const std::wstring& path, DWORD& error);
    // The default log, in the program's own folder, through the folder's held handle.
    bool OpenIn(const OwnFolder& folder, const std::wstring& name, DWORD& error);
    void Write(const std::wstring& line);
    const std::wstring& Path() const { return path_; }
    bool IsOpen() const { return static_cast<bool>(file_); }

private:
    std::wstring path_;
    UniqueFile file_;
};
