#include "platform/FileTests.h"
#include "removal/DebugLists.h"
#include "removal/FolderRemoval.h"
#include "run/PathText.h"
#include "run/KeepAlive.h"
#include "run/Phases.h"

#include <vector>

namespace {
void PruneBlankEntries(TextList& list) {
    // Last to first, so a removal never shifts an index still to be visited.
    for (int index = list.Count() - 1; index >= 0; --index)
        if (IsBlank(list[index])) list.RemoveAt(index);
}

void DeleteFileTargets(RunContext& run) {
    const TextList& targets = run.FileTargets;
    const int count = targets.Count();
    for (int index = 0; index < count; ++index) {
        KeepAlive::Tick();
        const std::wstring& path = targets[index];
        // Nothing is deleted through a link, and no link is deleted: under Wine that deletes the target.
        if (run.Protected.LiesBelowLink(path)) {
            if (FileExists(path)) run.Log(L"Could not delete file: " + path);
            continue;
        }
        const DWORD attributes = GetFileAttributesW(path.c_str());
        // A link, or a folder path among the file targets (the folder passes take those).
        if (attributes != INVALID_FILE_ATTRIBUTES &&
            (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
            continue;
        // Read-only, hidden and system files would refuse the delete.
        if (attributes == INVALID_FILE_ATTRIBUTES ||
            (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)))
            SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_ARCHIVE);
        // The user learns what stays.
        if (!DeleteFileW(path.c_str()) && FileExists(path)) run.Log(L"Could not delete file: " + path);
    }
}

void DeleteFolderTargets(RunContext& run) {
    const TextList& targets = run.FolderTargets;
    const int count = targets.Count();
    // Drive roots, system and profile folders, links: declined once, with a line.
    std::vector<bool> declined(static_cast<size_t>(count));
    for (int index = 0; index < count; ++index) declined[static_cast<size_t>(index)] = run.DeclineProtected(targets[index]);
    // A path sorts after every path it starts with, so last to first meets inner folders first.
    for (int index = count - 1; index >= 0; --index) {
        KeepAlive::Tick();
        if (!declined[static_cast<size_t>(index)]) RemoveFolderTree(targets[index], false);
    }
    // Then what the first pass left in place and is empty by now.
    for (int index = 0; index < count; ++index) {
        KeepAlive::Tick();
        if (!declined[static_cast<size_t>(index)]) RemoveDirectoryW(targets[index].c_str());
    }
    for (int index = 0; index < count; ++index)
        if (!declined[static_cast<size_t>(index)] && (FolderExists(targets[index]) || FileExists(targets[index])))
            run.Log(L"Could not delete folder: " + targets[index]);
}
}  // namespace

void ExecuteDeletions(RunContext& run) {
    PruneBlankEntries(run.FileTargets);
    PruneBlankEntries(run.FolderTargets);
    if (run.DebugMode) SaveDebugLists(run.FileTargets, run.FolderTargets);
    if (!run.DebugMode) DeleteFileTargets(run);
    run.Log(L"File deletion complete.");
    run.Log(L"Deleting folders...");
    if (!run.DebugMode) DeleteFolderTargets(run);
    run.Log(L"Folder deletion complete.");
}
