// The run without a window, as fleet tools start it: no window ever, the outcome in the exit
// code, the progress lines in a log file and the facts in a JSON report.
#include "SampleMachineFixture.h"
#include "app/ExitCodes.h"
#include "app/UnattendedCommandLine.h"
#include "app/UnattendedHost.h"
#include "platform/Utf8.h"
#include "run/RunLock.h"
#include "run/SafetyGates.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <regex>

using namespace sample_machine;

namespace {
const std::wstring DefaultLog = OwnFolderPath + L"\\cleanup.log";  // OwnFolderPath: the program's own folder

using Finished = WatchedRun;

Finished RunWatched(const std::wstring& arguments, DWORD timeoutMs = RunTimeoutMs) {
    return RunWatchingForWindows(ProductPath(), arguments, timeoutMs);
}

// The log's lines without their timestamps, which must each be ISO 8601 UTC.
std::vector<std::wstring> LogLines(const std::wstring& path) {
    const std::wstring text = Widen(ReadFileBytes(path));
    static const std::wregex stamp(L"^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z $");
    std::vector<std::wstring> lines;
    size_t start = 0;
    for (size_t end; (end = text.find(L"\r\n", start)) != std::wstring::npos; start = end + 2) {
        const std::wstring line = text.substr(start, end - start);
        EXPECT_TRUE(line.size() >= 25 && std::regex_match(line.substr(0, 25), stamp)) << line;
        lines.push_back(line.size() >= 25 ? line.substr(25) : line);
    }
    EXPECT_EQ(text.size(), start) << "the last line lacks its CR LF";
    return lines;
}

nlohmann::json ReadReport(const std::wstring& path) {
    return nlohmann::json::parse(ReadFileBytes(path), nullptr, false);
}

const std::wstring FirstLinePrefix = L"Zentavor Dictionaries Cleanup Utility 1.1.0.0, command line: ";

class UnattendedSample : public SampleMachine {
protected:
    void SetUp() override {
        DeleteFileW(DefaultLog.c_str());
        SampleMachine::SetUp();
    }
    void TearDown() override {
        SampleMachine::TearDown();
        DeleteFileW((OwnFolderPath + L"\\report.json").c_str());
        DeleteFileW(DefaultLog.c_str());
    }
};
}  // namespace

TEST_F(UnattendedSample, DryRunThenRealRunWithoutAWindowLogAndReportAgreeWithTheDisk) {
    const std::wstring report = OwnFolderPath + L"\\report.json";
    const Finished dry = RunWatched(L"/DEBUG /UNATTENDED /REPORT=" + report);
    EXPECT_EQ(1, dry.exitCode);  // the manifest anyone may change leaves what only it lists
    EXPECT_EQ(0, dry.windowsSeen);
    for (const Trace& trace : SampleTraces(at)) EXPECT_TRUE(TracePresent(trace)) << "the dry run removed an item";
    EXPECT_EQ(ExpectedLines(L"FileList.txt", at), DebugListLines(L"C:\\FileList.txt"));
    EXPECT_EQ(ExpectedLines(L"DirList.txt", at), DebugListLines(L"C:\\DirList.txt"));
    EXPECT_EQ("debug", ReadReport(report)["mode"]);

    const Finished real = RunWatched(L"/UNATTENDED /REPORT=" + report);
    EXPECT_EQ(1, real.exitCode);  // something stays; the held-open component is queued for the restart too
    EXPECT_EQ(0, real.windowsSeen);
    ExpectEveryTraceMetItsFate(at);

    // Both runs appended to the one log: each the window's lines between its first and last.
    const std::vector<std::wstring> logged = LogLines(DefaultLog);
    std::vector<std::wstring> expected;
    for (bool debug : {true, false}) {
        expected.push_back(FirstLinePrefix + L"\"" + ProductPath() + L"\" " + (debug ? L"/DEBUG " : L"") +
                           L"/UNATTENDED /REPORT=" + report);
        if (debug) expected.push_back(L"______ DEBUG MODE ______");
        for (const std::wstring& line : ExpectedLog(at, debug, logged)) expected.push_back(line);
        expected.push_back(L"Exit code 1: done, but some entries stay (each is said in the log).");
    }
    EXPECT_EQ(expected, logged) << WhereLogsPart(expected, logged);
    EXPECT_TRUE(PathExists(BackupNamedIn(logged)));

    const nlohmann::json facts = ReadReport(report);
    ASSERT_FALSE(facts.is_discarded());
    EXPECT_EQ("normal", facts["mode"]);
    EXPECT_EQ(1, facts["exitCode"]);
    EXPECT_EQ(Utf8(DefaultLog), facts["log"]);
    std::vector<std::string> products;
    for (const auto& product : facts["productsFound"]) products.push_back(product["name"]);
    EXPECT_EQ((std::vector<std::string>{"Zentavor German Dictionary 3", "Zentavor English Dictionary",
                                        "ZentavorPersian3_is1", "Zentavor Shell Extension", "English", "Persian",
                                        "Shell", "Zentavor Pocket", "Zentavor Pocket Shared"}),
              products);
    const auto& pocket = facts["productsFound"][facts["productsFound"].size() - 2];
    EXPECT_EQ("uninstall entry of one user", pocket["source"]);
    EXPECT_EQ(Utf8(at.profileRoot + L"\\zc-anna"), pocket["profile"]);
    EXPECT_TRUE(facts["productsFound"][1]["profile"].is_null());
    ASSERT_FALSE(facts["productsFound"].empty());
    const auto& edition = facts["productsFound"][0];
    EXPECT_EQ("Windows Installer", edition["source"]);
    EXPECT_EQ("{C4D6E8F0-2A4B-4C6D-8E0F-1A3B5C7D9E42}", edition["productCode"]);
    EXPECT_EQ("Zentavor German Dictionary 3: removed by Windows Installer.", edition["installerResult"]);
    EXPECT_TRUE(facts["productsFound"][1]["productCode"].is_null());
    const std::wstring manifest = at.programFiles + L"\\Zentavor Persian\\FList.txt";
    const std::wstring annas = L"HKEY_USERS\\" + std::wstring(SampleUserSid) +
                               L"\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Zentavor Pocket";
    const std::string untrusted = "non-administrators can change it";
    EXPECT_EQ(nlohmann::json::array({{{"path", Utf8(annas + L", value \"UninstallString\"")}, {"reason", untrusted}},
                                     {{"path", Utf8(annas + L" Shared, value \"UninstallString\"")}, {"reason", untrusted}},
                                     {{"path", Utf8(manifest)}, {"reason", untrusted}}}),
              facts["left"]);
    EXPECT_TRUE(facts["protectedSkips"].empty());
    // The registrations and shortcuts that pointed at removed files: each in the report as the
    // real run's log named it, in its order.
    std::vector<std::string> traced;
    const std::wstring tracePrefix = L"Points at removed files: ";
    const std::wstring realRunLine = FirstLinePrefix + L"\"" + ProductPath() + L"\" /UNATTENDED /REPORT=" + report;
    const auto realRun = std::find(logged.begin(), logged.end(), realRunLine);
    ASSERT_NE(logged.end(), realRun);
    for (auto line = realRun; line != logged.end(); ++line)
        if (line->rfind(tracePrefix, 0) == 0) traced.push_back(Utf8(line->substr(tracePrefix.size())));
    EXPECT_FALSE(traced.empty());
    EXPECT_EQ(traced, facts["traces"].get<std::vector<std::string>>());
    // What the report says is queued is on disk and in the system's queue, and nothing else is.
    const auto pending = PendingDeletions();
    EXPECT_EQ(pending.size(), facts["restartDeletions"].size());
    for (const auto& queued : facts["restartDeletions"]) {
        const std::wstring path = Widen(queued.get<std::string>());
        EXPECT_TRUE(PathExists(path)) << queued;
        EXPECT_NE(pending.end(), std::find_if(pending.begin(), pending.end(), [&](const std::wstring& p) {
                      return _wcsicmp(p.c_str(), path.c_str()) == 0;
                  })) << queued;
    }
    // Windows Installer deletes its own edition's file: the run does not count it.
    const std::wstring installersFile = at.programFiles + L"\\Zentavor German 3\\words.dat";
    size_t removedFiles = 0;
    for (const Trace& trace : SampleTraces(at))
        removedFiles += trace.kind == Trace::Kind::File && trace.fate == Fate::Removed && trace.path != installersFile;
    EXPECT_GE(facts["deleted"]["files"].get<size_t>(), removedFiles);
    EXPECT_GE(facts["deleted"]["folders"].get<size_t>(), 1u);
}

namespace {
// A scratch product that a real run would take: its uninstall entry and its folder.
class ScratchProduct : public testing::Test {
protected:
    void SetUp() override {
        MakeFolders(folder);
        WriteFileBytes(folder + L"\\dict.dat", "words");
        entry.SetString(L"UninstallString", L"\"" + folder + L"\\unins000.exe\"");
        DeleteFileW(DefaultLog.c_str());
    }
    void TearDown() override {
        RemoveTree(root);
        DeleteFileW(DefaultLog.c_str());
    }
    const std::wstring root = L"C:\\zc-unattended";
    const std::wstring folder = root + L"\\Zentavor Scratch";
    TestRegistryKey entry{HKEY_LOCAL_MACHINE,
                          L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Zentavor Scratch"};
};
}  // namespace

// A typo must not become a run: nothing is touched, and the default log says what was wrong.
TEST_F(ScratchProduct, ABadCommandLineEndsAt87AndChangesNothing) {
    wchar_t temp[MAX_PATH + 1] = {};
    GetTempPathW(MAX_PATH + 1, temp);
    const std::wstring inTemp = std::wstring(temp) + L"zc-log.txt";
    struct Case {
        std::wstring arguments;
        std::wstring saying;
        std::wstring log = DefaultLog;  // a log path read before the fault is where the line goes
    };
    const Case cases[] = {
        {L"/UNATTENDED /DEBUG", L"Bad command line: The switch /DEBUG must be the first argument; nothing was done."},
        {L"/unattended /Quiet", L"Bad command line: Unknown argument: /Quiet"},
        {L"/UNATTENDED /LOG=" + root + L"\\a.log /LOG=" + root + L"\\b.log", L"Bad command line: The switch /LOG= is given twice.",
         root + L"\\a.log"},
        {L"/UNATTENDED /LOG=\"" + inTemp + L"\"",
         L"Bad command line: The path of /LOG= lies in the temporary folder, which the run empties: " + inTemp},
        // A log or report that cannot be written: a fleet tool would get no word of the run.
        {L"/UNATTENDED /LOG=C:\\", L"Bad command line: Cannot write the log C:\\ (error "},
        {L"/UNATTENDED /REPORT=" + root, L"Bad command line: Cannot write the report " + root + L" (error "},
        {L"/UNATTENDED /REPORT=" + root + L"\\r.json /LOG=" + root + L"\\R.JSON",
         L"Bad command line: The log and the report cannot be the same file.", root + L"\\R.JSON"},
    };
    for (const Case& c : cases) {
        DeleteFileW(c.log.c_str());
        const Finished finished = RunWatched(c.arguments);
        EXPECT_EQ(87, finished.exitCode) << c.arguments;
        EXPECT_EQ(0, finished.windowsSeen);
        const auto lines = LogLines(c.log);
        ASSERT_EQ(3u, lines.size()) << c.arguments;
        EXPECT_EQ(0u, lines[1].rfind(c.saying, 0)) << lines[1];
        EXPECT_EQ(L"Exit code 87: bad command line.", lines[2]);
    }
    EXPECT_FALSE(PathExists(inTemp));
    EXPECT_TRUE(PathExists(folder + L"\\dict.dat"));
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Zentavor Scratch"));
}

TEST_F(ScratchProduct, RefusalsAreExitCodesNeverBoxes) {
    // A product running: the gate refuses with 2.
    const std::wstring running = root + L"\\bin\\VokaMain.exe";
    MakeFolders(root + L"\\bin");
    ASSERT_TRUE(CopyFileW(HelperPath(L"sleeper.exe").c_str(), running.c_str(), FALSE));
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION product{};
    std::wstring productLine = L"\"" + running + L"\" 60000";
    ASSERT_TRUE(CreateProcessW(nullptr, productLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &product));
    const std::wstring report = root + L"\\refused.json";
    const Finished refused = RunWatched(L"/UNATTENDED /REPORT=" + report);
    TerminateProcess(product.hProcess, 0);
    WaitForSingleObject(product.hProcess, 5000);
    CloseHandle(product.hThread);
    CloseHandle(product.hProcess);
    EXPECT_EQ(2, refused.exitCode);
    EXPECT_EQ(0, refused.windowsSeen);  // no message box either
    auto lines = LogLines(DefaultLog);
    ASSERT_EQ(3u, lines.size());
    EXPECT_EQ(L"Refused: Zentavor smart dictionary is currently running, Quit from all Zentavor smart dictionaries and "
              L"try again. Terminating application...",
              lines[1]);
    const nlohmann::json facts = ReadReport(report);
    EXPECT_EQ(2, facts["exitCode"]);
    EXPECT_EQ(Utf8(RunningProductMessage), facts["refusal"]);

    // Another run holds the machine: 1618, and nothing was touched.
    DeleteFileW(DefaultLog.c_str());
    std::optional<RunLock> other(std::in_place);
    ASSERT_TRUE(other->Held());
    const Finished busy = RunWatched(L"/UNATTENDED");
    other.reset();
    EXPECT_EQ(1618, busy.exitCode);
    EXPECT_EQ(0, busy.windowsSeen);
    lines = LogLines(DefaultLog);
    ASSERT_EQ(3u, lines.size());
    EXPECT_EQ(L"Refused: " + OneLine(AnotherRunMessage), lines[1]);
    EXPECT_EQ(L"Exit code 1618: another run is in progress.", lines[2]);
    EXPECT_TRUE(PathExists(folder + L"\\dict.dat"));
}

// What a standard user put, before the run, where it writes its own files (ProgramData and the root
// let users make folders and links): nothing is created, written, read or deleted through it, and
// what the run cannot do is said.
TEST_F(ScratchProduct, WhatAUserPutWhereTheRunWritesItsOwnFilesIsNeverWrittenThrough) {
    const std::wstring hers = root + L"\\hers";  // not in the temporary folder, which the run empties
    MakeFolders(hers);
    const char* const words = "hers";
    const wchar_t* const names[] = {L"Recovery.txt", L"Recovery.txt.new", L"cleanup.log", L"report.json", L"Run.lock"};
    for (const wchar_t* name : names) WriteFileBytes(hers + L"\\" + name, words);
    const std::wstring uninstallKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Zentavor Scratch";
    const std::wstring log = root + L"\\run.log";
    {
        LinkSwap own(OwnFolderPath, hers);
        const Finished report = RunWatched(L"/UNATTENDED /LOG=" + log + L" /REPORT=" + OwnFolderPath + L"\\report.json");
        EXPECT_EQ(87, report.exitCode);
        // A normal run has a key to back up, and nowhere of its own to keep it: it changes nothing.
        const Finished real = RunWatched(L"/UNATTENDED /LOG=" + log);
        EXPECT_EQ(1603, real.exitCode);
        EXPECT_TRUE(PathExists(folder + L"\\dict.dat"));
        EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, uninstallKey));
        const Finished dry = RunWatched(L"/DEBUG /UNATTENDED /LOG=" + log);
        EXPECT_EQ(0, dry.exitCode);
        const std::vector<std::wstring> lines = LogLines(log);
        const std::wstring noFolder =
            L"The program's own folder cannot be used (a link in its place, or a folder it cannot take over): " +
            OwnFolderPath;
        EXPECT_EQ(2, std::count(lines.begin(), lines.end(), noFolder));  // once in each run
        EXPECT_NE(lines.end(), std::find_if(lines.begin(), lines.end(), [](const std::wstring& line) {
                      return line.rfind(L"The run ended with an error: Cannot create file \"", 0) == 0;
                  }));
        EXPECT_EQ(lines.end(), std::find_if(lines.begin(), lines.end(), [](const std::wstring& line) {
                      return line.find(L"Recovery record") != std::wstring::npos;
                  }));
    }
    for (const wchar_t* name : names) EXPECT_EQ(words, ReadFileBytes(hers + L"\\" + name)) << Utf8(name);
    EXPECT_EQ(std::size(names), static_cast<size_t>(std::distance(std::filesystem::directory_iterator(hers),
                                                                  std::filesystem::directory_iterator())));

    // A log folder that is a link, and a log a standard user can change: 87, nothing written there.
    {
        LinkSwap logs(root + L"\\Logs", hers);
        const Finished linked = RunWatched(L"/UNATTENDED /LOG=" + root + L"\\Logs\\cleanup.log");
        EXPECT_EQ(87, linked.exitCode);
    }
    WriteFileBytes(root + L"\\users.log", "hers");
    MakeWritableByEveryone(root + L"\\users.log");
    const Finished writable = RunWatched(L"/UNATTENDED /LOG=" + root + L"\\users.log");
    EXPECT_EQ(87, writable.exitCode);
    EXPECT_EQ("hers", ReadFileBytes(root + L"\\users.log"));
    for (const wchar_t* name : names) EXPECT_EQ(words, ReadFileBytes(hers + L"\\" + name)) << Utf8(name);
    const auto lines = LogLines(DefaultLog);
    ASSERT_EQ(6u, lines.size());
    EXPECT_EQ(0u, lines[1].rfind(L"Bad command line: Cannot write the log " + root + L"\\Logs\\cleanup.log (error ", 0));
    EXPECT_EQ(L"Bad command line: Cannot write the log " + root + L"\\users.log (error 5).", lines[4]);

    // A mutex of the name runs used to hold, made first by anybody, stops no run.
    HANDLE squatter = CreateMutexW(nullptr, TRUE, L"Global\\ZentavorDictionariesCleanupRun");
    ASSERT_NE(nullptr, squatter);
    const Finished dry = RunWatched(L"/DEBUG /UNATTENDED /LOG=" + log);
    ReleaseMutex(squatter);
    CloseHandle(squatter);
    EXPECT_EQ(0, dry.exitCode);
}

// Put where a sweep reaches, the program's own log and report stay, with the folder holding them.
TEST_F(ScratchProduct, TheRunLeavesItsOwnLogAndReportWhereverTheyAre) {
    const std::wstring log = folder + L"\\cleanup.log";
    const std::wstring report = folder + L"\\Logs\\report.json";
    const Finished finished = RunWatched(L"/UNATTENDED \"/LOG=" + log + L"\" \"/REPORT=" + report + L"\"");
    EXPECT_EQ(1, finished.exitCode);  // the product folder stays, for the two files
    EXPECT_FALSE(PathExists(folder + L"\\dict.dat"));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Zentavor Scratch"));
    const auto lines = LogLines(log);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(), L"Could not delete folder: " + folder));
    EXPECT_EQ(L"Exit code 1: done, but some entries stay (each is said in the log).", lines.back());
    const nlohmann::json facts = ReadReport(report);
    ASSERT_FALSE(facts.is_discarded());
    EXPECT_EQ(1, facts["exitCode"]);
    bool folderLeft = false;
    for (const auto& left : facts["left"]) folderLeft |= left["path"] == Utf8(folder);
    EXPECT_TRUE(folderLeft);
}

// Started with the Administrators group for deny only, as a filtered administrator's token
// holds it: the rights gate refuses with 5.
TEST_F(ScratchProduct, WithoutUsableAdministratorRightsTheRunIsRefusedWith5) {
    HANDLE own = nullptr;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_ALL_ACCESS, &own));
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    PSID admins = nullptr;
    ASSERT_TRUE(AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0,
                                         &admins));
    SID_AND_ATTRIBUTES disable{admins, 0};
    HANDLE filtered = nullptr;
    const BOOL made = CreateRestrictedToken(own, 0, 1, &disable, 0, nullptr, 0, nullptr, &filtered);
    FreeSid(admins);
    CloseHandle(own);
    ASSERT_TRUE(made) << GetLastError();
    std::wstring commandLine = L"\"" + ProductPath() + L"\" /UNATTENDED";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    const BOOL started = CreateProcessAsUserW(filtered, nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                              nullptr, &startup, &process);
    CloseHandle(filtered);
    ASSERT_TRUE(started) << GetLastError();
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(process.hProcess, 60000));
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    EXPECT_EQ(5UL, code);
    const auto lines = LogLines(DefaultLog);
    ASSERT_EQ(3u, lines.size());
    EXPECT_EQ(L"Refused: You have to logon with an administrator account to proceed. Terminating application...", lines[1]);
    EXPECT_TRUE(PathExists(folder + L"\\dict.dat"));
}

// Every command line the administrators' page shows is one that runs, and its exit-code table
// is the program's own.
TEST(FleetPage, EveryCommandLineItShowsRunsAndItsExitCodesAreTheProgramsOwn) {
    const std::wstring page = Widen(ReadFileBytes(BuildFolder() + L"\\tests\\expected\\fleet.md"));
    ASSERT_FALSE(page.empty());
    for (unsigned long code : {0UL, 3010UL, 1UL, 2UL, 5UL, 87UL, 1603UL, 1618UL})
        EXPECT_NE(std::wstring::npos, page.find(L"| " + std::to_wstring(code) + L" | " + ExitCodeMeaning(code) + L" |"))
            << code;

    // The switches after each mention of the program, whatever starts it (a quoted path, psexec).
    static const std::wregex invocation(L"ZentavorCleanup\\.exe[\"']?((?:[ \\t]+/(?:[^\\s\"|]|\"[^\"]*\")+)+)");
    std::vector<std::wstring> commandLines;
    for (std::wsregex_iterator it(page.begin(), page.end(), invocation), end; it != end; ++it)
        if (std::find(commandLines.begin(), commandLines.end(), (*it)[1].str()) == commandLines.end())
            commandLines.push_back((*it)[1].str());
    EXPECT_GE(commandLines.size(), 4u);
    for (const std::wstring& arguments : commandLines) {
        UnattendedOptions options;
        std::wstring error;
        ASSERT_TRUE(ParseUnattendedCommandLine(L"app.exe" + arguments, options, error)) << arguments << L": " << error;
        const std::wstring log = options.logPath.empty() ? DefaultLog : options.logPath;
        DeleteFileW(log.c_str());
        const Finished finished = RunWatched(arguments);
        EXPECT_TRUE(finished.exitCode == 0 || finished.exitCode == 1 || finished.exitCode == 3010)
            << arguments << L": " << finished.exitCode;
        EXPECT_EQ(0, finished.windowsSeen);
        const auto lines = LogLines(log);
        ASSERT_FALSE(lines.empty()) << arguments;
        EXPECT_EQ(0u, lines.back().rfind(L"Exit code " + std::to_wstring(finished.exitCode) + L": ", 0)) << lines.back();
        if (!options.reportPath.empty()) {
            EXPECT_EQ(finished.exitCode, ReadReport(options.reportPath)["exitCode"].get<long>()) << arguments;
            DeleteFileW(options.reportPath.c_str());
        }
        DeleteFileW(log.c_str());
        if (options.debug) {
            DeleteFileW(L"C:\\FileList.txt");
            DeleteFileW(L"C:\\DirList.txt");
        }
    }
    RemoveDirectoryW(L"C:\\Cleanup Logs");
}

// Two fleet tools reach the same machine: while one run works through a large temporary folder,
// a second instance is turned away with 1618 and touches nothing.
TEST(UnattendedRuns, ASecondInstanceWhileOneRunsGets1618) {
    wchar_t temp[MAX_PATH + 1] = {};
    GetTempPathW(MAX_PATH + 1, temp);
    const std::wstring busy = std::wstring(temp) + L"zc-busy";
    for (int folder = 0; folder < 200; ++folder) {
        const std::wstring path = busy + L"\\" + std::to_wstring(folder);
        MakeFolders(path);
        for (int file = 0; file < 100; ++file) WriteFileBytes(path + L"\\" + std::to_wstring(file) + L".tmp", "");
    }
    const std::wstring firstLog = L"C:\\zc-busy-first.log", secondLog = L"C:\\zc-busy-second.log";
    DeleteFileW(firstLog.c_str());
    DeleteFileW(secondLog.c_str());
    std::wstring commandLine = L"\"" + ProductPath() + L"\" /UNATTENDED /LOG=" + firstLog;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION first{};
    ASSERT_TRUE(CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &first));
    // The temporary folder's walk and the deletion of its 20,000 files are still ahead.
    bool midRun = false;
    for (int wait = 0; wait < 6000 && !midRun; ++wait) {
        Sleep(10);
        const std::string text = ReadFileBytes(firstLog);
        midRun = text.find("Scanning windows temp folder...") != std::string::npos;
    }
    const Finished second = midRun ? RunWatched(L"/UNATTENDED /LOG=" + secondLog) : Finished{};
    const bool firstStillRunning = WaitForSingleObject(first.hProcess, 0) == WAIT_TIMEOUT;
    WaitForSingleObject(first.hProcess, RunTimeoutMs);
    DWORD firstCode = 0;
    GetExitCodeProcess(first.hProcess, &firstCode);
    CloseHandle(first.hThread);
    CloseHandle(first.hProcess);
    ASSERT_TRUE(midRun);
    EXPECT_TRUE(firstStillRunning);
    EXPECT_EQ(1618, second.exitCode);
    EXPECT_NE(87UL, firstCode);
    EXPECT_NE(1618UL, firstCode);
    const auto lines = LogLines(secondLog);
    ASSERT_EQ(3u, lines.size());
    EXPECT_EQ(L"Exit code 1618: another run is in progress.", lines[2]);
    EXPECT_FALSE(PathExists(busy + L"\\0\\0.tmp"));  // the first run did its work
    RemoveTree(busy);
    DeleteFileW(firstLog.c_str());
    DeleteFileW(secondLog.c_str());
}

// Registry data of the wrong type ends the run with the error a window would show in its box.
TEST_F(ScratchProduct, AnErrorThatEndsTheRunIs1603WithItsMessage) {
    entry.SetDword(L"UninstallString", 7);
    const std::wstring report = root + L"\\failed.json";
    const Finished finished = RunWatched(L"/UNATTENDED /REPORT=" + report);
    EXPECT_EQ(1603, finished.exitCode);
    EXPECT_EQ(0, finished.windowsSeen);
    const auto lines = LogLines(DefaultLog);
    ASSERT_GE(lines.size(), 3u);
    const std::wstring& said = lines[lines.size() - 2];
    EXPECT_EQ(0u, said.rfind(L"The run ended with an error: ", 0)) << said;
    EXPECT_EQ(L"Exit code 1603: the run ended with an error.", lines.back());
    EXPECT_EQ(lines.end(), std::find(lines.begin(), lines.end(), L"All operations completed."));
    const nlohmann::json facts = ReadReport(report);
    EXPECT_EQ(1603, facts["exitCode"]);
    EXPECT_EQ(Utf8(said.substr(29)), facts["error"]);
    EXPECT_TRUE(PathExists(folder + L"\\dict.dat"));  // the files go only at the end
}
