#include "app/UnattendedLog.h"

#include "platform/OutputFile.h"
#include "platform/Utf8.h"

#include <cwchar>

std::wstring IsoUtcTime(const SYSTEMTIME& time) {
    wchar_t text[32];
    swprintf(text, 32, L"%04u-%02u-%02uT%02u:%02u:%02u.%03uZ", time.wYear, time.wMonth, time.wDay, time.wHour,
             time.wMinute, time.wSecond, time.wMilliseconds);
    return text;
}

std::wstring IsoUtcNow() {
    SYSTEMTIME now;
    GetSystemTime(&now);
    return IsoUtcTime(now);
}

bool UnattendedLog::Open(const std::wstring& path, DWORD& error) {
    path_ = path;
    file_ = OpenOutputFile(path, true, error);
    return IsOpen();
}

bool UnattendedLog::OpenIn(const OwnFolder& folder, const std::wstring& name, DWORD& error) {
    path_ = folder.PathOf(name);
    // Shared for writing: a second run that is refused still adds its lines to the same log.
    if (folder.Held())
        file_ = OpenOutputIn(folder.Folder(), name, true, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, error);
    else
        error = ERROR_ACCESS_DENIED;
    return IsOpen();
}

void UnattendedLog::Write(const std::wstring& line) {
    if (!file_) return;
    // A registry name may hold a line break; in the file it would forge a line of its own.
    std::wstring text = IsoUtcNow() + L" " + line;
    for (wchar_t& c : text)
        if (c < L' ' && c != L'\t') c = L'\xFFFD';
    // One write per line: runs that share the file (a refused second one) never split a line.
    WriteAll(file_.get(), Utf8(text + L"\r\n"));
}
