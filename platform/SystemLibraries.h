#pragma once
// Where the program's DLLs come from. It runs elevated, often from a Downloads folder that
// any web page can drop a DLL into, and the loader looks in the program's own folder first
// for every DLL that is not one of the system's known DLLs. So the program imports only
// known DLLs, loads any other one by its full path in the system folder, and at start keeps
// later loads out of its own folder.
#include "platform/Unique.h"

#include <initializer_list>

// SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32) where the system has it (Windows 8,
// and Vista to 7 with KB2533623); elsewhere SetDllDirectoryW(L""), which takes the current
// folder out of the search. True when loads by name now search the system folder only.
bool RestrictDllSearch();

// The system folder's DLL of that file name, by full path; the DLLs it imports in turn are
// looked for in the system folder first too. Empty when it cannot be loaded.
UniqueModule LoadSystemLibrary(const wchar_t* fileName);

// Loads the system folder's DLLs of those names on a pool thread. The first LoadSystemLibrary
// of the same name (the same text) takes the loaded library over, waiting for it while it is
// being loaded, so it is unloaded when that holder lets it go, as if it had loaded it itself.
// Under Wine msi.dll alone takes a quarter of a second to load and holds 5 MB: started while
// the user reads the window, the wait is not the run's, and the memory is given back when the
// run's questions are answered. The names must be static text; never asked from a DllMain.
void LoadSystemLibrariesAhead(std::initializer_list<const wchar_t*> fileNames);
