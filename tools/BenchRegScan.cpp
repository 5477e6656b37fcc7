// The registry half of ./dev bench: a classes-like key of many CLSIDs and ProgIDs read through
// RegistryScanner both ways, key by key and from one save of the key, with the traces phase's
// patterns; then the same classes planted in the machine's own Software\Classes and the whole
// look after the deletions timed as a run takes it, without and with them (what they add is the
// figure). Figures only (the best of three, key by key once); the report prints them.
//   benchregscan <results> [clsids]   (50,000 CLSIDs and 20,000 ProgIDs unless told; ProgIDs are 2/5 of the CLSIDs)
#include "platform/OpenedItem.h"
#include "platform/RegistryScan.h"
#include "platform/Unique.h"
#include "platform/UserHive.h"
#include "run/Phases.h"
#include "run/RunContext.h"

#include "tools/BenchClock.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {
const wchar_t* const kBenchKey = L"Software\\ZentavorBenchClasses";

void SetText(HKEY parent, const std::wstring& subKey, const wchar_t* name, const std::wstring& text) {
    UniqueHkey key;
    if (RegCreateKeyExW(parent, subKey.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, key.put(), nullptr) == ERROR_SUCCESS)
        RegSetValueExW(key.get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                       static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

// Every CLSID an in-process server with its threading model, every third an icon, every fifth
// a local server; every ProgID an icon and an open command; an extension for every tenth ProgID.
void Plant(HKEY classes, unsigned clsids) {
    wchar_t guid[64];
    for (unsigned i = 0; i < clsids; ++i) {
        std::swprintf(guid, std::size(guid), L"CLSID\\{%08X-1111-2222-3333-444455556666}", i);
        const std::wstring clsid = guid, module = L"C:\\Program Files\\Vendor " + std::to_wstring(i % 97) + L"\\m" + std::to_wstring(i) + L".dll";
        SetText(classes, clsid + L"\\InprocServer32", nullptr, module);
        SetText(classes, clsid + L"\\InprocServer32", L"ThreadingModel", L"Both");
        if (i % 3 == 0) SetText(classes, clsid + L"\\DefaultIcon", nullptr, module + L",0");
        if (i % 5 == 0) SetText(classes, clsid + L"\\LocalServer32", nullptr, L"\"" + module + L"\" /automation");
    }
    for (unsigned i = 0; i < clsids * 2 / 5; ++i) {
        const std::wstring progId = L"Vendor.Document." + std::to_wstring(i);
        SetText(classes, progId, nullptr, L"Vendor document");
        SetText(classes, progId + L"\\DefaultIcon", nullptr, L"C:\\Program Files\\Vendor\\doc" + std::to_wstring(i) + L".ico");
        SetText(classes, progId + L"\\shell\\open\\command", nullptr, L"\"C:\\Program Files\\Vendor\\app.exe\" \"%1\"");
        if (i % 10 == 0) SetText(classes, L".v" + std::to_wstring(i) + L"\\OpenWithProgids", progId.c_str(), L"");
    }
}

// What the traces phase looks for in a classes key.
const std::vector<KeyPattern> kPatterns = {
    {L"CLSID", {}, {{L"*", {}, {{L"InprocServer32", {L""}}, {L"LocalServer32", {L""}}, {L"DefaultIcon", {L""}}}}}},
    {L"*", {L""}, {{L"DefaultIcon", {L""}}, {L"shell", {}, {{L"*", {}, {{L"command", {L""}}}}}}, {L"OpenWithProgids", {L"*"}}}},
};

// The floor of the saved way: the save alone, written and deleted; its seconds, its size in `bytes`.
double BareSave(HKEY classes, const std::wstring& folder, double& bytes) {
    HivePrivileges privileges;
    const std::wstring path = folder + L"\\zc-bench-save.tmp";
    DeleteFileW(path.c_str());
    const double start = Seconds();
    const LSTATUS status = RegSaveKeyExW(classes, path.c_str(), nullptr, REG_LATEST_FORMAT);
    const double seconds = Seconds() - start;
    WIN32_FILE_ATTRIBUTE_DATA data{};
    bytes = status == ERROR_SUCCESS && GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)
                ? static_cast<double>(data.nFileSizeLow) + static_cast<double>(data.nFileSizeHigh) * 4294967296.0
                : 0;
    DeleteFileW(path.c_str());
    return seconds;
}

// The names Plant gives, taken away again (the bench's prefix serves the other shapes too).
void Unplant(HKEY classes, unsigned clsids) {
    wchar_t guid[64];
    for (unsigned i = 0; i < clsids; ++i) {
        std::swprintf(guid, std::size(guid), L"CLSID\\{%08X-1111-2222-3333-444455556666}", i);
        RegDeleteTreeW(classes, guid);
        RegDeleteKeyW(classes, guid);
    }
    for (unsigned i = 0; i < clsids * 2 / 5; ++i) {
        for (const std::wstring& key : {L"Vendor.Document." + std::to_wstring(i), L".v" + std::to_wstring(i)}) {
            RegDeleteTreeW(classes, key.c_str());
            RegDeleteKeyW(classes, key.c_str());
        }
    }
}

class QuietHost : public RunHost {
public:
    void Log(const std::wstring&) override {}
    void Pump() override {}
    bool Terminating() const override { return false; }
    HWND Owner() const override { return nullptr; }
    void Refuse(const std::wstring&) override {}
    void EnterProgressView() override {}
    void FinishRun() override {}
    void Progress(const RunProgress&) override {}
};

// The look after the deletions, as a "/DEBUG" run takes it (nothing is taken away, so every
// turn sees the same machine): one removed folder, none of the planted classes naming it.
double LookSeconds(const std::wstring& removedFolder) {
    double best = 0;
    for (int turn = 0; turn < 3; ++turn) {
        QuietHost host;
        RunContext run(host, true);
        run.NoteRemovedFolder(JudgedPath(removedFolder));
        const double start = Seconds();
        RemoveLeftoverTraces(run);
        const double seconds = Seconds() - start;
        best = turn == 0 ? seconds : std::min(best, seconds);
    }
    return best;
}

struct Timed {
    double seconds = 0;
    size_t reports = 0;
    RegistryScanner::Way way = RegistryScanner::Way::None;
};

Timed ScanWith(RegistryScanner& scanner, HKEY classes) {
    Timed timed;
    const double start = Seconds();
    scanner.Scan(classes, kPatterns, true, [&timed](const ScannedValue&) { ++timed.reports; });
    timed.seconds = Seconds() - start;
    timed.way = scanner.LastWay();
    return timed;
}
}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: benchregscan <results> [clsids]\n");
        return 2;
    }
    const unsigned clsids = argc > 2 ? static_cast<unsigned>(wcstoul(argv[2], nullptr, 10)) : 50000;
    wchar_t temp[MAX_PATH + 1];
    GetTempPathW(MAX_PATH + 1, temp);
    std::wstring scratch = temp;
    if (!scratch.empty() && scratch.back() == L'\\') scratch.pop_back();

    RegDeleteTreeW(HKEY_CURRENT_USER, kBenchKey);
    UniqueHkey classes;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, kBenchKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, classes.put(), nullptr) !=
        ERROR_SUCCESS) {
        std::fprintf(stderr, "benchregscan: cannot create the bench key\n");
        return 1;
    }
    double start = Seconds();
    Plant(classes.get(), clsids);
    const double plantSeconds = Seconds() - start;

    double saveBytes = 0;
    double saveSeconds = BareSave(classes.get(), scratch, saveBytes);
    for (int turn = 1; turn < 3; ++turn) saveSeconds = std::min(saveSeconds, BareSave(classes.get(), scratch, saveBytes));
    OpenedItem held;
    OpenedItem::OpenPath(scratch, OpenedItem::Kind::Folder, false, held);
    RegistryScanner byKey(nullptr), bySave(&held);
    Timed saved = ScanWith(bySave, classes.get());
    for (int turn = 1; turn < 3; ++turn) {  // cheap: the best of three, on a machine shared with other work
        const Timed again = ScanWith(bySave, classes.get());
        if (again.seconds < saved.seconds) saved = again;
    }
    const Timed keyByKey = ScanWith(byKey, classes.get());
    classes.reset();
    RegDeleteTreeW(HKEY_CURRENT_USER, kBenchKey);
    RegDeleteKeyW(HKEY_CURRENT_USER, kBenchKey);

    // The look itself: the machine's classes as they are, then with the shape in them.
    const std::wstring removed = scratch + L"\\Zentavor Bench Removed";
    CreateDirectoryW(removed.c_str(), nullptr);
    const double lookBare = LookSeconds(removed);
    UniqueHkey machineClasses;
    double lookPlanted = 0;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Classes", 0, KEY_ALL_ACCESS, machineClasses.put()) == ERROR_SUCCESS) {
        Plant(machineClasses.get(), clsids);
        lookPlanted = LookSeconds(removed);
        Unplant(machineClasses.get(), clsids);
    }
    RemoveDirectoryW(removed.c_str());
    for (const wchar_t* list : {L"C:\\RegList.txt", L"C:\\FileList.txt", L"C:\\DirList.txt"}) DeleteFileW(list);

    if (saved.reports != keyByKey.reports || keyByKey.way != RegistryScanner::Way::KeyByKey) {
        std::fprintf(stderr, "benchregscan: the ways disagree: %zu reports from the save, %zu key by key\n",
                     saved.reports, keyByKey.reports);
        return 1;
    }
    std::ofstream out(argv[1], std::ios::app);
    out << "regscan_clsids=" << clsids << "\nregscan_progids=" << clsids * 2 / 5 << "\nregscan_reports=" << saved.reports
        << "\nregscan_plant_seconds=" << plantSeconds << "\nregscan_saved_used=" << (saved.way == RegistryScanner::Way::SavedText)
        << "\nregscan_save_alone_seconds=" << saveSeconds << "\nregscan_save_bytes=" << saveBytes
        << "\nregscan_saved_seconds=" << saved.seconds << "\nregscan_keybykey_seconds=" << keyByKey.seconds
        << "\nregscan_look_bare_seconds=" << lookBare << "\nregscan_look_planted_seconds=" << lookPlanted << '\n';
    return 0;
}
