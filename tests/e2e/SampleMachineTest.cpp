// A whole run on a machine with both products installed beside unrelated software:
// a "/DEBUG" run first (lists written, nothing changed), then the real run; and runs ended
// halfway, finished by the next one.
#include "SampleMachineFixture.h"
#include "run/InstallerRules.h"

using namespace sample_machine;

TEST_F(SampleMachine, DebugRunListsEverythingAndChangesNothingThenTheRealRunRemovesIt) {
    // Debug run: the lists as expected, every planted item still in place.
    const auto registryBefore = RegistryTraceNames();
    const auto survivors = SurvivorContents(at);
    auto debugLog = RunProgram(L"/DEBUG");
    auto expectedDebugLog = ExpectedLog(at, true, debugLog);
    expectedDebugLog.insert(expectedDebugLog.begin(), L"______ DEBUG MODE ______");
    EXPECT_EQ(expectedDebugLog, debugLog) << WhereLogsPart(expectedDebugLog, debugLog);
    EXPECT_EQ(ExpectedLines(L"FileList.txt", at), DebugListLines(L"C:\\FileList.txt"));
    EXPECT_EQ(ExpectedLines(L"DirList.txt", at), DebugListLines(L"C:\\DirList.txt"));
    for (const Trace& trace : SampleTraces(at)) EXPECT_TRUE(TracePresent(trace)) << "debug run removed an item";
    EXPECT_EQ(0UL, UnregisterCount(L"KWatchX.dll"));
    EXPECT_TRUE(PendingDeletions().empty());
    const std::vector<std::wstring> preview = DebugListLines(L"C:\\RegList.txt");
    EXPECT_FALSE(PathExists(RecoveryFile));  // a debug run writes no record

    // The real run: exactly its log, every trace gone or queued, everything else kept.
    const std::string debugFiles = ReadFileBytes(L"C:\\FileList.txt");
    const auto log = RunProgram(L"");
    const auto expectedLog = ExpectedLog(at, false, log);
    EXPECT_EQ(expectedLog, log) << WhereLogsPart(expectedLog, log);
    EXPECT_TRUE(PathExists(BackupNamedIn(log)));
    EXPECT_FALSE(PathExists(RecoveryFile));  // a complete run removes its record

    // The preview named exactly what the run deleted, each sub-key before its parent.
    const auto registryAfter = RegistryTraceNames();
    const auto left = UpperSorted(registryAfter);
    std::vector<std::wstring> deleted;
    for (const std::wstring& name : UpperSorted(registryBefore))
        if (!std::binary_search(left.begin(), left.end(), name)) deleted.push_back(name);
    EXPECT_EQ(deleted, UpperSorted(preview));
    {
        const auto sortedPreview = UpperSorted(preview);
        std::vector<std::wstring> onlyDeleted, onlyPreviewed;
        std::set_difference(deleted.begin(), deleted.end(), sortedPreview.begin(), sortedPreview.end(), std::back_inserter(onlyDeleted));
        std::set_difference(sortedPreview.begin(), sortedPreview.end(), deleted.begin(), deleted.end(), std::back_inserter(onlyPreviewed));
        EXPECT_EQ(std::vector<std::wstring>{}, onlyDeleted) << "deleted, not previewed";
        EXPECT_EQ(std::vector<std::wstring>{}, onlyPreviewed) << "previewed, not deleted";
    }
    const auto position = [&preview](const std::wstring& end) {
        return std::find_if(preview.begin(), preview.end(), [&end](const std::wstring& line) {
            return line.size() >= end.size() && _wcsicmp(line.c_str() + line.size() - end.size(), end.c_str()) == 0;
        });
    };
    EXPECT_LT(position(L"\\Omra Pelstanik\\Settings"), position(L"\\Omra Pelstanik"));

    ExpectEveryTraceMetItsFate(at);
    EXPECT_EQ(survivors, SurvivorContents(at)) << "another maker's item changed";
    EXPECT_GE(UnregisterCount(L"KWatchX.dll"), 1UL);
    EXPECT_GE(UnregisterCount(L"KGrabX.dll"), 1UL);
    EXPECT_EQ(debugFiles, ReadFileBytes(L"C:\\FileList.txt"));  // a normal run leaves the debug lists alone

    // Everything it deleted from the registry, the registrations pointing at removed files among
    // it, comes back from its backup; what Windows Installer removed with its edition is the
    // Installer's to bring back.
    ASSERT_EQ(0, ImportWithRegedit(BackupNamedIn(log)));
    const auto before = UpperSorted(registryBefore), restored = UpperSorted(RegistryTraceNames());
    const std::wstring code = UpperSorted({SampleEditionCode})[0], packed = PackedProductCode(SampleEditionCode);
    std::vector<std::wstring> notRestored, notThereBefore;
    std::copy_if(before.begin(), before.end(), std::back_inserter(notRestored), [&](const std::wstring& name) {
        return !std::binary_search(restored.begin(), restored.end(), name) && name.find(code) == std::wstring::npos &&
               name.find(packed) == std::wstring::npos;
    });
    std::set_difference(restored.begin(), restored.end(), before.begin(), before.end(), std::back_inserter(notThereBefore));
    EXPECT_EQ(std::vector<std::wstring>{}, notRestored);
    EXPECT_EQ(std::vector<std::wstring>{}, notThereBefore);
}

namespace {
// Every planted trace has met its fate: gone, kept, or queued for deletion at restart.
void ExpectEveryFate(const SampleLocations& at) {
    for (const Trace& trace : SampleTraces(at)) {
        const std::string name(trace.path.begin(), trace.path.end());
        if (trace.fate == Fate::Removed) {
            EXPECT_FALSE(TracePresent(trace)) << "still there: " << name;
        } else {
            EXPECT_TRUE(TracePresent(trace)) << "lost: " << name;
        }
    }
}

void Begin(const ProductDriver& driver) {
    driver.Click(IdAgreeCB);
    driver.Click(IdBeginBtn);  // posted clicks are handled in order: Begin is enabled by then
}

const std::wstring ScanCompleted = L"System registry scan completed.";
}  // namespace

// Ended from outside right after the registry sweep: the uninstall entries are gone, the folders
// are not. The recovery record lets the next run find them anyway and finish the job.
TEST_F(SampleMachine, ARunEndedAfterTheRegistrySweepIsFinishedByTheNextRun) {
    // The run waits in the first module's unregistration, after the sweep and the scans.
    HANDLE gate = CreateEventW(nullptr, TRUE, FALSE, L"ZentavorCleanupTestsGate");
    ASSERT_NE(nullptr, gate);
    {
        ProductDriver driver;
        ASSERT_TRUE(driver.Launch(ProductPath(), L""));
        Begin(driver);
        ASSERT_TRUE(driver.WaitForLogLine(L"Unregistreing modules...", RunTimeoutMs));
        const auto log = driver.Log();
        EXPECT_NE(log.end(), std::find(log.begin(), log.end(), ScanCompleted));
        HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, driver.ProcessId());
        ASSERT_NE(nullptr, process);
        TerminateProcess(process, 1);
        CloseHandle(process);
        EXPECT_TRUE(driver.WaitForExit(20000).has_value());
    }
    SetEvent(gate);  // the registration tool the run started goes on alone
    CloseHandle(gate);
    // The sweep's keys are gone; what points at the files is removed after the files.
    const std::vector<Trace> registrations = RegistrationTraces(at);
    for (const Trace& trace : SampleTraces(at)) {
        const std::string name(trace.path.begin(), trace.path.end());
        const bool registration = std::any_of(registrations.begin(), registrations.end(),
                                              [&](const Trace& r) { return r.path == trace.path && r.root == trace.root; });
        if (trace.kind == Trace::Kind::Key && trace.fate == Fate::Removed) {
            EXPECT_NE(registration, !TracePresent(trace)) << name;
        }
    }
    EXPECT_TRUE(PathExists(at.programFiles + L"\\Zentavor English\\ZEnglish.exe"));
    EXPECT_TRUE(PathExists(at.programFiles + L"\\Zentavor Persian\\Dict\\fa.dat"));
    EXPECT_TRUE(PathExists(RecoveryFile));

    const auto log = RunProgram(L"");
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(L"Resuming an earlier run.", log.front());
    // Left in the registry to back up: only what points at the files, none of the sweep's keys.
    const std::string bytes = ReadFileBytes(BackupNamedIn(log));
    const std::wstring backup(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / sizeof(wchar_t));
    EXPECT_NE(std::wstring::npos, backup.find(L"\\App Paths\\ZEnglish.exe]\r\n"));
    EXPECT_EQ(std::wstring::npos, backup.find(L"\\Uninstall\\"));
    EXPECT_EQ(std::wstring::npos, backup.find(L"\\Omra Pelstanik]"));
    EXPECT_NE(log.end(), std::find(log.begin(), log.end(),
                                   L"Scaning files for " + at.programFiles + L"\\Zentavor Persian..."));
    ExpectEveryFate(at);
    EXPECT_FALSE(PathExists(RecoveryFile));
}

// A manifest held open for writing by another program ends the first run at the second
// product, after the first one's uninstall entry is gone; once it is let go, the next run
// finishes the job. The backup of what the first run deleted is complete.
TEST_F(SampleMachine, ARunEndedByAHeldManifestIsFinishedByTheNextRun) {
    const std::wstring manifest = at.programFiles + L"\\Zentavor Persian\\FList.txt";
    HANDLE holder = CreateFileW(manifest.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, holder);
    {
        ProductDriver driver;
        ASSERT_TRUE(driver.Launch(ProductPath(), L""));
        Begin(driver);
        HWND box = driver.WaitForMessageBox(ZC_MAIN_CAPTION, RunTimeoutMs);
        ASSERT_NE(nullptr, box);
        EXPECT_EQ(0u, driver.MessageBoxText(box).rfind(L"Cannot open file \"" + manifest + L"\". ", 0));
        const auto log = driver.Log();
        ASSERT_GE(log.size(), 2u);
        EXPECT_EQ(L"Zentavor English Dictionary found.", log[log.size() - 2]);
        const std::wstring backup = BackupNamedIn(log);
        EXPECT_EQ(std::wstring(SavedLine) + backup, log.back());  // the last line names the backup
        const std::string bytes = ReadFileBytes(backup);
        const std::wstring text(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / sizeof(wchar_t));
        EXPECT_NE(std::wstring::npos, text.find(L"\\Uninstall\\Zentavor English Dictionary]\r\n"));
        EXPECT_NE(std::wstring::npos, text.find(L"\"DisplayName\"=\"Zentavor English Dictionary 7\"\r\n"));
        SendMessageW(box, WM_COMMAND, IDOK, 0);
        driver.Click(IdExitBtn);
        EXPECT_EQ(0UL, driver.WaitForExit(20000));
    }
    EXPECT_FALSE(TracePresent({Trace::Kind::Key, HKEY_LOCAL_MACHINE,
                               L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Zentavor English Dictionary",
                               {}, Fate::Removed, {}}));
    EXPECT_TRUE(PathExists(RecoveryFile));
    CloseHandle(holder);

    const auto log = RunProgram(L"");
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(L"Resuming an earlier run.", log.front());
    EXPECT_EQ(L"All operations completed.", log.back());
    ExpectEveryFate(at);
    EXPECT_FALSE(PathExists(RecoveryFile));
}
