#pragma once
// The machine's profiles as the system lists them, whoever this process runs as. Run as
// SYSTEM (or LocalService, NetworkService) the current profile lies under the Windows folder,
// so the folder above it says nothing about where people's profiles are.
#include <string>
#include <vector>

struct ListedProfile {
    std::wstring sid;     // the ProfileList sub-key's name
    std::wstring folder;  // its ProfileImagePath, expanded
};
// Every profile of the ProfileList key that names its folder.
std::vector<ListedProfile> ListedProfiles();
// The profiles of the people other than the account this process runs as (whose hive is
// HKEY_CURRENT_USER), the service accounts (LocalSystem, LocalService, NetworkService) left out.
std::vector<ListedProfile> OtherUsersProfiles();
// Their folders alone.
std::vector<std::wstring> ListedProfileFolders();
// The folder that holds the profiles (C:\Users, C:\Documents and Settings); empty when unknown.
std::wstring ProfilesDirectory();
