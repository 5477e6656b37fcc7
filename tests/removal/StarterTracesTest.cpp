// The look after the deletions, through what starts programs: services and scheduled tasks of
// ours (their programs in a product folder the run removed) go through their managers, with a
// way back; another maker's that look most like ours (the same name prefix, a program in a
// folder of a similar name next to ours, our file among its arguments, a task with an action of
// ours and one of its own) stay as they are.
// Wine 8's Task Scheduler keeps no action of a task (it stores "<Exec/>") and lists no task, so a
// task of ours cannot be planted there: the rule is the table's in StarterRulesTest, the
// scheduler's calls are platform/TaskSchedulerTest's; here other makers' tasks must stay.
#include "RemovalFixtures.h"

#include "platform/ServiceManager.h"
#include "platform/ShellLink.h"
#include "platform/TaskScheduler.h"
#include "run/Phases.h"
#include "run/RegistryKeeping.h"
#include "support/Fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {
bool Contains(const std::vector<std::wstring>& lines, const std::wstring& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

const std::wstring Services = std::wstring(ServicesKey) + L"\\";

// A service installed through the manager, as an installer does; removed with the object.
class TestService {
public:
    TestService(std::wstring name, const std::wstring& image, DWORD type = SERVICE_WIN32_OWN_PROCESS)
        : name_(std::move(name)) {
        Remove();
        UniqueServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
        UniqueServiceHandle service(CreateServiceW(manager.get(), name_.c_str(), name_.c_str(), SERVICE_ALL_ACCESS, type,
                                                   SERVICE_DEMAND_START, SERVICE_ERROR_IGNORE, image.c_str(), nullptr,
                                                   nullptr, nullptr, nullptr, nullptr));
        EXPECT_TRUE(service) << "CreateService " << GetLastError();
    }
    ~TestService() { Remove(); }
    TestService(const TestService&) = delete;
    TestService& operator=(const TestService&) = delete;

    void Start() const {
        UniqueServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
        UniqueServiceHandle service(OpenServiceW(manager.get(), name_.c_str(), SERVICE_START | SERVICE_QUERY_STATUS));
        ASSERT_TRUE(StartServiceW(service.get(), 0, nullptr)) << "StartService " << GetLastError();
        // Waits for the service's own word, as the manager does, not for a time.
        while (State() == SERVICE_START_PENDING) Sleep(50);
        ASSERT_EQ(static_cast<DWORD>(SERVICE_RUNNING), State());
    }
    // 0 when the manager no longer has it.
    DWORD State() const {
        UniqueServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
        UniqueServiceHandle service(OpenServiceW(manager.get(), name_.c_str(), SERVICE_QUERY_STATUS));
        SERVICE_STATUS status = {};
        return service && QueryServiceStatus(service.get(), &status) ? status.dwCurrentState : 0;
    }
    bool Installed() const {
        UniqueServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
        return static_cast<bool>(UniqueServiceHandle(OpenServiceW(manager.get(), name_.c_str(), SERVICE_QUERY_STATUS)));
    }
    const std::wstring& Name() const { return name_; }

private:
    void Remove() const {
        UniqueServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
        UniqueServiceHandle service(OpenServiceW(manager.get(), name_.c_str(), SERVICE_ALL_ACCESS));
        if (!service) return;
        SERVICE_STATUS status = {};
        ControlService(service.get(), SERVICE_CONTROL_STOP, &status);
        while (QueryServiceStatus(service.get(), &status) && status.dwCurrentState != SERVICE_STOPPED) Sleep(50);
        DeleteService(service.get());
    }
    std::wstring name_;
};

// A task registered from its XML definition with schtasks, as Wine's Task Scheduler takes one;
// removed with the object.
class TestTask {
public:
    TestTask(const TempDirectory& scratch, std::wstring name, const std::vector<std::pair<std::wstring, std::wstring>>& actions)
        : name_(std::move(name)) {
        std::string xml =
            "<?xml version=\"1.0\"?>\r\n<Task version=\"1.2\" xmlns=\"http://schemas.microsoft.com/windows/2004/02/mit/task\">\r\n"
            "<Triggers><LogonTrigger><Enabled>true</Enabled></LogonTrigger></Triggers>\r\n"
            "<Settings><Enabled>true</Enabled></Settings>\r\n<Actions Context=\"Author\">\r\n";
        for (const auto& [program, arguments] : actions)
            xml += "<Exec><Command>" + Narrow(program) + "</Command><Arguments>" + Narrow(arguments) + "</Arguments></Exec>\r\n";
        xml += "</Actions>\r\n</Task>\r\n";
        const std::wstring file = scratch / (L"task" + std::to_wstring(GetTickCount()) + L"-" + std::to_wstring(next_++) + L".xml");
        WriteFileBytes(file, xml);
        Remove();
        EXPECT_EQ(0, RunToEnd(NativeSystemFolder() + L"schtasks.exe", L"/create /xml \"" + file + L"\" /tn \"" + name_ + L"\""));
    }
    ~TestTask() { Remove(); }
    TestTask(const TestTask&) = delete;
    TestTask& operator=(const TestTask&) = delete;
    std::wstring Path() const { return L"\\" + name_; }

private:
    static std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }
    void Remove() const { RunToEnd(NativeSystemFolder() + L"schtasks.exe", L"/delete /tn \"" + name_ + L"\" /f"); }
    std::wstring name_;
    static inline int next_ = 0;
};

bool Registered(const TestTask& task) {
    const ComApartment apartment;
    TaskScheduler scheduler;
    HRESULT error = S_OK;
    std::wstring xml;
    return scheduler.Connect(error) && scheduler.Xml(task.Path(), xml);
}

class StarterTraces : public ::testing::Test {
protected:
    void SetUp() override {
        MakeFolders(product / L"Bin");
        MakeFolders(product / L"Tray");
        MakeFolders(similar / L"Bin");
        for (const std::wstring& exe : {product / L"Bin\\zsvc.exe", product / L"Tray\\ztray.exe", similar / L"Bin\\zsvc.exe"})
            ASSERT_TRUE(CopyFileW(HelperPath(L"service.exe").c_str(), exe.c_str(), FALSE));
        for (const std::wstring& file : {product / L"Bin\\ztask.exe", product / L"Bin\\zhost.dll", similar / L"Bin\\ztask.exe",
                                         similar / L"Bin\\zhost.dll"})
            WriteFileBytes(file, "z");
        hostedParameters.SetString(L"ServiceDll", product / L"Bin\\zhost.dll", REG_EXPAND_SZ);
        otherHostedParameters.SetString(L"ServiceDll", similar / L"Bin\\zhost.dll", REG_EXPAND_SZ);
        ours.Start();
        otherService.Start();
    }
    void TearDown() override {
        for (HANDLE file : held) CloseHandle(file);
        for (const wchar_t* list : {L"C:\\RegList.txt", L"C:\\FileList.txt", L"C:\\DirList.txt"}) DeleteFileW(list);
    }
    // The passes' part: the product folder noted and emptied, but for the running service's
    // program and one held open, which it reports left with the folders holding them.
    void RemoveProduct(RunContext& run) {
        run.NoteRemovedFolder(JudgedPath(product.Path()));
        held.push_back(CreateFileW((product / L"Tray\\ztray.exe").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
        for (const wchar_t* file : {L"Bin\\ztask.exe", L"Bin\\zhost.dll"}) DeleteFileW((product / file).c_str());
        for (const wchar_t* file : {L"Bin\\zsvc.exe", L"Tray\\ztray.exe"})
            run.ReportLeft(RunContext::Target::File, product / file, L"in use by another program");
        for (const std::wstring& folder : {product / L"Bin", product / L"Tray", product.Path()})
            run.ReportLeft(RunContext::Target::Folder, folder, L"it still holds what could not be deleted");
    }

    TempDirectory product{L"zc-starters"};
    TempDirectory similar{L"zc-starters2"};  // another maker's, beside ours, of a similar name
    TempDirectory scratch{L"zc-starters-xml"};
    // Ours: running from the product folder; not running, held open, unquoted with arguments;
    // a DLL of ours in the system's shared host.
    TestService ours{L"zc-test-svc", L"\"" + (product / L"Bin\\zsvc.exe") + L"\""};
    TestService oursHeld{L"zc-test-svc-tray", (product / L"Tray\\ztray.exe") + L" -background"};
    TestService oursHosted{L"zc-test-svc-hosted", L"%SystemRoot%\\system32\\svchost.exe -k zctest", SERVICE_WIN32_SHARE_PROCESS};
    TestRegistryKey hostedParameters{HKEY_LOCAL_MACHINE, Services + L"zc-test-svc-hosted\\Parameters"};
    // Another maker's, each as close to ours as it gets.
    TestService otherService{L"zc-test-svc-other", L"\"" + (similar / L"Bin\\zsvc.exe") + L"\" -run"};
    TestService ourFileAsArgument{L"zc-test-svc-args",
                                  L"\"" + (similar / L"Bin\\zsvc.exe") + L"\" \"" + (product / L"Bin\\zsvc.exe") + L"\""};
    TestService otherHosted{L"zc-test-svc-hosted2", L"%SystemRoot%\\system32\\svchost.exe -k zctest", SERVICE_WIN32_SHARE_PROCESS};
    TestRegistryKey otherHostedParameters{HKEY_LOCAL_MACHINE, Services + L"zc-test-svc-hosted2\\Parameters"};

    TestTask twoActions{scratch, L"zc-test Logon Two", {{product / L"Bin\\ztask.exe", L""}, {similar / L"Bin\\ztask.exe", L""}}};
    TestTask similarTask{scratch, L"zc-test Logon Similar", {{similar / L"Bin\\ztask.exe", L"/tray"}}};

    std::vector<HANDLE> held;
    PendingRenamesGuard pending;
    RecordingHost host;
};
}  // namespace

TEST_F(StarterTraces, OursStopAndGoWithAWayBackOthersStay) {
    RunRecord record;
    {
        RunContext run(host, false, &record);
        RegistryKeeping keeping(run);
        RemoveProduct(run);
        RemoveLeftoverTraces(run);
        keeping.Completed();
    }
    const std::vector<std::wstring>& log = host.lines;
    for (const TestService* service : {&ours, &oursHeld, &oursHosted}) {
        EXPECT_FALSE(service->Installed()) << service->Name();
        EXPECT_TRUE(Contains(log, L"Points at removed files: Service " + service->Name())) << service->Name();
        EXPECT_TRUE(Contains(record.traces, L"Service " + service->Name())) << service->Name();
    }
    EXPECT_EQ(static_cast<DWORD>(SERVICE_RUNNING), otherService.State());
    for (const TestService* service : {&ourFileAsArgument, &otherHosted})
        EXPECT_EQ(static_cast<DWORD>(SERVICE_STOPPED), service->State()) << service->Name();

    // The stopped service's program went, and the folder the pass had to leave for it; the one
    // held open goes at the restart. Neither is reported left any more.
    EXPECT_FALSE(PathExists(product / L"Bin"));
    EXPECT_TRUE(PathExists(product / L"Tray\\ztray.exe"));
    EXPECT_EQ((std::vector<std::wstring>{L"\\??\\" + (product / L"Tray\\ztray.exe")}), pending.QueuedDeletes());
    EXPECT_TRUE(Contains(log, L"Queued for deletion at restart: " + (product / L"Tray\\ztray.exe")));
    std::vector<std::wstring> left;
    for (const RunRecord::Left& entry : record.left) left.push_back(entry.path);
    EXPECT_EQ((std::vector<std::wstring>{product / L"Tray", product.Path()}), left);
    EXPECT_EQ(1u, record.restartDeletions.size());

    EXPECT_TRUE(Registered(twoActions));
    EXPECT_TRUE(Registered(similarTask));

    // The way back: the backup gives each service's key again, the saved definition the task.
    const std::wstring backup = Utf16FileText(BackupNamedIn(log));
    for (const TestService* service : {&ours, &oursHeld, &oursHosted})
        EXPECT_NE(std::wstring::npos, backup.find(L"[HKEY_LOCAL_MACHINE\\" + Services + service->Name() + L"]\r\n"))
            << service->Name();
    EXPECT_EQ(std::wstring::npos, backup.find(otherService.Name()));
    ASSERT_EQ(0, ImportWithRegedit(BackupNamedIn(log)));
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, Services + oursHosted.Name() + L"\\Parameters"));
    for (const TestService* service : {&ours, &oursHeld, &oursHosted}) {
        EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, Services + service->Name())) << service->Name();
        const TestRegistryKey cleanup{HKEY_LOCAL_MACHINE, Services + service->Name()};  // the import's, gone again
    }

}

TEST_F(StarterTraces, ADebugRunListsThemAndChangesNothing) {
    RunRecord record;
    {
        RunContext run(host, true, &record);
        RegistryKeeping keeping(run);
        run.NoteRemovedFolder(JudgedPath(product.Path()));  // nothing deleted: everything is still there
        RemoveLeftoverTraces(run);
    }
    EXPECT_EQ(static_cast<DWORD>(SERVICE_RUNNING), ours.State());
    EXPECT_EQ(static_cast<DWORD>(SERVICE_RUNNING), otherService.State());
    for (const TestService* service : {&oursHeld, &oursHosted, &ourFileAsArgument, &otherHosted})
        EXPECT_EQ(static_cast<DWORD>(SERVICE_STOPPED), service->State()) << service->Name();
    EXPECT_TRUE(PathExists(product / L"Bin\\zsvc.exe"));
    for (const TestTask* task : {&twoActions, &similarTask}) EXPECT_TRUE(Registered(*task));
    EXPECT_TRUE(pending.QueuedDeletes().empty());
    EXPECT_TRUE(BackupNamedIn(host.lines).empty());

    const std::string preview = ReadFileBytes(L"C:\\RegList.txt");
    auto listed = [&](const std::wstring& line) {
        return preview.find(std::string(line.begin(), line.end()) + "\r\n") != std::string::npos;
    };
    EXPECT_TRUE(listed(L"Stop service: " + ours.Name())) << preview;
    for (const TestService* service : {&ours, &oursHeld, &oursHosted}) {
        EXPECT_TRUE(listed(L"Delete service: " + service->Name())) << service->Name();
        EXPECT_TRUE(listed(L"HKEY_LOCAL_MACHINE\\" + Services + service->Name())) << service->Name();
        EXPECT_TRUE(Contains(host.lines, L"Points at removed files: Service " + service->Name()));
    }
    EXPECT_FALSE(listed(L"Stop service: " + oursHeld.Name())) << "it is not running";
    for (const std::wstring& name : {otherService.Name(), ourFileAsArgument.Name(), otherHosted.Name()})
        EXPECT_FALSE(listed(L"Delete service: " + name)) << name;
    for (const TestTask* task : {&twoActions, &similarTask})
        EXPECT_FALSE(listed(L"Delete scheduled task: " + task->Path())) ;
}
