#include "run/RemovedPaths.h"

#include "platform/CanonicalPath.h"
#include "platform/Utf8.h"

#include <cstring>
#include <utility>

namespace {
thread_local std::string form;  // Stored's and FileForm's

// Appends the key's form: all ASCII one byte a character after 'a', any other its UTF-16 units after 'w'.
void AppendForm(std::string& out, std::wstring_view key) {
    const size_t start = out.size();
    if (IsAscii(key)) {
        out.resize(start + 1 + key.size());
        out[start] = 'a';
        for (size_t i = 0; i < key.size(); ++i) out[start + 1 + i] = static_cast<char>(key[i]);
    } else {
        out.resize(start + 1 + key.size() * sizeof(wchar_t));
        out[start] = 'w';
        std::memcpy(out.data() + start + 1, key.data(), key.size() * sizeof(wchar_t));
    }
}

// A key's folder part and last name, split at its last backslash.
std::pair<std::wstring_view, std::wstring_view> Split(std::wstring_view key) {
    const size_t slash = key.find_last_of(L'\\');
    if (slash == std::wstring_view::npos) return {{}, key};
    return {key.substr(0, slash), key.substr(slash + 1)};
}
}  // namespace

std::string_view RemovedPaths::Stored(std::wstring_view key) {
    form.clear();
    AppendForm(form, key);
    return form;
}

std::string_view RemovedPaths::FileForm(std::uint32_t folder, std::wstring_view name, bool keyed) {
    form.assign(reinterpret_cast<const char*>(&folder), sizeof folder);
    if (keyed || !IsAscii(name)) {
        AppendForm(form, keyed ? name : CaseKey(name));
        return form;
    }
    // An ASCII name, as most are: upper-cased as CaseKey does it, in the one pass.
    const size_t start = form.size();
    form.resize(start + 1 + name.size());
    form[start] = 'a';
    for (size_t i = 0; i < name.size(); ++i) form[start + 1 + i] = static_cast<char>(UpperAscii(name[i]));
    return form;
}

std::string_view RemovedPaths::FileFormOf(std::wstring_view key) const {
    const auto [folder, name] = Split(key);
    const auto number = fileFolders_.find(Stored(folder));
    return number == fileFolders_.end() ? std::string_view() : FileForm(number->second, name, true);
}

std::uint32_t RemovedPaths::FilesFolder(std::wstring_view folderKey) {
    const std::string_view stored = Stored(folderKey);
    if (const auto known = fileFolders_.find(stored); known != fileFolders_.end()) return known->second;
    const auto number = static_cast<std::uint32_t>(fileFolders_.size());
    fileFolders_.emplace(stored, number);
    return number;
}

void RemovedPaths::AddFileIn(std::uint32_t folder, std::wstring_view name) {
    // One hash, not two: a file noted twice (rare here) costs the arena its copy.
    files_.emplace(FileForm(folder, name, false));
}

void RemovedPaths::AddFolder(std::wstring_view key) {
    // A drive root is never removed; a key that is one names nothing here.
    if (key.size() > 3 && !InRemovedFolder(key)) folders_.emplace(Stored(key));
}

void RemovedPaths::AddFile(std::wstring_view key) {
    if (key.size() <= 3 || InRemovedFolder(key)) return;
    const auto [folder, name] = Split(key);
    const std::string_view file = FileForm(FilesFolder(folder), name, true);
    if (files_.find(file) == files_.end()) files_.emplace(file);
}

void RemovedPaths::ForgetFolder(std::wstring_view key) {
    if (const auto at = folders_.find(Stored(key)); at != folders_.end()) folders_.erase(at);
}

void RemovedPaths::AddQueued(std::wstring_view key) {
    if (key.size() <= 3) return;
    if (!Holds(queued_, key)) queued_.emplace(Stored(key));
    AddFile(key);
}

bool RemovedPaths::InRemovedFolder(std::wstring_view key) const {
    if (folders_.empty()) return false;
    // The key itself, then each folder above it, up to the one below the drive's root.
    for (std::wstring_view at = key; at.size() > 3;) {
        if (Holds(folders_, at)) return true;
        const size_t slash = at.find_last_of(L'\\');
        if (slash == std::wstring_view::npos || slash < 3) break;
        at = at.substr(0, slash);
    }
    return false;
}

bool RemovedPaths::Covers(std::wstring_view key) const {
    if (!files_.empty()) {
        const std::string_view file = FileFormOf(key);
        if (!file.empty() && files_.find(file) != files_.end()) return true;
    }
    return InRemovedFolder(key);
}

bool RemovedPaths::Queued(std::wstring_view key) const { return Holds(queued_, key); }
