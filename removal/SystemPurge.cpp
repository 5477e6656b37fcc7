#include "discovery/FolderWalkers.h"
#include "platform/CanonicalPath.h"
#include "platform/FileTests.h"
#include "platform/FinalPath.h"
#include "platform/FindFiles.h"
#include "platform/OpenedItem.h"
#include "removal/ModuleRegistration.h"
#include "run/Phases.h"
#include "run/RunContext.h"

#include <unordered_set>

namespace {
// What the products placed in the system folder, purged in this order; KGrabFox is a folder.
const wchar_t* const SystemComponentNames[] = {
    L"ar.ocrlang", L"de.ocrlang", L"en.ocrlang", L"fr.ocrlang",
    L"TaskBroker_KRT_x64.exe", L"TaskBroker_KRT_x86.exe", L"it.ocrlang", L"list.txt",
    L"ru.ocrlang", L"es.ocrlang", L"QBLink.dll", L"QBLink_x64.dll",
    L"ocrlib.dll", L"ocrlib_x64.dll", L"KGrab.dll", L"KGrabFox",
    L"KGrabX.dll", L"KGrabX_x64.dll", L"KGrab_x64.dll", L"KTailor.dll",
    L"KTailor_x64.dll", L"kgxBrowser.crx", L"KLatch.dll", L"KLatch_x64.dll",
    L"KWatchX.dll", L"KWatchX_x64.dll", L"TermGrab.dll",
};
// The two COM servers; their _x64 namesakes are only deleted.
const wchar_t* const ComServerModules[] = {L"KWatchX.dll", L"KGrabX.dll"};
// Programs of ours that may still run from there (a service's, a task's): one that could not be
// deleted is queued for the restart rather than left to start again.
const wchar_t* const RunningProgramNames[] = {L"TaskBroker_KRT_x64.exe", L"TaskBroker_KRT_x86.exe"};
// Modules that may stay loaded in other processes; whichever is still there goes at restart.
const wchar_t* const DeferredModuleNames[] = {L"KWatch.dll", L"KGrab.dll", L"KTailor.dll", L"KLatch.dll",
                                              L"QBLink.dll"};

// The names the system folder holds, read in one listing, by case key: under Wine a name that is
// not there costs a read of the whole folder for another case of it, and the system folder holds
// hundreds. A name it lacks is not asked about; without a listing, every name is.
class SystemFolderNames {
public:
    explicit SystemFolderNames(const std::wstring& system) {
        WIN32_FIND_DATAW entry;
        UniqueFindHandle find = FindFirstEntry(system + L"*", entry);
        if (!find) return;
        do names_.insert(CaseKey(entry.cFileName));
        while (FindNextFileW(find.get(), &entry));
        listed_ = GetLastError() == ERROR_NO_MORE_FILES;
    }
    bool MayHold(const wchar_t* name) const { return !listed_ || names_.count(CaseKey(name)) > 0; }

private:
    std::unordered_set<std::wstring> names_;
    bool listed_ = false;
};

void QueueForRestart(RunContext& run, const std::wstring& path) {
    const std::wstring queued = ScheduleDeleteAtRestart(path);
    if (queued.empty()) return;
    run.Record.restartDeletions.push_back(queued);
    run.NoteRemovedFile(path, true);
    if (queued != path) run.NoteRemovedFile(queued, true);  // the SysWOW64 file a 32-bit process calls system32
}

// Unregisters the servers, deletes the components, collects KGrabFox and queues what stays;
// the names in `links` are left alone.
void PurgeComponents(RunContext& run, const std::wstring& system, const SystemFolderNames& present, const TextList& links) {
    auto ours = [&](const wchar_t* name) { return present.MayHold(name) && links.IndexOf(system + name) < 0; };
    // A module whose unregistration hangs is ended with its tool, left in place and queued for
    // deletion at restart, as one in use is.
    TextList hung(TextList::Kind::Sorted);
    for (const wchar_t* name : ComServerModules) {
        if (!ours(name)) continue;
        const std::wstring path = system + name;
        if (UnregisterModule(run.host, path) == Unregistration::Hung) {
            run.Log(L"Unregistering did not end within 60 seconds, queued for deletion at restart: " + path);
            hung.Add(path);
            QueueForRestart(run, path);
        }
        run.host.Pump();
    }
    // Each file is opened in the held system folder without following a link, and deleted
    // through that handle (read-only, hidden and system attributes reset first).
    OpenedItem folder;
    OpenedItem::OpenPath(system, OpenedItem::Kind::Folder, false, folder);
    for (const wchar_t* name : SystemComponentNames) {
        OpenedItem file;
        if (folder && ours(name) && hung.IndexOf(system + name) < 0 && folder.OpenChild(name, OpenedItem::Kind::File, true, file) == OpenedItem::Result::Opened &&
            file.Delete() == ERROR_SUCCESS) {
            ++run.Record.filesDeleted;
            run.NoteRemovedFile(system + name);
        }
    }
    folder.Close();
    if (ours(L"KGrabFox") && FolderExists(system + L"KGrabFox")) {
        run.ScratchC.Clear();
        run.ScratchB.Clear();
        CollectTree(system + L"KGrabFox\\*.*", run.ScratchC, run.ScratchB);
        run.FileTargets.AddAll(run.ScratchC);
        run.FolderTargets.AddAll(run.ScratchB);
    }
    // A server still in place is loaded somewhere: unregister it once more, then let the restart take it.
    for (const wchar_t* name : ComServerModules) {
        const std::wstring path = system + name;
        if (!ours(name) || hung.IndexOf(path) >= 0 || !FileExists(path)) continue;
        UnregisterModule(run.host, path);
        run.host.Pump();
        QueueForRestart(run, path);
    }
    for (const wchar_t* name : DeferredModuleNames) {
        const std::wstring path = system + name;
        if (ours(name) && FileExists(path)) QueueForRestart(run, path);
    }
    for (const wchar_t* name : RunningProgramNames) {
        const std::wstring path = system + name;
        if (!ours(name) || !FileExists(path)) continue;
        run.Log(L"In use, queued for deletion at restart: " + path);
        QueueForRestart(run, path);
    }
}

// A debug run changes nothing and lists nothing of the KGrabFox folder: what a normal run would
// delete, queue or hand to the deletion passes counts as removed all the same.
void NoteComponentsPresent(RunContext& run, const std::wstring& system, const SystemFolderNames& present,
                           const TextList& links) {
    auto note = [&](const wchar_t* name) {
        const std::wstring path = system + name;
        if (present.MayHold(name) && links.IndexOf(path) < 0 && FileExists(path)) run.NoteRemovedFile(path);
    };
    for (const wchar_t* name : SystemComponentNames) note(name);
    for (const wchar_t* name : DeferredModuleNames) note(name);
    // One in use now would be queued: the preview says so (asked with every sharing allowed, so
    // nobody's use of it is disturbed).
    for (const wchar_t* name : RunningProgramNames) {
        const std::wstring path = system + name;
        if (!present.MayHold(name) || links.IndexOf(path) >= 0) continue;
        UniqueFile file(CreateFileW(path.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        if (!file && GetLastError() == ERROR_SHARING_VIOLATION)
            run.RegistryPreview.Add(L"Queue for deletion at restart: " + path);
    }
    if (!present.MayHold(L"KGrabFox") || links.IndexOf(system + L"KGrabFox") >= 0 || !FolderExists(system + L"KGrabFox"))
        return;
    run.ScratchC.Clear();
    run.ScratchB.Clear();
    CollectTree(system + L"KGrabFox\\*.*", run.ScratchC, run.ScratchB);
    for (int i = 0; i < run.ScratchB.Count(); ++i) run.NoteRemovedFolder(run.ScratchB[i]);
    for (int i = 0; i < run.ScratchC.Count(); ++i) run.NoteRemovedFile(run.ScratchC[i]);
}
}  // namespace

void PurgeSystemComponents(RunContext& run) {
    run.Log(L"Unregistreing modules...");
    // Without the system folder every name would be taken relative to the current folder.
    const std::wstring system = SystemFolderPath();
    if (!system.empty()) {
        // A name of ours that is a link reaches somebody else's file: it is neither reset,
        // unregistered, deleted nor queued, and the log says it stays (in either mode).
        const SystemFolderNames present(system);
        TextList links(TextList::Kind::Sorted);
        auto checkLink = [&](const wchar_t* name) {
            const std::wstring path = system + name;
            if (present.MayHold(name) && links.IndexOf(path) < 0 && ReachedThroughLink(path)) {
                links.Add(path);
                run.ReportLeft(RunContext::Target::File, path, L"a link to another file");
            }
        };
        for (const wchar_t* name : SystemComponentNames) checkLink(name);
        for (const wchar_t* name : DeferredModuleNames) checkLink(name);
        if (!run.DebugMode) PurgeComponents(run, system, present, links);
        else NoteComponentsPresent(run, system, present, links);
    }
    run.Log(L"Modules unregistered.");
}
