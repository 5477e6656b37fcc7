#include "app/Application.h"
#include "app/MainForm.h"
#include "app/Unattended.h"
#include "app/UnattendedCommandLine.h"
#include "platform/SystemLibraries.h"
#include "run/SafetyGates.h"

#include <commctrl.h>

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    // The tool runs elevated, often from a Downloads folder: load DLLs from the system folder only.
    RestrictDllSearch();
    // The run asks Windows Installer and the accounts service; their libraries load while the
    // window is read (or the command line checked) rather than during the run.
    LoadSystemLibrariesAhead({L"msi.dll", L"netapi32.dll"});
    // A fleet tool's run: no window at all, the outcome in the exit code.
    if (IsUnattendedCommandLine(GetCommandLineW())) {
        DetermineSystemEdition();
        return static_cast<int>(RunUnattended(GetCommandLineW()));
    }
    INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    DetermineSystemEdition();
    if (!Application::Initialize(instance)) return 0;
    TMainF* form = TMainF::Create(instance);
    if (!form) return 0;
    form->Show();
    Application::Run();
    DestroyWindow(form->Handle());
    return 0;
}
