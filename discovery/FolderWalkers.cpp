#include "discovery/FolderWalkers.h"

#include "platform/FindFiles.h"
#include "run/KeepAlive.h"
#include "run/PathText.h"

#include <shlobj.h>

namespace {
bool IsFolder(const WIN32_FIND_DATAW& entry) { return (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }
bool IsLink(DWORD attributes) { return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0; }

// Wine resolves "link\" through the link and reports the target's attributes, losing the
// reparse bit; the query without the separator sees the link itself. A drive root keeps it.
std::wstring WithoutTrailingSeparator(std::wstring folder) {
    while (folder.size() > 1 && folder.back() == L'\\' && folder[folder.size() - 2] != L':') folder.pop_back();
    return folder;
}

void Walk(const std::wstring& folderPart, const std::wstring& pattern, TextList& files, TextList& folders) {
    WIN32_FIND_DATAW entry;
    UniqueFindHandle find = FindFirstEntry(folderPart + pattern, entry);
    if (!find) return;
    do {
        KeepAlive::Tick();
        if (entry.cFileName[0] == L'.') continue;
        const std::wstring path = folderPart + entry.cFileName;
        if (!IsFolder(entry)) {
            files.Add(path);
            continue;
        }
        folders.Add(FolderPartOf(path));
        if (!IsLink(entry.dwFileAttributes)) Walk(path + L"\\", pattern, files, folders);
    } while (FindNextFileW(find.get(), &entry));
}
}  // namespace

int CollectTree(const std::wstring& mask, TextList& files, TextList& folders) {
    const size_t cut = mask.find_last_of(L"\\:");
    const std::wstring folderPart = cut == std::wstring::npos ? std::wstring() : mask.substr(0, cut + 1);
    const std::wstring pattern = mask.substr(folderPart.size());
    const DWORD attributes = GetFileAttributesW(WithoutTrailingSeparator(folderPart).c_str());
    if (folderPart.empty() || attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return 0;
    if (!IsLink(attributes)) Walk(folderPart, pattern, files, folders);
    return files.Count() + (&files == &folders ? files.Count() : folders.Count());
}

int ListSubfolders(const std::wstring& folder, TextList& names) {
    const DWORD attributes = GetFileAttributesW(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return 0;
    WIN32_FIND_DATAW entry;
    UniqueFindHandle find = FindFirstEntry(folder + L"\\*.*", entry);
    if (find) {
        do {
            KeepAlive::Tick();
            if (entry.cFileName[0] != L'.' && IsFolder(entry)) names.Add(entry.cFileName);
        } while (FindNextFileW(find.get(), &entry));
    }
    return names.Count();
}

namespace {
// Empty when the call failed or the path did not fit: a lone "\\" would name the drive root.
std::wstring WithBackslash(const wchar_t* buffer, DWORD length, DWORD capacity) {
    if (length == 0 || length >= capacity) return {};
    std::wstring path(buffer, length);
    if (path.back() != L'\\') path += L'\\';
    return path;
}
}  // namespace

std::wstring TempFolderPath() {
    wchar_t buffer[MAX_PATH];
    return WithBackslash(buffer, GetTempPathW(MAX_PATH, buffer), MAX_PATH);
}

std::wstring SystemFolderPath() {
    wchar_t buffer[MAX_PATH];
    return WithBackslash(buffer, GetSystemDirectoryW(buffer, MAX_PATH), MAX_PATH);
}

std::wstring ShellFolderPath(int csidl) {
    PIDLIST_ABSOLUTE items = nullptr;
    if (FAILED(SHGetSpecialFolderLocation(nullptr, csidl, &items))) return {};
    wchar_t buffer[MAX_PATH + 1] = {};
    const bool ok = SHGetPathFromIDListW(items, buffer) != FALSE;
    CoTaskMemFree(items);
    return ok ? std::wstring(buffer) : std::wstring();
}
