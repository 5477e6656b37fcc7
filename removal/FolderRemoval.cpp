#include "removal/FolderRemoval.h"

#include "platform/ErrorUi.h"
#include "platform/FindFiles.h"
#include "platform/FullPath.h"
#include "platform/Unique.h"
#include "removal/FileDeletion.h"
#include "run/KeepAlive.h"
#include "run/RunContext.h"
#include "run/WalkGuard.h"

#include <windows.h>
#include <shellapi.h>

#include <cwchar>
#include <vector>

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
bool IsDots(const wchar_t* name) { return wcscmp(name, L".") == 0 || wcscmp(name, L"..") == 0; }

// One open search per folder level, sharing one path text, so that no tree is too deep: a
// depth-first walk that recursed would run out of stack on a tree thousands of levels deep.
class TreeWalk {
public:
    explicit TreeWalk(std::wstring root) : path_(std::move(root)) { Enter(); }

    // The next entry below the root, depth first; false when the walk is over. With `left`
    // set, the entry is the folder whose content has all been seen, now left behind.
    bool Next(const WIN32_FIND_DATAW*& entry, bool& left) {
        while (!levels_.empty()) {
            Level& level = levels_.back();
            path_.resize(level.pathLength);
            if (!level.pending && !FindNextFileW(level.find.get(), &level.entry)) {
                levels_.pop_back();
                left = true;
                return true;  // Path() names the folder just finished
            }
            level.pending = false;
            if (IsDots(level.entry.cFileName)) continue;
            path_ += L'\\';
            path_ += level.entry.cFileName;
            entry = &level.entry;
            left = false;
            return true;
        }
        return false;
    }
    // Go into the folder entry Next gave last; false when it cannot be searched.
    bool Enter() {
        Level level{path_.size(), {}, {}, true};
        level.find = FindFirstEntry(path_ + L"\\*", level.entry);
        if (!level.find) return false;
        levels_.push_back(std::move(level));
        return true;
    }
    const std::wstring& Path() const { return path_; }

private:
    struct Level {
        size_t pathLength;
        UniqueFindHandle find;
        WIN32_FIND_DATAW entry;
        bool pending;
    };
    std::wstring path_;
    std::vector<Level> levels_;
};

// What a tree holds, for choosing how to remove it.
struct TreeSurvey {
    bool notForShell = false;  // a link, a protected folder, the program's own file, or a path longer than the shell takes
    bool files = false;
};

// The program's log or report, put where a sweep reaches, stays; so does the folder holding it.
bool IsOwnFile(const std::wstring& path) {
    const RunContext* run = RunContext::Current();
    return run && run->HasOwnFiles() && run->IsOwnFile(path);
}

TreeSurvey Survey(const JudgedPath& folder) {
    TreeSurvey survey;
    const RunContext* run = RunContext::Current();
    if (run && run->HoldsOwnFile(folder)) return {true, true};
    WalkGuard guard(folder);
    TreeWalk walk(folder.Text());
    const WIN32_FIND_DATAW* entry = nullptr;
    bool left = false;
    while (walk.Next(entry, left)) {
        KeepAlive::Tick();
        if (left) continue;
        if (IsLink(entry->dwFileAttributes) || walk.Path().size() >= MAX_PATH) return {true, survey.files};
        if (!(entry->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
            survey.files = true;
        } else if (!guard.MayEnter(walk.Path())) {
            return {true, survey.files};
        } else {
            walk.Enter();
        }
    }
    return survey;
}

// Read-only would refuse the removal, as the shell's silent delete does not; reset only then,
// since every call on a deep path costs a walk of the whole path.
void RemoveFolder(const std::wstring& path) {
    if (RemoveDirectoryW(path.c_str()) || GetLastError() != ERROR_ACCESS_DENIED) return;
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    RemoveDirectoryW(path.c_str());
}


// Every entry below the folder, then the folder itself; links and protected folders stay,
// and so do the folders that still hold them. `spelled` is the folder as the run names it.
void RemoveTreeBelow(const std::wstring& extended, const JudgedPath& spelled) {
    WalkGuard guard(spelled);
    TreeWalk walk(extended);
    const WIN32_FIND_DATAW* entry = nullptr;
    bool left = false;
    while (walk.Next(entry, left)) {
        // One entry that fails, whatever the reason, leaves that entry and no more.
        try {
            KeepAlive::Tick();
            const std::wstring& path = walk.Path();
            if (left) {
                RemoveFolder(path);
            } else if (IsLink(entry->dwFileAttributes)) {
                continue;
            } else if (!(entry->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
                if (!IsOwnFile(path)) DeleteFileItself(path, entry->dwFileAttributes);
            } else if (guard.MayEnter(spelled.Text() + path.substr(extended.size())) && !walk.Enter()) {
                RemoveFolder(path);  // cannot be searched: it goes only if empty
            }
        } catch (...) {
        }
    }
    RemoveFolder(extended);
}
}  // namespace

bool RemoveLongTree(const JudgedPath& path) {
    try {
        const std::wstring extended = ExtendedPath(path.Text());
        if (extended.empty()) return false;
        const DWORD attributes = GetFileAttributesW(extended.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES || IsLink(attributes)) return false;
        if (attributes & FILE_ATTRIBUTE_DIRECTORY) RemoveTreeBelow(extended, path);
        else if (!IsOwnFile(path.Text())) DeleteFileItself(extended, attributes);
        return GetFileAttributesW(extended.c_str()) == INVALID_FILE_ATTRIBUTES;
    } catch (...) {
        return false;
    }
}

bool RemoveFolderTree(const JudgedPath& folder, bool allowUndo) {
    try {
        const std::wstring& path = folder.Text();
        // A folder that is itself a link is never removed: under Wine that deletes its target's content.
        const DWORD attributes = GetFileAttributesW(path.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && IsLink(attributes)) return false;
        if (path.size() > ShellSourceUnits - 2) return RemoveLongTree(folder);
        // The shell follows links (under Wine it deletes their targets): our own removal
        // leaves them, and the folders that still hold them, in place. A tree the file pass
        // has already emptied needs no shell either, and our removal keeps the window answering.
        const TreeSurvey survey = Survey(folder);
        if (survey.notForShell || !survey.files) return RemoveLongTree(folder);
        wchar_t source[ShellSourceUnits] = {};
        path.copy(source, path.size());
        SHFILEOPSTRUCTW request{};
        request.wFunc = FO_DELETE;
        request.pFrom = source;
        request.fFlags = static_cast<FILEOP_FLAGS>(FOF_SILENT | FOF_NOCONFIRMATION | (allowUndo ? FOF_ALLOWUNDO : 0) |
                                                   NoErrorUiFileFlags());
        return SHFileOperationW(&request) == 0;
    } catch (...) {
        return false;
    }
}
