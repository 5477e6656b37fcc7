// Services whose program (or the DLL a host loads for them) is what the run removed: stopped,
// then deleted through the Service Control Manager, their key kept in the registry backup first.
#include "traces/StarterTraces.h"

#include "discovery/FolderWalkers.h"
#include "discovery/RegistryAccess.h"
#include "platform/FileTests.h"
#include "platform/FinalPath.h"
#include "platform/ServiceManager.h"
#include "removal/FileTarget.h"
#include "removal/FolderRemoval.h"
#include "removal/ModuleRegistration.h"
#include "run/KeepAlive.h"
#include "run/PathText.h"
#include "run/RegistryKeeping.h"
#include "traces/StarterRules.h"

#include <algorithm>

namespace {
bool SameText(const std::wstring& a, const std::wstring& b) { return _wcsicmp(a.c_str(), b.c_str()) == 0; }

// A running service's program could not be deleted by the file pass: the run meant to remove it
// and it is still there only because it runs. For that one file, a normal run counts it as gone;
// it goes once the service has stopped. Every other path is judged as the look judges paths.
class ServiceFacts : public PathFacts {
public:
    ServiceFacts(RunContext& run, TraceFacts& facts) : run_(run), facts_(facts) {}
    void Program(const std::wstring& path) { programKey_ = RunContext::QuickKey(path); }
    bool Removed(const std::wstring& path) override { return facts_.Removed(path); }
    bool StillThere(const std::wstring& path) override {
        if (!run_.DebugMode && !programKey_.empty() && RunContext::QuickKey(path) == programKey_ && facts_.Removed(path) &&
            !ReachedThroughLink(path))
            return false;
        return facts_.StillThere(path);
    }

private:
    RunContext& run_;
    TraceFacts& facts_;
    std::wstring programKey_;
};

struct Judged {
    bool ours = false;
    std::vector<std::wstring> programs;  // the files of ours it starts: the image, the DLL
};

Judged JudgeService(const InstalledService& service, ServiceFacts& facts, const std::wstring& systemHost) {
    const TraceHive machine{HKEY_LOCAL_MACHINE};
    auto judge = [&](const std::wstring& text, PointerShape shape, NamedPaths& named) {
        if (IsBlank(text)) return ValueVerdict::Neutral;
        const std::wstring expanded = TraceFacts::Expanded(text, machine);
        if (expanded.empty()) return ValueVerdict::Other;
        named = PathsNamedBy(expanded, shape);
        facts.Program(named.target);
        return NamesOnlyRemoved(named, facts) ? ValueVerdict::Ours : ValueVerdict::Other;
    };
    NamedPaths image, dll;
    const ValueVerdict imageVerdict = judge(service.imagePath, PointerShape::Command, image);
    const ValueVerdict dllVerdict = judge(service.serviceDll, PointerShape::Path, dll);
    const bool host = !image.target.empty() && RunContext::QuickKey(image.target) == systemHost;
    Judged judged;
    judged.ours = ServiceIsOurs(imageVerdict, host, dllVerdict);
    if (imageVerdict == ValueVerdict::Ours) judged.programs.push_back(image.target);
    if (dllVerdict == ValueVerdict::Ours) judged.programs.push_back(dll.target);
    return judged;
}

// The file pass said it left the file (and the folders holding it); now it is settled otherwise.
void ForgetLeft(RunContext& run, const std::wstring& path) {
    auto& left = run.Record.left;
    left.erase(std::remove_if(left.begin(), left.end(), [&](const RunRecord::Left& entry) { return SameText(entry.path, path); }),
               left.end());
}
bool WasLeft(const RunContext& run, const std::wstring& path) {
    return std::any_of(run.Record.left.begin(), run.Record.left.end(),
                       [&](const RunRecord::Left& entry) { return SameText(entry.path, path); });
}

// The folders the file pass left because they held the program: removed when empty by now.
void RemoveEmptiedFolders(RunContext& run, const std::wstring& program) {
    for (std::wstring folder = FolderPartOf(program); folder.size() > 3 && WasLeft(run, folder);
         folder = FolderPartOf(folder)) {
        if (RemoveEmptyFolder(JudgedPath(folder)) != FolderRemoval::Removed) return;
        ++run.Record.foldersDeleted;
        ForgetLeft(run, folder);
        run.Log(L"Deleted once its service stopped: " + folder);
    }
}

void QueueProgram(RunContext& run, const std::wstring& path) {
    const std::wstring queued = ScheduleDeleteAtRestart(path);
    if (queued.empty()) return;  // it stays as the file pass reported it
    run.Record.restartDeletions.push_back(queued);
    run.NoteRemovedFile(path, true);
    ForgetLeft(run, path);
    run.Log(L"Queued for deletion at restart: " + path);
}

// A program the file pass could not delete while its service ran: deleted now, or at the restart.
void SettleProgram(RunContext& run, const std::wstring& path, bool stopped) {
    if (!FileExists(path)) return;
    if (!stopped) return QueueProgram(run, path);
    FileTargetDeleter deleter(run);
    const FileTargetOutcome outcome = deleter.Delete(path);
    if (outcome.kind == FileTargetOutcome::Kind::Deleted) {
        ++run.Record.filesDeleted;
        run.NoteRemovedFile(path);
        ForgetLeft(run, path);
        run.Log(L"Deleted once its service stopped: " + path);
        RemoveEmptiedFolders(run, path);
    } else if (outcome.kind == FileTargetOutcome::Kind::Refused) {
        QueueProgram(run, path);
    }
}

void ReportServiceLeft(RunContext& run, const std::wstring& item, const std::wstring& reason) {
    run.Log(L"Service left (" + reason + L"): " + item);
    run.Record.left.push_back({item, reason});
}

void SettleService(RunContext& run, const ServiceManager& manager, const InstalledService& service,
                   const Judged& judged) {
    const std::wstring item = L"Service " + service.name;
    // Kept as the manager keeps it: importing the backup gives the service back (at the next start).
    RegistryItem key;
    key.root = HKEY_LOCAL_MACHINE;
    key.subKey = std::wstring(ServicesKey) + L"\\" + service.name;
    // Kept from the key itself, opened once (a link there is not read through).
    const RegKey serviceKey = OpenKeyItself(HKEY_LOCAL_MACHINE, key.subKey, 0);
    key.held = &serviceKey;
    if (!KeepBeforeDeleting(run, key)) return;
    run.Log(L"Points at removed files: " + item);
    run.Record.traces.push_back(item);
    if (run.DebugMode) {
        if (service.running) run.RegistryPreview.Add(L"Stop service: " + service.name);
        run.RegistryPreview.Add(L"Delete service: " + service.name);
        return;
    }
    bool stopped = true;
    if (service.running) {
        DWORD error = ERROR_SUCCESS;
        const ServiceManager::Stop stop = manager.StopService(service.name, ServiceStopLimitMs, [] { KeepAlive::Tick(); }, error);
        stopped = stop == ServiceManager::Stop::Stopped;
        if (stop == ServiceManager::Stop::TimedOut)
            run.Log(L"Did not stop within " + std::to_wstring(ServiceStopLimitMs / 1000) + L" seconds, left running: " + item);
        else if (stop == ServiceManager::Stop::Failed)
            run.Log(L"Could not be stopped (error " + std::to_wstring(error) + L"), left running: " + item);
    }
    // A service still running is only marked: the system removes it once it stops, at the latest at the restart.
    if (const DWORD error = manager.DeleteService(service.name); error != ERROR_SUCCESS)
        return ReportServiceLeft(run, item, L"the system refused (error " + std::to_wstring(error) + L")");
    for (const std::wstring& program : judged.programs) SettleProgram(run, program, stopped);
}
}  // namespace

void LookAtServices(RunContext& run, TraceFacts& facts) {
    const InstalledServices read = TakeAhead(run.ServicesAhead, ReadInstalledServices);
    ServiceManager manager;
    DWORD error = read.error;
    if (!read.read || !manager.Connect(error)) {
        run.Log(L"Services could not be read (error " + std::to_wstring(error) + L").");
        return;
    }
    const std::wstring system = SystemFolderPath();
    const std::wstring systemHost = system.empty() ? std::wstring() : RunContext::QuickKey(system + L"svchost.exe");
    ServiceFacts serviceFacts(run, facts);
    for (const InstalledService& listed : read.services) {
        KeepAlive::Tick();
        if (!JudgeService(listed, serviceFacts, systemHost).ours) continue;
        // Listed at the run's start: judged again as it stands now, if it is still there.
        InstalledService service;
        if (!manager.Read(listed.name, service)) continue;
        const Judged judged = JudgeService(service, serviceFacts, systemHost);
        if (judged.ours) SettleService(run, manager, service, judged);
    }
}
