#pragma once
// Where the profile sweep looks: the folder that holds every user's profile folder.
#include <string>

// The current user's profile folder less its own name, ending in "\" (C:\Users\John gives
// C:\Users\); empty when the shell cannot give the profile folder.
std::wstring ProfileRoot();
