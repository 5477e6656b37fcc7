// A DLL dropped beside the program, as a web page could drop one into a Downloads folder.
// The tests copy it under the names of system DLLs. Once loaded it leaves a marker file
// beside itself ("<its file name>.loaded"), and it exports what programs import from those
// DLLs, so that a program importing them starts with this one in their place.
#define NOGDI  // its AlphaBlend is this file's own
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID) {
    if (reason != DLL_PROCESS_ATTACH) return TRUE;
    wchar_t path[MAX_PATH + 16] = {};
    const DWORD length = GetModuleFileNameW(module, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return TRUE;
    lstrcatW(path, L".loaded");
    HANDLE marker = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (marker != INVALID_HANDLE_VALUE) CloseHandle(marker);
    return TRUE;
}

// The same arguments as the real ones (the 32-bit callee pops them); each answers "failed".
struct Blend {
    BYTE op, flags, alpha, format;
};

extern "C" {
__declspec(dllexport) DWORD WINAPI NetApiBufferFree(void*) { return 0; }
__declspec(dllexport) DWORD WINAPI NetWkstaGetInfo(wchar_t*, DWORD, BYTE** buffer) {
    *buffer = nullptr;
    return ERROR_ACCESS_DENIED;
}
__declspec(dllexport) DWORD WINAPI NetUserEnum(const wchar_t*, DWORD, DWORD, BYTE** buffer, DWORD, DWORD* read,
                                               DWORD* total, DWORD*) {
    *buffer = nullptr;
    *read = *total = 0;
    return ERROR_ACCESS_DENIED;
}
__declspec(dllexport) BOOL WINAPI AlphaBlend(HDC, int, int, int, int, HDC, int, int, int, int, Blend) { return FALSE; }
// Wine's own DLLs take these from whatever msimg32 the process has.
__declspec(dllexport) BOOL WINAPI TransparentBlt(HDC, int, int, int, int, HDC, int, int, int, int, UINT) {
    return FALSE;
}
__declspec(dllexport) BOOL WINAPI GradientFill(HDC, void*, ULONG, void*, ULONG, ULONG) { return FALSE; }
__declspec(dllexport) BOOL WINAPI InitCommonControlsEx(const void*) { return FALSE; }
}
