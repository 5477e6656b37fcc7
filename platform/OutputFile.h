#pragma once
// Opening a file that an elevated process (often SYSTEM) writes into a folder others may
// create things in: what is opened must be the file the path names, not a link or a second
// name of somebody else's file.
#include "platform/Unique.h"

#include <string>

// Creates the missing folders above it, then opens the file for writing: appended to when
// `append`, else emptied. Refuses (an empty handle, the error in `error`) a path that leads
// through a link, a file that is a link, and a file with other names (a hard link).
UniqueFile OpenOutputFile(const std::wstring& path, bool append, DWORD& error);
// Writes every byte; false on the first failure.
bool WriteAll(HANDLE file, const std::string& bytes);
