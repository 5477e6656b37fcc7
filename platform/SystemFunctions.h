#pragma once
// Functions the program cannot import: the ones newer than Windows XP (the oldest system it
// starts on, where the loader would refuse the whole program for one missing entry point)
// and the ones of DLLs other than the system's known ones (see SystemLibraries.h). Each is
// looked up at run time, and a null answer means this Windows does not have it.
#include <windows.h>

template <typename Function>
Function ModuleFunction(HMODULE module, const char* name) {
    // Through void*: GetProcAddress's own type says nothing of the function's.
    return module ? reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name))) : nullptr;
}

// From a module the program imports and so always has loaded (kernel32, user32, gdi32, advapi32, shell32).
template <typename Function>
Function LoadedFunction(const wchar_t* module, const char* name) {
    return ModuleFunction<Function>(GetModuleHandleW(module), name);
}
