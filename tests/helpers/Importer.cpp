// Imports from netapi32, msimg32 and comctl32 as the program once did, and ends at once.
// Started beside planted copies of those DLLs, it shows that the loader takes them from
// the program's folder, so a test that finds no marker after the real program means something.
#include <windows.h>
#include <commctrl.h>
#include <lm.h>

int wmain() {
    // Called only so that they are imported; what they answer does not matter.
    NetApiBufferFree(nullptr);
    AlphaBlend(nullptr, 0, 0, 0, 0, nullptr, 0, 0, 0, 0, BLENDFUNCTION{AC_SRC_OVER, 0, 255, 0});
    INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    return 0;
}
