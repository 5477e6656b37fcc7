/*
 * Lists, exports and deletes scheduled tasks through the scheduler's COM objects, or lists them
 * from its definition files while its service is stopped. ReadScheduledTasks chooses between the
 * two, and both ways build the same ScheduledTask records, with the program quoted and its
 * arguments after it. A TaskScheduler works only after Connect has succeeded: until then Folder
 * returns nothing, so Tasks is empty and Xml and DeleteTask fail. What cannot be understood is
 * mostly flagged as otherActions rather than dropped, so a caller can tell that the commands are
 * not the whole story.
 */
#include "platform/TaskScheduler.h"

#include "platform/FindFiles.h"
#include "platform/ServiceManager.h"
#include "platform/ShellLink.h"
#include "platform/SystemFunctions.h"
#include "platform/SystemLibraries.h"
#include "platform/Utf8.h"
#include "platform/Wow64.h"

#include <cwctype>

#include <taskschd.h>

namespace {
// A folder tree deeper than this is nobody's task layout.
constexpr int DeepestFolder = 32;

// The task and folder collections take their index as a VARIANT. A VT_I4 owns nothing, so no
// VariantClear is needed.
VARIANT Index(LONG index) {
    VARIANT value = {};
    value.vt = VT_I4;
    value.lVal = index;
    return value;
}

// The root keeps its backslash and other folders have none at the end: "\a\b" gives "\a", while
// "\b" gives "\".
std::wstring FolderOf(const std::wstring& path) {
    const size_t slash = path.rfind(L'\\');
    return slash == std::wstring::npos || slash == 0 ? L"\\" : path.substr(0, slash);
}
std::wstring NameOf(const std::wstring& path) {
    const size_t slash = path.rfind(L'\\');
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}
}  // namespace

// The two BSTR functions of oleaut32, looked up at run time, and the module that holds them. Every
// Owned keeps a reference to its Strings, so the Strings has to outlive it.
class Strings {
public:
    Strings()
        : module_(LoadSystemLibrary(L"oleaut32.dll")),
          alloc_(ModuleFunction<Alloc>(module_.get(), "SysAllocString")),
          free_(ModuleFunction<Free>(module_.get(), "SysFreeString")) {}
    // Make and Owned call the pointers unchecked. Connect tests this before it creates the
    // service, and the other methods make strings only once Folder has found a service.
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
        // Frees nothing, unlike UniqueAny::put, so an Owned is filled once: the loops below
        // declare a fresh one each turn.
        BSTR* put() { return &value_; }
        // A null BSTR is a valid empty string, as a task without arguments may give.
        std::wstring Text() const { return value_ ? std::wstring(value_) : std::wstring(); }

    private:
        const Strings& strings_;
        BSTR value_;
    };
    // Owned cannot be copied or moved; returning it as a temporary builds it directly in the
    // caller's variable.
    Owned Make(const std::wstring& text) const { return Owned(*this, alloc_(text.c_str())); }
    Owned Empty() const { return Owned(*this, nullptr); }

private:
    using Alloc = BSTR(WINAPI*)(const OLECHAR*);
    using Free = void(WINAPI*)(BSTR);
    // Declared first, so it is loaded before the two lookups that use it and unloaded after them.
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
    // The answer when oleaut32 or one of its two functions is absent; past that check, COM's own
    // result replaces it.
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
    // An object that never connected is dropped, so a non-null service always means a connected
    // one and Folder needs no other test.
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

// Appends this folder's tasks, then goes down into its subfolders. A failure to list the tasks
// does not stop the descent, and a subfolder that cannot be opened is skipped alone.
void TaskScheduler::Connection::CollectTasks(ITaskFolder* folder, int depth, std::vector<ScheduledTask>& tasks) const {
    UniqueCom<IRegisteredTaskCollection> registered;
    LONG count = 0;
    if (SUCCEEDED(folder->GetTasks(TASK_ENUM_HIDDEN, registered.put())) && registered &&
        SUCCEEDED(registered.get()->get_Count(&count))) {
        // The scheduler's collections count from 1, so the last index is count itself.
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
            // This collection takes a plain LONG where the others take a VARIANT. An action that
            // cannot be read sets the flag and the loop goes on, so one task can have both
            // commands and otherActions.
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
                // The quotes are taken off here and put back below, so C:\a.exe stored bare or
                // quoted gives the same command. The size test keeps a lone quote from being
                // counted as both ends.
                std::wstring text = program.Text();
                // Stored with or without quotes: the command is always the program quoted, then the rest.
                if (text.size() >= 2 && text.front() == L'"' && text.back() == L'"') text = text.substr(1, text.size() - 2);
                entry.commands.push_back(L"\"" + text + L"\" " + arguments.Text());
            }
            tasks.push_back(std::move(entry));
        }
    }
    // The root is depth 0, so tasks in a folder at depth 32 are still listed but its subfolders
    // are not entered.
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

// Opens the task's folder first, then looks the task up in it by its bare name. On failure `xml`
// is left as it was.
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
    // Also the answer when there is no connection, as Folder does not tell the two apart.
    if (!folder) return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
    const Strings::Owned name = strings.Make(NameOf(path));
    return folder.get()->DeleteTask(name.get(), 0);
}

namespace {
// The text of the first element `name` in `xml` (empty for <name/>); false when there is none.
bool ElementText(std::wstring_view xml, std::wstring_view name, std::wstring& text) {
    // Left without its closing bracket so that a tag with attributes matches too; the character
    // after the name then decides.
    const std::wstring open = L"<" + std::wstring(name);
    for (size_t at = xml.find(open); at != std::wstring_view::npos; at = xml.find(open, at + 1)) {
        const size_t after = at + open.size();
        if (after >= xml.size()) return false;
        const wchar_t next = xml[after];
        if (next == L'/') {
            text.clear();
            return true;
        }
        if (next != L'>' && !iswspace(next)) continue;  // another element whose name starts alike
        const size_t start = xml.find(L'>', after);
        if (start == std::wstring_view::npos) return false;
        // A tag with attributes that closes itself, such as <Command x="1"/>, has no text and no
        // closing tag to look for.
        if (xml[start - 1] == L'/') {
            text.clear();
            return true;
        }
        const size_t close = xml.find(L"</" + std::wstring(name) + L">", start);
        if (close == std::wstring_view::npos) return false;
        // For <Command>a.exe</Command>, start is 8 and close is 14, so the five characters from 9
        // are taken.
        text.assign(xml.substr(start + 1, close - start - 1));
        return true;
    }
    return false;
}

// XML's escapes undone; false for markup this reader does not follow (CDATA, an element, an
// unknown entity).
bool Unescaped(std::wstring& text) {
    if (text.find(L'<') != std::wstring::npos) return false;
    std::wstring out;
    out.reserve(text.size());
    for (size_t at = 0; at < text.size(); ++at) {
        if (text[at] != L'&') {
            out += text[at];
            continue;
        }
        // For a&amp;b, at is 1 and end is 5, so the entity is the three characters from 2. Setting
        // `at` to the semicolon lets the loop's increment move on to b.
        const size_t end = text.find(L';', at);
        if (end == std::wstring::npos) return false;
        const std::wstring entity = text.substr(at + 1, end - at - 1);
        if (entity == L"amp") out += L'&';
        else if (entity == L"lt") out += L'<';
        else if (entity == L"gt") out += L'>';
        else if (entity == L"quot") out += L'"';
        else if (entity == L"apos") out += L'\'';
        else if (entity.size() > 1 && entity[0] == L'#') {
            const bool hex = entity[1] == L'x' || entity[1] == L'X';
            wchar_t* stop = nullptr;
            const unsigned long code = wcstoul(entity.c_str() + (hex ? 2 : 1), &stop, hex ? 16 : 10);
            // Refuses leftover characters, as in &#12z;, and a number with no digits, which reads
            // as 0. Codes above 0xFFFF would need two UTF-16 units and are refused as well.
            if (*stop != L'\0' || code == 0 || code > 0xFFFF) return false;
            out += static_cast<wchar_t>(code);
        } else {
            return false;
        }
        at = end;
    }
    // Assigned only at the end, so a refused text stays unchanged.
    text = std::move(out);
    return true;
}

std::wstring Trimmed(const std::wstring& text) {
    const size_t first = text.find_first_not_of(L" \t\r\n");
    if (first == std::wstring::npos) return {};
    // For two spaces, "a b" and a line feed, first is 2 and the last kept character is 4: three
    // characters are returned.
    return text.substr(first, text.find_last_not_of(L" \t\r\n") - first + 1);
}

// A definition file's text: UTF-16 as the scheduler writes it (with or without its mark), or UTF-8.
std::wstring DefinitionText(std::string_view bytes) {
    if (bytes.substr(0, 2) == "\xFF\xFE") return Utf16Text(bytes.substr(2), false);
    // Without a mark, a zero second byte shows little-endian UTF-16: the opening < is stored as 3C
    // 00.
    if (bytes.size() >= 2 && bytes[0] != 0 && bytes[1] == 0) return Utf16Text(bytes, false);
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
    return CodePageText(bytes, CP_UTF8, 0);
}

bool ReadSmallFile(const std::wstring& path, std::string& bytes) {
    constexpr DWORD Largest = 4 * 1024 * 1024;  // a definition is a few kilobytes
    // Full sharing lets others write or delete the file meanwhile. A reparse point is opened
    // itself, not followed to its target.
    const UniqueFile file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    LARGE_INTEGER size{};
    // Checked before the resize, so the size also fits the DWORD that ReadFile takes.
    if (!file || !GetFileSizeEx(file.get(), &size) || size.QuadPart > Largest) return false;
    bytes.resize(static_cast<size_t>(size.QuadPart));
    DWORD read = 0;
    // An empty file succeeds without a read; a read that comes up short fails.
    return bytes.empty() || (ReadFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr) &&
                             read == bytes.size());
}

// The scheduler's own folder of definitions, as this process reaches the 64-bit one.
std::wstring DefinitionsFolder() {
    wchar_t windows[MAX_PATH] = {};
    const UINT length = GetSystemWindowsDirectoryW(windows, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return {};
    // Windows redirects a 32-bit process from System32 to SysWOW64; Sysnative is the name that
    // avoids this.
    return std::wstring(windows) + (RunsUnderWow64() ? L"\\Sysnative\\Tasks" : L"\\System32\\Tasks");
}

// Walks the disk path and the task path side by side: the file Job in the subfolder Sub becomes
// the task "\Sub\Job".
void CollectDefinitions(const std::wstring& folder, const std::wstring& taskFolder, int depth,
                        std::vector<ScheduledTask>& tasks) {
    WIN32_FIND_DATAW entry;
    const UniqueFindHandle find = FindFirstEntry(folder + L"\\*", entry);
    if (!find) return;
    do {
        const std::wstring name = entry.cFileName;
        if (name == L"." || name == L"..") continue;
        // Following a junction could lead out of the folder or round in a loop.
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) continue;  // not the scheduler's own
        const std::wstring path = folder + L"\\" + name, taskPath = taskFolder + L"\\" + name;
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            if (depth < DeepestFolder) CollectDefinitions(path, taskPath, depth + 1, tasks);
            continue;
        }
        std::string bytes;
        tasks.push_back(ReadSmallFile(path, bytes) ? TaskFromDefinition(taskPath, DefinitionText(bytes))
                                                   : ScheduledTask{taskPath, {}, true});
    } while (FindNextFileW(find.get(), &entry));
}

// False only when the service is known to be stopped. One that is starting or paused, or whose
// state cannot be queried, counts as running.
bool ScheduleServiceRuns() {
    const UniqueServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    if (!manager) return true;  // cannot tell: the scheduler is asked
    const UniqueServiceHandle service(OpenServiceW(manager.get(), L"Schedule", SERVICE_QUERY_STATUS));
    SERVICE_STATUS status{};
    return !service || !QueryServiceStatus(service.get(), &status) || status.dwCurrentState != SERVICE_STOPPED;
}
}  // namespace

ScheduledTask TaskFromDefinition(const std::wstring& path, std::wstring_view xml) {
    ScheduledTask task{path, {}, false};
    // Matched without its bracket because the tag may carry attributes.
    const size_t open = xml.find(L"<Actions");
    const size_t close = open == std::wstring_view::npos ? open : xml.find(L"</Actions>", open);
    if (close == std::wstring_view::npos) {
        task.otherActions = true;
        return task;
    }
    const size_t body = xml.find(L'>', open);
    std::wstring_view actions = xml.substr(body + 1, close - body - 1);
    // Each element in turn: an Exec with its command, or anything else.
    for (size_t at = actions.find(L'<'); at != std::wstring_view::npos; at = actions.find(L'<', at)) {
        if (actions.compare(at, 4, L"<!--") == 0) {
            const size_t end = actions.find(L"-->", at);
            if (end == std::wstring_view::npos) break;
            at = end + 3;
            continue;
        }
        const size_t nameEnd = actions.find_first_of(L" \t\r\n/>", at + 1);
        const std::wstring_view name = actions.substr(at + 1, nameEnd - at - 1);
        const std::wstring closing = L"</" + std::wstring(name) + L">";
        const size_t tagEnd = actions.find(L'>', at);
        const bool empty = tagEnd != std::wstring_view::npos && actions[tagEnd - 1] == L'/';
        const size_t end = empty ? tagEnd : actions.find(closing, at);
        if (tagEnd == std::wstring_view::npos || end == std::wstring_view::npos) {
            // Where this element ends is unknown, so nothing after it can be split into actions;
            // the commands found so far are kept.
            task.otherActions = true;
            return task;
        }
        const std::wstring_view element = actions.substr(at, end - at);
        // Moves past the whole element so that its children are not taken for actions. In
        // <Exec><Command>a.exe</Command></Exec>, end is 30 and the closing tag is 7 long, so the
        // search resumes at 37.
        at = empty ? end + 1 : end + closing.size();
        std::wstring command, arguments;
        // Missing arguments are no failure: the string stays empty. A missing command, or text
        // that Unescaped refuses, sets the flag.
        if (name != L"Exec" || !ElementText(element, L"Command", command) || !Unescaped(command) ||
            (ElementText(element, L"Arguments", arguments) && !Unescaped(arguments))) {
            task.otherActions = true;
            continue;
        }
        // Comes after the unescaping, so quotes written as &quot; are already real ones and are
        // taken off below.
        command = Trimmed(command);
        if (command.size() >= 2 && command.front() == L'"' && command.back() == L'"') command = command.substr(1, command.size() - 2);
        if (command.empty()) {
            task.otherActions = true;
            continue;
        }
        task.commands.push_back(L"\"" + command + L"\" " + Trimmed(arguments));
    }
    return task;
}

std::vector<ScheduledTask> ReadTaskDefinitions(const std::wstring& folder) {
    std::vector<ScheduledTask> tasks;
    // The empty task folder makes top-level names begin with a single backslash, as the
    // scheduler's own paths do.
    CollectDefinitions(folder, L"", 0, tasks);
    return tasks;
}

ScheduledTasks ReadScheduledTasks() {
    ScheduledTasks read;
    if (!ScheduleServiceRuns()) {
        const std::wstring folder = DefinitionsFolder();
        read.read = true;
        if (!folder.empty()) read.tasks = ReadTaskDefinitions(folder);
        return read;
    }
    // Declared before the scheduler so that it is destroyed after it: the COM pointers must be
    // released before CoUninitialize.
    const ComApartment apartment;
    TaskScheduler scheduler;
    read.read = scheduler.Connect(read.error);
    if (read.read) read.tasks = scheduler.Tasks();
    return read;
}
