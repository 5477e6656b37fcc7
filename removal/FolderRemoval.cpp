#include "removal/FolderRemoval.h"

#include "platform/FindFiles.h"
#include "platform/FullPath.h"
#include "platform/Unique.h"
#include "run/KeepAlive.h"

#include <windows.h>
#include <shellapi.h>

#include <cwchar>

namespace {
// The shell's source buffer holds 256 units: the path and two terminating nulls.
constexpr size_t ShellSourceUnits = 256;

// "\\?\" lifts the length limit but also the name normalisation, so the path is made full first.
std::wstring ExtendedPath(const std::wstring& path) {
    const std::wstring full = FullPathName(path);
    if (full.empty()) return {};
    if (full.rfind(L"\\\\?\\", 0) == 0) return full;
    if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

bool IsLink(DWORD attributes) { return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0; }

// What a tree holds, for choosing how to remove it.
struct TreeSurvey {
    bool link = false;
    bool files = false;
};

void Survey(const std::wstring& folder, TreeSurvey& survey) {
    WIN32_FIND_DATAW entry;
    UniqueFindHandle find = FindFirstEntry(folder + L"\\*", entry);
    if (!find) return;
    do {
        KeepAlive::Tick();
        if (wcscmp(entry.cFileName, L".") == 0 || wcscmp(entry.cFileName, L"..") == 0) continue;
        if (IsLink(entry.dwFileAttributes)) {
            survey.link = true;
            return;
        }
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            Survey(folder + L"\\" + entry.cFileName, survey);
            if (survey.link) return;
        } else {
            survey.files = true;
        }
    } while (FindNextFileW(find.get(), &entry));
}

void RemoveEntry(const std::wstring& path, DWORD attributes) {
    if (IsLink(attributes)) return;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        WIN32_FIND_DATAW entry;
        UniqueFindHandle find = FindFirstEntry(path + L"\\*", entry);
        if (find) {
            do {
                KeepAlive::Tick();
                if (wcscmp(entry.cFileName, L".") == 0 || wcscmp(entry.cFileName, L"..") == 0) continue;
                RemoveEntry(path + L"\\" + entry.cFileName, entry.dwFileAttributes);
            } while (FindNextFileW(find.get(), &entry));
        }
        // Read-only would refuse the removal, as the shell's silent delete does not.
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        RemoveDirectoryW(path.c_str());
    } else {
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(path.c_str());
    }
}
}  // namespace

bool RemoveLongTree(const std::wstring& path) {
    try {
        const std::wstring extended = ExtendedPath(path);
        if (extended.empty()) return false;
        const DWORD attributes = GetFileAttributesW(extended.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) return false;
        RemoveEntry(extended, attributes);
        return GetFileAttributesW(extended.c_str()) == INVALID_FILE_ATTRIBUTES;
    } catch (...) {
        return false;
    }
}

bool RemoveFolderTree(const std::wstring& path, bool allowUndo) {
    try {
        if (path.size() > ShellSourceUnits - 2) return RemoveLongTree(path);
        // The shell follows links (under Wine it deletes their targets): our own removal
        // leaves them, and the folders that still hold them, in place. A tree the file pass
        // has already emptied needs no shell either, and our removal keeps the window answering.
        TreeSurvey survey;
        Survey(path, survey);
        if (survey.link || !survey.files) return RemoveLongTree(path);
        wchar_t source[ShellSourceUnits] = {};
        path.copy(source, path.size());
        SHFILEOPSTRUCTW request{};
        request.wFunc = FO_DELETE;
        request.pFrom = source;
        request.fFlags = static_cast<FILEOP_FLAGS>(FOF_SILENT | FOF_NOCONFIRMATION | (allowUndo ? FOF_ALLOWUNDO : 0));
        return SHFileOperationW(&request) == 0;
    } catch (...) {
        return false;
    }
}
