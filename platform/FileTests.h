#pragma once
// Existence tests on paths, as the phases rely on them.
#include <windows.h>

#include <string>

// A file: attributes readable and not a folder; when the attributes cannot be read
// for a reason other than absence (sharing violation, access denied), a directory
// search for the path itself decides. An empty path is no file.
bool FileExists(const std::wstring& path);
// A folder: attributes readable with the directory bit set.
bool FolderExists(const std::wstring& path);
// A link (reparse point): attributes readable with the reparse bit set.
bool IsLinkPath(const std::wstring& path);

// Both tests from one reading of the attributes (a manifest's every line asks them):
// FileExists(path) is File, FolderExists(path) is Folder. `attributes` gets what the system
// answered, INVALID_FILE_ATTRIBUTES when it could not read them.
enum class PathKind { None, File, Folder };
PathKind KindOfPath(const std::wstring& path, DWORD& attributes);
