#include "platform/ProgramRun.h"

#include "platform/TickCount.h"
#include "platform/Unique.h"

#include <windows.h>

#include <vector>

std::wstring SystemProgramPath(const wchar_t* fileName) {
    wchar_t folder[MAX_PATH];
    const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return {};
    std::wstring path(folder, length);
    if (path.back() != L'\\') path += L'\\';
    return path + fileName;
}

ProgramResult RunProgram(const std::wstring& program, const std::wstring& arguments, unsigned long limitMs,
                         const std::function<bool()>& pump) {
    ProgramResult result;
    // The program's own path, quoted, is the command line's first word; lpApplicationName
    // keeps CreateProcess from reading the path as "C:\Program" followed by arguments.
    std::wstring commandLine = L"\"" + program + L"\" " + arguments;
    std::vector<wchar_t> buffer(commandLine.begin(), commandLine.end());
    buffer.push_back(L'\0');
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info{};
    // It starts in its own folder, not in the one this tool was started from (often Downloads).
    const std::wstring folder = program.substr(0, program.find_last_of(L'\\'));
    if (!CreateProcessW(program.c_str(), buffer.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                        folder.empty() || folder == program ? nullptr : folder.c_str(), &startup, &info)) {
        result.code = GetLastError();
        return result;
    }
    UniqueHandle process(info.hProcess);
    UniqueHandle thread(info.hThread);
    HANDLE handle = process.get();
    const Ticks deadline = TickCount() + limitMs;
    for (;;) {
        if (!pump()) {
            result.end = ProgramEnd::Abandoned;
            return result;
        }
        if (WaitForSingleObject(handle, 0) == WAIT_OBJECT_0) break;
        const Ticks now = TickCount();
        if (now >= deadline) {
            result.end = ProgramEnd::TimedOut;
            return result;
        }
        // Sleeps until the program ends, a message arrives or the limit is reached.
        if (MsgWaitForMultipleObjectsEx(1, &handle, static_cast<DWORD>(deadline - now), QS_ALLINPUT,
                                        MWMO_INPUTAVAILABLE) == WAIT_FAILED) {
            result.code = GetLastError();
            result.end = ProgramEnd::Abandoned;
            return result;
        }
    }
    DWORD code = 0;
    GetExitCodeProcess(handle, &code);
    result.end = ProgramEnd::Exited;
    result.code = code;
    return result;
}
