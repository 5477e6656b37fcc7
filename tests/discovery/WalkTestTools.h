#pragma once
// Small helpers for the walker and sweep tests: planting trees, comparing lists,
// and borrowing an environment variable for one test.
#include "run/TextList.h"
#include "support/Fixtures.h"

#include <windows.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

struct PlantedEntry {
    std::wstring path;  // relative; a trailing "\" makes a folder, anything else a file
    DWORD attributes = 0;
};

// "" stands for the root itself.
inline std::wstring JoinPath(const std::wstring& root, const std::wstring& relative) {
    return relative.empty() ? root : root + L"\\" + relative;
}

inline void PlantTree(const std::wstring& root, const std::vector<PlantedEntry>& entries) {
    for (const PlantedEntry& entry : entries) {
        const std::wstring path = JoinPath(root, entry.path);
        if (path.back() == L'\\') {
            MakeFolders(path.substr(0, path.size() - 1));
        } else {
            MakeFolders(path.substr(0, path.find_last_of(L'\\')));
            WriteFileBytes(path, "x");
        }
        if (entry.attributes) SetFileAttributesW(path.c_str(), entry.attributes);
    }
}

inline std::vector<std::wstring> JoinAll(const std::wstring& root, const std::vector<std::wstring>& relative) {
    std::vector<std::wstring> paths;
    for (const std::wstring& r : relative) paths.push_back(JoinPath(root, r));
    return paths;
}

// Order-free comparison that still counts repeats.
inline std::vector<std::wstring> Bag(std::vector<std::wstring> texts) {
    std::sort(texts.begin(), texts.end());
    return texts;
}

// The expected texts in the order (and with the duplicates dropped) of a sorted work list.
inline std::vector<std::wstring> AsSortedList(const std::vector<std::wstring>& texts) {
    TextList list(TextList::Kind::Sorted);
    for (const std::wstring& text : texts) list.Add(text);
    return list.Items();
}

// Sets an environment variable for one scope and puts the old value back.
class ScopedEnvironment {
public:
    ScopedEnvironment(std::wstring name, const std::wstring& value) : name_(std::move(name)) {
        wchar_t buffer[32768];
        const DWORD length = GetEnvironmentVariableW(name_.c_str(), buffer, static_cast<DWORD>(std::size(buffer)));
        had_ = length > 0 && length < std::size(buffer);
        if (had_) old_.assign(buffer, length);
        SetEnvironmentVariableW(name_.c_str(), value.c_str());
    }
    ~ScopedEnvironment() { SetEnvironmentVariableW(name_.c_str(), had_ ? old_.c_str() : nullptr); }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    std::wstring name_;
    std::wstring old_;
    bool had_ = false;
};

// A file or folder tree planted outside the temporary folder (a profile, a Start menu),
// removed before and after the test. Never give it a folder the test did not make.
class ScopedTree {
public:
    explicit ScopedTree(std::wstring path) : path_(std::move(path)) { RemoveTree(path_); }
    ~ScopedTree() { RemoveTree(path_); }
    ScopedTree(const ScopedTree&) = delete;
    ScopedTree& operator=(const ScopedTree&) = delete;
    const std::wstring& Path() const { return path_; }

private:
    std::wstring path_;
};
