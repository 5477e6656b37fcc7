#pragma once
// What a 32-bit process on 64-bit Windows sees through WOW64: two registry views, and a
// system folder whose files really live in the 32-bit system folder (SysWOW64).
#include <windows.h>

#include <string>

// True for a 32-bit process on 64-bit Windows. IsWow64Process is looked up at run time:
// Windows XP before SP2 lacks it, and such a system runs 32-bit programs only.
bool RunsUnderWow64();
// True where the registry has a 32-bit and a 64-bit view: under WOW64, and in any 64-bit process.
bool HasTwoRegistryViews();
// The view a plain open reaches in this process, and the other one (both only where there are two).
REGSAM OwnRegistryView();
REGSAM OtherRegistryView();

// The path of the file `path` reaches when it is opened under WOW64, given the system
// folder as the process sees it and the 32-bit system folder (both without a final "\"):
// the system folder and its subfolders are redirected to SysWOW64, except the few
// subfolders Windows leaves shared. Anything else comes back unchanged.
std::wstring Wow64RedirectedPath(const std::wstring& path, const std::wstring& systemFolder,
                                 const std::wstring& wow64Folder);
// The same for this process: `path` itself unless the process runs under WOW64.
std::wstring PathOnDisk(const std::wstring& path);
