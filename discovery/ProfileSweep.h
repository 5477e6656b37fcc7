#pragma once
// Where the profile sweep looks: the folder that holds every user's profile folder.
#include "platform/ShellFolders.h"

#include <string>

// The folder holding the current profile, ending in "\" (C:\Users\John gives C:\Users\), when
// that profile lies inside the machine's profile folder (or that folder is unknown). Else, as
// for SYSTEM, LocalService and NetworkService, whose profiles lie under the Windows folder, the
// machine's profile folder. Empty when neither is known.
std::wstring ProfileRootFor(const std::wstring& currentProfile, const std::wstring& profilesDirectory);
// The same for this process: the shell's profile folder and the system's profile folder.
std::wstring ProfileRoot(ShellFolders& shell);
