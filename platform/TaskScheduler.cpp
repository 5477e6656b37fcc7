#include "platform/TaskScheduler.h"

#include "platform/ShellLink.h"
#include "platform/SystemFunctions.h"
#include "platform/SystemLibraries.h"

#include <taskschd.h>

namespace {
// A folder tree deeper than this is nobody's task layout.
constexpr int DeepestFolder = 32;

VARIANT Index(LONG index) {
    VARIANT value = {};
    value.vt = VT_I4;
    value.lVal = index;
    return value;
}

std::wstring FolderOf(const std::wstring& path) {
    const size_t slash = path.rfind(L'\\');
    return slash == std::wstring::npos || slash == 0 ? L"\\" : path.substr(0, slash);
}
std::wstring NameOf(const std::wstring& path) {
    const size_t slash = path.rfind(L'\\');
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}
}  // namespace

class Strings {
public:
    Strings()
        : module_(LoadSystemLibrary(L"oleaut32.dll")),
          alloc_(ModuleFunction<Alloc>(module_.get(), "SysAllocString")),
          free_(ModuleFunction<Free>(module_.get(), "SysFreeString")) {}
    bool Usable() const { return alloc_ && free_; }

    // One BSTR, freed with the object.
    class Owned {
    public:
        Owned(const Strings& strings, BSTR value) : strings_(strings), value_(value) {}
        ~Owned() {
            if (value_) strings_.free_(value_);
        }
        Owned(const Owned&) = delete;
        Owned& operator=(const Owned&) = delete;
        BSTR get() const { return value_; }
        BSTR* put() { return &value_; }
        std::wstring Text() const { return value_ ? std::wstring(value_) : std::wstring(); }

    private:
        const Strings& strings_;
        BSTR value_;
    };
    Owned Make(const std::wstring& text) const { return Owned(*this, alloc_(text.c_str())); }
    Owned Empty() const { return Owned(*this, nullptr); }

private:
    using Alloc = BSTR(WINAPI*)(const OLECHAR*);
    using Free = void(WINAPI*)(BSTR);
    UniqueModule module_;
    Alloc alloc_;
    Free free_;
};

class TaskScheduler::Connection {
public:
    Strings strings;
    UniqueCom<ITaskService> service;  // after the strings: released before their module goes

    UniqueCom<ITaskFolder> Folder(const std::wstring& path) const;
    void CollectTasks(ITaskFolder* folder, int depth, std::vector<ScheduledTask>& tasks) const;
};

TaskScheduler::TaskScheduler() : connection_(std::make_unique<Connection>()) {}
TaskScheduler::~TaskScheduler() = default;

bool TaskScheduler::Connect(HRESULT& error) {
    error = E_NOTIMPL;
    Connection& c = *connection_;
    if (!c.strings.Usable()) return false;
    ITaskService* service = nullptr;
    // XP has no such class: REGDB_E_CLASSNOTREG.
    error = CoCreateInstance(CLSID_TaskScheduler, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskService,
                             reinterpret_cast<void**>(&service));
    if (FAILED(error)) return false;
    c.service.reset(service);
    const VARIANT none = {};  // VT_EMPTY: this machine, this account
    error = c.service.get()->Connect(none, none, none, none);
    if (FAILED(error)) c.service.reset();
    return SUCCEEDED(error);
}

UniqueCom<ITaskFolder> TaskScheduler::Connection::Folder(const std::wstring& path) const {
    UniqueCom<ITaskFolder> folder;
    if (!service) return folder;
    const Strings::Owned name = strings.Make(path);
    if (FAILED(service.get()->GetFolder(name.get(), folder.put()))) folder.release();
    return folder;
}

void TaskScheduler::Connection::CollectTasks(ITaskFolder* folder, int depth, std::vector<ScheduledTask>& tasks) const {
    UniqueCom<IRegisteredTaskCollection> registered;
    LONG count = 0;
    if (SUCCEEDED(folder->GetTasks(TASK_ENUM_HIDDEN, registered.put())) && registered &&
        SUCCEEDED(registered.get()->get_Count(&count))) {
        for (LONG index = 1; index <= count; ++index) {
            UniqueCom<IRegisteredTask> task;
            Strings::Owned path = strings.Empty();
            UniqueCom<ITaskDefinition> definition;
            UniqueCom<IActionCollection> actions;
            LONG actionCount = 0;
            if (FAILED(registered.get()->get_Item(Index(index), task.put())) || !task ||
                FAILED(task.get()->get_Path(path.put())))
                continue;
            ScheduledTask entry{path.Text(), {}, false};
            // Actions that cannot be read may be anything.
            if (FAILED(task.get()->get_Definition(definition.put())) || !definition ||
                FAILED(definition.get()->get_Actions(actions.put())) || !actions ||
                FAILED(actions.get()->get_Count(&actionCount))) {
                entry.otherActions = true;
                tasks.push_back(std::move(entry));
                continue;
            }
            for (LONG at = 1; at <= actionCount; ++at) {
                UniqueCom<IAction> action;
                TASK_ACTION_TYPE type = TASK_ACTION_EXEC;
                UniqueCom<IExecAction> exec;
                if (FAILED(actions.get()->get_Item(at, action.put())) || !action || FAILED(action.get()->get_Type(&type)) ||
                    type != TASK_ACTION_EXEC ||
                    FAILED(action.get()->QueryInterface(IID_IExecAction, reinterpret_cast<void**>(exec.put()))) || !exec) {
                    entry.otherActions = true;
                    continue;
                }
                Strings::Owned program = strings.Empty(), arguments = strings.Empty();
                if (FAILED(exec.get()->get_Path(program.put())) || FAILED(exec.get()->get_Arguments(arguments.put()))) {
                    entry.otherActions = true;
                    continue;
                }
                std::wstring text = program.Text();
                // Stored with or without quotes: the command is always the program quoted, then the rest.
                if (text.size() >= 2 && text.front() == L'"' && text.back() == L'"') text = text.substr(1, text.size() - 2);
                entry.commands.push_back(L"\"" + text + L"\" " + arguments.Text());
            }
            tasks.push_back(std::move(entry));
        }
    }
    if (depth >= DeepestFolder) return;
    UniqueCom<ITaskFolderCollection> folders;
    if (FAILED(folder->GetFolders(0, folders.put())) || !folders || FAILED(folders.get()->get_Count(&count))) return;
    for (LONG index = 1; index <= count; ++index) {
        UniqueCom<ITaskFolder> child;
        if (SUCCEEDED(folders.get()->get_Item(Index(index), child.put())) && child) CollectTasks(child.get(), depth + 1, tasks);
    }
}

std::vector<ScheduledTask> TaskScheduler::Tasks() const {
    std::vector<ScheduledTask> tasks;
    if (UniqueCom<ITaskFolder> root = connection_->Folder(L"\\")) connection_->CollectTasks(root.get(), 0, tasks);
    return tasks;
}

bool TaskScheduler::Xml(const std::wstring& path, std::wstring& xml) const {
    const Strings& strings = connection_->strings;
    UniqueCom<ITaskFolder> folder = connection_->Folder(FolderOf(path));
    if (!folder) return false;
    UniqueCom<IRegisteredTask> task;
    const Strings::Owned name = strings.Make(NameOf(path));
    Strings::Owned text = strings.Empty();
    if (FAILED(folder.get()->GetTask(name.get(), task.put())) || !task || FAILED(task.get()->get_Xml(text.put())) || !text.get())
        return false;
    xml = text.Text();
    return true;
}

HRESULT TaskScheduler::DeleteTask(const std::wstring& path) const {
    const Strings& strings = connection_->strings;
    UniqueCom<ITaskFolder> folder = connection_->Folder(FolderOf(path));
    if (!folder) return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
    const Strings::Owned name = strings.Make(NameOf(path));
    return folder.get()->DeleteTask(name.get(), 0);
}

ScheduledTasks ReadScheduledTasks() {
    const ComApartment apartment;
    TaskScheduler scheduler;
    ScheduledTasks read;
    read.read = scheduler.Connect(read.error);
    if (read.read) read.tasks = scheduler.Tasks();
    return read;
}
