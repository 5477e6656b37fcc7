#include "platform/FinalPath.h"

#include "platform/CanonicalPath.h"
#include "platform/SystemFunctions.h"
#include "platform/Unique.h"

namespace {
using FinalPathFunction = DWORD(WINAPI*)(HANDLE, LPWSTR, DWORD, DWORD);
}  // namespace

std::wstring FinalPathOf(HANDLE file) {
    static const auto finalPath = LoadedFunction<FinalPathFunction>(L"kernel32.dll", "GetFinalPathNameByHandleW");
    if (!finalPath) return {};
    std::wstring text(MAX_PATH, L'\0');
    DWORD length = finalPath(file, text.data(), static_cast<DWORD>(text.size()), 0 /* FILE_NAME_NORMALIZED */);
    if (length >= text.size()) {
        text.resize(length + 1);
        length = finalPath(file, text.data(), static_cast<DWORD>(text.size()), 0);
    }
    if (length == 0 || length >= text.size()) return {};
    text.resize(length);
    return FullDrivePath(text);
}

namespace {

std::wstring NameOf(const std::wstring& full) { return full.substr(full.find_last_of(L'\\') + 1); }

// Where the folder leads, asked once for the files of one folder (they come sorted). Each thread
// remembers its own: the file pass's workers each take runs of neighbouring files.
const std::wstring& FinalFolderPath(const std::wstring& folder) {
    thread_local std::wstring lastFolder, lastFinal;
    if (CaseKey(folder) != CaseKey(lastFolder)) {
        // A long path is reached only with the prefix that lifts the limit.
        const std::wstring name = folder.size() >= MAX_PATH ? L"\\\\?\\" + folder : folder;
        UniqueFile handle(CreateFileW(name.c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        lastFinal = handle ? FinalPathOf(handle.get()) : std::wstring();
        lastFolder = folder;
    }
    return lastFinal;
}
}  // namespace

// The file must lie, under its own name, in the folder its path names, wherever that folder
// leads: a second drive letter, an 8.3 name or the 32-bit system folder's redirection move
// the folder and the file alike; a link moves the file alone.
bool ReachedThroughLink(HANDLE file, const std::wstring& path) {
    const std::wstring final = FinalPathOf(file);
    const std::wstring full = FullDrivePath(path);
    if (final.empty() || full.empty() || IsDriveRoot(full)) return false;
    const std::wstring& folderFinal = FinalFolderPath(ParentFolder(full));
    if (folderFinal.empty() || CaseKey(ParentFolder(final)) != CaseKey(folderFinal)) return true;
    const std::wstring finalName = CaseKey(NameOf(final));
    return finalName != CaseKey(NameOf(full)) && finalName != CaseKey(NameOf(CanonicalPath(full)));
}

bool ReachedThroughLink(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        // Nothing under that name: nothing to reach. Any other failure is asked again below.
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return false;
    } else if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        return true;
    }
    UniqueFile file(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    return file && ReachedThroughLink(file.get(), path);
}
