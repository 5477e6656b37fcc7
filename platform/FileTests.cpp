/*
 * Classifies a path by its file attributes, and falls back to a directory search when they cannot
 * be read for a reason other than absence. Only KindOfPath has that fallback; FolderExists and
 * IsLinkPath answer false whenever the attributes are unreadable.
 */
#include "platform/FileTests.h"

#include "platform/Unique.h"

PathKind KindOfPath(const std::wstring& path, DWORD& attributes) {
    attributes = INVALID_FILE_ATTRIBUTES;
    if (path.empty()) return PathKind::None;
    attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES)
        return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? PathKind::Folder : PathKind::File;
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_INVALID_NAME)
        return PathKind::None;
    // A file held open or locked still counts as present (a folder then does not).
    WIN32_FIND_DATAW entry;
    // The search reads the entry from the parent folder, so it can succeed where the item itself
    // refuses to be opened. `attributes` stays INVALID_FILE_ATTRIBUTES even when this finds a
    // file.
    UniqueFindHandle find(FindFirstFileW(path.c_str(), &entry));
    return find && (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ? PathKind::File : PathKind::None;
}

bool FileExists(const std::wstring& path) {
    DWORD attributes;
    return KindOfPath(path, attributes) == PathKind::File;
}

bool FolderExists(const std::wstring& path) {
    if (path.empty()) return false;
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool IsLinkPath(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}
