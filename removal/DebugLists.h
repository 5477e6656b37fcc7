#pragma once
// The two list files a debug run leaves for inspection instead of deleting.
#include "run/TextList.h"

#include <string>

// One line per entry in the ANSI code page, each ended by CR LF; the file is created
// or emptied, then written a piece at a time. Throws RunError when it cannot be created or written.
void SaveListFile(const std::wstring& path, const TextList& list);
// "C:\FileList.txt" from the file targets, then "C:\DirList.txt" from the folder targets.
void SaveDebugLists(const TextList& fileTargets, const TextList& folderTargets);
