// The sample machine for the demo:
//   sample plant <com module> <edition package>
//                               plant the sample installation and unrelated software
//   sample hold <path> [ms]     keep a file open (no sharing) so that it cannot be deleted
//   sample list                 what is planted, and what a run must do with each item
//   sample check present|after  compare the machine with the expectations; exit 1 on a mismatch
//   sample plant-traps          plant the trap machine (its links come from tests/trap/run.sh)
//   sample check-traps present|after
//   sample trap-lines           the lines a run on the trap machine writes once each
#include "tools/sample/SampleMachine.h"
#include "tools/ConsoleText.h"

#include <algorithm>
#include <cwchar>
#include <string>

namespace {
std::wstring ViewName(REGSAM view) {
    if (view == KEY_WOW64_32KEY) return L" (32-bit view)";
    if (view == KEY_WOW64_64KEY) return L" (64-bit view)";
    return {};
}

std::wstring Name(const Trace& trace) {
    const wchar_t* root = trace.root == HKEY_LOCAL_MACHINE ? L"HKLM\\" : L"HKCU\\";
    switch (trace.kind) {
        case Trace::Kind::File: return trace.path;
        case Trace::Kind::Folder: return trace.path + L"\\";
        case Trace::Kind::Key: return root + trace.path + ViewName(trace.view);
        case Trace::Kind::Value: return root + trace.path + ViewName(trace.view) + L" : " + trace.valueName;
    }
    return trace.path;
}

// What the restart will delete must be the very file that was planted (under WOW64, in SysWOW64).
bool Queued(const Trace& trace, const std::vector<std::wstring>& pending, const SampleLocations& at) {
    const std::wstring expected = QueuedPathOf(at, trace.path);
    return std::any_of(pending.begin(), pending.end(),
                       [&](const std::wstring& path) { return _wcsicmp(path.c_str(), expected.c_str()) == 0; });
}

int Check(const std::vector<Trace>& traces, bool afterNormalRun, bool withModules, const SampleLocations& at) {
    const auto pending = PendingDeletions();
    int mismatches = 0;
    const wchar_t* headings[] = {L"Removed by the run:", L"Stays:", L"Queued for deletion at restart:"};
    for (Fate fate : {Fate::Removed, Fate::Survives, Fate::Queued}) {
        if (afterNormalRun) PrintLine(headings[static_cast<int>(fate)]);
        for (const Trace& trace : traces) {
            if (trace.fate != fate) continue;
            const bool present = TracePresent(trace);
            bool ok = present;
            std::wstring state = present ? L"present" : L"MISSING";
            if (afterNormalRun) {
                if (fate == Fate::Removed) ok = !present, state = present ? L"STILL THERE" : L"gone";
                if (fate == Fate::Survives) state = present ? L"still there" : L"LOST";
                if (fate == Fate::Queued) {
                    ok = present && Queued(trace, pending, at);
                    state = ok ? L"queued" : (present ? L"NOT QUEUED" : L"GONE");
                }
            }
            if (!ok) ++mismatches;
            if (afterNormalRun || !ok) PrintLine(L"  [" + state + L"] " + Name(trace) + L"  (" + trace.why + L")");
        }
        if (!afterNormalRun) break;
    }
    if (afterNormalRun && withModules) {
        for (const wchar_t* module : {L"KWatchX.dll", L"KGrabX.dll"})
            PrintLine(std::wstring(L"  ") + module + L" was unregistered " + std::to_wstring(UnregisterCount(module)) +
                  L" time(s) by regsvr32 /u");
    }
    PrintLine(mismatches ? std::to_wstring(mismatches) + L" item(s) not as expected" : L"every item as expected");
    return mismatches ? 1 : 0;
}
}  // namespace

int wmain(int argc, wchar_t** argv) {
    const std::wstring command = argc > 1 ? argv[1] : L"";
    const auto at = SampleLocations::OfThisMachine();
    if (command == L"plant" && argc > 3) {
        std::wstring error;
        if (!PlantSample(at, argv[2], argv[3], error)) {
            PrintLine(L"sample: " + error);
            return 1;
        }
        PrintLine(L"planted " + std::to_wstring(SampleTraces(at).size()) + L" items");
        return 0;
    }
    if (command == L"hold" && argc > 2) {
        HANDLE file = CreateFileW(argv[2], GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE) return 1;
        Sleep(argc > 3 ? static_cast<DWORD>(wcstoul(argv[3], nullptr, 10)) : 600000);
        CloseHandle(file);
        return 0;
    }
    if (command == L"list") {
        for (const Trace& trace : SampleTraces(at))
            PrintLine(std::wstring(trace.fate == Fate::Removed ? L"  remove " : trace.fate == Fate::Queued ? L"  queue  "
                                                                                                       : L"  keep   ") +
                  Name(trace));
        return 0;
    }
    if (command == L"check" && argc > 2) return Check(SampleTraces(at), std::wstring(argv[2]) == L"after", true, at);
    if (command == L"plant-traps") {
        std::wstring error;
        if (!PlantTraps(at, error)) {
            PrintLine(L"sample: " + error);
            return 1;
        }
        return 0;
    }
    if (command == L"trap-lines") {
        for (const std::wstring& line : TrapReportLines(at)) PrintLine(line);
        return 0;
    }
    if (command == L"check-traps" && argc > 2)
        return Check(TrapTraces(at), std::wstring(argv[2]) == L"after", false, at);
    PrintLine(L"usage: sample plant <module> <package> | hold <path> [ms] | list | check present|after");
    return 2;
}
