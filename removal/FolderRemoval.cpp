#include "removal/FolderRemoval.h"

#include "platform/CanonicalPath.h"
#include "platform/OpenedItem.h"
#include "run/KeepAlive.h"
#include "run/RunContext.h"
#include "run/WalkGuard.h"

#include <vector>

namespace {
using Result = OpenedItem::Result;
using Kind = OpenedItem::Kind;

bool IsLink(DWORD attributes) { return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0; }

// The program's log or report, put where a sweep reaches, stays; so does the folder holding it.
bool IsOwnFile(const std::wstring& path) {
    const RunContext* run = RunContext::Current();
    return run && run->HasOwnFiles() && run->IsOwnFile(path);
}

// The opened folder must be the one judged: not a protected folder by where it leads or by its
// identity, and the folder the judgement saw where it read an identity (where the verdict was
// the run's earlier one, the open itself is the judgement: asking the name again would only
// ask the disk twice).
bool IsWhatWasJudged(const OpenedItem& held, const JudgedPath& judged) {
    FileIdentity identity, seen;
    const bool known = held.Identity(identity);
    if (known && judged.IdentityIfRead(seen) && !(identity == seen)) return false;
    const RunContext* run = RunContext::Current();
    return !run || !run->Protected.IsProtectedHeld(held.Path(), known ? &identity : nullptr);
}

// Opens the target for deletion; Opened only for what may be deleted.
FolderRemoval OpenTarget(const JudgedPath& folder, OpenedFolders& way, OpenedItem& held) {
    const std::wstring full = FullDrivePath(folder.Text());
    if (full.empty() || IsDriveRoot(full)) return FolderRemoval::NotJudged;
    switch (way.Open(full, Kind::Any, true, held)) {
        case Result::Opened: break;
        case Result::Missing: return FolderRemoval::Missing;
        case Result::Link: return FolderRemoval::Link;
        case Result::Failed: return FolderRemoval::Left;
    }
    return IsWhatWasJudged(held, folder) ? FolderRemoval::Removed : FolderRemoval::NotJudged;
}

// One folder being emptied: its entries as listed, the next to take, and whether anything stays.
struct Level {
    OpenedItem folder;
    std::wstring path;  // as the run spells it
    std::vector<OpenedItem::Entry> entries;
    size_t next = 0;
    bool keeps = false;
};

// One entry of a listing: a file is deleted, a folder is opened for the caller to go into.
// False when the entry stays.
bool TakeEntry(Level& level, const OpenedItem::Entry& entry, WalkGuard& guard, std::vector<Level>& levels) {
    if (IsLink(entry.attributes)) return false;
    const std::wstring path = level.path + L'\\' + entry.name;
    if (entry.attributes & FILE_ATTRIBUTE_DIRECTORY) {
        if (!guard.MayEnter(path)) return false;
        Level below;
        const Result opened = level.folder.OpenChild(entry.name, Kind::Folder, true, below.folder, entry.attributes);
        if (opened == Result::Missing) return true;
        if (opened != Result::Opened) return false;
        // Cannot be listed: it goes only if empty.
        if (!below.folder.List(below.entries)) return below.folder.Delete() == ERROR_SUCCESS;
        below.path = path;
        levels.push_back(std::move(below));
        return true;
    }
    if (IsOwnFile(path)) return false;
    OpenedItem file;
    const Result opened = level.folder.OpenChild(entry.name, Kind::File, true, file, entry.attributes);
    if (opened == Result::Missing) return true;
    return opened == Result::Opened && !IsOwnFile(file.Path()) && file.Delete() == ERROR_SUCCESS;
}

// Everything below the held folder, then the folder; links, protected folders and what the
// system refuses stay, and so do the folders that still hold them. Depth first with a level per
// folder on the heap: a tree thousands of levels deep needs no deep stack.
bool EmptyAndDelete(OpenedItem root, const JudgedPath& spelled) {
    WalkGuard guard(spelled);
    std::vector<Level> levels(1);
    levels[0].folder = std::move(root);
    levels[0].path = spelled.Text();
    while (!levels.empty() && levels[0].path.back() == L'\\') levels[0].path.pop_back();
    if (!levels[0].folder.List(levels[0].entries)) return levels[0].folder.Delete() == ERROR_SUCCESS;
    bool removed = false;
    while (!levels.empty()) {
        Level& level = levels.back();
        if (level.next == level.entries.size()) {
            const bool gone = !level.keeps && level.folder.Delete() == ERROR_SUCCESS;
            levels.pop_back();
            if (levels.empty()) removed = gone;
            else if (!gone) levels.back().keeps = true;
            continue;
        }
        const OpenedItem::Entry entry = std::move(level.entries[level.next++]);
        const size_t at = levels.size() - 1;  // TakeEntry may add a level, and move this one
        // One entry that fails, whatever the reason, leaves that entry and no more.
        bool taken = false;
        try {
            KeepAlive::Tick();
            taken = TakeEntry(level, entry, guard, levels);
        } catch (...) {
        }
        if (!taken) levels[at].keeps = true;
    }
    return removed;
}
}  // namespace

FolderRemoval RemoveFolderTree(const JudgedPath& folder) {
    OpenedFolders way;
    return RemoveFolderTree(folder, way);
}

FolderRemoval RemoveEmptyFolder(const JudgedPath& folder) {
    OpenedFolders way;
    return RemoveEmptyFolder(folder, way);
}

FolderRemoval RemoveFolderTree(const JudgedPath& folder, OpenedFolders& way) {
    try {
        OpenedItem held;
        const FolderRemoval opened = OpenTarget(folder, way, held);
        if (opened != FolderRemoval::Removed) return opened;
        if (!held.IsFolder())
            return !IsOwnFile(held.Path()) && held.Delete() == ERROR_SUCCESS ? FolderRemoval::Removed : FolderRemoval::Left;
        return EmptyAndDelete(std::move(held), folder) ? FolderRemoval::Removed : FolderRemoval::Left;
    } catch (...) {
        return FolderRemoval::Left;
    }
}

FolderRemoval RemoveEmptyFolder(const JudgedPath& folder, OpenedFolders& way) {
    try {
        OpenedItem held;
        const FolderRemoval opened = OpenTarget(folder, way, held);
        if (opened != FolderRemoval::Removed) return opened;
        if (!held.IsFolder()) return FolderRemoval::Left;
        std::vector<OpenedItem::Entry> entries;
        if (!held.List(entries) || !entries.empty()) return FolderRemoval::Left;
        return held.Delete() == ERROR_SUCCESS ? FolderRemoval::Removed : FolderRemoval::Left;
    } catch (...) {
        return FolderRemoval::Left;
    }
}
