#pragma once
// Deleting one file, and only the file itself.
#include <windows.h>

#include <string>

enum class FileDeletion { Deleted, Linked, Failed };

// Read-only, hidden and system files included (their attributes are reset first). One handle
// serves the test for a link, the reset and the deletion, so all three meet the same file: a
// link is never reset or deleted, nor what it leads to. `attributes` are the file's as last
// read (INVALID_FILE_ATTRIBUTES when unknown).
FileDeletion DeleteFileItself(const std::wstring& path, DWORD attributes);
