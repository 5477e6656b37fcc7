#include "RemovalFixtures.h"

#include "discovery/FolderWalkers.h"
#include "run/Phases.h"
#include "support/Fixtures.h"

#include <gtest/gtest.h>

namespace {
// The names the products leave in the system folder, as the tests plant them.
const wchar_t* const Rows[] = {
    L"ar.ocrlang", L"de.ocrlang", L"en.ocrlang", L"fr.ocrlang",
    L"TaskBroker_KRT_x64.exe", L"TaskBroker_KRT_x86.exe", L"it.ocrlang", L"list.txt",
    L"ru.ocrlang", L"es.ocrlang", L"QBLink.dll", L"QBLink_x64.dll",
    L"ocrlib.dll", L"ocrlib_x64.dll", L"KGrab.dll", L"KGrabFox",
    L"KGrabX.dll", L"KGrabX_x64.dll", L"KGrab_x64.dll", L"KTailor.dll",
    L"KTailor_x64.dll", L"kgxBrowser.crx", L"KLatch.dll", L"KLatch_x64.dll",
    L"KWatchX.dll", L"KWatchX_x64.dll", L"TermGrab.dll",
};

class SystemPurge : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(system.empty()); }

    void TearDown() override {
        for (HANDLE file : held) CloseHandle(file);
        for (const std::wstring& path : planted) RemoveTree(path);
    }

    std::wstring In(const std::wstring& name) const { return system + name; }

    // Only names that were not there before are planted, so the test never removes a system file.
    void Plant(const std::wstring& name, DWORD attributes = FILE_ATTRIBUTE_NORMAL) {
        ASSERT_FALSE(PathExists(In(name))) << "already in the system folder";
        planted.push_back(In(name));
        WriteFileBytes(In(name), "component");
        SetFileAttributesW(In(name).c_str(), attributes);
    }
    void PlantModule(const std::wstring& name) {
        ASSERT_FALSE(PathExists(In(name))) << "already in the system folder";
        planted.push_back(In(name));
        ASSERT_TRUE(CopyFileW(HelperPath(L"comserver.dll").c_str(), In(name).c_str(), FALSE));
    }
    void PlantKGrabFox() {
        ASSERT_FALSE(PathExists(In(L"KGrabFox")));
        planted.push_back(In(L"KGrabFox"));
        MakeFolders(In(L"KGrabFox\\sub\\deeper"));
        WriteFileBytes(In(L"KGrabFox\\a.txt"), "a");
        WriteFileBytes(In(L"KGrabFox\\sub\\b.txt"), "b");
        WriteFileBytes(In(L"KGrabFox\\sub\\deeper\\c.txt"), "c");
    }
    // Held so that it cannot be deleted; with read sharing it can still be loaded.
    void Hold(const std::wstring& name, DWORD share) {
        HANDLE file = CreateFileW(In(name).c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(INVALID_HANDLE_VALUE, file);
        held.push_back(file);
    }

    const std::wstring system = SystemFolderPath();
    const std::wstring systemFolder = system.substr(0, system.size() - 1);
    std::vector<std::wstring> planted;
    std::vector<HANDLE> held;
    TestRegistryKey records{HKEY_CURRENT_USER, UnregistrationKey};
    PendingRenamesGuard pending;
    RecordingHost host;
    const std::vector<std::wstring> twoLines{L"Unregistreing modules...", L"Modules unregistered."};
};

TEST_F(SystemPurge, UnregistersTheServersDeletesEveryRowAndHandsOnKGrabFox) {
    const DWORD attributes[] = {FILE_ATTRIBUTE_NORMAL, FILE_ATTRIBUTE_READONLY, FILE_ATTRIBUTE_HIDDEN,
                                FILE_ATTRIBUTE_SYSTEM,
                                FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM};
    size_t next = 0;
    for (const std::wstring name : Rows) {
        if (name == L"KGrabFox")
            PlantKGrabFox();
        else if (name == L"KWatchX.dll" || name == L"KGrabX.dll")
            PlantModule(name);
        else
            Plant(name, attributes[next++ % std::size(attributes)]);
    }
    if (HasFatalFailure()) return;

    RunContext run(host, false);
    PurgeSystemComponents(run);

    EXPECT_EQ(twoLines, host.lines);
    for (const wchar_t* name : {L"KWatchX.dll", L"KGrabX.dll"}) {
        EXPECT_EQ(1u, Unregistrations(name)) << name;
        // The tool ran in the module's folder, not in the test's.
        EXPECT_EQ(0, _wcsicmp(systemFolder.c_str(), UnregistrationFolder(name).c_str())) << UnregistrationFolder(name);
    }
    for (const std::wstring name : Rows) {
        if (name == L"KGrabFox") continue;
        EXPECT_FALSE(PathExists(In(name))) << name;
    }
    // The folder itself is the executor's business, through the lists.
    EXPECT_TRUE(PathExists(In(L"KGrabFox\\a.txt")));
    EXPECT_EQ((std::vector<std::wstring>{In(L"KGrabFox\\a.txt"), In(L"KGrabFox\\sub\\b.txt"),
                                         In(L"KGrabFox\\sub\\deeper\\c.txt")}),
              run.FileTargets.Items());
    EXPECT_EQ((std::vector<std::wstring>{In(L"KGrabFox"), In(L"KGrabFox\\sub")}), run.FolderTargets.Items());
    EXPECT_TRUE(pending.QueuedDeletes().empty());
}

TEST_F(SystemPurge, WhatStaysIsUnregisteredAgainAndQueuedForRestart) {
    PlantModule(L"KWatchX.dll");  // loadable but not deletable
    PlantModule(L"KGrabX.dll");   // neither
    Plant(L"KTailor.dll");        // deferred row, in use
    Plant(L"KWatch.dll");         // deferred, not a row: never deleted, only queued
    Plant(L"TaskBroker_KRT_x86.exe");  // an ordinary row in use
    Plant(L"QBLink.dll");         // deferred row, deleted, so nothing to queue
    if (HasFatalFailure()) return;
    Hold(L"KWatchX.dll", FILE_SHARE_READ);
    Hold(L"KGrabX.dll", 0);
    Hold(L"KTailor.dll", 0);
    Hold(L"TaskBroker_KRT_x86.exe", 0);
    if (HasFatalFailure()) return;

    RunContext run(host, false);
    PurgeSystemComponents(run);

    // A program of ours still running would start again: it goes at the restart too, and says so.
    EXPECT_EQ((std::vector<std::wstring>{twoLines[0], L"In use, queued for deletion at restart: " + In(L"TaskBroker_KRT_x86.exe"),
                                         twoLines[1]}),
              host.lines);
    EXPECT_EQ(2u, Unregistrations(L"KWatchX.dll"));
    for (const wchar_t* name : {L"KWatchX.dll", L"KGrabX.dll", L"KTailor.dll", L"KWatch.dll", L"TaskBroker_KRT_x86.exe"})
        EXPECT_TRUE(PathExists(In(name))) << name;
    EXPECT_FALSE(PathExists(In(L"QBLink.dll")));
    // The queue names the files as they lie on disk (under WOW64, in SysWOW64).
    std::vector<std::wstring> queued;
    for (const wchar_t* name : {L"KWatchX.dll", L"KGrabX.dll", L"KWatch.dll", L"KTailor.dll", L"TaskBroker_KRT_x86.exe"})
        queued.push_back(L"\\??\\" + SystemFileOnDisk(name));
    EXPECT_EQ(queued, pending.QueuedDeletes());
    EXPECT_EQ(queued.size(), run.Record.restartDeletions.size());
}

TEST_F(SystemPurge, DebugModeOnlyLogs) {
    PlantModule(L"KWatchX.dll");
    PlantKGrabFox();
    Plant(L"TaskBroker_KRT_x64.exe");
    Plant(L"TaskBroker_KRT_x86.exe");
    if (HasFatalFailure()) return;
    Hold(L"TaskBroker_KRT_x64.exe", 0);  // in use: a normal run would queue it
    if (HasFatalFailure()) return;

    RunContext run(host, true);
    PurgeSystemComponents(run);

    EXPECT_EQ(twoLines, host.lines);
    EXPECT_EQ(0u, Unregistrations(L"KWatchX.dll"));
    EXPECT_TRUE(PathExists(In(L"KWatchX.dll")));
    EXPECT_EQ(0, run.FileTargets.Count() + run.FolderTargets.Count());
    EXPECT_TRUE(pending.QueuedDeletes().empty());
    EXPECT_TRUE(PathExists(In(L"TaskBroker_KRT_x86.exe")));
    EXPECT_EQ((std::vector<std::wstring>{L"Queue for deletion at restart: " + In(L"TaskBroker_KRT_x64.exe")}),
              run.RegistryPreview.Items());
}

// The system folder is listed once and its names compared as the file system compares them:
// a component in another case is still found, in both modes.
TEST_F(SystemPurge, ComponentsAreFoundInAnyCase) {
    Plant(L"kgrab.dll");
    Plant(L"KLATCH.DLL");
    if (HasFatalFailure()) return;
    {
        RunContext run(host, true);
        PurgeSystemComponents(run);
        for (const wchar_t* name : {L"KGrab.dll", L"KLatch.dll"})
            EXPECT_TRUE(run.Removed.Covers(RunContext::QuickKey(In(name)))) << name;
        EXPECT_TRUE(PathExists(In(L"kgrab.dll")));
    }
    RunContext run(host, false);
    PurgeSystemComponents(run);
    EXPECT_FALSE(PathExists(In(L"kgrab.dll")));
    EXPECT_FALSE(PathExists(In(L"KLATCH.DLL")));
    EXPECT_EQ(2u, run.Record.filesDeleted);
}

TEST_F(SystemPurge, NothingPresentOnlyLogs) {
    RunContext run(host, false);
    PurgeSystemComponents(run);

    EXPECT_EQ(twoLines, host.lines);
    EXPECT_EQ(0, run.FileTargets.Count() + run.FolderTargets.Count());
    EXPECT_TRUE(pending.QueuedDeletes().empty());
}
}  // namespace
