#include "platform/CanonicalPath.h"
#include "platform/FileTests.h"
#include "platform/OpenedItem.h"
#include "removal/DebugLists.h"
#include "removal/FileTarget.h"
#include "removal/FolderRemoval.h"
#include "run/DeletionProgress.h"
#include "run/KeepAlive.h"
#include "run/OrderedWork.h"
#include "run/PathText.h"
#include "run/Phases.h"

#include <optional>
#include <unordered_map>
#include <vector>

namespace {
void PruneBlankEntries(TextList& list) {
    std::vector<int> blank;
    int index = 0;
    list.ForEach([&blank, &index](std::wstring_view text) {
        if (IsBlank(text)) blank.push_back(index);
        ++index;
    });
    // Last to first, so a removal never shifts an index still to be removed.
    for (auto at = blank.rbegin(); at != blank.rend(); ++at) list.RemoveAt(*at);
}

constexpr auto File = RunContext::Target::File;
constexpr auto Folder = RunContext::Target::Folder;
constexpr wchar_t LinkReason[] = L"a link, or below one";
constexpr wchar_t OwnFileReason[] = L"the cleanup's own file";
constexpr wchar_t ErrorReason[] = L"an error while deleting it";

std::wstring FailureReason(DWORD error) {
    switch (error) {
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION: return L"in use by another program";
        case ERROR_ACCESS_DENIED: return L"access denied";
        default: return L"the system refused (error " + std::to_wstring(error) + L")";
    }
}

// A debug run deletes nothing but tells the same about the files it would have to leave.
void ReportLinkedFiles(RunContext& run) {
    for (const std::wstring& path : run.LinkedFiles.Items())
        if (run.FileTargets.IndexOf(path) >= 0) run.ReportLeft(File, path, LinkReason);
}

// Under Wine the server takes the calls one at a time and a worker mostly waits for it: on the
// bench a third worker deleted a quarter faster than two. (WorkInOrder uses no more than the
// processors.)
constexpr int FileWorkers = 3;

void ReportFileOutcome(RunContext& run, const std::wstring& path, const FileTargetOutcome& outcome) {
    using Kind = FileTargetOutcome::Kind;
    switch (outcome.kind) {
        case Kind::None:
        case Kind::Missing: break;
        case Kind::Deleted: ++run.Record.filesDeleted; break;
        case Kind::NotLocal: run.ReportLeft(File, path, L"not on a local drive"); break;
        case Kind::Link: run.ReportLeft(File, path, LinkReason); break;
        case Kind::OwnFile: run.ReportLeft(File, path, OwnFileReason); break;
        case Kind::Refused: run.ReportLeft(File, path, FailureReason(outcome.error)); break;
    }
}

// The files are deleted on workers; this thread hands them out, keeps the window answering, and
// reports each file in the list's order, as if it had deleted them itself. One entry's trouble
// (an error raised while handling it included) is reported, and the pass goes on.
// Which entries the pass deleted or found nothing under, by index: what it removed.
std::vector<bool> DeleteFileTargets(RunContext& run, DeletionProgress& progress) {
    const TextList& targets = run.FileTargets;
    std::vector<FileTargetDeleter> deleters;
    deleters.reserve(FileWorkers);
    for (int worker = 0; worker < FileWorkers; ++worker) deleters.emplace_back(run);
    std::vector<FileTargetOutcome> outcomes(OrderedWindow);
    std::vector<bool> gone(static_cast<size_t>(targets.Count()));
    WorkInOrder(
        targets.Count(), FileWorkers, [&targets](int index) { return targets[index]; },
        [&deleters, &outcomes](int worker, int slot, const std::wstring& path) {
            outcomes[static_cast<size_t>(slot)] = deleters[static_cast<size_t>(worker)].Delete(path);
        },
        [&](int index, int slot, const std::wstring& path, bool handled) {
            bool reported = false;
            try {
                if (handled) {
                    const FileTargetOutcome::Kind kind = outcomes[static_cast<size_t>(slot)].kind;
                    gone[static_cast<size_t>(index)] = kind == FileTargetOutcome::Kind::Deleted ||
                                                       kind == FileTargetOutcome::Kind::Missing;
                    ReportFileOutcome(run, path, outcomes[static_cast<size_t>(slot)]);
                    reported = true;
                }
            } catch (...) {
            }
            if (!reported) run.ReportLeft(File, path, ErrorReason);
            progress.Advance();
        });
    return gone;
}

// The folder targets, each judged once for every check below (in the list's order); nested
// targets share the long names of the folders above them.
std::vector<JudgedPath> JudgedFolders(const TextList& targets, CanonicalPaths& shared) {
    std::vector<JudgedPath> folders;
    folders.reserve(static_cast<size_t>(targets.Count()));
    targets.ForEach([&](std::wstring_view target) { folders.emplace_back(target, shared); });
    return folders;
}

// Drive roots, system and profile folders, links: declined once, with a line, in both modes.
// A folder that could not be judged is not deleted either.
std::vector<bool> DeclineProtectedFolders(RunContext& run, const std::vector<JudgedPath>& targets) {
    std::vector<bool> declined(targets.size(), true);
    for (size_t index = 0; index < targets.size(); ++index) {
        try {
            KeepAlive::Tick();
            declined[index] = run.DeclineProtected(targets[index]);
        } catch (...) {
            run.ReportLeft(Folder, targets[index].Text(), L"an error while judging it");
        }
    }
    return declined;
}

// What a folder's removal says about a folder that stays; empty when nothing need be said yet.
const wchar_t* StayReason(FolderRemoval removal) {
    switch (removal) {
        case FolderRemoval::Link: return LinkReason;
        case FolderRemoval::NotJudged: return L"not the folder that was judged";
        default: return nullptr;
    }
}

// Each folder counts as done once its tree pass is over: the second pass and the report are quick.
void DeleteFolderTargets(RunContext& run, const std::vector<JudgedPath>& targets, const std::vector<bool>& declined,
                         DeletionProgress& progress) {
    const size_t count = targets.size();
    std::vector<FolderRemoval> removals(count, FolderRemoval::Missing);
    std::vector<bool> failed(count);
    // The trees are read and removed on another thread while the window answers. A path sorts
    // after every path it starts with, so last to first meets inner folders first.
    OpenedFolders way;
    for (size_t index = count; index-- > 0;) {
        if (!declined[index]) {
            try {
                KeepAlive::Aside([&] { removals[index] = RemoveFolderTree(targets[index], way); });
            } catch (...) {
                failed[index] = true;
            }
        }
        progress.Advance();
    }
    // Then what the first pass left in place and is empty by now (an outer folder that held an
    // inner target the first time round).
    KeepAlive::Aside([&] {
        for (size_t index = 0; index < count; ++index)
            if (!declined[index] && !failed[index] && removals[index] == FolderRemoval::Left)
                removals[index] = RemoveEmptyFolder(targets[index], way);
    });
    for (size_t index = 0; index < count; ++index) {
        if (declined[index]) continue;
        KeepAlive::Tick();
        const std::wstring& folder = targets[index].Text();
        // Emptied of what could go still counts as removed: what lies there now is still there.
        if (failed[index] || StayReason(removals[index])) run.ForgetRemovedFolder(targets[index]);
        if (failed[index])
            run.ReportLeft(Folder, folder, ErrorReason);
        else if (const wchar_t* reason = StayReason(removals[index]))
            run.ReportLeft(Folder, folder, reason);
        else if (removals[index] == FolderRemoval::Removed)
            ++run.Record.foldersDeleted;
        else if (removals[index] == FolderRemoval::Left || FolderExists(folder) || FileExists(folder))
            run.ReportLeft(Folder, folder,
                           run.HoldsOwnFile(targets[index]) ? OwnFileReason : L"it still holds what could not be deleted");
    }
}

// The files the file pass deleted or found gone (`gone`, by index; a debug run: would delete)
// outside the folders noted as removed. Each folder is asked about once: the list mostly keeps a
// folder's files together, but its order ignores some characters ("-", and more beyond ASCII),
// so a folder's files may come in several runs.
void NoteRemovedFiles(RunContext& run, const std::vector<bool>& gone, CanonicalPaths& canonical) {
    struct Keys {
        std::wstring quick, key;  // QuickKey, and the case key of its long names (empty when removed)
        bool removed = false;
    };
    std::unordered_map<std::wstring, Keys> folders;  // by the text above the files' names
    const Keys* folder = nullptr;
    std::wstring above;  // the last path's text up to its last separator
    int index = -1;
    const bool linkedFiles = run.LinkedFiles.Count() > 0;
    bool reserved = false;
    run.FileTargets.ForEach([&](std::wstring_view text) {
        ++index;
        KeepAlive::Tick();
        const std::wstring_view textAbove = text.substr(0, text.find_last_of(L"\\:") + 1);
        if (!folder || textAbove != above) {
            above.assign(textAbove);
            const auto [known, added] = folders.try_emplace(above);
            if (added) {
                const std::wstring path = FolderPartOf(text);
                known->second.quick = RunContext::QuickKey(path);
                known->second.removed = run.Removed.InRemovedFolder(known->second.quick);
                if (!known->second.removed) known->second.key = CaseKey(canonical.Of(path));
            }
            folder = &known->second;
        }
        if (folder->removed) return;  // nothing is copied for a file of a removed folder
        if (run.DebugMode ? !linkedFiles || run.LinkedFiles.IndexOf(text) < 0
                          : static_cast<size_t>(index) < gone.size() && gone[static_cast<size_t>(index)]) {
            // Room for the files still to come, made once: most lie in the few folders of a
            // large list (and none are noted where the files lie in removed folders).
            if (!reserved) run.Removed.ReserveFiles(static_cast<size_t>(run.FileTargets.Count() - index));
            reserved = true;
            run.NoteRemovedFileIn(text, folder->quick, folder->key);
        }
    });
}
}  // namespace

void ExecuteDeletions(RunContext& run) {
    PruneBlankEntries(run.FileTargets);
    PruneBlankEntries(run.FolderTargets);
    std::optional<DeletionProgress> progress;  // a debug run deletes nothing: no n of m
    std::vector<bool> gone;
    if (run.DebugMode) {
        SaveDebugLists(run.FileTargets, run.FolderTargets);
        SaveListFile(L"C:\\RegList.txt", run.RegistryPreview);
        ReportLinkedFiles(run);
    } else {
        progress.emplace(run.host, static_cast<unsigned long long>(run.FileTargets.Count()) +
                                       static_cast<unsigned long long>(run.FolderTargets.Count()));
        gone = DeleteFileTargets(run, *progress);
    }
    run.Log(L"File deletion complete.");
    run.Log(L"Deleting folders...");
    CanonicalPaths shared;
    const std::vector<JudgedPath> folders = JudgedFolders(run.FolderTargets, shared);
    const std::vector<bool> declined = DeclineProtectedFolders(run, folders);
    // What the folder passes remove (a debug run: would remove), noted first: in the list's order
    // each folder comes before what lies inside it.
    for (size_t index = 0; index < folders.size(); ++index)
        if (!declined[index]) run.NoteRemovedFolder(folders[index]);
    if (progress) {
        DeleteFolderTargets(run, folders, declined, *progress);
        progress->Finish();
    }
    NoteRemovedFiles(run, gone, shared);
    run.Log(L"Folder deletion complete.");
}
