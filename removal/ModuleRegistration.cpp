#include "removal/ModuleRegistration.h"

#include "discovery/FolderWalkers.h"
#include "platform/ErrorUi.h"
#include "platform/TickCount.h"
#include "platform/Unique.h"
#include "platform/Wow64.h"
#include "run/PathText.h"

#include <shellapi.h>

Unregistration UnregisterModule(RunHost& host, const std::wstring& modulePath, DWORD limitMs) {
    try {
        UniqueModule module(LoadLibraryW(modulePath.c_str()));
        if (!module) return Unregistration::Done;
        if (!GetProcAddress(module.get(), "DllRegisterServer")) return Unregistration::Done;
        module.reset();
        // The tool goes by its full path: a bare name would let a regsvr32.exe planted in
        // the current folder run elevated. The working folder goes without quotes: a folder
        // name cannot hold them, so CreateProcess refuses the quoted text (error 267).
        const std::wstring system = SystemFolderPath();
        const std::wstring program = system.empty() ? std::wstring() : system + L"regsvr32.exe";
        const std::wstring parameters = L" /u /s \"" + modulePath + L"\"";
        return RunAndWait(host, program, parameters, FolderPartOf(modulePath), limitMs) == ProgramWait::TimedOut
                   ? Unregistration::Hung
                   : Unregistration::Done;
    } catch (...) {
        return Unregistration::Failed;
    }
}

ProgramWait RunAndWait(RunHost& host, const std::wstring& program, const std::wstring& parameters,
                       const std::wstring& directory, DWORD limitMs) {
    if (program.empty()) return ProgramWait::NotStarted;
    SHELLEXECUTEINFOW request{};
    request.cbSize = sizeof(request);
    request.fMask = SEE_MASK_NOCLOSEPROCESS | NoErrorUiExecuteMask();
    request.hwnd = host.Owner();
    request.lpFile = program.c_str();
    request.lpParameters = parameters.c_str();
    request.lpDirectory = directory.c_str();
    request.nShow = SW_SHOWNORMAL;
    if (!ShellExecuteExW(&request)) return ProgramWait::NotStarted;
    UniqueHandle process(request.hProcess);  // null when the shell handed the request on (DDE)
    if (!process) return ProgramWait::Ended;
    HANDLE handle = process.get();
    // Sleep until the tool ends, a message arrives or the time is up, so the window stays
    // serviced without spinning. Closing the window ends the wait at once; the tool runs on.
    const Ticks start = TickCount();
    for (;;) {
        host.Pump();
        if (WaitForSingleObject(handle, 0) != WAIT_TIMEOUT) return ProgramWait::Ended;
        if (host.Terminating()) return ProgramWait::Left;
        const Ticks waited = TickCount() - start;
        if (limitMs != INFINITE && waited >= limitMs) {
            TerminateProcess(handle, ERROR_TIMEOUT);
            WaitForSingleObject(handle, 5000);
            return ProgramWait::TimedOut;
        }
        const DWORD left = limitMs == INFINITE ? INFINITE : static_cast<DWORD>(limitMs - waited);
        if (MsgWaitForMultipleObjectsEx(1, &handle, left, QS_ALLINPUT, MWMO_INPUTAVAILABLE) == WAIT_FAILED)
            return ProgramWait::Ended;
    }
}

std::wstring ScheduleDeleteAtRestart(const std::wstring& path) {
    // The queue records the text as given, and the restart runs it as a 64-bit program: a
    // 32-bit process's System32 path would then name the 64-bit system folder's file.
    const std::wstring onDisk = PathOnDisk(path);
    return MoveFileExW(onDisk.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT) ? onDisk : std::wstring();
}
