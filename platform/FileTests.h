#pragma once
// Existence tests on paths, as the phases rely on them.
#include <string>

// A file: attributes readable and not a folder; when the attributes cannot be read
// for a reason other than absence (sharing violation, access denied), a directory
// search for the path itself decides. An empty path is no file.
bool FileExists(const std::wstring& path);
// A folder: attributes readable with the directory bit set.
bool FolderExists(const std::wstring& path);
