#include "removal/ModuleRegistration.h"

#include "discovery/FolderWalkers.h"
#include "platform/ErrorUi.h"
#include "platform/Unique.h"
#include "platform/Wow64.h"
#include "run/PathText.h"

#include <shellapi.h>

bool UnregisterModule(RunHost& host, const std::wstring& modulePath) {
    try {
        UniqueModule module(LoadLibraryW(modulePath.c_str()));
        if (!module) return true;
        if (!GetProcAddress(module.get(), "DllRegisterServer")) return true;
        // The tool goes by its full path: a bare name would let a regsvr32.exe planted in
        // the current folder run elevated. The working folder goes without quotes: a folder
        // name cannot hold them, so CreateProcess refuses the quoted text (error 267).
        const std::wstring system = SystemFolderPath();
        const std::wstring program = system.empty() ? std::wstring() : system + L"regsvr32.exe";
        const std::wstring parameters = L" /u /s \"" + modulePath + L"\"";
        RunAndWait(host, program, parameters, FolderPartOf(modulePath));
        return true;
    } catch (...) {
        return false;
    }
}

bool RunAndWait(RunHost& host, const std::wstring& program, const std::wstring& parameters,
                const std::wstring& directory) {
    if (program.empty()) return false;
    SHELLEXECUTEINFOW request{};
    request.cbSize = sizeof(request);
    request.fMask = SEE_MASK_NOCLOSEPROCESS | NoErrorUiExecuteMask();
    request.hwnd = host.Owner();
    request.lpFile = program.c_str();
    request.lpParameters = parameters.c_str();
    request.lpDirectory = directory.c_str();
    request.nShow = SW_SHOWNORMAL;
    if (!ShellExecuteExW(&request)) return false;
    UniqueHandle process(request.hProcess);  // null when the shell handed the request on (DDE)
    if (!process) return true;
    HANDLE handle = process.get();
    // Sleep until the tool ends or a message arrives, so the window stays serviced without
    // spinning. Closing the window ends the wait at once; the tool runs on by itself.
    for (;;) {
        host.Pump();
        if (WaitForSingleObject(handle, 0) != WAIT_TIMEOUT || host.Terminating()) break;
        if (MsgWaitForMultipleObjectsEx(1, &handle, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE) == WAIT_FAILED) break;
    }
    return true;
}

std::wstring ScheduleDeleteAtRestart(const std::wstring& path) {
    // The queue records the text as given, and the restart runs it as a 64-bit program: a
    // 32-bit process's System32 path would then name the 64-bit system folder's file.
    const std::wstring onDisk = PathOnDisk(path);
    return MoveFileExW(onDisk.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT) ? onDisk : std::wstring();
}
