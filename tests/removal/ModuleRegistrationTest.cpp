#include "RemovalFixtures.h"

#include "discovery/FolderWalkers.h"
#include "platform/CanonicalPath.h"
#include "platform/Unique.h"
#include "platform/Utf8.h"
#include "removal/ModuleRegistration.h"
#include "support/Fixtures.h"
#include "tools/sample/SampleMachine.h"

#include <gtest/gtest.h>

#include <thread>

namespace {
// A host that pumps for real and, as the window's loop does, notes the quit request.
class PumpingHost : public RecordingHost {
public:
    void Pump() override {
        ++pumps;
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
            if (message.message == WM_QUIT) terminating = true;
    }
};

// A sleeper under a name of its own, so the test can tell whether it still runs.
class SleeperCopy {
public:
    explicit SleeperCopy(const wchar_t* name) : name_(name) {
        EXPECT_TRUE(CopyFileW(HelperPath(L"sleeper.exe").c_str(), (folder_ / name_).c_str(), FALSE));
    }
    ~SleeperCopy() { EndProcessesNamed(name_); }
    std::wstring Path() const { return folder_ / name_; }
    const std::wstring& Name() const { return name_; }
    const std::wstring& Folder() const { return folder_.Path(); }

private:
    TempDirectory folder_{L"zc-wait"};
    std::wstring name_;
};

TEST(RunAndWait, WaitsUntilTheProgramEnds) {
    SleeperCopy sleeper(L"zc-short-sleeper.exe");
    RecordingHost host;
    EXPECT_EQ(ProgramWait::Ended, RunAndWait(host, sleeper.Path(), L"300", sleeper.Folder()));
    EXPECT_EQ(0, ProcessesNamed(sleeper.Name()));
    EXPECT_GE(host.pumps, 1);
}

TEST(RunAndWait, AProgramThatOutlastsTheLimitIsEnded) {
    SleeperCopy sleeper(L"zc-endless-sleeper.exe");
    RecordingHost host;
    EXPECT_EQ(ProgramWait::TimedOut, RunAndWait(host, sleeper.Path(), L"120000", sleeper.Folder(), 1500));
    EXPECT_EQ(0, ProcessesNamed(sleeper.Name()));
}

TEST(RunAndWait, TheQuitRequestEndsTheWaitWhileTheProgramRunsOn) {
    SleeperCopy sleeper(L"zc-long-sleeper.exe");
    PumpingHost host;
    MSG message;
    PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);  // this thread now has a queue to post to
    const DWORD thread = GetCurrentThreadId();
    // The window is closed once the program is under way.
    std::thread closer([&] {
        while (ProcessesNamed(sleeper.Name()) == 0) Sleep(10);
        PostThreadMessageW(thread, WM_QUIT, 0, 0);
    });
    EXPECT_EQ(ProgramWait::Left, RunAndWait(host, sleeper.Path(), L"120000", sleeper.Folder()));
    closer.join();
    EXPECT_TRUE(host.terminating);
    EXPECT_EQ(1, ProcessesNamed(sleeper.Name()));
}

// (A missing program is not tried here: the shell reports it in a modal box of its own.)
TEST(RunAndWait, NoProgramNoLaunch) {
    RecordingHost host;
    EXPECT_EQ(ProgramWait::NotStarted, RunAndWait(host, L"", L"", L"C:\\"));
    EXPECT_EQ(0, host.pumps);
}

// Modules the tool is not run on: it would call DllUnregisterServer of the second one.
TEST(UnregisterModule, PassesOverWhatItCannotUse) {
    TempDirectory folder{L"zc-modules"};
    TestRegistryKey records{HKEY_CURRENT_USER, UnregistrationKey};
    WriteFileBytes(folder / L"notamodule.dll", "MZ but nothing more");
    ASSERT_TRUE(CopyFileW(HelperPath(L"unregonly.dll").c_str(), (folder / L"unregonly.dll").c_str(), FALSE));
    RecordingHost host;
    for (const wchar_t* name : {L"missing.dll", L"notamodule.dll", L"unregonly.dll"}) {
        EXPECT_EQ(Unregistration::Done, UnregisterModule(host, folder / name)) << name;
        EXPECT_EQ(0u, Unregistrations(name)) << name;
    }
}

// The module's folder is searched for programs first: a regsvr32.exe planted beside
// the module must not be the one that runs.
TEST(UnregisterModule, RunsTheSystemsToolInTheModulesFolder) {
    TempDirectory folder{L"zc-modules with space"};
    TestRegistryKey records{HKEY_CURRENT_USER, UnregistrationKey};
    ASSERT_TRUE(CopyFileW(HelperPath(L"comserver.dll").c_str(), (folder / L"server.dll").c_str(), FALSE));
    ASSERT_TRUE(CopyFileW(HelperPath(L"sleeper.exe").c_str(), (folder / L"regsvr32.exe").c_str(), FALSE));
    RecordingHost host;
    EXPECT_EQ(Unregistration::Done, UnregisterModule(host, folder / L"server.dll"));
    EXPECT_EQ(1u, Unregistrations(L"server.dll"));
    EXPECT_EQ(0, _wcsicmp(folder.Path().c_str(), UnregistrationFolder(L"server.dll").c_str()))
        << UnregistrationFolder(L"server.dll");
    // The system folder's tool, told to unregister silently the module in quotes (its folder has a space).
    const std::wstring commandLine = UnregistrationCommandLine(L"server.dll");
    const std::wstring arguments = L" /u /s \"" + (folder / L"server.dll") + L"\"";
    ASSERT_GE(commandLine.size(), arguments.size());
    EXPECT_EQ(arguments, commandLine.substr(commandLine.size() - arguments.size())) << Utf8(commandLine);
    EXPECT_NE(std::wstring::npos, CaseKey(commandLine).find(CaseKey(SystemFolderPath() + L"regsvr32.exe")))
        << Utf8(commandLine);
    // The module is released again: nothing of it stays loaded here.
    EXPECT_EQ(nullptr, GetModuleHandleW((folder / L"server.dll").c_str()));
}
// A module whose DllUnregisterServer never returns (the test module waits on a gate that stays
// shut) costs the limit, no more: the tool is ended and the module counts as hung.
TEST(UnregisterModule, AModuleThatHangsIsEndedAtTheLimit) {
    TempDirectory folder{L"zc-modules"};
    ASSERT_TRUE(CopyFileW(HelperPath(L"comserver.dll").c_str(), (folder / L"hangs.dll").c_str(), FALSE));
    UniqueHandle gate(CreateEventW(nullptr, TRUE, FALSE, L"ZentavorCleanupTestsGate"));
    ASSERT_TRUE(gate);
    RecordingHost host;
    EXPECT_EQ(Unregistration::Hung, UnregisterModule(host, folder / L"hangs.dll", 2000));
    EXPECT_EQ(0, ProcessesNamed(L"regsvr32.exe"));
}

// The restart carries the queue out as a 64-bit program. Under WOW64 a System32 path names a
// SysWOW64 file for this process but the 64-bit system folder's file for the restart: the queue
// must name the file this process meant, and a namesake in the other system folder must stay.
TEST(ScheduleDeleteAtRestart, TheRestartDeletesTheFileThisProcessMeant) {
    ASSERT_TRUE(PendingDeletions().empty()) << "the restart below would carry out someone else's queue";
    PendingRenamesGuard pending;
    const std::wstring name = L"zc-restart-probe.dll";
    const std::wstring path = SystemFolderPath() + name;
    WriteFileBytes(path, "the product's file");
    const std::wstring namesake = OtherSystemFolder().empty() ? std::wstring() : OtherSystemFolder() + name;
    if (!namesake.empty()) WriteFileBytes(namesake, "a namesake");

    ScheduleDeleteAtRestart(path);
    EXPECT_EQ(std::vector<std::wstring>{L"\\??\\" + SystemFileOnDisk(name)}, pending.QueuedDeletes());
    ASSERT_TRUE(CarryOutRestartQueue());
    EXPECT_FALSE(PathExists(path));
    if (!namesake.empty()) {
        EXPECT_EQ("a namesake", ReadFileBytes(namesake));
        DeleteFileW(namesake.c_str());
    }
    DeleteFileW(path.c_str());
}
}  // namespace
