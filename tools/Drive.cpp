// Clicks through the cleanup window from outside, for the demo and the screenshots.
//   drive run [seconds]   tick consent, press Begin, wait for the end, print the log
//   drive exit            press Exit and wait for the program to end
//   drive log             print the log
//   drive unattended <program> <arguments...>
//                         run the program without a window, watching that it shows none
#include "app/ControlIds.h"
#include "driver/ProductDriver.h"
#include "tools/ConsoleText.h"

#include <cstdio>
#include <string>

namespace {
void PrintLog(const ProductDriver& driver) {
    for (const auto& line : driver.Log()) PrintLine(L"  | " + line);
}
}  // namespace

int wmain(int argc, wchar_t** argv) {
    const std::wstring command = argc > 1 ? argv[1] : L"";
    if (command == L"unattended" && argc > 2) {
        std::wstring arguments;
        for (int i = 3; i < argc; ++i) arguments += (i > 3 ? L" " : L"") + std::wstring(argv[i]);
        const WatchedRun run = RunWatchingForWindows(argv[2], arguments, 600000);
        PrintLine(L"   exit code " + std::to_wstring(run.exitCode) + L"; windows the program opened: " +
                  std::to_wstring(run.windowsSeen));
        return run.exitCode == 0 || run.exitCode == 3010 ? 0 : 1;
    }
    ProductDriver driver;
    if (!driver.Attach()) {
        PrintLine(L"drive: the cleanup window did not appear");
        return 2;
    }
    if (command == L"log") {
        PrintLog(driver);
        return 0;
    }
    if (command == L"exit") {
        driver.Click(IdExitBtn);
        return driver.WaitForExit(20000) == 0UL ? 0 : 1;
    }
    if (command == L"run") {
        const DWORD seconds = argc > 2 ? wcstoul(argv[2], nullptr, 10) : 600;
        driver.Click(IdAgreeCB);
        Sleep(200);
        driver.Click(IdBeginBtn);
        const ULONGLONG end = GetTickCount64() + seconds * 1000ULL;
        while (GetTickCount64() < end && driver.Running()) {
            if (driver.WaitForLogLine(L"All operations completed.", 250)) {
                PrintLog(driver);
                return 0;
            }
            for (const wchar_t* caption : {L"Error", ZC_MAIN_CAPTION}) {
                if (HWND box = driver.WaitForMessageBox(caption, 0)) {
                    PrintLog(driver);
                    PrintLine(L"  message box \"" + std::wstring(caption) + L"\": " + driver.MessageBoxText(box));
                    return 1;
                }
            }
        }
        PrintLine(L"drive: the run did not finish");
        PrintLog(driver);
        return 1;
    }
    PrintLine(L"usage: drive run [seconds] | exit | log | unattended <program> <arguments...>");
    return 2;
}
