#pragma once
// Task Scheduler 2.0 (Vista on), reached through its COM objects: tasks are listed, read and
// deleted by the scheduler, never by touching its files. Windows XP has only Task Scheduler 1.0
// (mstask's ITaskScheduler, .job files), which this does not reach: Connect fails there.
// COM must be set up on the calling thread (ComApartment).
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

struct ScheduledTask {
    std::wstring path;  // "\folder\name"
    // Each program action as a command: the program in quotes (environment strings unexpanded),
    // then its arguments.
    std::vector<std::wstring> commands;
    bool otherActions = false;  // an action that starts no program (a COM handler, an e-mail, a message)
};

class TaskScheduler {
public:
    TaskScheduler();
    ~TaskScheduler();
    TaskScheduler(const TaskScheduler&) = delete;
    TaskScheduler& operator=(const TaskScheduler&) = delete;

    // False where the system has no Task Scheduler 2.0, or it refused (the HRESULT in `error`).
    bool Connect(HRESULT& error);
    // The tasks of every folder this account can read, hidden ones too; a folder or task that
    // cannot be read is passed over.
    std::vector<ScheduledTask> Tasks() const;
    // The task's definition as the scheduler writes it (what "schtasks /create /xml" takes back).
    bool Xml(const std::wstring& path, std::wstring& xml) const;
    // S_OK, or why not.
    HRESULT DeleteTask(const std::wstring& path) const;

private:
    class Connection;  // the scheduler's object, and BSTRs from oleaut32 (loaded at run time)
    std::unique_ptr<Connection> connection_;
};

// Every task this account can read, through a connection of its own (COM set up and let go
// here, so any thread may ask). `read` false where there is none: `error` says why
// (REGDB_E_CLASSNOTREG where the system has no Task Scheduler 2.0). Where the scheduler's
// service is not running (Wine starts it on first use, which takes a second), nothing runs a
// task meanwhile: the definitions are read from its folder instead (System32\Tasks), only read.
struct ScheduledTasks {
    bool read = false;
    HRESULT error = S_OK;
    std::vector<ScheduledTask> tasks;
};
ScheduledTasks ReadScheduledTasks();

// A task as its definition file (the scheduler's XML) states it: each Exec action's command and
// arguments; any other action, or a definition this cannot follow, counts as `otherActions`.
ScheduledTask TaskFromDefinition(const std::wstring& path, std::wstring_view xml);
// Every definition file below `folder` (the scheduler's own, or a copy), named "\sub\name" by its
// place there; a file that cannot be read counts as starting anything.
std::vector<ScheduledTask> ReadTaskDefinitions(const std::wstring& folder);
