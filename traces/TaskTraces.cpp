// Scheduled tasks that start only what the run removed: their definition saved in the program's
// own folder, then deleted through the Task Scheduler.
#include "platform/ShellLink.h"
#include "platform/TaskScheduler.h"
#include "traces/StarterTraces.h"
#include "run/KeepAlive.h"
#include "run/OwnFiles.h"
#include "traces/StarterRules.h"

#include <cstdio>
#include <optional>

namespace {
std::wstring HresultText(HRESULT result) {
    wchar_t text[16];
    swprintf(text, 16, L"0x%08lX", static_cast<unsigned long>(result));
    return text;
}

// The definition as the scheduler gives it, UTF-16 with its mark (the encoding its own text
// declares), in a new file of the own folder: never over an earlier save, never through a link.
// The file's path; empty when it could not be written.
std::wstring SaveDefinition(RunContext& run, const std::wstring& taskPath, const std::wstring& xml) {
    if (!run.Own.Hold(true)) return {};
    SYSTEMTIME utc = {};
    GetSystemTime(&utc);
    wchar_t stamp[32];
    swprintf(stamp, 32, L"%04u%02u%02uT%02u%02u%02uZ", utc.wYear, utc.wMonth, utc.wDay, utc.wHour, utc.wMinute, utc.wSecond);
    const std::wstring stem = L"ScheduledTask-" + TaskFileStem(taskPath) + L"-" + stamp;
    for (int attempt = 1; attempt <= 100; ++attempt) {
        const std::wstring name = stem + (attempt > 1 ? L"-" + std::to_wstring(attempt) : L"") + L".xml";
        UniqueFile file;
        DWORD error = ERROR_SUCCESS;
        const OpenedItem::Result result = run.Own.Folder().OpenFile(name, GENERIC_WRITE, FILE_SHARE_READ,
                                                                    OpenedItem::Disposition::New, nullptr, file, error);
        if (result != OpenedItem::Result::Opened) {
            if (result == OpenedItem::Result::Failed && error == ERROR_FILE_EXISTS) continue;
            return {};
        }
        const std::wstring path = run.Own.PathOf(name);
        run.KeepOwnFile(path);
        const std::wstring text = L"\xFEFF" + xml;
        const DWORD size = static_cast<DWORD>(text.size() * sizeof(wchar_t));
        DWORD written = 0;
        if (!WriteFile(file.get(), text.data(), size, &written, nullptr) || written != size || !FlushFileBuffers(file.get()))
            return {};
        return path;
    }
    return {};
}

void ReportTaskLeft(RunContext& run, const std::wstring& item, const std::wstring& reason) {
    run.Log(L"Scheduled task left (" + reason + L"): " + item);
    run.Record.left.push_back({item, reason});
}

// `scheduler` is null in a debug run, which only lists the task.
void SettleTask(RunContext& run, const TaskScheduler* scheduler, const ScheduledTask& task) {
    const std::wstring item = L"Scheduled task " + task.path;
    if (run.DebugMode) {
        run.Log(L"Points at removed files: " + item);
        run.Record.traces.push_back(item);
        run.RegistryPreview.Add(L"Delete scheduled task: " + task.path);
        return;
    }
    // Without its definition kept the task could not be had back: it stays.
    std::wstring xml, saved;
    if (!scheduler || !scheduler->Xml(task.path, xml)) return ReportTaskLeft(run, item, L"its definition could not be read");
    saved = SaveDefinition(run, task.path, xml);
    if (saved.empty()) return ReportTaskLeft(run, item, L"its definition could not be saved");
    run.Log(L"Points at removed files: " + item);
    run.Record.traces.push_back(item);
    if (const HRESULT result = scheduler->DeleteTask(task.path); FAILED(result))
        return ReportTaskLeft(run, item, L"the system refused (error " + HresultText(result) + L")");
    run.Log(L"To register it again: schtasks /create /xml \"" + saved + L"\" /tn \"" + task.path + L"\"");
}
}  // namespace

void LookAtTasks(RunContext& run, TraceFacts& facts) {
    const ScheduledTasks read = TakeAhead(run.TasksAhead, ReadScheduledTasks);
    if (!read.read) {
        // XP has no Task Scheduler 2.0 (the class is not registered): nothing to say there.
        if (read.error != REGDB_E_CLASSNOTREG)
            run.Log(L"Scheduled tasks could not be read (error " + HresultText(read.error) + L").");
        return;
    }
    // A task of ours is read and deleted through a connection of this thread's, made once one is met.
    std::optional<ComApartment> apartment;
    std::optional<TaskScheduler> scheduler;
    const TraceHive machine{HKEY_LOCAL_MACHINE};
    for (const ScheduledTask& task : read.tasks) {
        KeepAlive::Tick();
        std::vector<ValueVerdict> programs;
        for (const std::wstring& command : task.commands)
            programs.push_back(JudgePointer(facts, machine, command, PointerShape::Command));
        if (!TaskIsOurs(programs, task.otherActions)) continue;
        if (!run.DebugMode && !scheduler) {
            apartment.emplace();
            scheduler.emplace();
            HRESULT error = S_OK;
            if (!scheduler->Connect(error)) scheduler.reset();
        }
        SettleTask(run, scheduler ? &*scheduler : nullptr, task);
    }
}
