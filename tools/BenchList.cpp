// The list half of ./dev bench: adding paths one by one to a sorted TextList against the floor
// of the same order, which is building every path's sort key and sorting the keys once.
//   benchlist <results> [paths]   (1,000,000 paths unless told)
#include "run/TextList.h"

#include "tools/BenchClock.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace {
// Paths as the walks meet them: long shared prefixes, numbered names, some case variants of
// earlier paths (dropped as duplicates), mixed folder depths, in no particular order.
std::vector<std::wstring> MachinePaths(size_t count) {
    const wchar_t* roots[] = {L"C:\\Program Files\\Zentavor English\\", L"C:\\users\\bench\\AppData\\Local\\Temp\\",
                              L"C:\\users\\Mary\\Zentavor English\\", L"C:\\ProgramData\\Omra Pelstanik\\"};
    const wchar_t* names[] = {L"words", L"Lexicon-Data", L"user's list", L"index", L"\x0641\x0631\x0647\x0646\x06AF"};
    // The fixed seed repeats the same sequence on each run of a build, so figures from different
    // runs describe the same paths.
    std::mt19937 random(1);
    std::vector<std::wstring> paths;
    paths.reserve(count);
    wchar_t buffer[160];
    while (paths.size() < count) {
        // About one path in 50 is an upper-cased copy of an earlier one. The check for an empty
        // list keeps the modulo below from dividing by zero.
        if (random() % 50 == 0 && !paths.empty()) {
            std::wstring variant = paths[random() % paths.size()];
            CharUpperBuffW(variant.data(), static_cast<DWORD>(variant.size()));
            paths.push_back(variant);
            continue;
        }
        // The file number is the count so far, so these paths never repeat and duplicates come
        // from the variants alone. With 12 paths made, the name is file0000012.dat.
        std::swprintf(buffer, std::size(buffer), L"%lsd%04u\\%ls%02u\\file%07u.dat", roots[random() % 4],
                      static_cast<unsigned>(random() % 3000), names[random() % 5], static_cast<unsigned>(random() % 40),
                      static_cast<unsigned>(paths.size()));
        paths.emplace_back(buffer);
    }
    return paths;
}

// Case variants get equal keys, and comparing the keys byte by byte gives the locale's order.
std::string SortKey(const std::wstring& text) {
    std::string key(text.size() * 6 + 64, '\0');
    // With LCMAP_SORTKEY the destination is bytes and its size is counted in bytes, hence the cast
    // of a char buffer.
    const int size = LCMapStringW(LOCALE_USER_DEFAULT, LCMAP_SORTKEY | NORM_IGNORECASE, text.data(),
                                  static_cast<int>(text.size()), reinterpret_cast<LPWSTR>(key.data()),
                                  static_cast<int>(key.size()));
    // A failed call returns 0 and leaves an empty key.
    key.resize(static_cast<size_t>(size > 0 ? size : 0));
    return key;
}
}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: benchlist <results> [paths]\n");
        return 2;
    }
    // Text that is no number reads as 0 and gives an empty run.
    const size_t count = argc > 2 ? wcstoul(argv[2], nullptr, 10) : 1000000;
    const std::vector<std::wstring> paths = MachinePaths(count);

    double start = Seconds();
    std::vector<std::string> keys;
    keys.reserve(paths.size());
    for (const auto& path : paths) keys.push_back(SortKey(path));
    const double keySeconds = Seconds() - start;

    start = Seconds();
    std::vector<unsigned> order(paths.size());
    std::iota(order.begin(), order.end(), 0u);
    // Sorting indexes leaves the key strings where they are.
    std::stable_sort(order.begin(), order.end(), [&keys](unsigned a, unsigned b) { return keys[a] < keys[b]; });
    const double sortSeconds = Seconds() - start;
    // std::unique drops only equal neighbours, so it must follow the sort; it runs after the
    // sort's time is taken.
    const size_t distinct = static_cast<size_t>(
        std::unique(order.begin(), order.end(), [&keys](unsigned a, unsigned b) { return keys[a] == keys[b]; }) -
        order.begin());
    // The keys are given up before the list is timed, so that the two need not share memory.
    keys.clear();
    keys.shrink_to_fit();

    TextList list(TextList::Kind::Sorted);
    start = Seconds();
    for (const auto& path : paths) list.Add(path);
    const double addSeconds = Seconds() - start;

    // Both ways must find the same number of distinct paths, or no figures are written.
    if (static_cast<size_t>(list.Count()) != distinct) {
        std::fprintf(stderr, "benchlist: the list holds %d paths, the sort found %zu distinct\n", list.Count(), distinct);
        return 1;
    }
    // Appending keeps the results already in the file.
    std::ofstream out(argv[1], std::ios::app);
    out << "list_paths=" << paths.size() << "\nlist_distinct=" << distinct << "\nlist_keys_seconds=" << keySeconds
        << "\nlist_sort_seconds=" << sortSeconds << "\nlist_adds_seconds=" << addSeconds << '\n';
    return 0;
}
