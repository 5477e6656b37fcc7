// A stand-in COM server for the unregistration tests, planted under a product module's
// name. Unregistering it leaves a trace under HKCU\Software\ZentavorCleanupTests\Unregistered:
// a count named after the file it was loaded as, "<name> folder", the caller's current folder at
// the time, and "<name> command line", the command line of the program that loaded it. While a test holds the event "ZentavorCleanupTestsGate" unset,
// unregistering waits for it. Built a second time without DllRegisterServer (unregonly.dll).
#include <windows.h>

#include <string>

namespace {
HMODULE self = nullptr;
}

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) self = instance;
    return TRUE;
}

#ifndef ZC_WITHOUT_REGISTER_EXPORT
extern "C" __declspec(dllexport) HRESULT __stdcall DllRegisterServer() { return S_OK; }
#endif

extern "C" __declspec(dllexport) HRESULT __stdcall DllUnregisterServer() {
    // A test that stops a run from outside between its phases keeps it here until it lets go.
    if (HANDLE gate = OpenEventW(SYNCHRONIZE, FALSE, L"ZentavorCleanupTestsGate")) {
        WaitForSingleObject(gate, INFINITE);
        CloseHandle(gate);
    }
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(self, path, MAX_PATH);
    std::wstring name = path;
    name.erase(0, name.find_last_of(L'\\') + 1);

    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\ZentavorCleanupTests\\Unregistered", 0, nullptr, 0,
                        KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return E_FAIL;
    DWORD count = 0;
    DWORD size = sizeof(count);
    RegQueryValueExW(key, name.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(&count), &size);
    ++count;
    RegSetValueExW(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&count), sizeof(count));
    wchar_t folder[MAX_PATH] = {};
    const DWORD length = GetCurrentDirectoryW(MAX_PATH, folder);
    RegSetValueExW(key, (name + L" folder").c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(folder),
                   (length + 1) * static_cast<DWORD>(sizeof(wchar_t)));
    const std::wstring commandLine = GetCommandLineW();
    RegSetValueExW(key, (name + L" command line").c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(commandLine.c_str()),
                   static_cast<DWORD>((commandLine.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
    return S_OK;
}
