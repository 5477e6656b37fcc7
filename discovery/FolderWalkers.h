#pragma once
// The recursive collector, the subfolder lister, and the temporary and system folders.
// They only read the file system and never follow a link (reparse point).
#include "run/TextList.h"

#include <string>

// Walks the tree below the mask's folder part with the mask's pattern at every level.
// Files go to `files` as full paths; for each subfolder found, its parent (the folder
// being searched) goes to `folders`. A folder entry that is a reparse point still
// records its parent but is never descended into; a root that is one walks nothing.
// Returns files.Count() + folders.Count(), or 0 when the folder part is no folder.
int CollectTree(const std::wstring& mask, TextList& files, TextList& folders);
// Appends the bare names of the folder's subfolders (links included; nothing walked).
int ListSubfolders(const std::wstring& folder, TextList& names);

// Both end in "\"; empty when the system cannot give the folder (never a bare "\").
std::wstring TempFolderPath();
std::wstring SystemFolderPath();
