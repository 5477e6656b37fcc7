#pragma once
// The machine's profiles as the system lists them, whoever this process runs as. Run as
// SYSTEM (or LocalService, NetworkService) the current profile lies under the Windows folder,
// so the folder above it says nothing about where people's profiles are.
#include <string>
#include <vector>

// Every profile folder of the ProfileList key (ProfileImagePath), expanded.
std::vector<std::wstring> ListedProfileFolders();
// The folder that holds the profiles (C:\Users, C:\Documents and Settings); empty when unknown.
std::wstring ProfilesDirectory();
