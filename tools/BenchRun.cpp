// The machine-level half of ./dev bench, run under Wine inside the bench prefix by tools/bench.sh.
//   benchrun walk <results> <root>...         the floor for a "/DEBUG" run: a bare FindFirstFileW walk
//   benchrun walkdelete <results> <root>...   a floor for a normal run: the walk, DeleteFileW of every
//                                             file, RemoveDirectoryW of every folder below each root
//   benchrun safedelete <results> <root>...   the same deletion as the program's: each file opened with
//                                             FILE_FLAG_OPEN_REPARSE_POINT, its final path asked, its
//                                             delete disposition set, closed; then the folders
//   benchrun helddelete <results> <root>...   the program's way of deleting through handles: each file
//                                             opened relative to its held folder without following a
//                                             link and judged by where it leads, deleted by disposition
//   The four floors take "--listed <manifest>" before the roots: one GetFileAttributesW more per
//   path the manifest lists (its lines, each after a one-character marker), as a run reading it must.
//   benchrun run <results> <exe> [/DEBUG]     the program driven through a whole run, its window probed
//   benchrun report <results>...              the figures, the ratios and the goals, one shape a file
// Each step appends name=value lines to the results file; only the report prints the table.
#include "app/ControlIds.h"
#include "driver/ProductDriver.h"
#include "platform/OpenedItem.h"

#include "tools/BenchClock.h"

#include <psapi.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace {
std::string Narrow(const std::wstring& text) {
    std::string out;
    for (wchar_t c : text) out += c < 128 ? static_cast<char>(c) : '?';
    return out;
}

void Record(const std::wstring& results, const std::string& name, double value) {
    std::ofstream out(results.c_str(), std::ios::app);
    out << name << '=' << value << '\n';
}

struct Tree {
    std::vector<std::wstring> files;
    std::vector<std::wstring> folders;  // children before their parent
};

// A plain depth-first walk: what any program must do at least to see every entry.
void Walk(const std::wstring& folder, Tree* tree, long long& entries) {
    WIN32_FIND_DATAW entry;
    HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE) return;
    do {
        const wchar_t* name = entry.cFileName;
        if (name[0] == L'.' && (name[1] == 0 || (name[1] == L'.' && name[2] == 0))) continue;
        ++entries;
        const std::wstring path = folder + L"\\" + name;
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            Walk(path, tree, entries);
            if (tree) tree->folders.push_back(path);
        } else if (tree) {
            tree->files.push_back(path);
        }
    } while (FindNextFileW(find, &entry));
    FindClose(find);
}

// The paths a manifest lists (ASCII lines, each after its marker character).
std::vector<std::wstring> ListedPaths(const std::wstring& manifest) {
    std::vector<std::wstring> paths;
    if (manifest.empty()) return paths;
    std::ifstream in(manifest.c_str(), std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.size() >= 2) paths.emplace_back(line.begin() + 1, line.end());
    }
    return paths;
}

// What a run must do at least for each listed path: ask whether it is there.
long long TestListed(const std::vector<std::wstring>& listed) {
    long long present = 0;
    for (const auto& path : listed) present += GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
    return present;
}

struct Floor {
    std::wstring manifest;  // "--listed"
    std::vector<std::wstring> roots;
};

Floor FloorArguments(std::vector<std::wstring> rest) {
    Floor floor;
    if (rest.size() >= 2 && rest[0] == L"--listed") {
        floor.manifest = rest[1];
        rest.erase(rest.begin(), rest.begin() + 2);
    }
    floor.roots = std::move(rest);
    return floor;
}

int FloorWalk(const std::wstring& results, const Floor& floor) {
    const auto& roots = floor.roots;
    long long entries = 0;
    for (const auto& root : roots) Walk(root, nullptr, entries);  // warms the caches as the program's run finds them
    entries = 0;
    const double start = Seconds();
    for (const auto& root : roots) Walk(root, nullptr, entries);
    const long long listed = TestListed(ListedPaths(floor.manifest));
    Record(results, "walk_seconds", Seconds() - start);
    if (!floor.manifest.empty()) Record(results, "walk_listed_present", static_cast<double>(listed));
    Record(results, "walk_entries", static_cast<double>(entries));
    // For scale: what Wine's own directory reading holds in a process that keeps nothing.
    PROCESS_MEMORY_COUNTERS memory{};
    memory.cb = sizeof(memory);
    if (GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof(memory)))
        Record(results, "walk_peak_working_set", static_cast<double>(memory.PeakWorkingSetSize));
    return entries > 0 ? 0 : 1;
}

// The program's own way to delete a file (looked up at run time, as the program does): opened
// without following a link, its final path asked (the program compares it with the path it
// meant), its delete disposition set, closed.
bool DeleteSafely(const std::wstring& path) {
    using FinalPathFunction = DWORD(WINAPI*)(HANDLE, LPWSTR, DWORD, DWORD);
    using SetInformationFunction = BOOL(WINAPI*)(HANDLE, int, LPVOID, DWORD);
    static const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    static const auto finalPath =
        reinterpret_cast<FinalPathFunction>(reinterpret_cast<void*>(GetProcAddress(kernel, "GetFinalPathNameByHandleW")));
    static const auto setInformation = reinterpret_cast<SetInformationFunction>(
        reinterpret_cast<void*>(GetProcAddress(kernel, "SetFileInformationByHandle")));
    if (!finalPath || !setInformation) return false;
    HANDLE file = CreateFileW(path.c_str(), DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    std::wstring final(MAX_PATH, L'\0');
    DWORD length = finalPath(file, final.data(), static_cast<DWORD>(final.size()), 0);
    if (length >= final.size()) {
        final.resize(length + 1);
        length = finalPath(file, final.data(), static_cast<DWORD>(final.size()), 0);
    }
    BOOLEAN deleteFile = TRUE;
    const bool deleted = length > 0 && length < final.size() &&
                         setInformation(file, 4 /* FileDispositionInfo */, &deleteFile, sizeof(deleteFile));
    CloseHandle(file);
    return deleted;
}

// Through handles: the folders above each file held (files come in folder order), the file opened
// relative to its folder and judged, deleted by its handle; then each folder the same way.
bool DeleteHeld(const std::wstring& path, OpenedFolders& folders, OpenedItem::Kind kind) {
    OpenedItem item;
    return folders.Open(path, kind, true, item) == OpenedItem::Result::Opened && item.Delete() == ERROR_SUCCESS;
}

// "delete" is DeleteFileW by name, "safe_delete" by a handle opened by name, "held_delete" through
// handles opened relative to held folders.
enum class Deletion { ByName, Safely, Held };
int FloorDelete(const std::wstring& results, const Floor& floor, Deletion how) {
    const std::string tag = how == Deletion::ByName ? "delete" : how == Deletion::Safely ? "safe_delete" : "held_delete";
    const double start = Seconds();
    long long entries = 0;
    long long failed = 0;
    TestListed(ListedPaths(floor.manifest));
    for (const auto& root : floor.roots) {
        Tree tree;
        Walk(root, &tree, entries);
        OpenedFolders held;
        for (const auto& file : tree.files) {
            const bool deleted = how == Deletion::ByName ? DeleteFileW(file.c_str()) != FALSE
                                 : how == Deletion::Safely ? DeleteSafely(file)
                                                           : DeleteHeld(file, held, OpenedItem::Kind::File);
            failed += deleted ? 0 : 1;
        }
        for (const auto& folder : tree.folders) {
            const bool removed = how == Deletion::Held ? DeleteHeld(folder, held, OpenedItem::Kind::Folder)
                                                       : RemoveDirectoryW(folder.c_str()) != FALSE;
            failed += removed ? 0 : 1;
        }
    }
    Record(results, tag + "_seconds", Seconds() - start);
    Record(results, tag + "_entries", static_cast<double>(entries));
    Record(results, tag + "_failed", static_cast<double>(failed));
    return 0;
}

// UTF-16 bytes of the paths a "/DEBUG" run collected, from the two lists it wrote (ASCII paths).
void RecordCollected(const std::wstring& results) {
    long long bytes = 0;
    long long paths = 0;
    for (const char* name : {"C:\\FileList.txt", "C:\\DirList.txt"}) {
        std::ifstream in(name, std::ios::binary);
        std::string line;
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            bytes += 2 * static_cast<long long>(line.size());
            ++paths;
        }
    }
    Record(results, "collected_paths", static_cast<double>(paths));
    Record(results, "collected_utf16_bytes", static_cast<double>(bytes));
}

int ProgramRun(const std::wstring& results, const std::wstring& exe, bool debug) {
    const std::string tag = debug ? "debug_" : "normal_";
    ProductDriver driver;
    if (!driver.Launch(exe, debug ? L"/DEBUG" : L"")) {
        std::fprintf(stderr, "benchrun: the program's window did not appear\n");
        return 1;
    }
    driver.Click(IdAgreeCB);
    Sleep(200);
    // For scale: what the program holds with its window up, before the run.
    HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, driver.ProcessId());
    PROCESS_MEMORY_COUNTERS memory{};
    memory.cb = sizeof(memory);
    if (process && GetProcessMemoryInfo(process, &memory, sizeof(memory)))
        Record(results, tag + "idle_working_set", static_cast<double>(memory.WorkingSetSize));
    const HWND list = driver.Control(IdProcLB);
    const std::wstring last = L"All operations completed.";
    const double start = Seconds();
    driver.Click(IdBeginBtn);
    double longest = 0;
    double end = 0;
    size_t seen = 0;
    double lastRead = 0;
    // Every message below is answered by the window's thread: each wait for an answer is a
    // silence, and a long one is shown where it happened.
    auto ask = [&longest, start](HWND window, UINT message, WPARAM w, LPARAM l) {
        const double asked = Seconds();
        DWORD_PTR answer = 0;
        SendMessageTimeoutW(window, message, w, l, SMTO_NORMAL, 600000, &answer);
        const double silence = Seconds() - asked;
        longest = std::max(longest, silence);
        if (silence > 0.06)
            std::printf("    %7.2f s  (the window did not answer for %.0f ms)\n", asked - start, silence * 1000);
        return answer;
    };
    // From outside: how long does the window take to answer a message that asks nothing? Asked
    // every 5 ms, so a silence is seen at most that much shorter than it was. The log's length
    // is asked as often, so the end is seen within 5 ms; the boxes are looked for every 50 ms.
    while (driver.Running()) {
        ask(driver.Window(), WM_NULL, 0, 0);
        const double answered = Seconds();
        const size_t count = ask(list, LB_GETCOUNT, 0, 0);  // a line is never removed from the log
        if (count > seen) {
            // Where the time goes: each new line with the moment it was first seen.
            std::wstring line;
            for (; seen < count; ++seen) {
                line.assign(ask(list, LB_GETTEXTLEN, seen, 0) + 1, L'\0');
                line.resize(ask(list, LB_GETTEXT, seen, reinterpret_cast<LPARAM>(line.data())));
                std::printf("    %7.2f s  %s\n", answered - start, Narrow(line).c_str());
            }
            std::fflush(stdout);
            if (line == last) {
                end = answered;
                break;
            }
        }
        if (answered - lastRead >= 0.05) {
            lastRead = answered;
            if (driver.WaitForMessageBox(L"Error", 0) || driver.WaitForMessageBox(ZC_MAIN_CAPTION, 0)) break;
            // Not the window's answer, but time in which no silence could be seen.
            const double looked = Seconds() - answered;
            if (looked > 0.06) std::printf("    %7.2f s  (looking for a box took %.0f ms)\n", answered - start, looked * 1000);
        }
        Sleep(5);
    }
    if (end == 0) {
        std::fprintf(stderr, "benchrun: the run did not reach its last line\n");
        for (const auto& line : driver.Log()) std::fprintf(stderr, "  | %s\n", Narrow(line).c_str());
        if (process) CloseHandle(process);
        return 1;
    }
    if (process && GetProcessMemoryInfo(process, &memory, sizeof(memory)))
        Record(results, tag + "peak_working_set", static_cast<double>(memory.PeakWorkingSetSize));
    if (process) CloseHandle(process);
    Record(results, tag + "seconds", end - start);
    Record(results, tag + "longest_silence", longest);
    Record(results, tag + "log_lines", static_cast<double>(driver.Log().size()));
    Record(results, tag + "runs", 1);
    driver.Click(IdExitBtn);
    driver.WaitForExit(20000);
    if (debug) RecordCollected(results);
    return 0;
}

// A figure measured more than once: the shortest time (the one least disturbed by the other
// programs on the machine), the longest silence, the largest memory, and how many runs.
std::map<std::string, double> ReadResults(const std::wstring& results) {
    std::map<std::string, double> figures;
    std::ifstream in(results.c_str());
    std::string line;
    while (std::getline(in, line)) {
        const size_t equals = line.find('=');
        if (equals == std::string::npos) continue;
        const std::string name = line.substr(0, equals);
        const double value = std::stod(line.substr(equals + 1));
        const auto [at, added] = figures.try_emplace(name, value);
        if (added) continue;
        auto endsWith = [&name](std::string_view end) {
            return name.size() > end.size() && name.compare(name.size() - end.size(), end.size(), end) == 0;
        };
        if (endsWith("_runs")) at->second += value;
        else if (endsWith("_seconds")) at->second = std::min(at->second, value);
        else at->second = std::max(at->second, value);
    }
    return figures;
}

// Every value recorded under one name, in the order measured.
std::vector<double> Series(const std::wstring& results, const std::string& name) {
    std::vector<double> values;
    std::ifstream in(results.c_str());
    std::string line;
    while (std::getline(in, line))
        if (line.size() > name.size() && line.compare(0, name.size() + 1, name + "=") == 0)
            values.push_back(std::stod(line.substr(name.size() + 1)));
    return values;
}

std::string Text(const char* format, ...) {
    char buffer[200];
    va_list values;
    va_start(values, format);
    std::vsnprintf(buffer, sizeof buffer, format, values);
    va_end(values);
    return buffer;
}

std::string ShapeName(const std::wstring& results) {
    // C:\bench-<shape>.txt
    const size_t dash = results.rfind(L'-');
    const size_t dot = results.rfind(L'.');
    return Narrow(results.substr(dash + 1, dot - dash - 1));
}

// One line per figure of one shape: what was measured, the goal, and whether it was met.
int Report(const std::vector<std::wstring>& files) {
    const double mb = 1024.0 * 1024.0;
    bool allMet = true;
    auto row = [&allMet](const std::string& what, const std::string& figure, const std::string& goal, bool met) {
        std::printf("  %-34s %-40s %-18s %s\n", what.c_str(), figure.c_str(), goal.c_str(), met ? "met" : "NOT MET");
        allMet = allMet && met;
    };
    for (const auto& results : files) {
        auto f = ReadResults(results);
        const std::string shape = ShapeName(results);
        if (f.count("list_adds_seconds")) {
            std::printf("%s: %.0f paths added one by one to a sorted list (%.0f distinct)\n", shape.c_str(),
                        f["list_paths"], f["list_distinct"]);
            const double floor = f["list_keys_seconds"] + f["list_sort_seconds"];
            const double ratio = f["list_adds_seconds"] / floor;
            row("adds vs keys + one sort",
                Text("%.2f s vs %.2f + %.2f s = %.2fx", f["list_adds_seconds"], f["list_keys_seconds"],
                     f["list_sort_seconds"], ratio),
                "<= 2x", ratio <= 2);
            continue;
        }
        if (f.count("regscan_saved_seconds")) {
            std::printf("%s: %.0f CLSIDs and %.0f ProgIDs (planted in %.1f s), %.0f values reported by each way\n",
                        shape.c_str(), f["regscan_clsids"], f["regscan_progids"], f["regscan_plant_seconds"],
                        f["regscan_reports"]);
            row("the save alone (floor)",
                Text("%.2f s, %.1f MB", f["regscan_save_alone_seconds"], f["regscan_save_bytes"] / mb), "", true);
            row("key by key", Text("%.2f s", f["regscan_keybykey_seconds"]), "", true);
            row(f["regscan_saved_used"] > 0 ? "from one save (Wine's text)" : "save not readable: key by key",
                Text("%.2f s (%.1fx faster)", f["regscan_saved_seconds"],
                     f["regscan_keybykey_seconds"] / f["regscan_saved_seconds"]),
                "", true);
            const double added = f["regscan_look_planted_seconds"] - f["regscan_look_bare_seconds"];
            row("the look after the deletions",
                Text("%.2f s, %.2f s without them: +%.2f s", f["regscan_look_planted_seconds"],
                     f["regscan_look_bare_seconds"], added),
                "<= +1 s", f["regscan_look_planted_seconds"] > 0 && added <= 1);
            continue;
        }
        std::printf("%s: %.0f entries walked, %.0f paths collected (%.1f MB as UTF-16); times: the best of %.0f\n",
                    shape.c_str(), f["walk_entries"], f["collected_paths"], f["collected_utf16_bytes"] / mb,
                    f["debug_runs"]);
        if (f.count("walk_listed_present"))
            std::printf("  %-34s %.0f present, each asked once by the floors\n", "  paths the manifest lists",
                        f["walk_listed_present"]);
        // On the small shapes the run's fixed costs outweigh the walk: their goal is in milliseconds.
        // A manifest's floor already asks every listed path once.
        const double debugRatio = f["debug_seconds"] / f["walk_seconds"];
        const double debugExtraMs = (f["debug_seconds"] - f["walk_seconds"]) * 1000;
        const bool small = f["walk_entries"] < 50000;
        const double debugGoal = shape == "manifest" ? 1.5 : 1.2;
        if (small)
            row("\"/DEBUG\" run minus bare walk",
                Text("%.2f s - %.2f s = %.0f ms (%.2fx)", f["debug_seconds"], f["walk_seconds"], debugExtraMs,
                     debugRatio),
                "<= 60 ms", debugExtraMs <= 60);
        else
            row("\"/DEBUG\" run vs bare walk",
                Text("%.2f s vs %.2f s = %.2fx", f["debug_seconds"], f["walk_seconds"], debugRatio),
                Text("<= %.1fx", debugGoal), debugRatio <= debugGoal);
        const std::vector<double> walks = Series(results, "walk_seconds");
        const std::vector<double> runs = Series(results, "debug_seconds");
        std::string each;
        for (size_t i = 0; i < walks.size() && i < runs.size(); ++i)
            each += Text("%s%.2f/%.2f s = %.2fx", i ? ", " : "", runs[i], walks[i], runs[i] / walks[i]);
        std::printf("  %-34s %s\n", "  each turn (run/walk)", each.c_str());
        if (f.count("normal_seconds")) {
            // The goal stands against a floor that deletes as safely as the program must: the lower of
            // a handle opened by name and handles opened relative to held folders.
            const bool held = f.count("held_delete_seconds") && f["held_delete_seconds"] < f["safe_delete_seconds"];
            const double safeFloor = held ? f["held_delete_seconds"] : f["safe_delete_seconds"];
            const double safeRatio = f["normal_seconds"] / safeFloor;
            row(held ? "normal run vs walk + held deletion" : "normal run vs walk + safe deletion",
                Text("%.2f s vs %.2f s = %.2fx", f["normal_seconds"], safeFloor, safeRatio), "<= 1.1x",
                f.count("safe_delete_seconds") && safeRatio <= 1.1);
            if (f.count("held_delete_seconds"))
                std::printf("  %-34s %s\n", "  the two safe floors (name/held)",
                            Text("%.2f s / %.2f s", f["safe_delete_seconds"], f["held_delete_seconds"]).c_str());
            // And against plain deletion by name, which judges nothing: safety may cost a fifth more.
            const double plainRatio = f["normal_seconds"] / f["delete_seconds"];
            row("normal run vs walk + DeleteFileW",
                Text("%.2f s vs %.2f s = %.2fx", f["normal_seconds"], f["delete_seconds"], plainRatio), "<= 1.2x",
                f.count("delete_seconds") && plainRatio <= 1.2);
            const std::vector<double> normals = Series(results, "normal_seconds");
            const std::vector<double> deletes = Series(results, "delete_seconds");
            const std::vector<double> safes = Series(results, "safe_delete_seconds");
            std::string turns;
            for (size_t i = 0; i < normals.size() && i < deletes.size(); ++i) {
                turns += Text("%s%.2f/%.2f", i ? ", " : "", normals[i], deletes[i]);
                if (i < safes.size()) turns += Text("/%.2f", safes[i]);
                turns += " s";
            }
            std::printf("  %-34s %s\n", safes.empty() ? "  each turn (run/delete)" : "  each turn (run/delete/safe)",
                        turns.c_str());
        }
        const double allowed = 2 * f["collected_utf16_bytes"] + 30 * mb;
        for (const char* tag : {"debug", "normal"}) {
            const std::string name = std::string(tag) + "_peak_working_set";
            if (!f.count(name)) continue;
            const double peak = f[name];
            row(std::string("peak working set, ") + tag,
                Text("%.1f MB = %.2fx paths + 30 MB", peak / mb, (peak - 30 * mb) / f["collected_utf16_bytes"]),
                Text("<= %.1f MB", allowed / mb), peak > 0 && peak <= allowed);
        }
        if (f.count("walk_peak_working_set"))
            std::printf("  %-34s %.1f MB (a console program that keeps nothing)\n", "  the bare walk's own peak",
                        f["walk_peak_working_set"] / mb);
        if (f.count("debug_idle_working_set"))
            std::printf("  %-34s %.1f MB (its window up, before the run)\n", "  the program's own at the start",
                        f["debug_idle_working_set"] / mb);
        for (const char* tag : {"debug", "normal"}) {
            const std::string name = std::string(tag) + "_longest_silence";
            if (!f.count(name)) continue;
            const double silence = f[name] * 1000;
            row(std::string("longest unanswered WM_NULL, ") + tag, Text("%.0f ms", silence), "<= 100 ms",
                silence <= 100);
        }
        if (f["delete_failed"] > 0) std::printf("  note: the floor failed to delete %.0f entries\n", f["delete_failed"]);
        if (f["safe_delete_failed"] > 0)
            std::printf("  note: the safe floor failed to delete %.0f entries\n", f["safe_delete_failed"]);
        if (f["left_files"] > 0) std::printf("  note: the normal run left %.0f files\n", f["left_files"]);
    }
    std::printf("%s\n", allMet ? "Every goal met." : "Some goals NOT MET.");
    return 0;
}
}  // namespace

int wmain(int argc, wchar_t** argv) {
    const std::wstring command = argc > 1 ? argv[1] : L"";
    if (argc < 3) {
        std::fprintf(stderr, "usage: benchrun walk|walkdelete|safedelete|helddelete|run|report <results> ...\n");
        return 2;
    }
    const std::wstring results = argv[2];
    std::vector<std::wstring> rest(argv + 3, argv + argc);
    if (command == L"walk") return FloorWalk(results, FloorArguments(rest));
    if (command == L"walkdelete") return FloorDelete(results, FloorArguments(rest), Deletion::ByName);
    if (command == L"safedelete") return FloorDelete(results, FloorArguments(rest), Deletion::Safely);
    if (command == L"helddelete") return FloorDelete(results, FloorArguments(rest), Deletion::Held);
    if (command == L"run" && !rest.empty()) return ProgramRun(results, rest[0], rest.size() > 1 && rest[1] == L"/DEBUG");
    if (command == L"report") return Report(std::vector<std::wstring>(argv + 2, argv + argc));
    std::fprintf(stderr, "benchrun: unknown command\n");
    return 2;
}
