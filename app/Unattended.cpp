#include "app/Unattended.h"

#include "app/Application.h"
#include "app/ExitCodes.h"
#include "app/RunReport.h"
#include "app/UnattendedCommandLine.h"
#include "app/UnattendedHost.h"
#include "app/UnattendedLog.h"
#include "app/Version.h"
#include "discovery/FolderWalkers.h"
#include "platform/CanonicalPath.h"
#include "platform/ErrorUi.h"
#include "platform/FileIdentity.h"
#include "platform/OutputFile.h"
#include "run/CleanupRun.h"
#include "run/OwnFiles.h"
#include "run/RunError.h"

#include <cstring>
#include <exception>

namespace {
std::wstring Widen(const char* text) { return std::wstring(text, text + strlen(text)); }

std::wstring ComputerName() {
    wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD length = MAX_COMPUTERNAME_LENGTH + 1;
    return GetComputerNameW(name, &length) ? std::wstring(name, length) : std::wstring();
}

// The path, or a folder it would lie in, is `folder`, by text or by identity (another drive
// letter for the same disk).
bool LiesWithin(const std::wstring& path, const std::wstring& folder) {
    const std::wstring folderText = CanonicalPath(folder);
    const std::wstring pathText = CanonicalPath(path);
    if (folderText.empty() || pathText.empty()) return false;
    const std::wstring folderKey = CaseKey(folderText) + (IsDriveRoot(folderText) ? L"" : L"\\");
    if (CaseKey(pathText).compare(0, folderKey.size(), folderKey) == 0) return true;
    FileIdentity folderIdentity, identity;
    if (!ReadFileIdentity(folderText, folderIdentity)) return false;
    for (std::wstring above = ParentFolder(pathText); !above.empty(); above = ParentFolder(above))
        if (ReadFileIdentity(above, identity) && identity == folderIdentity) return true;
    return false;
}

// What the run writes must not be what its temp sweep empties (run as SYSTEM, %SystemRoot%\Temp).
std::wstring CheckOutputPaths(const UnattendedOptions& options) {
    const std::wstring temp = TempFolderPath();
    for (const auto& [name, path] : {std::pair{L"/LOG=", options.logPath}, std::pair{L"/REPORT=", options.reportPath}})
        if (!path.empty() && !temp.empty() && LiesWithin(path, temp))
            return std::wstring(L"The path of ") + name + L" lies in the temporary folder, which the run empties: " + path;
    if (!options.logPath.empty() && !options.reportPath.empty() &&
        CaseKey(CanonicalPath(options.logPath)) == CaseKey(CanonicalPath(options.reportPath)))
        return L"The log and the report cannot be the same file.";
    return {};
}



std::wstring CannotWrite(const wchar_t* what, const std::wstring& path, DWORD error) {
    return std::wstring(L"Cannot write the ") + what + L" " + path + L" (error " + std::to_wstring(error) + L").";
}

// Opens the log, and tries the report's path, before anything runs: a fleet tool that would get
// no word of the run has given a bad command line. False when the report may not be written.
bool OpenOutputs(const UnattendedOptions& options, OwnFolder& own, UnattendedLog& log, std::wstring& fault) {
    DWORD error = 0;
    // A log path that is itself the fault, or was never read, leaves the line in the default log;
    // that failing, the line goes nowhere.
    if (!options.logPath.empty() && CheckOutputPaths({false, options.logPath, {}}).empty() &&
        !log.Open(options.logPath, error) && fault.empty())
        fault = CannotWrite(L"log", options.logPath, error);
    if (!log.IsOpen() && own.Hold()) log.OpenIn(own, DefaultLogName, error);
    // Never over the log, nor where the run empties.
    if (options.reportPath.empty() || !CheckOutputPaths({false, {}, options.reportPath}).empty() ||
        CaseKey(CanonicalPath(options.reportPath)) == CaseKey(CanonicalPath(log.Path())))
        return false;
    // Tried now, so a fleet tool hears of a bad path; an empty file stays there until the end.
    if (OpenOutputFile(options.reportPath, true, error)) return true;
    if (fault.empty()) fault = CannotWrite(L"report", options.reportPath, error);
    return false;
}

// The run with the host that writes to the log; an error that ends it is said there.
void RunCleanup(const UnattendedOptions& options, UnattendedLog& log, RunRecord& record, RunOutcome& outcome,
                ReportFacts& facts) {
    UnattendedHost host(log, {log.Path(), options.reportPath});
    outcome.failed = true;
    try {
        CleanupRun(host, options.debug, &record);
        outcome.failed = false;
    } catch (const RunError& error) {
        facts.error = Application::ErrorBoxText(error.Message());
    } catch (const std::exception& error) {
        facts.error = Widen(error.what());
    } catch (...) {
        // Nobody is there to see a crash box: the fleet tool gets 1603 and the log a line.
    }
    if (outcome.failed) {
        if (facts.error.empty()) facts.error = L"An unexpected error ended the run.";
        log.Write(L"The run ended with an error: " + OneLine(facts.error));
    }
    outcome.refusal = host.Refusal();
}
}  // namespace

unsigned long RunUnattended(std::wstring_view commandLine) {
    SuppressErrorUi();
    ReportFacts facts;
    facts.version = Widen(ZC_VERSION_TEXT);
    facts.computer = ComputerName();
    facts.commandLine = commandLine;
    facts.start = IsoUtcNow();

    UnattendedOptions options;
    std::wstring fault;
    if (ParseUnattendedCommandLine(commandLine, options, fault)) fault = CheckOutputPaths(options);
    OwnFolder own;  // held for the log as long as it is written
    UnattendedLog log;
    const bool reportAllowed = OpenOutputs(options, own, log, fault);
    log.Write(std::wstring(Application::Title) + L" " + facts.version + L", command line: " + facts.commandLine);

    RunRecord record;
    RunOutcome outcome;
    if (fault.empty()) {
        outcome.record = &record;
        facts.record = &record;
        RunCleanup(options, log, record, outcome, facts);
    } else {
        log.Write(L"Bad command line: " + fault);
        outcome.badCommandLine = true;
        facts.error = fault;
    }
    const unsigned long code = ExitCodeOf(outcome);
    facts.debug = options.debug;
    facts.exitCode = code;
    facts.refusal = outcome.refusal;
    facts.logPath = log.IsOpen() ? log.Path() : std::wstring();
    facts.end = IsoUtcNow();
    DWORD reportError = 0;
    if (reportAllowed && !WriteReport(options.reportPath, facts, reportError))
        log.Write(CannotWrite(L"report", options.reportPath, reportError));
    log.Write(L"Exit code " + std::to_wstring(code) + L": " + ExitCodeMeaning(code) + L".");
    return code;
}
